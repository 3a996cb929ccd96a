// What the cashier's keys do: a scanned or typed code, a pick from the
// search, a quick key, the action buttons and their hot keys, the line menu,
// and the till's keyboard (arrows, carts, Escape, the multiplier).
import { basketTicketLine } from '../../labels/ticket_lines';
import { useCallback, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { patchSettingsDoc } from '../../data/runtime';
import { useT } from '../../i18n/LanguageProvider';
import type { Permissions } from '../../shell/permissions';
import { useQuestions } from '../../shell/QuestionDialog';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { allowed, hotKeys, TILL_ACTIONS, type ActionKey } from '../actions';
import {
  activeCart,
  changeLines,
  selectLine,
  setQuantity,
  switchCart,
  undo,
  voidCart,
  NO_DISCOUNT,
} from '../cart/carts';
import type { CartItem, CartNumber } from '../cart/cart_types';
import {
  assignQuickKey,
  CATALOGUE_ENTRY_ATTRIBUTE,
  type LineMenuEntry,
  type QuickKeyPage,
  multiplierValue,
  keyAt,
  normalizeSerial,
  playTillSound,
  type QuickKey,
  useTillKeyboard,
  type LookupPick,
  type TillKeyAction,
} from '../input';
import { readScan } from '../input/scan_rule';
import { canOpenLoose, productIdOfLine } from '../pricing';
import { isWeighed } from '../quantities';
import type { ProductUnit } from '../services/serials';
import { repairAfterUndo } from '../services/repair_handoff';
import { currencyLabel, formatBusinessDate } from '../../i18n/formats';
import type { Sale } from '../../data/sales_types';
import type { Dispatch, SetStateAction } from 'react';
import type { TillSession } from './till_session';
import { scansInFlight } from './scans_in_flight';
import { stampDuty } from '../payment/payment_math';

/** The text of a cash key the account may not use (the core refuses the movement too), else nothing. */
export function cashRefusal(key: ActionKey, permissions: Permissions): 'till.cashInDenied' | 'till.cashOutDenied' | undefined {
  if (key === 'action.deposit' && !permissions.canPerformCashIn) return 'till.cashInDenied';
  if (key === 'action.drawer' && !permissions.canPerformCashOut) return 'till.cashOutDenied';
  return undefined;
}

/** The keys that pay for the cart as it stands. */
const PAYING: readonly ActionKey[] = ['action.payment', 'action.quickSaleTicket', 'action.quickSaleNoTicket'];

export function useTillKeys(
  session: TillSession,
  {
    quickKeys,
    quickPage,
    hotKeys: keys,
    setCatalogueSeed,
  }: {
    quickKeys: QuickKey[];
    quickPage: string;
    hotKeys: ReturnType<typeof hotKeys>;
    setCatalogueSeed: Dispatch<SetStateAction<{ char: string; n: number } | null>>;
  },
) {
  const { protocol, blocked, carts, permissions, sounds, codeMap, scaleRule, listById, catalogue, hasCatalogue } = session;
  const { search, setSearch, locked, setLocked, dialog, setDialog, setSettingsTick, lastUnknown, options, regroupRef, lookupCode } = session;
  const { addProduct, journal, takeLineOut, multiplierRef } = session.editing;
  const { checkout } = session.payment;
  const { t, language } = useT();
  const toast = useToast();
  const questions = useQuestions();
  const { profile } = useStoreProfile();
  const { update } = carts;

  const unknown = useCallback(
    (title: string, detail: string, values: Record<string, unknown>) => {
      playTillSound('error', sounds);
      toast({ title: t(title, values), description: t(detail, values), variant: 'destructive' });
    },
    [sounds, toast, t],
  );

  /** Whether a cash payment of the cart owes a stamp duty, which the cart's total does not show. */
  const stampOwed = () => session.feeds.stampEnabled && stampDuty(session.totals.total) > 0;

  // The codes still being read, for a payment key pressed meanwhile.
  const [scans] = useState(scansInFlight);

  /** Reads a code; resolves to whether it put its line in the cart. */
  const read = useCallback(
    async (code: string): Promise<boolean> => {
      const serialsOnSale = new Set(activeCart(carts.current()).lines.flatMap((l) => (l.serials ?? []).map(normalizeSerial)));
      const r = await readScan(code, {
        codeMap,
        scaleRule,
        productsById: listById,
        receipts: true,
        serialsOnSale,
        findSale: (receipt) => callCore<Sale | null>('sale_find', { receipt }),
        findUnits: (query) => callCore<ProductUnit[]>('product_units_find', { query }),
        lookupCode,
      });
      switch (r.kind) {
        case 'receipt':
          // A known receipt opens the sales journal on its sale.
          if (permissions.canViewSalesHistory) setDialog({ kind: 'journal', sale: r.sale });
          else toast({ title: t('till.accessDenied'), variant: 'destructive' });
          break;
        case 'serial-sold': {
          playTillSound('error', sounds);
          const unit = r.unit;
          const facts = [
            t('till.serial.soldOn', { date: formatBusinessDate(unit.soldAt ?? '', language) }),
            unit.customerName ?? '',
            unit.warrantyUntil ? t('till.serial.warranty', { date: formatBusinessDate(unit.warrantyUntil, language) }) : '',
          ].filter((x) => x !== '');
          toast({ title: `${unit.productName} · ${r.serial}`, description: facts.join(' · '), variant: 'destructive' });
          break;
        }
        case 'serial-on-sale':
          playTillSound('error', sounds);
          toast({ title: t('till.serial.onSale', { serial: r.serial }), variant: 'destructive' });
          break;
        case 'serial':
          return addProduct(r.product, 1, null, undefined, true, [r.serial]);
        case 'product':
          // A weighed article asks its weight, as when picked by name; a scale label carries it.
          if (r.packVariantIndex === null && r.quantity === 1 && isWeighed(r.product)) setDialog({ kind: 'weighed', product: r.product, code: r.code });
          else return addProduct(r.product, r.quantity, r.packVariantIndex, r.code);
          break;
        case 'scale':
          return addProduct(r.product, r.quantity, null, r.code, true);
        case 'unknown-scale':
          unknown('tillInput.unknownPlu', 'tillInput.unknownPluDetail', { plu: r.plu, code: r.code });
          break;
        case 'unknown':
          // Offered by "Ajouter un code-barres" in the line menu.
          lastUnknown.current = r.code;
          unknown('tillInput.unknownCode', 'tillInput.unknownCodeDetail', { code: r.code });
          break;
      }
      return false;
    },
    [codeMap, scaleRule, addProduct, unknown, toast, t, listById, sounds, language, permissions.canViewSalesHistory, lookupCode, carts],
  );
  const scanned = useCallback((code: string) => scans.track(read(code)), [scans, read]);

  // ---- Quick keys: kept in the settings document, sorted by page then slot ------------
  const saveQuickSetup = useCallback((next: { keys?: QuickKey[]; pages?: QuickKeyPage[] }) => {
    void patchSettingsDoc({
      ...(next.keys ? { quickKeys: next.keys } : {}),
      ...(next.pages ? { quickKeyPages: next.pages } : {}),
    });
    setSettingsTick((n) => n + 1);
  }, []);

  const picked = useCallback(
    (pick: LookupPick) => {
      const slot = search?.assignSlot;
      setSearch(null);
      if (slot !== undefined) {
        // The key keeps the multiplier as its quantity.
        const quantity = multiplierRef.current.value();
        saveQuickSetup({ keys: assignQuickKey(quickKeys, quickPage, slot, pick.product.id, quantity) });
        multiplierRef.current.reset();
        return;
      }
      if (pick.packVariantIndex === null && isWeighed(pick.product)) {
        setDialog({ kind: 'weighed', product: pick.product });
        return;
      }
      addProduct(pick.product, pick.quantity, pick.packVariantIndex, pick.code);
    },
    [addProduct, search, saveQuickSetup, quickKeys, quickPage],
  );

  const quickKey = useCallback(
    (key: QuickKey | undefined) => {
      const product = key && listById.get(key.productId);
      if (!key || !product) {
        playTillSound('error', sounds);
        return;
      }
      addProduct(product, key.quantity > 0 ? key.quantity : 1, null);
    },
    [listById, addProduct, sounds],
  );

  // ---- Actions ----------------------------------------------------------------------
  const notYet = () => toast({ title: t('till.notAvailable') });
  // The latest `run`, for a key that waited for the codes being read.
  const runRef = useRef<(key: ActionKey) => void>(() => undefined);

  const run = useCallback(
    (key: ActionKey) => {
      const action = TILL_ACTIONS.find((a) => a.key === key);
      if (!action) return;
      if (!allowed(action, permissions)) {
        toast({ title: t('till.accessDenied'), description: t('till.accessDeniedText'), variant: 'destructive' });
        return;
      }
      // A payment key pressed while a scanned code is still being read pays
      // once it is in the cart (and not when it asked something or was
      // refused), and only for the cart it was pressed on: another cart made
      // active meanwhile is another customer's.
      const reading = PAYING.includes(key) ? scans.whenRead() : null;
      if (reading) {
        const pressedOn = carts.current().active;
        void reading.then((added) => added && carts.current().active === pressedOn && runRef.current(key));
        return;
      }
      const now = carts.current();
      const c = activeCart(now);
      const sel = c.lines.find((l) => l.id === c.selectedId);
      switch (key) {
        case 'action.add':
          if (sel) update((tl) => setQuantity(tl, sel.id, sel.quantity + 1, regroupRef.current));
          break;
        case 'action.deduct':
          if (!sel) break;
          if (sel.quantity > 1) {
            journal(sel, 1, 'deduct');
            update((tl) => setQuantity(tl, sel.id, sel.quantity - 1, regroupRef.current));
          } else void takeLineOut(sel);
          break;
        case 'action.remove':
          if (sel) void takeLineOut(sel);
          break;
        case 'action.discount':
          if (c.lines.length > 0) setDialog({ kind: 'discount', type: 'percent' });
          break;
        case 'action.gift':
          if (sel) update((tl) => changeLines(tl, activeCart(tl).lines.map((l) => (l.id === sel.id ? { ...l, price: 0 } : l))));
          break;
        case 'action.void':
          if (c.lines.length === 0) break;
          void questions
            .confirm({
              title: t('till.void.confirmTitle'),
              description: t('till.void.confirmText', { count: c.lines.length }),
              confirmLabel: t('till.void.confirm'),
              destructive: true,
            })
            .then((yes) => {
              if (!yes) return;
              // The lines of the cart as it is when the cashier says yes.
              for (const l of activeCart(carts.current()).lines) journal(l, l.quantity, 'void');
              update((tl) => voidCart(tl, NO_DISCOUNT));
            });
          break;
        case 'action.return':
          if (c.lines.length === 0) break;
          setDialog({ kind: 'return', lines: sel ? [sel] : c.lines, wholeCart: !sel });
          break;
        case 'action.quantity':
          if (sel) setDialog({ kind: 'quantity' });
          break;
        case 'action.payment':
          if (c.lines.length === 0) break;
          if (options.current.skipQuickSaleConfirm && !now.assignedClients[now.active] && !stampOwed()) void checkout({ method: 'cash' });
          else setDialog({ kind: 'payment' });
          break;
        case 'action.deposit':
        case 'action.drawer': {
          const refused = cashRefusal(key, permissions);
          if (refused) {
            toast({ title: t('till.accessDenied'), description: t(refused), variant: 'destructive' });
            break;
          }
          setDialog({ kind: 'cash', type: key === 'action.deposit' ? 'add' : 'remove' });
          break;
        }
        case 'action.prixLibre':
          setDialog({ kind: 'freePrice' });
          break;
        case 'action.mergeCarts':
          setDialog({ kind: 'carts' });
          break;
        case 'action.treasury':
        case 'action.stop':
          protocol.setDrawerOpen(true);
          break;
        case 'action.client':
          setDialog({ kind: 'customer' });
          break;
        case 'action.salesHistory':
          setDialog({ kind: 'journal' });
          break;
        case 'action.printDraft':
          setDialog({ kind: 'documents' });
          break;
        case 'action.undo': {
          const back = undo(now);
          if (!back) {
            toast({ title: t('till.nothingToUndo') });
            break;
          }
          // What the undo takes off a line leaves the cart, and is journalled as such.
          const before = new Map(activeCart(back).lines.map((l) => [l.id, l.quantity] as const));
          for (const l of c.lines) journal(l, l.quantity - (before.get(l.id) ?? 0), 'undo');
          // The repair ticket follows its line: off with it, or back with it and its customer.
          update(() => repairAfterUndo(back, c));
          playTillSound('scan', sounds);
          break;
        }
        case 'action.lock':
          setLocked(true);
          break;
        case 'action.openLoose':
          if (sel && canOpenLoose(sel)) setDialog({ kind: 'loose', line: sel });
          break;
        case 'action.quickSaleTicket':
        case 'action.quickSaleNoTicket':
          // A stamp owed in cash is collected on top of the total: the dialog
          // shows the amount due before the cash is taken.
          if (stampOwed()) setDialog({ kind: 'payment' });
          else void checkout({ method: 'cash' }, key === 'action.quickSaleTicket' ? 'print' : 'skip');
          break;
        default:
          notYet();
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [permissions, carts, update, journal, takeLineOut, checkout, protocol, toast, t, sounds, questions, scans],
  );
  runRef.current = run;

  // ---- Line menu ----------------------------------------------------------------------
  const openLineMenu = (lineId: string, at?: { x: number; y: number }) => {
    update((tl) => selectLine(tl, lineId));
    setDialog({ kind: 'lineMenu', lineId, ...(at ? { at } : {}) });
  };

  const chooseLineEntry = (line: CartItem, entry: LineMenuEntry) => {
    setDialog(null);
    switch (entry) {
      case 'quantity':
        run('action.quantity');
        break;
      case 'discount':
        run('action.discount');
        break;
      case 'gift':
        run('action.gift');
        break;
      case 'openLoose':
        run('action.openLoose');
        break;
      case 'addBarcode':
        setDialog({ kind: 'addBarcode', lineId: line.id });
        break;
      case 'copyBarcode': {
        const code = line.barcode ?? '';
        const copied = navigator.clipboard ? navigator.clipboard.writeText(code) : Promise.reject(new Error('no clipboard'));
        copied.then(
          () => toast({ title: t('till.lineMenu.copied'), description: code }),
          () => toast({ title: t('till.lineMenu.copyFailed'), variant: 'destructive' }),
        );
        break;
      }
      case 'remove':
        run('action.remove');
        break;
      case 'printPrice': {
        const ticket = basketTicketLine(line, catalogue.find((p) => p.id === productIdOfLine(line)), currencyLabel(profile.defaults.currency, language));
        if (ticket) setDialog({ kind: 'printPrice', ticket });
        break;
      }
      default:
        notYet();
    }
  };

  // ---- Keyboard ---------------------------------------------------------------------
  const onKey = useCallback(
    (a: TillKeyAction) => {
      const tl = carts.current();
      const lines = activeCart(tl).lines;
      const at = lines.findIndex((l) => l.id === activeCart(tl).selectedId);
      switch (a.kind) {
        case 'scan':
          if (a.closeSearch) setSearch(null);
          void scanned(a.code);
          break;
        case 'search':
          if (hasCatalogue) {
            // The catalogue pane's entry field takes the letter instead of the search strip.
            setCatalogueSeed((s) => ({ char: a.char, n: (s?.n ?? 0) + 1 }));
            document.querySelector<HTMLInputElement>(`[${CATALOGUE_ENTRY_ATTRIBUTE}]`)?.focus();
          } else setSearch({ initial: a.char });
          break;
        case 'lineMenu':
          if (at >= 0) setDialog({ kind: 'lineMenu', lineId: lines[at].id });
          break;
        case 'scaleKeypad':
          setDialog({ kind: 'scaleKeypad' });
          break;
        case 'quickKey':
          // Key 1 is the page's first slot; Alt+0 is key 10.
          quickKey(keyAt(quickKeys, quickPage, a.number - 1));
          break;
        case 'action':
          run(a.action as ActionKey);
          break;
        case 'deleteLine':
          run('action.remove');
          break;
        case 'undo':
          run('action.undo');
          break;
        case 'escape':
          update((x) => selectLine(x, null));
          break;
        case 'selection': {
          if (lines.length === 0) break;
          const next =
            a.move === 'first' ? 0 : a.move === 'last' ? lines.length - 1 : (Math.max(at, 0) + (a.move === 'down' ? 1 : -1) + lines.length) % lines.length;
          update((x) => selectLine(x, lines[next].id));
          break;
        }
        case 'cart': {
          const n = ((((tl.active - 1 + a.move) % 6) + 6) % 6) + 1;
          update((x) => switchCart(x, n as CartNumber));
          break;
        }
        default:
          notYet();
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [carts, scanned, run, update, quickKey, quickKeys, quickPage, hasCatalogue],
  );
  const { multiplier, resetMultiplier } = useTillKeyboard({
    enabled: !blocked,
    locked,
    hotKeys: keys,
    dialogOpen: () => dialog !== null || search !== null || protocol.drawerOpen,
    onAction: onKey,
  });
  multiplierRef.current = { value: () => multiplierValue(multiplier), reset: resetMultiplier };

  return { scanned, picked, quickKey, saveQuickSetup, run, openLineMenu, chooseLineEntry, multiplier };
}
