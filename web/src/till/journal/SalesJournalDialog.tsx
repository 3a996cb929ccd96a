// The till's sales journal ("Historique des Ventes", F10 or a scanned
// receipt code): the sales of the last 30 days read by date, older ones on
// demand, each with its returns and invoices, refunded from here.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { callCore } from '../../data/commands';
import { callCoreOnce } from '../../data/write_once';
import { NOTE_CHARS } from '../../data/text_bounds';
import { onPageEvent, PAGE_EVENTS } from '../../data/page_events';
import { failureMessage } from '../../data/refusal';
import type { CustomerExchange, CustomerReturn, ExchangeReply, Sale } from '../../data/sales_types';
import { formatBusinessDate, formatDateTime } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { readReceiptCode, type DeliveryNote } from '../../receipts';
import { useQuestions } from '../../shell/QuestionDialog';
import { keptAttempt, type Attempt } from '../checkout/attempt';
import { importLegacyHistory } from './legacy_history';
import { TillDialog, useMoney } from '../TillDialog';
import './journal.css';
import { PutOnAccountDialog, type Customer } from './PutOnAccountDialog';
import { DeliveryNoteDialog } from './DeliveryNoteDialog';
import { ExchangeDialog, printExchangeVoucher } from './ExchangeDialog';
import { invoiceActions, isCreditNote, isVoid, type FiscalDoc } from './document_rules';
import { exportReturn, printDeliveryNote, printFiscal, printReturn, reprintTicket } from './journal_prints';
import { newId } from '../../data/new_id';
import {
  customerName,
  filterSales,
  firstRange,
  isRefunded,
  JOURNAL_PAGE,
  mergeSales,
  netAmount,
  rangeBefore,
  reasonValid,
  refundableShare,
  remainingItemIds,
  type JournalFilter,
  type Range,
} from './journal_rules';

type ReturnDoc = CustomerReturn;
interface Refunding {
  sale: Sale;
  itemIds: string[];
  whole: boolean;
}

const NO_FILTER: JournalFilter = { from: '', to: '', search: '' };
/** The console journal shows at most this many tickets: a search narrows the rest. */
const CONSOLE_TICKETS = 100;

