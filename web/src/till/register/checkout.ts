// Paying and giving back: the context of a recorded operation, the checkout
// of the active cart (stock checks, the core's record, printing, the change)
// and the return of lines.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import { PAGE_EVENTS, sendPageEvent } from '../../data/page_events';
import { failureMessage } from '../../data/refusal';
import { logFailure } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { useQuestions } from '../../shell/QuestionDialog';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import {
  activeCart,
  assignCustomer,
  changeLines,
  clearPaidCart,
  ensureAttemptId,
} from '../cart/carts';
import type { CartCustomer, CartItem } from '../cart/cart_types';
import { playTillSound } from '../input';
import {
  checkAllPriced,
  type TillProduct,
} from '../pricing';
import { useTillCarts } from '../cart/useTillCarts';
import {
  checkoutPayload,
  newAttemptId,
  returnPayload,
  shortProducts,
  type TillContext,
} from '../checkout/checkout_payload';
import { keptAttempt, type Attempt } from '../checkout/attempt';
import { saleItems } from '../checkout/sale_items';
import { useDrawerCash } from '../drawer/useDrawerCash';
import type { PaymentChoice } from '../payment/PaymentDialog';
import { changeOn, creditSplit, roundCents } from '../payment/payment_math';
import { refusedForAClosedDay } from '../protocol/day_status';
import { useTillProtocol } from '../protocol/useTillProtocol';
import { useMoney } from '../TillDialog';
import { printAfterSale, printDeliveryNoteAfterSale } from '../print_after_sale';
import { saleUnits } from '../../receipts/receipt_model';
import type { Sale } from '../../data/sales_types';
import type { Dispatch, MutableRefObject, SetStateAction } from 'react';
import type { Dialog } from './dialog_state';
import type { PosOptions } from './feeds';

type Protocol = ReturnType<typeof useTillProtocol>;
type Carts = ReturnType<typeof useTillCarts>;
type SetDialog = Dispatch<SetStateAction<Dialog | null>>;

/**
 * The customer's credit a sale on account used and what it left owed, from
 * the account as the recorded sale left it: the balance the payment dialog
 * showed may have changed since (another till used the credit), and a sale
 * put wholly on the account uses the customer's credit too. The deposit is
 * booked with the sale, so the balance before it is the new one plus the
 * total less the deposit. Without a fresh balance, what the dialog worked
 * out stands.
 */
async function accountAfterSale(
  customerId: string | undefined,
  total: number,
  choice: PaymentChoice,
): Promise<{ creditUsed: number; remainder: number | undefined }> {
  const asShown = { creditUsed: choice.creditUsed ?? 0, remainder: choice.remainder };
  if (!customerId) return asShown;
  try {
    // That customer only: a shop of many customers would read them all on every sale on account.
    const contacts = await callCore<CartCustomer[]>('get_contacts', { id: customerId });
    const fresh = Array.isArray(contacts) ? contacts.find((c) => c.id === customerId) : undefined;
    if (!fresh || typeof fresh.balance !== 'number' || !Number.isFinite(fresh.balance)) return asShown;
    const deposit = choice.deposit ?? 0;
    const split = creditSplit(fresh.balance + total - deposit, total, deposit);
    return { creditUsed: split.creditUsed, remainder: split.remainder };
  } catch (failure) {
    logFailure('customer reload failed', failure);
    return asShown;
  }
}

