// The till's dialogs over the cart: payment, customer, quantity, discount,
// free price, return, cash, loose sale, services, serials, the line menu and
// what it opens, the scale keypad, weighed articles, the journal, documents,
// the phone, the lock and the held sales.
import { PriceTicketsDialog } from '../../labels/PriceTicketsDialog';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import { PAGE_EVENTS, sendPageEvent } from '../../data/page_events';
import { realtimeBus } from '../../data/runtime';
import { logFailure } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { currencyLabel } from '../../i18n/formats';
import type { Permissions } from '../../shell/permissions';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import {
  activeCart,
  addLine,
  assignCustomer,
  changeLines,
  openDocument,
  setDiscount,
  setQuantity,
  switchCart,
  voidCart,
  NO_DISCOUNT,
} from '../cart/carts';
import { isUnpricedLine, type CartCustomer, type CartItem, type CartNumber } from '../cart/cart_types';
import { checkFreePrice } from '../free_price';
import { confirmedQuantity, typedQuantity } from '../quantities';
import {
  buildCodeMap,
  ConnectPhoneDialog,
  LineMenu,
  ScaleKeypad,
  scaleKeypadCells,
  WeighedDialog,
  type LineMenuEntry,
  playTillSound,
} from '../input';
import {
  applyLineDiscount,
  cartTotals,
  checkTicketDiscount,
  productIdOfLine,
  LooseSaleDialog,
  type TillProduct,
} from '../pricing';
import { CustomerDialog } from '../cart/CustomerDialog';
import { HeldSalesDialog } from '../cart/HeldSalesDialog';
import { useTillCarts } from '../cart/useTillCarts';
import { CashMoveDialog } from '../drawer/CashMoveDialog';
import { useDrawerCash } from '../drawer/useDrawerCash';
import { DiscountTypeSwitch, NumberDialog, ReturnDialog } from '../EditDialogs';
import { PaymentDialog } from '../payment/PaymentDialog';
import type { Checked, TicketDiscount } from '../pricing/types';
import { useTillProtocol } from '../protocol/useTillProtocol';
import { AddBarcodeDialog } from '../AddBarcodeDialog';
import { catalogueCache } from '../../products/catalogue_cache';
import { LockOverlay } from '../LockOverlay';
import { topupLine } from '../services/service_plans';
import { TopupDialog } from '../services/TopupDialog';
import { RepairDialog } from '../services/RepairDialog';
import { repairLine } from '../services/repair_line';
import { moveLinesWithRepair } from '../services/repair_handoff';
import { SerialDialog } from '../services/SerialDialog';
import { SalesJournalDialog } from '../journal/SalesJournalDialog';
import { SalesDocumentsDialog } from '../journal/SalesDocumentsDialog';
import type { Dispatch, MutableRefObject, SetStateAction } from 'react';
import type { Dialog } from './dialog_state';

type Protocol = ReturnType<typeof useTillProtocol>;
type Carts = ReturnType<typeof useTillCarts>;
type SetDialog = Dispatch<SetStateAction<Dialog | null>>;

import type { useCartEditing } from './cart_editing';
import type { useCheckout } from './checkout';
import type { useTillFeeds } from './feeds';
import { LOOSE_VALUES_KEY } from './feeds';

type Editing = ReturnType<typeof useCartEditing>;
type Paying = ReturnType<typeof useCheckout>;

