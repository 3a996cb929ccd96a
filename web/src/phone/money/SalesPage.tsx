// The sales of a period (/m/ventes): chips by payment, a search by ticket,
// customer or product, by day or by amount, a ticket scanned; a sale's
// detail with its refund (the till prepared first for cash, sent on to a
// linked PC) and its invoice and credit note.
import { useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { openLink } from '../../data/open_link';
import type { DeliveryNote, FiscalDocument } from '../../receipts/documents/document_types';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { newId } from '../../data/new_id';
import { callCoreOnce, oneWritePerOpening } from '../../data/write_once';
import { failureMessage } from '../../data/refusal';
import { DELIVERY_NOTE_BYTES, DRIVER_CHARS, NOTE_CHARS, VEHICLE_CHARS, withinUtf8Bytes } from '../../data/text_bounds';
import { logEntry } from '../../data/log';
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { useMoney } from '../../shell/money';
import { useQuestions } from '../../shell/QuestionDialog';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { readyForDocuments, type Identity } from '../../store/store_rules';
import { invoiceActions, isCreditNote, isVoid, type FiscalDoc } from '../../till/journal/document_rules';
import { deliveryLines, isRefunded, leftOnSale } from '../../till/journal/journal_rules';
import { keptAttempt, type Attempt } from '../../till/checkout/attempt';
import { useLink } from '../link_state';
import { mayDo } from '../routes';
import { queueForPc } from '../sync';
import { readOutbox, refundWaitsFor } from '../outbox';
import { dayText, relativeDay, shortDayText, timeText } from '../kit/dates';
import { ON_PC_KEY } from '../kit/linked';
import { periodRange, type Period } from '../kit/periods';
import { ScanSheet } from '../kit/ScanSheet';
import { preparedTill, useTillPrep } from '../kit/TillPrep';
import { Amount, Chips, Field, LoadFailed, PeriodChoice, PhonePage, Row, Whole, useLoaded } from '../kit/ui';
import { loadContacts, loadSalesBetween, namesOf, useHiddenAmounts } from './money_data';
import { SALE_CHIPS, chipCounts, groupSales, passesChip, refundAmount, remainingLines, saleFigures, saleMatches, saleRef, type SaleChip, type SaleOrder } from './money_rules';
import { METHOD_KEYS, SaleRow } from './SaleRow';
import { documentText } from './document_text';
import { ExchangeSheet } from './ExchangeSheet';
import { whatsappLink } from '../contacts/contact_phone_rules';
import { readShopView } from './shop_view';

const REASONS = ['return', 'defect', 'error', 'other'] as const;

export default function SalesPage() {
  const { t, language } = useT();
  const [query, setQuery] = useSearchParams();
  const [period, setPeriod] = useState<Period>('today');
  const [chip, setChip] = useState<SaleChip>('all');
  const [search, setSearch] = useState('');
  const [order, setOrder] = useState<SaleOrder>('recent');
  const [scanning, setScanning] = useState(false);
  const [problem, setProblem] = useState<string | undefined>();
  const [hide] = useHiddenAmounts();
  const range = periodRange(period);
  const sales = useLoaded(() => loadSalesBetween(range), [range.from, range.to], 'the sales');
  const contacts = useLoaded(loadContacts, [], 'the customers');
  const names = useMemo(() => namesOf(contacts.data), [contacts.data]);
  const customerOf = (s: Sale) => (s.clientId ? names.get(s.clientId) ?? s.clientName ?? undefined : s.clientName ?? undefined);
  const all = sales.data ?? [];
  const counts = useMemo(() => chipCounts(all), [all]);
  const shown = all.filter((s) => passesChip(s, chip) && saleMatches(s, search, customerOf(s)));
  const figures = saleFigures(shown);
  const groups = groupSales(shown, order, period === 'today');
  const openId = query.get('vente');
  const open = (id: string | null) => {
    const next = new URLSearchParams(query);
    if (id) next.set('vente', id);
    else next.delete('vente');
    setQuery(next, { replace: !id });
  };

  const onTicket = async (code: string) => {
    setScanning(false);
    setProblem(undefined);
    try {
      const found = await callCore<Sale | null>('sale_find', { receipt: code.trim() });
      if (found?.id) open(found.id);
      else setProblem(t('pm.sales.unknownTicket'));
    } catch {
      setProblem(t('pm.sales.unknownTicket'));
    }
  };

  const chips = SALE_CHIPS.filter((c) => c === 'all' || counts[c] > 0).map((c) => ({ key: c, label: t(`pm.chip.${c}`), count: counts[c] }));
  const dayLabel = (day: string) => {
    const rel = relativeDay(new Date(`${day}T12:00:00`), new Date());
    return rel === 'today' ? t('ps.today') : rel === 'yesterday' ? t('ps.yesterday') : shortDayText(new Date(`${day}T12:00:00`), language);
  };

  return (
    <PhonePage
      title={t('pm.sales.title')}
      testId="sales-page"
      actions={
        <button type="button" onClick={() => setScanning(true)}>
          {t('pm.sales.scan')}
        </button>
      }
    >
      <PeriodChoice value={period} onChange={setPeriod} />
      <input type="search" aria-label={t('pm.sales.search')} placeholder={t('pm.sales.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
      <Chips label={t('pm.sales.title')} value={chip} onChange={setChip} chips={chips} />
      <div className="ps-head">
        <p className="muted" style={{ flex: 1 }} data-testid="sales-count">
          {t('pm.sales.count', { n: shown.length })} · <Amount value={figures.revenue} hide={hide} />
        </p>
        <button type="button" className="ghost" onClick={() => setOrder(order === 'recent' ? 'amount' : 'recent')}>
          {t(order === 'recent' ? 'pm.sales.recent' : 'pm.sales.amount')}
        </button>
      </div>
      {problem && (
        <p className="ps-error" role="alert">
          {problem}
        </p>
      )}
      {sales.failed && <LoadFailed onRetry={sales.reload} />}
      {sales.data && shown.length === 0 && <p className="ps-empty">{t('pm.sales.none')}</p>}
      {groups.map((g) => (
        <section key={g.day || 'all'}>
          {g.day && <h2>{dayLabel(g.day)}</h2>}
          <ul className="ps-list" data-testid="sales-list">
            {g.sales.map((s) => (
              <SaleRow key={s.id} sale={s} customer={customerOf(s)} hide={hide} onOpen={() => open(s.id)} />
            ))}
          </ul>
        </section>
      ))}
      {scanning && <ScanSheet title={t('pm.sales.scan')} hint={t('pm.sales.scanHint')} onCode={(c) => void onTicket(c)} onClose={() => setScanning(false)} />}
      {openId && (
        <SaleSheet
          id={openId}
          known={all.find((s) => s.id === openId)}
          customerOf={customerOf}
          onClose={() => open(null)}
          onChanged={() => sales.reload()}
        />
      )}
    </PhonePage>
  );
}

/** The register this phone sells on ('' while it has none). */
async function phoneRegister(): Promise<string> {
  const status = await callCore<{ binding?: { registerId?: unknown } | null }>('register_binding_status').catch(() => null);
  return String(status?.binding?.registerId ?? '');
}

/**
 * A sale of this phone, found by id; else the PC's (read-only) from the shop
 * view. A mirror holds the PC's own sales beside the phone's: those are told
 * apart by their register, and are refunded and changed at the PC.
 */
async function findSale(id: string, link: ReturnType<typeof useLink>): Promise<{ sale: Sale; onPc: boolean } | null> {
  const own = await callCore<Sale | null>('sale_find', { id }).catch(() => null);
  if (own?.id) {
    if (!link?.mirror || !own.registerId) return { sale: own, onPc: false };
    const mine = await phoneRegister();
    return { sale: own, onPc: mine !== '' && own.registerId !== mine };
  }
  if (!link) return null;
  for (const p of ['today', 'week', 'month'] as const) {
    const v = await readShopView(link, p);
    const s = v.kind === 'ready' ? v.view.sales.find((x) => x.id === id) : undefined;
    if (s) return { sale: s, onPc: true };
  }
  return null;
}

function SaleSheet({ id, known, customerOf, onClose, onChanged }: { id: string; known?: Sale; customerOf: (s: Sale) => string | undefined; onClose: () => void; onChanged: () => void }) {
  const { t, language } = useT();
  const link = useLink();
  const store = useUserStore();
  const [refunding, setRefunding] = useState(false);
  const [round, setRound] = useState(0);
  const found = useLoaded(() => findSale(id, link), [id, round], 'the sale');
  const sale = found.data?.sale ?? known;
  const onPc = found.data?.onPc ?? false;
  const person = store.currentUser;
  if (!sale) {
    return (
      <ModalDialog title={t('pm.sale.title', { ref: saleRef(id) })} className="phone-sheet" onClose={onClose} testId="sale-sheet">
        {found.failed && <LoadFailed onRetry={found.reload} />}
        {found.data === null && <p className="muted">{t('pm.sales.unknownTicket')}</p>}
      </ModalDialog>
    );
  }
  const left = remainingLines(sale);
  const back = new Set(sale.refundedItems ?? []);
  const discount = Math.round((sale.subtotal + (sale.stampDuty ?? 0) - sale.total) * 100) / 100;
  return (
    <ModalDialog title={t('pm.sale.title', { ref: saleRef(sale.id) })} className="phone-sheet" onClose={onClose} testId="sale-sheet">
      <div className="ps-sheet-form">
        {onPc && <p className="ps-note">{t('pm.sale.onPc')}</p>}
        <Row label={t('pm.sale.date')}>
          {dayText(sale.timestamp, language)} · {timeText(sale.timestamp, language)}
        </Row>
        <Row label={t('pm.sale.method')}>{METHOD_KEYS[sale.paymentMethod] ? t(METHOD_KEYS[sale.paymentMethod]) : sale.paymentMethod}</Row>
        {customerOf(sale) && <Row label={t('pm.sale.customer')}>{customerOf(sale)}</Row>}
        <Row label={t('pm.sale.cashier')}>{sale.cashierName}</Row>
        <Row label={t('pm.sale.status')}>{sale.fullyRefunded ? t('pm.sale.refunded') : back.size > 0 ? t('pm.sale.partly') : t('pm.sale.statusDone')}</Row>
        <ul className="ps-list" data-testid="sale-lines">
          {sale.items.map((i, k) => (
            <li key={`${i.id}-${k}`} className="ps-row">
              <span>
                {i.name}
                <small>
                  {' '}
                  {i.quantity} × <Amount value={i.price} />
                  {isRefunded(sale, i.id) && ` · ${t('pm.sale.lineRefunded')}`}
                  {(i.serials ?? []).length > 0 && ` · ${(i.serials ?? []).join(', ')}`}
                  {i.warrantyUntil && ` · ${t('pm.sale.warranty', { date: dayText(i.warrantyUntil, language) })}`}
                </small>
              </span>
              <Amount value={i.price * i.quantity} />
            </li>
          ))}
        </ul>
        <Row label={t('pm.sale.subtotal')}>
          <Amount value={sale.subtotal} />
        </Row>
        {Math.abs(discount) >= 0.01 && (
          <Row label={t('pm.sale.discount')}>
            <Amount value={-discount} />
          </Row>
        )}
        {(sale.stampDuty ?? 0) > 0 && (
          <Row label={t('pm.sale.stamp')}>
            <Amount value={sale.stampDuty ?? 0} />
          </Row>
        )}
        <Row label={t('pm.sale.total')} testId="sale-total">
          <Amount value={sale.total} />
        </Row>
        {!onPc && left.length > 0 && sale.total > 0 && mayDo('canProcessRefund', person, store.isOpenMode) && (
          <button type="button" className="primary" onClick={() => setRefunding(true)}>
            {t('pm.sale.refund')}
          </button>
        )}
        {!onPc && (
          <SaleDocuments
            sale={sale}
            onChanged={() => {
              setRound((n) => n + 1);
              onChanged();
            }}
          />
        )}
      </div>
      {refunding && (
        <RefundSheet
          sale={sale}
          onClose={() => setRefunding(false)}
          onDone={() => {
            setRefunding(false);
            setRound((n) => n + 1);
            onChanged();
          }}
        />
      )}
    </ModalDialog>
  );
}

function RefundSheet({ sale, onClose, onDone }: { sale: Sale; onClose: () => void; onDone: () => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const link = useLink();
  const { prepare, dialogs } = useTillPrep();
  const left = remainingLines(sale);
  const [ticked, setTicked] = useState<Set<string>>(() => new Set(left.map((i) => i.id)));
  const [reason, setReason] = useState<(typeof REASONS)[number]>('return');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const attempt = useRef<Attempt | null>(null);
  const ids = left.filter((i) => ticked.has(i.id)).map((i) => i.id);
  const amount = refundAmount(sale, ids);
  const footer =
    sale.paymentMethod === 'cash' ? t('pm.refund.cash', { amount: money(amount) }) : sale.paymentMethod === 'card' ? t('pm.refund.card', { amount: money(amount) }) : t('pm.refund.credit', { amount: money(amount) });

  const refund = async () => {
    if (busy) return;
    if (ids.length === 0) return setProblem(t('pm.refund.none'));
    if (link && refundWaitsFor(readOutbox(), sale.id)) return setProblem(t('pm.refund.waiting'));
    setProblem(undefined);
    setBusy(true);
    try {
      if (sale.paymentMethod === 'cash' && !(await preparedTill(prepare, setProblem, t('pm.refund.failed')))) return;
      const whole = ids.length === left.length && (sale.refundedItems ?? []).length === 0 && !sale.fullyRefunded;
      attempt.current = keptAttempt(attempt.current, `${sale.id}|${whole ? '*' : [...ids].sort().join(',')}`, () => `refund-${crypto.randomUUID()}`);
      const text = t(`pm.refund.r.${reason}`);
      const attemptId = attempt.current.id;
      const args = { saleId: sale.id, reason: text, attemptId };
      await callCore(whole ? 'sales_refund' : 'sales_refund_items', whole ? args : { ...args, itemIds: ids });
      attempt.current = null;
      if (link) queueForPc({ kind: 'refund', saleId: sale.id, itemIds: whole ? [] : ids, reason: text, amount, attemptId });
      toast({ title: t('pm.refund.done') });
      onDone();
    } catch (error) {
      const message = failureMessage(error);
      logEntry('warn', '[phone] a refund failed', { error: message });
      setProblem(/autoris|permission/i.test(message) ? t('pm.refund.denied') : t('pm.refund.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t('pm.refund.title')} className="phone-sheet" onClose={onClose} testId="refund-sheet">
      <div className="ps-sheet-form">
        <ul className="ps-list">
          {left.map((i) => (
            <li key={i.id} className="ps-row">
              <label>
                <input
                  type="checkbox"
                  checked={ticked.has(i.id)}
                  onChange={(e) => {
                    const next = new Set(ticked);
                    if (e.target.checked) next.add(i.id);
                    else next.delete(i.id);
                    setTicked(next);
                  }}
                />{' '}
                {i.name} · {i.quantity} × <Amount value={i.price} />
              </label>
            </li>
          ))}
        </ul>
        <Chips label={t('pm.refund.reason')} value={reason} onChange={setReason} chips={REASONS.map((r) => ({ key: r, label: t(`pm.refund.r.${r}`) }))} />
        <p data-testid="refund-footer">{footer}</p>
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
        <button type="button" className="primary" disabled={busy} onClick={() => void refund()}>
          {t('pm.sale.refund')}
        </button>
      </div>
      {dialogs}
    </ModalDialog>
  );
}

/** The invoice of a sale, its credit note and delivery notes, issued, voided and shared here on a phone that works alone. */
function SaleDocuments({ sale, onChanged }: { sale: Sale; onChanged: () => void }) {
  const { t, language } = useT();
  const link = useLink();
  const store = useUserStore();
  const toast = useToast();
  const questions = useQuestions();
  const { profile } = useStoreProfile();
  const navigate = useNavigate();
  const docs = useLoaded(async () => (link ? [] : (await callCore<(FiscalDocument & FiscalDoc)[]>('fiscal_documents_list')) ?? []).filter((d) => d.sourceSaleId === sale.id), [sale.id], 'the documents');
  const notes = useLoaded(async () => (link ? [] : (await callCore<DeliveryNote[]>('delivery_notes_list')) ?? []).filter((n) => n.sourceSaleId === sale.id), [sale.id], 'the delivery notes');
  const [delivering, setDelivering] = useState(false);
  const [exchanging, setExchanging] = useState(false);
  const { money } = useMoney();
  const [problem, setProblem] = useState<{ text: string; identity?: boolean } | undefined>();
  const [busy, setBusy] = useState(false);
  const manager = store.isOpenMode || store.currentUser?.role === 'manager';
  const identity = (profile.legalIdentity ?? {}) as unknown as Identity;
  const list = docs.data ?? [];
  // A sale is invoiced once ever: a voided invoice still stands in the way
  // of another, as the core refuses it and the PC's journal offers none.
  const invoiced = list.some((d) => !isCreditNote(d.kind));

  const act = async <D,>(work: () => Promise<D>, done: (d: D) => string, managerOnly = true) => {
    if (busy) return;
    setProblem(undefined);
    if (managerOnly && !manager) return setProblem({ text: t('pm.docs.managerOnly') });
    setBusy(true);
    try {
      const d = await work();
      toast({ title: done(d) });
      docs.reload();
      notes.reload();
    } catch (error) {
      const message = failureMessage(error);
      logEntry('warn', '[phone] a sale document failed', { error: message });
      setProblem(/identit/i.test(message) ? { text: t('pm.docs.identity'), identity: true } : { text: t('pm.docs.failed') });
    } finally {
      setBusy(false);
    }
  };
  const issue = () => {
    if (manager && !readyForDocuments(identity)) return setProblem({ text: t('pm.docs.identity'), identity: true });
    void act(
      () => callCoreOnce<FiscalDoc>('fiscal_invoice_issue', { saleId: sale.id }),
      (d) => t('pm.docs.issued', { number: d.number }),
    );
  };
  const share = async (d: FiscalDocument) => {
    const text = documentText(
      d,
      { kind: t(isCreditNote(d.kind) ? 'pm.docs.kind.creditNote' : 'pm.docs.kind.invoice'), ht: t('pm.docs.ht'), vat: t('pm.docs.vat'), stamp: t('pm.sale.stamp'), toPay: t('pm.docs.toPay'), credited: t('pm.docs.credited'), voided: t('pm.docs.voidedMark') },
      money,
      (iso) => dayText(iso, language),
    );
    await openLink(whatsappLink('', text)).catch((error: unknown) => logEntry('warn', '[phone] sharing a document failed', { error: String(error) }));
  };
  const cancelNote = async (n: DeliveryNote) => {
    const reason = await questions.text({ title: t('journal.cancelReason', { number: n.number }), description: t('pm.docs.deliveryCancelNote'), minLength: 3, maxLength: NOTE_CHARS });
    if (reason === undefined) return;
    void act(
      () => callCoreOnce<DeliveryNote>('delivery_note_cancel', { documentId: n.id, reason: reason.trim() }),
      (c) => t('pm.docs.voided', { number: c.number }),
      false,
    );
  };
  const voidDoc = async (d: FiscalDoc) => {
    const reason = await questions.text({ title: t('pm.docs.voidReason'), minLength: 3, maxLength: NOTE_CHARS });
    if (reason === undefined) return;
    if (reason.trim().length < 3) return setProblem({ text: t('pm.docs.reasonShort') });
    void act(
      () => callCoreOnce<FiscalDoc>('fiscal_document_void', { documentId: d.id, reason: reason.trim() }),
      (v) => t('pm.docs.voided', { number: v.number }),
    );
  };

  if (link) {
    return (
      <section data-testid="sale-documents">
        <h2>{t('pm.docs.title')}</h2>
        <p className="muted">{t(ON_PC_KEY)}</p>
      </section>
    );
  }
  return (
    <section data-testid="sale-documents">
      <h2>{t('pm.docs.title')}</h2>
      {docs.failed && <LoadFailed onRetry={docs.reload} />}
      {list.length === 0 && docs.data && <p className="muted">{t('pm.docs.none')}</p>}
      <ul className="ps-list">
        {list.map((d) => {
          const actions = isCreditNote(d.kind) ? { creditNote: false, voidInvoice: manager && d.status === 'issued' } : invoiceActions(sale, d, list, manager);
          return (
            <li key={d.id} className="ps-row">
              <span>
                {t(isCreditNote(d.kind) ? 'pm.docs.kind.creditNote' : 'pm.docs.kind.invoice')} <Whole>{d.number}</Whole>
                {isVoid(d.status) && ` · ${t('pm.docs.void.state')}`}
              </span>
              <span className="ps-actions">
                {/* Offered while refunded lines are left uncredited: each later refund gets its own credit note. */}
                {actions.creditNote && (
                  <button
                    type="button"
                    title={t('pm.docs.creditNoteNote', { number: d.number })}
                    onClick={() =>
                      void act(
                        () => callCoreOnce<FiscalDoc>('fiscal_credit_note_issue', { invoiceId: d.id }),
                        (n) => t('pm.docs.issued', { number: n.number }),
                      )
                    }
                  >
                    {t('pm.docs.creditNote')}
                  </button>
                )}
                <button type="button" className="ghost" onClick={() => void share(d)}>
                  {t('pm.docs.share', { number: d.number })}
                </button>
                {actions.voidInvoice && (
                  <button type="button" className="destructive" onClick={() => void voidDoc(d)}>
                    {t('pm.docs.void', { number: d.number })}
                  </button>
                )}
              </span>
            </li>
          );
        })}
      </ul>
      <ul className="ps-list" data-testid="delivery-notes">
        {(notes.data ?? []).map((n) => (
          <li key={n.id ?? n.number} className="ps-row">
            <span>
              {t('journal.delivery.action')} <Whole>{n.number}</Whole>
              {n.status !== 'issued' && ` · ${t('pm.docs.void.state')}`}
            </span>
            {n.status === 'issued' && (
              <button type="button" className="destructive" onClick={() => void cancelNote(n)}>
                {t('pm.docs.void', { number: n.number })}
              </button>
            )}
          </li>
        ))}
      </ul>
      {sale.total > 0 && remainingLines(sale).length > 0 && (
        <button type="button" disabled={busy} onClick={() => setExchanging(true)}>
          {t('pm.ex.action')}
        </button>
      )}
      {exchanging && (
        <ExchangeSheet
          sale={sale}
          onClose={() => setExchanging(false)}
          onDone={(r) => {
            setExchanging(false);
            toast({ title: t('pm.docs.issued', { number: r.exchange.number }) });
            onChanged();
          }}
        />
      )}
      {notes.data && sale.total > 0 && (
        <button type="button" disabled={busy} onClick={() => setDelivering(true)}>
          {t('journal.delivery.action')}
        </button>
      )}
      {delivering && (
        <DeliverySheet
          sale={sale}
          notes={notes.data ?? []}
          onClose={() => setDelivering(false)}
          onIssued={(n) => {
            setDelivering(false);
            toast({ title: t('pm.docs.issued', { number: n.number }) });
            notes.reload();
          }}
        />
      )}
      {!invoiced && docs.data && (
        <>
          <p className="muted">{t('pm.docs.invoiceNote')}</p>
          <button type="button" disabled={busy} onClick={issue}>
            {t('pm.docs.invoice')}
          </button>
        </>
      )}
      {problem && (
        <div className="ps-note" role="alert" data-testid="documents-problem">
          <p>{problem.text}</p>
          {problem.identity && (
            <button type="button" onClick={() => navigate('/m/plus/parametres/identite')}>
              {t('pm.docs.completeIdentity')}
            </button>
          )}
        </div>
      )}
    </section>
  );
}


/** A delivery note for what is handed over now: per line up to what is left to deliver. */
function DeliverySheet({ sale, notes, onClose, onIssued }: { sale: Sale; notes: readonly DeliveryNote[]; onClose: () => void; onIssued: (n: DeliveryNote) => void }) {
  const { t } = useT();
  const left = leftOnSale(sale, notes);
  const [asked, setAsked] = useState<string[]>(() => left.map((q) => String(q)));
  const [driver, setDriver] = useState('');
  const [vehicle, setVehicle] = useState('');
  const [note, setNote] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // One note per opening of the sheet, whatever is typed between tries.
  const [issueNote] = useState(() => oneWritePerOpening<DeliveryNote>('delivery_note_issue', newId('delivery')));
  const issue = async () => {
    if (busy) return;
    const lines = deliveryLines(asked.map((a) => (a.trim() === '' ? 0 : Number(a.replace(',', '.')))), left);
    if (!lines) return setProblem(t('journal.delivery.invalid'));
    setBusy(true);
    setProblem(undefined);
    try {
      onIssued(await issueNote({ saleId: sale.id, lines, note: note.trim(), driver: driver.trim() || null, vehicle: vehicle.trim() || null }));
    } catch (error) {
      const message = failureMessage(error);
      logEntry('warn', '[phone] a delivery note failed', { error: message });
      setProblem(/identit/i.test(message) ? t('pm.docs.identity') : t('pm.docs.failed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('journal.delivery.title', { ticket: sale.id.slice(-6) })} className="phone-sheet" onClose={onClose} testId="delivery-sheet">
      <div className="ps-sheet-form">
        <p className="muted">{t('journal.delivery.hint')}</p>
        {sale.items.map((item, i) => (
          <Field key={`${item.id}-${i}`} label={`${item.name} · ${t('journal.delivery.left', { count: left[i] })}`}>
            <input inputMode="decimal" value={asked[i]} onChange={(e) => setAsked((a) => a.map((v, at) => (at === i ? e.target.value : v)))} />
          </Field>
        ))}
        <Field label={t('journal.delivery.driver')}>
          <input value={driver} maxLength={DRIVER_CHARS} onChange={(e) => setDriver(e.target.value)} />
        </Field>
        <Field label={t('journal.delivery.vehicle')}>
          <input value={vehicle} maxLength={VEHICLE_CHARS} placeholder={t('journal.delivery.plate')} onChange={(e) => setVehicle(e.target.value)} />
        </Field>
        <Field label={t('journal.delivery.note')}>
          <input value={note} maxLength={DELIVERY_NOTE_BYTES} onChange={(e) => setNote(withinUtf8Bytes(e.target.value, DELIVERY_NOTE_BYTES))} />
        </Field>
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
        <button type="button" className="primary" disabled={busy} onClick={() => void issue()}>
          {t('journal.delivery.issue')}
        </button>
      </div>
    </ModalDialog>
  );
}