export function useCheckout({
  registerId,
  owner,
  protocol,
  carts,
  cash,
  listById,
  hasCatalogue,
  sounds,
  readOptions,
  warrantiesRef,
  dialog,
  customer,
  setDialog,
  setLastChange,
}: {
  registerId: string;
  owner: { id: string; name: string };
  protocol: Protocol;
  carts: Carts;
  cash: ReturnType<typeof useDrawerCash>;
  listById: ReadonlyMap<string, TillProduct>;
  hasCatalogue: boolean;
  sounds: boolean;
  readOptions: () => Promise<PosOptions>;
  warrantiesRef: MutableRefObject<Record<string, number>>;
  dialog: Dialog | null;
  customer: CartCustomer | null | undefined;
  setDialog: SetDialog;
  setLastChange: (change: number | null) => void;
}) {
  const { t, language } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const questions = useQuestions();
  const { profile } = useStoreProfile();
  const { update } = carts;
  const [paying, setPaying] = useState(false);
  const running = useRef(false);

  // While the payment dialog is open, the customer's balance and limit are read again;
  // an answer is applied only if the cart still has that customer.
  const paymentOpen = dialog?.kind === 'payment';
  const customerId = customer?.id;
  useEffect(() => {
    if (!paymentOpen || !customerId) return;
    let alive = true;
    const n = carts.current().active;
    callCore<CartCustomer[]>('get_contacts', { id: customerId }).then(
      (contacts) => {
        const fresh = Array.isArray(contacts) ? contacts.find((c) => c.id === customerId) : undefined;
        if (!alive || !fresh) return;
        update((tl) => (tl.assignedClients[n]?.id === customerId ? assignCustomer(tl, n, { ...tl.assignedClients[n], ...fresh }) : tl));
      },
      (failure) => logFailure('customer reload failed', failure),
    );
    return () => {
      alive = false;
    };
  }, [paymentOpen, customerId, carts, update]);

  // A day closed under the till has no open shift left, so the core asks for
  // one; the cashier cannot open that day again: the refusal says it is closed.
  const dayRefusalText = useCallback(
    async (failure: unknown) => {
      return (await refusedForAClosedDay(failure)) ? t('till.day.closedText') : failureMessage(failure);
    },
    [t],
  );

  // ---- Context of a recorded operation -----------------------------------------------
  const context = useCallback(async (): Promise<TillContext | undefined> => {
    const session = await protocol.ensureSession();
    if (!session) return undefined;
    return {
      registerId,
      businessDate: session.businessDate || protocol.businessDate,
      sessionId: session.id,
      shiftId: protocol.shift?.id ?? null,
      cashier: owner,
    };
  }, [protocol, registerId, owner]);

  // ---- Checkout ---------------------------------------------------------------------
  const checkout = useCallback(
    async (choice: PaymentChoice, print: 'auto' | 'print' | 'skip' = 'auto') => {
      const start = carts.current();
      const n = start.active;
      const lines = start.carts[n].lines;
      if (lines.length === 0 || running.current) return;
      const priced = checkAllPriced(lines);
      if (!priced.ok) {
        setDialog(null);
        const { title, detail, values } = priced.refusal;
        toast({ title: t(title, values), description: detail && t(detail, values), variant: 'destructive' });
        return;
      }
      if (choice.method === 'credit' && !start.assignedClients[n]) {
        setDialog({ kind: 'customer' });
        return;
      }
      running.current = true;
      setPaying(true);
      try {
        const opts = await readOptions();
        let confirmedNoStock = false;
        if (!opts.financialOnlyMode) {
          const short = shortProducts(saleItems(lines, protocol.businessDate), (id) => {
            const p = listById.get(id);
            return p ? { stock: p.stock, service: p.productType === 'service' } : undefined;
          });
          if (short.length > 0 && !opts.allowNegativeStock) {
            toast({ title: t('till.pay.stockShort'), description: t('till.pay.stockShortText'), variant: 'destructive' });
            return;
          }
          if (short.length > 0 && opts.confirmSalesWithoutStock) {
            if (!(await questions.confirm({ title: t('till.pay.stockConfirm', { count: short.length }) }))) return;
            confirmedNoStock = true;
          }
        }
        const ctx = await context();
        if (!ctx) return;
        // The payment was asked for cart n. Another cart shown by now would be
        // sold under it, and cart n emptied unsold: nothing is sent.
        if (carts.current().active !== n) {
          setDialog(null);
          toast({ title: t('till.pay.failed'), description: t('till.pay.cartSwitched'), variant: 'destructive' });
          return;
        }
        const { till: withAttempt, attemptId } = ensureAttemptId(carts.current(), newAttemptId);
        update(() => withAttempt);
        const payload = checkoutPayload(
          withAttempt,
          attemptId,
          ctx,
          { method: choice.method, creditLimitOverride: choice.override, confirmedNoStock, deposit: choice.deposit },
          new Date(),
          (productId) => warrantiesRef.current[productId] ?? 0,
        );
        let sale: unknown;
        try {
          sale = await carts.whileRecording(() => callCore('sales_finalize_register_checkout', { payload }));
        } catch (failure) {
          // The cart, its customer and its attempt id stay as they were: a
          // retry on the unchanged cart sends the same id.
          setDialog(null);
          playTillSound('error', sounds);
          toast({ title: t('till.pay.failed'), description: await dayRefusalText(failure), variant: 'destructive' });
          return;
        }
        sendPageEvent(PAGE_EVENTS.salesUpdated, { saved: sale });
        cash.reload();
        update((tl) => clearPaidCart(tl, n));
        setDialog(null);
        const customerName = start.assignedClients[n]?.name ?? '';
        const given = choice.method === 'cash' ? choice.received : undefined;
        // The recorded total carries the stamp duty the core added to a cash sale.
        const recordedTotal = typeof (sale as Sale)?.total === 'number' ? (sale as Sale).total : payload.sale.total;
        const onAccount = choice.method === 'credit' ? await accountAfterSale(start.assignedClients[n]?.id, recordedTotal, choice) : null;
        const covered = given !== undefined && given >= recordedTotal - 0.005;
        const units = saleUnits(lines, (id) => listById.get(id)?.unit);
        if (hasCatalogue) {
          // A catalogue-pane layout prints a delivery note in place of the receipt.
          if (print !== 'skip')
            void printDeliveryNoteAfterSale(sale as Sale, language, profile.defaults.currency, (args) =>
              invokeAsSignedIn('delivery_note_issue', args),
            ).then(({ failure }) => {
              if (failure !== undefined)
                toast({
                  title: t('till.delivery.failed'),
                  description: `${failureMessage(failure)} — ${t('till.delivery.failedText')}`,
                  variant: 'destructive',
                });
            });
        } else void printAfterSale(
          sale as Sale,
          print,
          language,
          profile.defaults.currency,
          {
            customerName,
            cash: covered ? { given: roundCents(given), change: changeOn(given, recordedTotal) } : null,
            paidNow: choice.method === 'credit' ? (choice.deposit ?? 0) : null,
            creditUsed: onAccount ? onAccount.creditUsed : null,
            units,
          },
          t('till.pay.noPrinter'),
        ).then(({ notice }) => {
          if (notice) toast({ title: notice.title, description: notice.message, variant: notice.destructive ? 'destructive' : 'default' });
        });
        playTillSound('success', sounds);
        const change =
          choice.method === 'cash'
            ? choice.received !== undefined
              ? changeOn(choice.received, recordedTotal)
              : 0
            : (choice.change ?? 0);
        const changeText = change > 0.005 ? t('till.pay.doneChange', { amount: money(change) }) : undefined;
        // The core stamps a cash sale by the options it reads as it records
        // it: a duty switched on since the dialog worked out what to collect
        // leaves the drawer expecting more than the cashier took.
        const collected = choice.method === 'cash' ? (choice.received ?? payload.sale.total) : undefined;
        const missing = collected !== undefined ? -changeOn(collected, recordedTotal) : 0;
        const missingText = missing > 0.005 ? t('till.pay.missingStamp', { amount: money(missing) }) : undefined;
        setLastChange(change > 0.005 ? change : null);
        const depositText =
          choice.method === 'credit' && (choice.deposit ?? 0) > 0
            ? t('till.pay.doneDeposit', {
                amount: money(choice.deposit),
                rest: money(onAccount?.remainder ?? roundCents(payload.sale.total - (choice.deposit ?? 0))),
                name: customerName,
              })
            : undefined;
        toast({
          title: t('till.pay.done'),
          description: [depositText, changeText, missingText].filter(Boolean).join(' · ') || undefined,
          ...(missingText ? { variant: 'destructive' as const } : {}),
        });
      } finally {
        running.current = false;
        setPaying(false);
      }
    },
    [carts, update, toast, t, readOptions, protocol.businessDate, listById, questions, context, cash, money, sounds, language, profile.defaults.currency, hasCatalogue, dayRefusalText],
  );

  const returnAttempt = useRef<Attempt | null>(null);
  const refund = useCallback(
    async (lines: CartItem[], wholeCart: boolean, reason: string) => {
      if (running.current) return;
      running.current = true;
      setPaying(true);
      const asked = carts.current().active;
      try {
        const ctx = await context();
        if (!ctx) return;
        const now = carts.current();
        // The lines are those of the cart shown when the return was asked;
        // another cart shown by now would have them taken out of it instead.
        if (now.active !== asked) {
          setDialog(null);
          toast({ title: t('till.return.failed'), description: t('till.pay.cartSwitched'), variant: 'destructive' });
          return;
        }
        // The same return sent again (its reply lost) keeps its attempt id.
        returnAttempt.current = keptAttempt(
          returnAttempt.current,
          JSON.stringify([now.active, lines.map((l) => [l.id, l.quantity, l.price]), reason]),
          newAttemptId,
        );
        const payload = returnPayload(now, lines, returnAttempt.current.id, ctx, reason, new Date());
        try {
          const recorded = await carts.whileRecording(() => callCore<Sale>('sales_finalize_register_checkout', { payload }));
          // Recorded: the next return, even of the same article for the same
          // reason, is another customer's and needs its own id, or the core
          // would answer it with this one and book nothing.
          returnAttempt.current = null;
          // Weighed goods given back print by their unit, as on the ticket of the sale.
          const units = saleUnits(lines, (id) => listById.get(id)?.unit);
          void printAfterSale(recorded, 'auto', language, profile.defaults.currency, { customerName: now.assignedClients[now.active]?.name, units }, '').then(
            ({ notice }) => notice && toast({ title: notice.title, description: notice.message, variant: 'destructive' }),
          );
        } catch (failure) {
          toast({ title: t('till.return.failed'), description: await dayRefusalText(failure), variant: 'destructive' });
          return;
        }
        const ids = new Set(lines.map((l) => l.id));
        update((tl) => {
          const next = changeLines(tl, activeCart(tl).lines.filter((l) => !ids.has(l.id)), { undoable: false });
          return wholeCart ? assignCustomer(next, tl.active, null) : next;
        });
        cash.reload();
        setDialog(null);
        toast({ title: t('till.return.done') });
      } finally {
        running.current = false;
        setPaying(false);
      }
    },
    [context, carts, update, cash, toast, t, dayRefusalText, listById],
  );

  return { paying, context, checkout, refund };
}
