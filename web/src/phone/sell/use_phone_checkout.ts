// The phone's checkout, recorded by its own core like a till's (on its own
// data or the mirror of the PC's), then queued for the PC on a linked phone.
// Every attempt of a cart carries the same id, so a retried one is recorded
// once, here and on the PC. A return without receipt goes the same way.
import { useState } from 'react';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { randomUuid } from '../../data/new_id';
import { callCoreOnce } from '../../data/write_once';
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { catalogueCache } from '../../products/catalogue_cache';
import { useQuestions } from '../../shell/QuestionDialog';
import { useUserStore } from '../../signin/UserStoreProvider';
import { saleItems } from '../../till/checkout/sale_items';
import { classifyReceived, roundCents, type PaymentMethod } from '../../till/payment/payment_math';
import { cartTotals, type TillProduct } from '../../till/pricing';
import { PrepRefusal, PrepStopped, useTillPrep, type TillContext } from '../kit/TillPrep';
import { linkEnded, readLink } from '../link';
import { useMoney } from '../OutboxList';
import { queueForPc } from '../sync';
import { vibrate } from './use_sell_lines';
import { cartAfterSale, cashMissing, checkDeposit, checkoutFailureKey, emptyCart, keptAttempt, paymentView, shortArticles, type PhoneCart } from './sell_rules';

/** What the "Vente enregistrée" sheet shows of a recorded sale. */
export interface SaleDone {
  sale: Sale;
  change: number;
  customer: string | null;
  deposit: number;
  depositFailed: boolean;
  unsaved: boolean;
  /** Cash the recorded sale asks beyond what was collected (a stamp duty switched on meanwhile). */
  missing: number;
}

type PosOptions = { financialOnlyMode?: boolean; allowNegativeStock?: boolean; confirmSalesWithoutStock?: boolean; enableStampDuty?: boolean };

type QueuedSale = { id: string; total: number; items: { id: string; quantity: number }[] };