export function TillDialogs({
  user,
  owner,
  protocol,
  carts,
  cash,
  permissions,
  dialog,
  setDialog,
  totals,
  selected,
  customer,
  feeds,
  list,
  listById,
  codeMap,
  sounds,
  lastUnknown,
  locked,
  setLocked,
  editing,
  paying: payment,
  chooseLineEntry,
  regroupRef,
  consoleStyle = false,
}: {
  user: { id: string; name: string; role: string };
  owner: { id: string; name: string };
  protocol: Protocol;
  carts: Carts;
  cash: ReturnType<typeof useDrawerCash>;
  permissions: Permissions;
  dialog: Dialog | null;
  setDialog: SetDialog;
  totals: ReturnType<typeof cartTotals>;
  selected: CartItem | undefined;
  customer: CartCustomer | undefined;
  feeds: ReturnType<typeof useTillFeeds>;
  list: readonly TillProduct[];
  listById: ReadonlyMap<string, TillProduct>;
  codeMap: ReturnType<typeof buildCodeMap>;
  sounds: boolean;
  lastUnknown: MutableRefObject<string>;
  locked: boolean;
  setLocked: (locked: boolean) => void;
  editing: Editing;
  paying: Paying;
  chooseLineEntry: (line: CartItem, entry: LineMenuEntry) => void;
  regroupRef: MutableRefObject<(lines: CartItem[]) => readonly CartItem[]>;
  /** The console till: refunds from the journal need a second press. */
  consoleStyle?: boolean;
}) {
  const { t, language } = useT();
  const toast = useToast();
  const { profile } = useStoreProfile();
  // The currency as the till's language writes it ("دج" in Arabic).
  const currency = currencyLabel(profile.defaults.currency, language);
  const { till, update } = carts;
  const cart = activeCart(till);
  const { stampEnabled, looseValues, setLooseValues, catalogue, keypad } = feeds;
  const { journal, addProduct } = editing;
  const { paying, checkout, refund, context } = payment;
  const menuLine = dialog?.kind === 'lineMenu' || dialog?.kind === 'addBarcode' ? cart.lines.find((l) => l.id === dialog.lineId) : undefined;
  const menuProduct = menuLine ? listById.get(productIdOfLine(menuLine)) : undefined;

  return (
    <>
      {dialog?.kind === 'payment' && (
        <PaymentDialog
          total={totals.total}
          stampEnabled={stampEnabled}
          customer={customer}
          creditFirst={cart.source?.kind === 'repair'}
          canOverrideLimit={permissions.canOverrideCreditLimit}
          busy={paying}
          initialText={dialog.text}
          onPay={(choice) => void checkout(choice)}
          onChooseCustomer={(typed) => setDialog({ kind: 'customer', thenPay: typed })}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'customer' && (
        <CustomerDialog
          current={customer}
          onPick={(c: CartCustomer | null) => {
            update((tl) => assignCustomer(tl, tl.active, c));
            setDialog(c && dialog.thenPay !== undefined ? { kind: 'payment', text: dialog.thenPay } : null);
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'quantity' && selected && (
        <NumberDialog
          title={t('till.quantity.title')}
          label={t('till.quantity.label')}
          initial={dialog.initial ?? typedQuantity(selected.quantity, language)}
          check={(text) => confirmedQuantity(text, selected.quantity, language)}
          onDone={(q) => {
            if (q < selected.quantity) journal(selected, selected.quantity - q, 'deduct');
            update((tl) => setQuantity(tl, selected.id, q, regroupRef.current));
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
          testId="quantity-dialog"
          tour="quantity.dialog"
        />
      )}

      {dialog?.kind === 'discount' && (
        <NumberDialog
          key={dialog.type}
          title={t('till.discount.title')}
          check={(text): Checked<{ line?: CartItem; ticket?: TicketDiscount }> => {
            const discount = { type: dialog.type, value: text };
            if (selected) {
              const r = applyLineDiscount(selected, discount);
              return r.ok ? { ok: true, value: { line: r.value } } : r;
            }
            const r = checkTicketDiscount(cart.lines, discount);
            return r.ok ? { ok: true, value: { ticket: r.value } } : r;
          }}
          onDone={(v) => {
            if (v.ticket) update((tl) => setDiscount(tl, v.ticket!));
            else if (selected && v.line)
              update((tl) => changeLines(tl, activeCart(tl).lines.map((l) => (l.id === selected.id ? v.line! : l))));
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
          testId="discount-dialog"
          tour="discount.dialog"
        >
          <DiscountTypeSwitch type={dialog.type} onChange={(type) => setDialog({ kind: 'discount', type })} />
        </NumberDialog>
      )}

      {dialog?.kind === 'freePrice' && (
        <NumberDialog
          title={t('till.freePrice.title')}
          label={t('till.freePrice.label', { currency })}
          initial={dialog.initial}
          check={checkFreePrice}
          onDone={(price) => {
            if (selected && isUnpricedLine(selected)) {
              update((tl) =>
                changeLines(
                  tl,
                  activeCart(tl).lines.map((l) =>
                    l.id === selected.id ? { ...l, price, originalPrice: price, retailPrice: price } : l,
                  ),
                ),
              );
            } else {
              update((tl) =>
                addLine(tl, { id: `misc-${Date.now()}`, name: t('till.freePrice.misc'), quantity: 1, price, barcode: '0000' }, regroupRef.current),
              );
            }
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
          testId="free-price-dialog"
          tour="prixlibre.dialog"
        />
      )}

      {dialog?.kind === 'return' && (
        <ReturnDialog
          lines={dialog.lines}
          wholeCart={dialog.wholeCart}
          busy={paying}
          onConfirm={(reason) => void refund(dialog.lines, dialog.wholeCart, reason)}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'cash' && (
        <CashMoveDialog
          kind={dialog.type}
          balance={cash.balance}
          prepare={async () => {
            const ctx = await context();
            return ctx && { ...ctx, user: owner };
          }}
          onDone={(m) => {
            cash.append(m);
            cash.reload();
            setDialog(null);
            toast({ title: t('till.cash.recorded') });
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'loose' && (
        <LooseSaleDialog
          line={dialog.line}
          productName={listById.get(productIdOfLine(dialog.line))?.name ?? dialog.line.originalName ?? dialog.line.name}
          productPrice={listById.get(productIdOfLine(dialog.line))?.price ?? dialog.line.price}
          rememberedValues={looseValues}
          canEdit={permissions.canUsePrixLibre}
          currency={currency}
          onConfirm={(loose, value, edited) => {
            const old = dialog.line;
            update((tl) =>
              changeLines(
                tl,
                activeCart(tl).lines.map((l) => (l.id === old.id ? loose : l)),
                { select: loose.id, regroup: regroupRef.current },
              ),
            );
            if (edited) {
              const next = { ...looseValues, [productIdOfLine(old)]: value };
              setLooseValues(next);
              callCore('settings_save', { key: LOOSE_VALUES_KEY, value: next }).catch((failure) =>
                logFailure('loose value save failed', failure),
              );
            }
            setDialog(null);
          }}
          onCancel={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'topup' && (
        <TopupDialog
          service={dialog.service}
          brackets={dialog.brackets}
          onAdd={(amount, fee) => {
            update((tl) => addLine(tl, topupLine(dialog.service, amount, fee, crypto.randomUUID()), regroupRef.current));
            playTillSound('scan', sounds);
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'repair' && (
        <RepairDialog
          service={dialog.service}
          ticket={dialog.ticket}
          products={list}
          onAdd={(input) => {
            update((tl) => addLine(tl, repairLine(dialog.service, input, crypto.randomUUID(), dialog.ticket, (number) => t('repairs.ticket', { number })), regroupRef.current));
            playTillSound('scan', sounds);
            setDialog(null);
          }}
          onClose={editing.closeRepairDialog}
        />
      )}

      {dialog?.kind === 'serials' && (
        <SerialDialog
          product={dialog.product}
          onSale={new Set(cart.lines.flatMap((l) => l.serials ?? []))}
          onAdd={(serials) => {
            setDialog(null);
            addProduct(dialog.product, serials.length, null, undefined, true, serials);
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'lineMenu' && menuLine && (
        <LineMenu
          line={menuLine}
          product={menuProduct}
          flags={{
            canApplyDiscount: permissions.canApplyDiscount,
            canApplyGift: permissions.canApplyGift,
            canViewProducts: permissions.canViewProducts,
          }}
          at={dialog.at}
          onChoose={(entry) => chooseLineEntry(menuLine, entry)}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'printPrice' && (
        <PriceTicketsDialog
          lines={[dialog.ticket]}
          fromBasket
          onClose={() => setDialog(null)}
          onPrinted={(empty) => {
            // A basket filled only to print prices: emptied, Ctrl+Z brings it back.
            if (!empty) return;
            for (const l of activeCart(carts.current()).lines) journal(l, l.quantity, 'void');
            update((tl) => voidCart(tl, NO_DISCOUNT));
          }}
        />
      )}
      {dialog?.kind === 'addBarcode' && menuProduct && (
        <AddBarcodeDialog
          product={menuProduct}
          record={catalogue.find((p) => p.id === menuProduct.id)}
          codeMap={codeMap}
          initialCode={lastUnknown.current}
          save={(product) => invokeAsSignedIn('upsert_product', { product, actorId: user.id, actorName: user.name })}
          onSaved={(code) => {
            if (lastUnknown.current === code) lastUnknown.current = '';
            catalogueCache().noteWritten([menuProduct.id]);
            sendPageEvent(PAGE_EVENTS.productsUpdated, { written: [menuProduct.id] });
            setDialog(null);
            toast({ title: t('till.lineMenu.barcodeAdded', { code, name: menuProduct.name }) });
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'scaleKeypad' && (
        <ScaleKeypad
          cells={scaleKeypadCells(list, keypad)}
          layout={keypad}
          onPick={(product) => setDialog({ kind: 'weighed', product })}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'weighed' && (
        <WeighedDialog
          product={dialog.product}
          currency={currency}
          onConfirm={(quantity) => {
            setDialog(null);
            addProduct(dialog.product, quantity, null, dialog.code, true);
          }}
          onCancel={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'journal' && (
        <SalesJournalDialog consoleStyle={consoleStyle} canRefund={permissions.canProcessRefund} canOverrideCreditLimit={permissions.canOverrideCreditLimit} isManager={user.role === 'manager'} ensureSession={protocol.ensureSession} openOn={dialog.sale} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === 'documents' && (
        <SalesDocumentsDialog
          cart={{ lines: cart.lines, customer: customer ?? null, subtotal: totals.subtotal, discount: till.discount.value, discountType: till.discount.type, total: totals.total }}
          user={owner}
          onResume={(doc, contact) => {
            const lines = (Array.isArray(doc.items) ? doc.items : []) as CartItem[];
            const discount = { type: doc.discountType === 'fixed' ? 'fixed' : 'percent', value: doc.discount } as const;
            const kind = doc.kind === 'order' ? 'order' : 'proforma';
            update((tl) => openDocument(tl, lines, discount, contact, { id: doc.id, kind, label: doc.id.slice(-6) }));
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === 'phone' && <ConnectPhoneDialog lan={null} onOpen={() => realtimeBus.connect()} onClose={() => setDialog(null)} />}

      {locked && (
        <LockOverlay
          onUnlocked={(name) => {
            setLocked(false);
            toast({ title: t('till.lock.unlocked', { name }) });
          }}
        />
      )}

      {dialog?.kind === 'carts' && (
        <HeldSalesDialog
          till={till}
          onSwitch={(n: CartNumber) => update((tl) => switchCart(tl, n))}
          onMove={(from, ids, to) => {
            // A repair line takes its ticket to the cart it goes to, or does not move.
            const moved = moveLinesWithRepair(carts.current(), from, ids, to);
            if ('refused' in moved) {
              playTillSound('error', sounds);
              const why = moved.refused === 'customer' ? 'till.carts.repairOtherCustomer' : 'till.carts.repairOtherDocument';
              toast({ title: t('till.carts.refused'), description: t(why, { cart: to, number: moved.number }), variant: 'destructive' });
              return;
            }
            update(() => moved);
            toast({ title: t('till.carts.moved', { count: ids.size }), description: t('till.carts.movedTo', { cart: to }) });
          }}
          onTaken={(state, from) => {
            carts.replace(state);
            setDialog(null);
            toast({ title: t('till.held.taken'), description: t('till.held.takenFrom', { register: from }) });
          }}
          onClose={() => setDialog(null)}
          whileTaking={(send) => carts.whileRecording(send, 'take-over')}
        />
      )}
    </>
  );
}