export function SalesJournalDialog({
  canRefund,
  canOverrideCreditLimit = false,
  isManager = false,
  ensureSession = async () => true,
  openOn,
  consoleStyle = false,
  onClose,
}: {
  canRefund: boolean;
  /**
   * The console style's journal: its own heading and search, at most 100
   * tickets shown, refund buttons that name their amount and need a second
   * press, refunded lines struck out and the ticket discount's sharing said.
   */
  consoleStyle?: boolean;
  canOverrideCreditLimit?: boolean;
  /** Credit notes and voids are a manager's. */
  isManager?: boolean;
  /** The till's work session, started when there is none; falsy stops the refund or exchange (the till said why). */
  ensureSession?: () => Promise<unknown>;
  /** A sale to open the journal on (a scanned receipt). */
  openOn?: Sale | null;
  onClose(): void;
}) {
  const { t, formats, language } = useT();
  const { money, amount: plain, currency } = useMoney();
  const [sales, setSales] = useState<Sale[]>(openOn ? [openOn] : []);
  const [range, setRange] = useState<Range>(() => firstRange(new Date()));
  const [loading, setLoading] = useState(true);
  const [returns, setReturns] = useState<ReturnDoc[]>([]);
  const [fiscal, setFiscal] = useState<FiscalDoc[]>([]);
  const [deliveries, setDeliveries] = useState<DeliveryNote[]>([]);
  const [exchanges, setExchanges] = useState<CustomerExchange[]>([]);
  const [exchanging, setExchanging] = useState<{ sale: Sale; itemIds: string[] } | null>(null);
  const [delivering, setDelivering] = useState<Sale | null>(null);
  const questions = useQuestions();
  const [contacts, setContacts] = useState<Customer[]>([]);
  const names = useMemo(() => new Map(contacts.map((c) => [c.id, c.name] as const)), [contacts]);
  const [onAccount, setOnAccount] = useState<Sale | null>(null);
  const [filter, setFilter] = useState<JournalFilter>(NO_FILTER);
  const [shown, setShown] = useState(JOURNAL_PAGE);
  const [open, setOpen] = useState<string | null>(openOn?.id ?? null);
  const [picked, setPicked] = useState<Set<string>>(new Set());
  const [refunding, setRefunding] = useState<Refunding | null>(null);
  // The refund button pressed once, when a second press is asked.
  const [pressedOnce, setPressedOnce] = useState('');
  const askRefund = (r: Refunding, button: string) => {
    if (consoleStyle && pressedOnce !== button) return setPressedOnce(button);
    setPressedOnce('');
    setRefunding(r);
  };
  const [footer, setFooter] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const rev = useRef<number | null>(null);

  const loadDocuments = useCallback(() => {
    callCore<ReturnDoc[]>('customer_returns_list').then(
      (list) => setReturns(Array.isArray(list) ? list : []),
      (failure) => setFooter(failureMessage(failure)),
    );
    callCore<FiscalDoc[]>('fiscal_documents_list').then(
      (list) => setFiscal(Array.isArray(list) ? list : []),
      (failure) => setFooter(failureMessage(failure)),
    );
    callCore<DeliveryNote[]>('delivery_notes_list').then(
      (list) => setDeliveries(Array.isArray(list) ? list : []),
      (failure) => setFooter(failureMessage(failure)),
    );
    callCore<CustomerExchange[]>('customer_exchanges_list').then(
      (list) => setExchanges(Array.isArray(list) ? list : []),
      (failure) => setFooter(failureMessage(failure)),
    );
  }, []);

  // The first day read so far ("Afficher la suite" reads further back).
  const readFrom = useRef(range.from);
  useEffect(() => {
    readFrom.current = range.from;
  }, [range]);
  const takeCursor = useCallback(async () => {
    rev.current = await callCore<number | null>('sales_cursor').catch(() => null);
  }, []);

  const readRange = useCallback(async (r: Range) => {
    setLoading(true);
    try {
      const got = await callCore<Sale[]>('sales_between', { from: r.from, to: r.to });
      setSales((list) => mergeSales(list, Array.isArray(got) ? got : []));
    } catch (failure) {
      setFooter(failureMessage(failure));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    // Sales an older version kept in this window's storage join the list once.
    void importLegacyHistory().then((all) => {
      if (all) setSales((list) => mergeSales(list, all));
    });
    // The cursor is taken before the list is read: a sale recorded between
    // the two is then read again as a change, never missed by both.
    void takeCursor().then(() => readRange(range));
    loadDocuments();
    callCore<Customer[]>('get_contacts').then(
      (list) => setContacts(Array.isArray(list) ? list : []),
      () => undefined,
    );
    // Only the first range: later ones are read by "Afficher la suite".
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Sales recorded or changed elsewhere meanwhile: when the window comes back
  // (at most every 30 s), and when a sale is announced on the page (this
  // till's own record merged at once, another PC's read as a change).
  useEffect(() => {
    let last = 0;
    const refresh = async (force = false) => {
      if (!force && Date.now() - last < 30_000) return;
      last = Date.now();
      try {
        const set =
          rev.current === null
            ? null
            : await callCore<{ changed: Sale[]; removed: string[]; rev: number } | null>('sales_changed_since', { after: rev.current });
        if (!set) {
          // Too much changed to follow by the cursor (or none was known):
          // everything read so far is read again, after a new cursor.
          await takeCursor();
          await readRange({ from: readFrom.current, to: firstRange(new Date()).to });
          return;
        }
        rev.current = set.rev;
        setSales((list) => mergeSales(list, set.changed ?? [], set.removed ?? []));
      } catch {
        // The next focus tries again.
      }
    };
    const onFocus = () => void refresh();
    window.addEventListener('focus', onFocus);
    const stop = onPageEvent<{ saved?: Sale }>(PAGE_EVENTS.salesUpdated, (detail) => {
      if (detail?.saved) setSales((list) => mergeSales(list, [detail.saved!]));
      else void refresh(true);
    });
    return () => {
      window.removeEventListener('focus', onFocus);
      stop();
    };
  }, []);

  const visible = useMemo(() => filterSales(sales, filter, names), [sales, filter, names]);
  const net = useMemo(() => netAmount(visible, returns), [visible, returns]);

  // A receipt code or a sale id typed in the search, outside the read range.
  useEffect(() => {
    const q = filter.search.trim();
    const receipt = readReceiptCode(q);
    if (visible.length > 0 || (!receipt && !/^sale-[\w-]{6,}$/.test(q))) return;
    let alive = true;
    callCore<Sale | null>('sale_find', receipt ? { receipt } : { id: q }).then(
      (s) => {
        if (alive && s) setSales((list) => mergeSales(list, [s]));
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [filter.search, visible.length]);

  // Coming within 600 px of "Afficher la suite" shows the next rows already
  // read; older days are read only on a press, so an empty journal never
  // walks back through the years by itself.
  const listBox = useRef<HTMLDivElement>(null);
  const listEnd = useRef<HTMLDivElement>(null);
  const hasMoreRead = !consoleStyle && shown < visible.length;
  useEffect(() => {
    const end = listEnd.current;
    if (!end || !hasMoreRead || typeof IntersectionObserver === 'undefined') return;
    const seen = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setShown((n) => n + JOURNAL_PAGE);
      },
      { root: listBox.current, rootMargin: '0px 0px 600px 0px' },
    );
    seen.observe(end);
    return () => seen.disconnect();
  }, [hasMoreRead, shown]);

  const more = () => {
    if (shown < visible.length) {
      setShown((n) => n + JOURNAL_PAGE);
      return;
    }
    const before = rangeBefore(range);
    setRange(before);
    setShown((n) => n + JOURNAL_PAGE);
    void readRange(before);
  };

  const attempt = useRef<Attempt | null>(null);
  const [reason, setReason] = useState('');
  const [reasonError, setReasonError] = useState(false);
  const refund = async () => {
    if (!refunding || busy) return;
    if (!reasonValid(reason)) {
      setReasonError(true);
      return;
    }
    const { sale, itemIds, whole } = refunding;
    if (!(await ensureSession())) return;
    attempt.current = keptAttempt(attempt.current, `${sale.id}|${whole ? '*' : itemIds.join(',')}`, () => `refund-${crypto.randomUUID()}`);
    setBusy(true);
    setFooter(null);
    try {
      const args = { saleId: sale.id, reason: reason.trim(), attemptId: attempt.current.id };
      const answer = await callCore<{ sale?: Sale; document?: ReturnDoc } | null>(
        whole ? 'sales_refund' : 'sales_refund_items',
        whole ? args : { ...args, itemIds },
      );
      const updated: Sale = answer?.sale ?? {
        ...sale,
        refundedItems: whole ? sale.items.map((i) => i.id) : [...(sale.refundedItems ?? []), ...itemIds],
        fullyRefunded: whole || sale.items.every((i) => isRefunded(sale, i.id) || itemIds.includes(i.id)),
      };
      setSales((list) => mergeSales(list, [updated]));
      if (answer?.document) setReturns((rs) => [...rs.filter((r) => r.id !== answer.document!.id), answer.document!]);
      attempt.current = null;
      setRefunding(null);
      setPicked(new Set());
      setReason('');
      loadDocuments();
    } catch (failure) {
      const text = failureMessage(failure);
      setFooter(text.includes('autorisation') ? t('journal.refund.denied') : text);
    } finally {
      setBusy(false);
    }
  };

  const issueInvoice = async (sale: Sale) => {
    if (busy) return;
    setBusy(true);
    setFooter(null);
    try {
      const doc = await callCoreOnce<FiscalDoc>('fiscal_invoice_issue', { saleId: sale.id });
      setFiscal((fs) => [...fs.filter((f) => f.id !== doc.id), doc]);
    } catch (failure) {
      setFooter(failureMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  /** Runs one document action at a time; its failure goes to the footer. */
  const act = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setFooter(null);
    try {
      await work();
    } catch (failure) {
      setFooter(failureMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  const askReason = (number: string) => questions.text({ title: t('journal.cancelReason', { number }), minLength: 3, maxLength: NOTE_CHARS });
  const putFiscal = (doc: FiscalDoc) => setFiscal((fs) => [doc, ...fs.filter((f) => f.id !== doc.id)]);
  const putDelivery = (note: DeliveryNote) => setDeliveries((ns) => [note, ...ns.filter((n) => n.id !== note.id)]);
  const printCtx = { language, currency };

  const printInvoice = (doc: FiscalDoc, sale: Sale) =>
    act(async () => {
      // Recorded again after a lost reply, the same print keeps its number (the first paper is not a copy).
      const print = await callCoreOnce<Parameters<typeof printFiscal>[0]>('fiscal_document_record_print', { documentId: doc.id });
      putFiscal({ ...doc, printCount: print.printNumber });
      printFiscal(print, fiscal, deliveries.filter((n) => n.sourceSaleId === sale.id), contacts, printCtx);
    });
  const creditNote = (invoice: FiscalDoc) =>
    act(async () => putFiscal(await callCoreOnce<FiscalDoc>('fiscal_credit_note_issue', { invoiceId: invoice.id })));
  const voidFiscal = async (doc: FiscalDoc) => {
    const reason = await askReason(doc.number);
    if (reason === undefined) return;
    await act(async () => putFiscal(await callCoreOnce<FiscalDoc>('fiscal_document_void', { documentId: doc.id, reason: reason.trim() })));
  };
  const cancelDelivery = async (note: DeliveryNote) => {
    const reason = await askReason(note.number);
    if (reason === undefined) return;
    await act(async () => putDelivery(await callCoreOnce<DeliveryNote>('delivery_note_cancel', { documentId: note.id, reason: reason.trim() })));
  };
  const exchanged = (reply: ExchangeReply) => {
    setSales((list) => mergeSales(list, [reply.sourceSale, reply.exchange.replacementSale]));
    setExchanges((xs) => [reply.exchange, ...xs.filter((x) => x.id !== reply.exchange.id)]);
    setReturns((rs) => [...rs.filter((r) => r.id !== reply.exchange.returnDocument.id), reply.exchange.returnDocument]);
    setPicked(new Set());
  };

  const page = consoleStyle
    ? visible.slice(0, CONSOLE_TICKETS)
    : visible.slice(0, Math.max(shown, open ? visible.findIndex((s) => s.id === open) + 1 : 0));
  const refundLabel = (s: Sale, ids: readonly string[], whole: boolean) => {
    const button = `${s.id}|${whole ? 'all' : 'some'}`;
    if (pressedOnce === button) return t('journal.refund.pressAgain');
    if (!consoleStyle) return whole ? t('journal.refund.all') : t('journal.refund.selected', { count: ids.length });
    const values = { count: ids.length, amount: plain(refundableShare(s, ids)), currency };
    return t(whole ? 'cs.journal.refundAll' : 'cs.journal.refundSome', values);
  };
  const ticketDiscount = (s: Sale) =>
    s.discountType === 'fixed' ? money(s.discount) : formats.percentText(s.discount, Number.isInteger(s.discount) ? 0 : 1);
  const moneyText = (s: Sale, amount: number) => {
    const values = { amount: plain(amount), currency };
    if (s.paymentMethod === 'card') return t('journal.refund.card', values);
    if (s.paymentMethod === 'credit') return t('journal.refund.credit', values);
    return t('journal.refund.cash', values);
  };

  return (
    <TillDialog title={consoleStyle ? t('cs.journal.title', { count: visible.length }) : t('journal.title')} onClose={onClose} testId="sales-journal" tour="history.dialog" closeTour="history.close" wide>
      <div className="journal-filters">
        <label>
          {t('journal.from')}
          <input type="date" value={filter.from} onChange={(e) => setFilter({ ...filter, from: e.target.value })} />
        </label>
        <label>
          {t('journal.to')}
          <input type="date" value={filter.to} onChange={(e) => setFilter({ ...filter, to: e.target.value })} />
        </label>
        <input
          type="search"
          data-tour="history.search"
          aria-label={t(consoleStyle ? 'cs.journal.search' : 'journal.search')}
          placeholder={t(consoleStyle ? 'cs.journal.search' : 'journal.search')}
          value={filter.search}
          onChange={(e) => setFilter({ ...filter, search: e.target.value })}
        />
        <button type="button" onClick={() => setFilter(NO_FILTER)}>
          {t('journal.reset')}
        </button>
      </div>
      <p data-testid="journal-summary">
        {t('journal.count', { count: visible.length })} · {money(net)}
      </p>
      <div className="journal-list" ref={listBox}>
        {page.length === 0 && !loading ? (
          <p className="muted">
            <strong>{t('journal.empty')}</strong> {t('journal.emptyHint')}
          </p>
        ) : (
          <ul>
            {page.map((s, index) => {
              const expanded = open === s.id;
              const saleReturns = returns.filter((r) => r.sourceSaleId === s.id);
              const invoices = fiscal.filter((f) => f.sourceSaleId === s.id && f.kind === 'invoice');
              const credits = fiscal.filter((f) => f.sourceSaleId === s.id && isCreditNote(f.kind));
              const notes = deliveries.filter((n) => n.sourceSaleId === s.id);
              const saleExchanges = exchanges.filter((x) => x.sourceSaleId === s.id);
              const inExchange = new Set(saleExchanges.map((x) => x.returnDocument.id));
              const canAct = canRefund && !s.fullyRefunded && s.total > 0;
              const chosen = expanded ? [...picked] : [];
              return (
                <li key={s.id} data-testid="journal-sale" data-tour={index === 0 ? 'history.sale' : undefined} className={s.fullyRefunded ? 'muted' : ''}>
                  <button type="button" className="journal-row" aria-expanded={expanded} onClick={() => { setOpen(expanded ? null : s.id); setPicked(new Set()); }}>
                    <span>{t(`journal.method.${s.paymentMethod === 'card' || s.paymentMethod === 'credit' ? s.paymentMethod : 'cash'}`)}</span>
                    <span>#{s.id.slice(-6)}</span>
                    <span>{formatDateTime(new Date(s.timestamp), language)}</span>
                    <span>{s.cashierName}</span>
                    <span>{customerName(s, names) ?? ''}</span>
                    <span>{t('journal.items', { count: s.items.length })}</span>
                    <strong>{money(s.total)}</strong>
                  </button>
                  {saleReturns.map((r) => (
                    <span key={r.id} className="journal-doc" data-testid="journal-return">
                      {r.number} · {money(r.total)}
                    </span>
                  ))}
                  {expanded && (
                    <div className="journal-detail">
                      <ul>
                        {s.items.map((i, at) => {
                          const done = isRefunded(s, i.id);
                          return (
                            <li key={`${i.id}-${at}`} data-testid="journal-item">
                              <label className={consoleStyle && done ? 'journal-struck' : undefined}>
                                <input
                                  type="checkbox"
                                  disabled={done || !canAct}
                                  checked={picked.has(i.id)}
                                  onChange={() =>
                                    setPicked((p) => {
                                      const n = new Set(p);
                                      if (n.has(i.id)) n.delete(i.id);
                                      else n.add(i.id);
                                      return n;
                                    })
                                  }
                                />
                                {formats.quantity(i.quantity)} × {i.name} · {money(i.price * i.quantity)}
                              </label>
                              {done && <span className="destructive"> {t(consoleStyle ? 'cs.journal.refunded' : 'journal.refunded')}</span>}
                              {i.serials && i.serials.length > 0 && <span className="muted"> {i.serials.join(', ')}</span>}
                              {i.warrantyUntil && <span className="muted"> {t('journal.warranty', { date: formatBusinessDate(i.warrantyUntil, language) })}</span>}
                            </li>
                          );
                        })}
                      </ul>
                      {!canRefund && !s.fullyRefunded && s.total > 0 && (
                        <p className="muted" role="note" data-testid="journal-refund-locked">
                          {t('journal.refundLocked')}
                        </p>
                      )}
                      <p>
                        {t('journal.subtotal')} {money(s.subtotal)} · {t('journal.total')} {money(s.total)}
                      </p>
                      {consoleStyle && s.discount > 0 && (
                        <p className="muted" data-testid="journal-discount-share">
                          {t('cs.journal.discountShare', { discount: ticketDiscount(s) })}
                        </p>
                      )}
                      <div className="dialog-buttons" data-tour="history.actions">
                        <button
                          type="button"
                          disabled={busy}
                          data-testid="journal-reprint"
                          onClick={() =>
                            void act(async () => {
                              const notice = await reprintTicket(s, customerName(s, names) ?? null, printCtx, t('cashier.standard'), newId('reprint'));
                              if (notice) setFooter([notice.title, notice.message].filter(Boolean).join(' — '));
                            })
                          }
                        >
                          {t('journal.print.ticket')}
                        </button>
                        <button type="button" disabled={busy || s.total <= 0} onClick={() => setDelivering(s)}>
                          {t('journal.delivery.action')}
                        </button>
                        {invoices.length === 0 && (
                          <button type="button" disabled={busy || s.total <= 0} onClick={() => void issueInvoice(s)}>
                            {t('journal.invoice.issue')}
                          </button>
                        )}
                      </div>
                      <ul className="journal-docs">
                        {notes.map((n) => (
                          <li key={n.id ?? n.number} data-testid="journal-delivery">
                            <button type="button" disabled={busy} onClick={() => printDeliveryNote(n, s, printCtx, fiscal)}>
                              {n.number}
                            </button>
                            {n.status === 'cancelled' && <span className="muted"> {t('journal.void')}</span>}
                            {/* The core lets only a manager cancel a delivery note. */}
                            {n.status !== 'cancelled' && isManager && (
                              <button type="button" disabled={busy} onClick={() => void cancelDelivery(n)}>
                                {t('journal.cancel')}
                              </button>
                            )}
                          </li>
                        ))}
                        {invoices.map((f) => {
                          const can = invoiceActions(s, f, fiscal, isManager);
                          return (
                            <li key={f.id} data-testid="journal-invoice">
                              <button type="button" disabled={busy} onClick={() => void printInvoice(f, s)}>
                                {t((f.printCount ?? 0) > 0 ? 'journal.invoice.reprint' : 'journal.invoice.print')} {f.number}
                              </button>
                              {isVoid(f.status) && <span className="muted"> {t('journal.void')}</span>}
                              {can.creditNote && (
                                <button type="button" disabled={busy} onClick={() => void creditNote(f)}>
                                  {t('journal.invoice.creditNote')}
                                </button>
                              )}
                              {can.voidInvoice && (
                                <button type="button" disabled={busy} onClick={() => void voidFiscal(f)}>
                                  {t('journal.invoice.void')}
                                </button>
                              )}
                            </li>
                          );
                        })}
                        {credits.map((f) => (
                          <li key={f.id} data-testid="journal-credit-note">
                            <button type="button" disabled={busy} onClick={() => void printInvoice(f, s)}>
                              {t((f.printCount ?? 0) > 0 ? 'journal.invoice.reprint' : 'journal.invoice.print')} {f.number}
                            </button>
                            {isVoid(f.status) && <span className="muted"> {t('journal.void')}</span>}
                            {isManager && f.status === 'issued' && (
                              <button type="button" disabled={busy} onClick={() => void voidFiscal(f)}>
                                {t('journal.cancel')}
                              </button>
                            )}
                          </li>
                        ))}
                        {saleReturns
                          .filter((r) => !inExchange.has(r.id))
                          .map((r) => (
                            <li key={r.id} data-testid="journal-return-doc">
                              <button type="button" onClick={() => printReturn(r, s, printCtx, t)}>
                                {t('journal.return.print', { number: r.number })}
                              </button>
                              <button type="button" onClick={() => void act(() => exportReturn(r, t))}>
                                {t('journal.return.export', { number: r.number })}
                              </button>
                            </li>
                          ))}
                        {saleExchanges.map((x) => (
                          <li key={x.id} data-testid="journal-exchange">
                            <button type="button" onClick={() => printExchangeVoucher(x, language, currency)}>
                              {t('journal.exchange.printNumber', { number: x.number })}
                            </button>
                          </li>
                        ))}
                      </ul>
                      <div className="dialog-buttons">
                        {canRefund && s.paymentMethod === 'cash' && s.total > 0 && (s.refundedItems ?? []).length === 0 && !s.fullyRefunded &&
                          !invoices.some((f) => f.status === 'issued') && !exchanges.some((x) => x.replacementSaleId === s.id) && (
                            <button type="button" disabled={busy} onClick={() => setOnAccount(s)}>
                              {t('journal.account.action')}
                            </button>
                          )}
                        {canAct && (
                          <button type="button" disabled={busy} onClick={() => askRefund({ sale: s, itemIds: remainingItemIds(s), whole: true }, `${s.id}|all`)}>
                            {refundLabel(s, remainingItemIds(s), true)}
                          </button>
                        )}
                        {canAct && chosen.length > 0 && (
                          <button type="button" disabled={busy} onClick={() => void ensureSession().then((ok) => ok && setExchanging({ sale: s, itemIds: chosen }))}>
                            {t('journal.exchange.selected', { count: chosen.length })}
                          </button>
                        )}
                        {canAct && chosen.length > 0 && (
                          <button type="button" disabled={busy} onClick={() => askRefund({ sale: s, itemIds: chosen, whole: false }, `${s.id}|some`)}>
                            {refundLabel(s, chosen, false)}
                          </button>
                        )}
                      </div>
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        <div ref={listEnd} aria-hidden="true" />
      </div>
      {consoleStyle && visible.length > CONSOLE_TICKETS ? (
        <p className="muted" data-testid="journal-capped">
          {t('cs.journal.capped', { shown: CONSOLE_TICKETS, total: visible.length })}
        </p>
      ) : (
        <button type="button" onClick={more} disabled={loading}>
          {t('journal.more', { shown: page.length, total: visible.length })}
        </button>
      )}
      <p className={footer ? 'destructive' : 'muted'} role={footer ? 'alert' : undefined} data-testid="journal-footer">
        {footer ?? t('journal.found', { count: visible.length })}
      </p>
      {onAccount && (
        <PutOnAccountDialog
          sale={onAccount}
          customers={contacts}
          canOverride={canOverrideCreditLimit}
          onClose={() => setOnAccount(null)}
          onDone={(updated) => {
            setSales((list) => mergeSales(list, [updated]));
            setOnAccount(null);
          }}
        />
      )}
      {exchanging && (
        <ExchangeDialog
          sale={exchanging.sale}
          returnedIds={exchanging.itemIds}
          canOverride={canOverrideCreditLimit}
          onDone={exchanged}
          onClose={() => setExchanging(null)}
        />
      )}
      {delivering && (
        <DeliveryNoteDialog
          sale={delivering}
          notes={deliveries.filter((n) => n.sourceSaleId === delivering.id)}
          onClose={() => setDelivering(null)}
          onIssued={(note) => {
            putDelivery(note);
            printDeliveryNote(note, delivering, printCtx, fiscal);
            setDelivering(null);
          }}
        />
      )}
      {refunding && (
        <TillDialog title={t('journal.refund.confirmTitle')} onClose={() => setRefunding(null)} testId="refund-dialog">
          <p>
            {refunding.whole ? t('journal.refund.askAll') : t('journal.refund.askSome', { count: refunding.itemIds.length })}
          </p>
          <p data-testid="refund-money">{moneyText(refunding.sale, refundableShare(refunding.sale, refunding.itemIds))}</p>
          <label>
            {t('journal.refund.reason')}
            <textarea
              value={reason}
              maxLength={500}
              placeholder={t('journal.refund.reasonHint')}
              onChange={(e) => {
                setReason(e.target.value);
                setReasonError(false);
              }}
            />
          </label>
          {reasonError && (
            <p className="destructive" role="alert">
              {t('journal.refund.reasonLength')}
            </p>
          )}
          <div className="dialog-buttons">
            <button type="button" onClick={() => setRefunding(null)}>
              {t('common.cancel')}
            </button>
            <button type="button" className="primary" disabled={busy} onClick={() => void refund()}>
              {t('journal.refund.confirm')}
            </button>
          </div>
        </TillDialog>
      )}
    </TillDialog>
  );
}