export function usePhoneCheckout({
  cart,
  change,
  productsById,
  warranties,
  tell,
  allowed,
}: {
  cart: PhoneCart;
  /** Given a function, the cart is made from the one last set (a look-up may have ended meanwhile). */
  change: (next: PhoneCart | ((current: PhoneCart) => PhoneCart), now?: boolean) => void;
  productsById: ReadonlyMap<string, TillProduct>;
  warranties: Record<string, number>;
  tell: (text: string, bad?: boolean) => void;
  allowed: (right: string) => boolean;
}) {
  const { t } = useT();
  const money = useMoney();
  const questions = useQuestions();
  const person = useUserStore().currentUser;
  const { prepare, boundRegister, dialogs } = useTillPrep();
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<SaleDone | undefined>();

  // The session record stored with a phone sale: one client, no cart left.
  const tillSession = (registerId: string) => ({
    registerId,
    activeClient: 1,
    discount: 0,
    discountType: 'percent',
    clientCarts: { 1: [] },
    assignedClients: { 1: null },
    updatedAt: new Date().toISOString(),
    ownerUserId: person?.id ?? null,
    ownerUserName: person?.name ?? null,
  });

  /** The till prepared; a failure says what went wrong and gives nothing. */
  const preparedOrTold = async (failed: (error: unknown) => string): Promise<TillContext | undefined> => {
    try {
      return await prepare();
    } catch (error) {
      if (error instanceof PrepStopped) return undefined;
      logEntry('warn', '[phone] preparing the till failed', { error: String(error) });
      tell(error instanceof PrepRefusal ? error.message : failed(error), true);
      return undefined;
    }
  };

  /**
   * The cart with its attempt id, written out at once: a retry after a lost
   * answer sends the same id. A cart that took a line since (a look-up that
   * ended meanwhile) is another cart: it keeps its line and no attempt id.
   */
  const withAttempt = () => {
    const attempt = keptAttempt(cart, () => `sale-${randomUuid()}`);
    if (attempt.cart !== cart) change((latest) => (latest.items === cart.items ? attempt.cart : latest), true);
    return attempt.id;
  };

  const checkout = async (method: PaymentMethod, receivedText: string, depositText: string, override = false, shownDue?: number): Promise<boolean> => {
    if (busy || cart.items.length === 0) return false;
    // A phone the PC removed (or whose link ended otherwise) takes no new
    // sale: it says so and what to do; what already waits stays queued.
    const link = readLink();
    if (link && linkEnded(link)) {
      tell(`${t('phone.ended.title', { name: link.storeName })} ${t(`phone.ended.${link.endedBecause ?? 'expired'}`)}`, true);
      return false;
    }
    if (!person) {
      tell(t('phone.checkout.permission'), true);
      return false;
    }
    const totals = cartTotals(cart.items, cart.discount, cart.customer?.vatRate);
    let askOverride = false;
    let recordedSale = false;
    setBusy(true);
    try {
      const ctx = await preparedOrTold((error) => t(checkoutFailureKey(error)));
      if (!ctx) return false;
      const options = await callCore<PosOptions>('pos_options_get').catch(() => ({}) as PosOptions);
      let confirmedNoStock = false;
      if (!options.financialOnlyMode) {
        const short = shortArticles(cart.items, (id) => productsById.get(id)?.stock);
        if (short.length > 0 && options.allowNegativeStock === false) {
          tell(t('phone.sell.noStock', { names: short.join(', ') }), true);
          return false;
        }
        if (short.length > 0 && options.confirmSalesWithoutStock) {
          if (!(await questions.confirm({ title: t('phone.sell.negative', { names: short.join(', ') }), confirmLabel: t('phone.sell.goOn') }))) return false;
          confirmedNoStock = true;
        }
      }
      const view = paymentView(totals.total, method, !!options.enableStampDuty);
      const deposit = method === 'credit' ? checkDeposit(depositText, view.due) : { ok: true as const, value: 0 };
      if (!deposit.ok) {
        tell(t('phone.pay.depositTooBig'), true);
        return false;
      }
      const attemptId = withAttempt();
      const sale = {
        id: attemptId,
        ...ctx,
        items: saleItems(cart.items, ctx.businessDate, (id) => warranties[id] ?? 0),
        subtotal: totals.subtotal,
        discount: cart.discount.value,
        discountType: cart.discount.type,
        total: totals.total,
        paymentMethod: method,
        clientNumber: 1,
        clientName: cart.customer?.name ?? null,
        clientId: cart.customer?.id ?? null,
        cashierName: person.name,
        cashierId: person.id,
      };
      const sourceDocumentId = cart.items.length > 0 ? (cart.sourceDocument?.id ?? null) : null;
      const recorded = await callCore<Sale>('sales_finalize_register_checkout', {
        payload: {
          sale,
          session: tillSession(ctx.registerId),
          ...ctx,
          creditLimitOverride: method === 'credit' && override,
          confirmedNoStock,
          sourceDocumentId,
        },
      });
      if (!recorded) throw new Error(t('phone.sell.notRecorded'));
      // The deposit is a customer payment of its own: the sale stays recorded when it fails.
      let depositFailed = false;
      if (method === 'credit' && deposit.value > 0 && cart.customer) {
        try {
          await callCoreOnce(
            'contacts_settle_credit',
            {
              contactId: cart.customer.id,
              amount: deposit.value,
              userId: person.id,
              userName: person.name,
              registerId: ctx.registerId,
              businessDate: ctx.businessDate,
            },
            `deposit-${recorded.id}`,
          );
        } catch (error) {
          logEntry('warn', '[phone] the deposit was not taken', { error: String(error) });
          depositFailed = true;
        }
      }
      let unsaved = false;
      if (readLink()) {
        // A document of the shop sold from the phone's copy is settled on the
        // PC with the sale, or the PC would still offer it to convert.
        unsaved = !queueForPc({
          kind: 'sale',
          sale: recorded as unknown as QueuedSale,
          ...(method === 'credit' && override ? { creditLimitOverride: true } : {}),
          ...(sourceDocumentId ? { sourceDocumentId } : {}),
        });
        if (deposit.value > 0 && cart.customer && !depositFailed) {
          unsaved =
            !queueForPc({
              kind: 'payment',
              movementId: `cash-deposit-${recorded.id}`,
              contactId: cart.customer.id,
              contactName: cart.customer.name,
              amount: deposit.value,
            }) || unsaved;
        }
      }
      const received = classifyReceived(receivedText, totals.total, view.due);
      // The core stamps a cash sale by the options it reads as it records it;
      // the sheet asked for what it read when it opened. A duty switched on
      // since leaves the drawer expecting more than the cashier took.
      const missing = method === 'cash' ? cashMissing(receivedText, shownDue ?? view.due, recorded.total) : 0;
      // A line read while the sale was being recorded stays for the next one.
      change((latest) => cartAfterSale(latest, cart), true);
      vibrate(30);
      recordedSale = true;
      setDone({
        sale: recorded,
        change: received.kind === 'change' ? received.change : 0,
        customer: method === 'credit' ? (cart.customer?.name ?? null) : null,
        deposit: depositFailed ? 0 : deposit.value,
        depositFailed,
        unsaved,
        missing,
      });
      catalogueCache().requestRefresh();
    } catch (error) {
      logEntry('warn', '[phone] checkout failed', { error: String(error) });
      askOverride = method === 'credit' && !override && checkoutFailureKey(error) === 'phone.checkout.creditLimit' && allowed('canOverrideCreditLimit');
      if (!askOverride) tell(t(checkoutFailureKey(error)), true);
    } finally {
      setBusy(false);
    }
    if (askOverride && (await questions.confirm({ title: t('phone.checkout.creditLimit'), description: t('psell.overrideText'), confirmLabel: t('psell.override') }))) {
      return checkout(method, receivedText, depositText, true, shownDue);
    }
    return recordedSale;
  };

  // A return without receipt: the cart's positive lines come back, paid out in cash.
  const returnWithoutReceipt = async (): Promise<boolean> => {
    const back = cart.items.filter((l) => l.quantity > 0);
    if (back.length === 0 || busy) return false;
    const amount = roundCents(back.reduce((n, l) => n + l.price * l.quantity, 0));
    const n = back.reduce((k, l) => k + l.quantity, 0);
    const ok = await questions.confirm({
      title: t('psell.return.title'),
      description: t('psell.return.text', { n, amount: money(amount) }),
      confirmLabel: t('psell.return.confirm', { amount: money(amount) }),
    });
    if (!ok) return false;
    setBusy(true);
    try {
      const ctx = await preparedOrTold(() => t('psell.return.failed'));
      if (!ctx) return false;
      const attemptId = withAttempt();
      const negated = back.map((l) => ({ ...l, quantity: -l.quantity }));
      const sale = {
        id: attemptId,
        ...ctx,
        items: saleItems(negated, ctx.businessDate),
        subtotal: -amount,
        discount: 0,
        discountType: 'percent',
        total: -amount,
        paymentMethod: 'cash',
        clientNumber: 1,
        clientName: cart.customer?.name ?? null,
        clientId: cart.customer?.id ?? null,
        cashierName: person?.name ?? '',
        cashierId: person?.id ?? '',
      };
      const recorded = await callCore<Sale>('sales_finalize_register_checkout', {
        payload: { sale, session: tillSession(ctx.registerId), ...ctx, creditLimitOverride: false, confirmedNoStock: true, sourceDocumentId: null },
      });
      if (!recorded) throw new Error('not recorded');
      if (readLink()) queueForPc({ kind: 'sale', sale: recorded as unknown as QueuedSale });
      change(emptyCart(), true);
      tell(t('psell.return.done', { amount: money(amount) }));
      catalogueCache().requestRefresh();
      return true;
    } catch (error) {
      logEntry('warn', '[phone] the return without receipt failed', { error: String(error) });
      tell(t('psell.return.failed'), true);
      return false;
    } finally {
      setBusy(false);
    }
  };

  return { checkout, returnWithoutReceipt, boundRegister, busy, done, closeDone: () => setDone(undefined), dialogs };
}
