// The treasury of a business day (`/management/cash`): its figures, work
// sessions, places of cash and transfers between them, and the day's
// closure with what each drawer keeps and sends to the safe.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { failureMessage } from '../data/refusal';
import { formatBusinessDate, formatTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { keptAttempt, type Attempt } from '../till/checkout/attempt';
import { triesOfOneWrite } from '../data/write_once';
import { useMoney } from '../till/TillDialog';
import { CASH_CONTROL_KEY, readCashControlMode } from '../till/protocol/cash_control';
import { readJson } from '../data/storage';
import { CASH_MOVEMENTS_KEY } from '../till/drawer/useDrawerCash';
import { movementNoteText } from '../till/drawer/movement_note';
import { movementView, type CashMovement } from '../till/drawer/movements';
import ClosingFlow from './ClosingFlow';
import { DayCounts, DayReportButton, type ClosureRecord } from './DayReport';
import HandoverPanel, { type Handover } from './HandoverPanel';
import {
  amountAtLeastZero,
  attributedMovements,
  CLOSURE_STEPS,
  closureBlockers,
  closureKey,
  closureSteps,
  closureRefusal,
  dayList,
  drawerFigures,
  finalizeUnavailable,
  managerCountOffer,
  sessionChains,
  needsNote,
  readStaffPayments,
  registerCountState,
  toSafe,
  transferRefusal,
  type CashMode,
  type ClosureStep,
  type DraftRegisterState,
  type StaffPayment,
} from './treasury_rules';
import './cash.css';

interface Summary {
  salesRevenue?: number | null;
  cashSalesIn?: number | null;
  returns?: number | null;
  netSales?: number | null;
  openingFloat?: number | null;
  deposits?: number | null;
  withdrawals?: number | null;
  theoreticalExpected?: number | null;
}
interface Session {
  id: string;
  userName: string;
  registerId: string;
  status: string;
  startTime?: string;
  endTime?: string | null;
  openingCash?: number | null;
  actualCash?: number | null;
  variance?: number | null;
  handedOverToSessionId?: string | null;
}
interface Location {
  id: string;
  kind: string;
  name: string;
  archivedAt?: string | null;
}
interface Transfer {
  id: string;
  fromLocation: string;
  toLocation: string;
  amount: number;
  actorName: string;
  occurredAt: string;
  note: string;
}
interface DraftRegister {
  registerId: string;
  registerName: string;
  opening: number;
  theoreticalExpected: number;
  counted?: number | null;
  variance?: number | null;
  suggestedCarried: number;
}
interface Draft {
  alreadyFinalized: boolean;
  canFinalize: boolean;
  reconciliationComplete?: boolean;
  registers: (DraftRegister & DraftRegisterState)[];
}

function today(): string {
  const d = new Date();
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
const num = (text: string): number => (text.trim() === '' ? NaN : Number(text.replace(',', '.')));

export default function CashScreen() {
  const { t, dir } = useT();
  const [mode, setMode] = useState<CashMode | null>(null);
  const [date, setDate] = useState(today);
  useEffect(() => {
    let alive = true;
    // Read once on opening; a failed read is the full treasury.
    callCore('settings_get', { key: CASH_CONTROL_KEY }).then(
      (v) => alive && setMode(readCashControlMode(v)),
      () => alive && setMode('full'),
    );
    return () => {
      alive = false;
    };
  }, []);
  const picker = <DayPicker date={date} setDate={setDate} />;
  if (mode === null) return <section className="screen treasury" dir={dir} data-screen="treasury" aria-busy="true" />;
  if (mode === 'full') return <FullTreasury date={date} picker={picker} />;
  return (
    <section className="screen treasury" dir={dir} data-screen="treasury" data-mode={mode}>
      <h1>{t('treasury.light.title')}</h1>
      {picker}
      <ClosingFlow key={date} date={date} mode={mode} />
    </section>
  );
}

/** The selected day: any date, or one of the days the treasury knows (newest first). */
function DayPicker({ date, setDate }: { date: string; setDate: (d: string) => void }) {
  const { t, language } = useT();
  const [days, setDays] = useState<string[]>([]);
  useEffect(() => {
    callCore<string[]>('treasury_days_list').then(
      (list) => setDays(Array.isArray(list) ? list : []),
      () => setDays([]),
    );
  }, []);
  const known = dayList(days, date, today());
  return (
    <div className="treasury-form">
      <label>
        {t('treasury.day')} <input type="date" value={date} onChange={(e) => e.target.value && setDate(e.target.value)} />
      </label>
      <label>
        {t('treasury.days')}
        <select value={date} onChange={(e) => setDate(e.target.value)}>
          {known.map((d) => (
            <option key={d} value={d}>
              {formatBusinessDate(d, language)}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}

function FullTreasury({ date, picker }: { date: string; picker: JSX.Element }) {
  const { t, dir, language } = useT();
  const { money } = useMoney();
  const [summary, setSummary] = useState<Summary | null>(null);
  const [handovers, setHandovers] = useState<Handover[]>([]);
  const [closure, setClosure] = useState<ClosureRecord | null>(null);
  const [payments, setPayments] = useState<StaffPayment[]>([]);
  const [sessions, setSessions] = useState<Session[]>([]);
  const [locations, setLocations] = useState<Location[]>([]);
  const [transfers, setTransfers] = useState<Transfer[]>([]);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [carried, setCarried] = useState<Record<string, string>>({});
  const [message, setMessage] = useState<{ text: string; bad: boolean } | null>(null);
  const [busy, setBusy] = useState(false);

  const load = useCallback(async (day: string) => {
    try {
      // Staff pay is read beside the rest; a core without it lists nothing.
      void readStaffPayments((name, args) => callCore(name, args), today()).then(setPayments);
      const [s, ss, hs, ls, ts, d] = await Promise.all([
        callCore<Summary>('treasury_summary_get', { scope: { businessDate: day } }),
        callCore<Session[]>('session_list_by_date', { businessDate: day }),
        callCore<Handover[]>('handover_list_pending', { businessDate: day }),
        callCore<Location[]>('cash_locations_list'),
        callCore<Transfer[]>('cash_transfers_list'),
        callCore<Draft>('closure_draft_get', { businessDate: day }),
      ]);
      // The final closure gives its time and its sealed counts: its absence or
      // failure leaves the rest shown.
      void callCore<ClosureRecord | null>('closure_get', { businessDate: day }).then(
        (c) => setClosure(c && typeof c === 'object' && Array.isArray(c.registers) ? c : null),
        () => setClosure(null),
      );
      setHandovers(Array.isArray(hs) ? hs : []);
      setSummary(s);
      setSessions(Array.isArray(ss) ? ss : []);
      setLocations((Array.isArray(ls) ? ls : []).filter((l) => !l.archivedAt));
      setTransfers(Array.isArray(ts) ? ts : []);
      setDraft(d);
      setCarried(Object.fromEntries((d?.registers ?? []).map((r) => [r.registerId, String(r.suggestedCarried)])));
    } catch (failure) {
      setSummary(null);
      setSessions([]);
      setHandovers([]);
      setTransfers([]);
      setDraft(null);
      setMessage({ text: t('treasury.unavailable', { error: failureMessage(failure) }), bad: true });
    }
  }, [t]);

  useEffect(() => {
    void load(date);
  }, [date, load]);

  const placeName = (id: string) => {
    const l = locations.find((x) => x.id === id);
    return l ? `${t(`treasury.kind.${l.kind === 'safe' || l.kind === 'bank' ? l.kind : 'register'}`)} · ${l.name}` : id;
  };

  // Transfer: its id is kept until the core confirms it, whatever is edited
  // between tries, so a retry after a lost reply records it once; the core
  // answers the stored one, and the message tells that one.
  const [from, setFrom] = useState('');
  const [to, setTo] = useState('');
  const [amount, setAmount] = useState('');
  const [note, setNote] = useState('');
  const transferWrite = useRef<{ id: string; send: (args: Record<string, unknown>) => Promise<Transfer> } | null>(null);
  const transferDone = async (done: Pick<Transfer, 'fromLocation' | 'toLocation' | 'amount'>) => {
    transferWrite.current = null;
    setAmount('');
    setNote('');
    setMessage({ text: `${t('treasury.transfer.done')} · ${placeName(done.fromLocation)} → ${placeName(done.toLocation)} · ${money(Number(done.amount))}`, bad: false });
    await load(date);
  };
  const transfer = async () => {
    const value = num(amount);
    const refused = transferRefusal(from, to, value);
    if (refused) {
      setMessage({ text: t(refused), bad: true });
      return;
    }
    if (busy) return;
    transferWrite.current ??= { id: newId('transfer'), send: triesOfOneWrite<Transfer>((args) => callCore('cash_transfer_create', args)) };
    const write = transferWrite.current;
    setBusy(true);
    setMessage(null);
    try {
      const stored = await write.send({
        transfer: { id: write.id, fromLocation: from, toLocation: to, amount: value, note, actorId: '', actorName: '', occurredAt: '', closureId: null },
      });
      await transferDone(stored && typeof stored === 'object' ? stored : { fromLocation: from, toLocation: to, amount: value });
    } catch (failure) {
      setMessage({ text: failureMessage(failure), bad: true });
      // Whether the failed try was stored after all (its reply lost): then it
      // is done, and said so; if it was not, its id is let go, so that a
      // transfer made later is not answered as this one. If the list cannot
      // be read, the id is kept for the next try.
      const listed = await callCore<Transfer[]>('cash_transfers_list').catch(() => undefined);
      const kept = Array.isArray(listed) ? listed.find((x) => x.id === write.id) : undefined;
      if (kept) await transferDone(kept);
      else if (Array.isArray(listed)) transferWrite.current = null;
    } finally {
      setBusy(false);
    }
  };

  // A manager's decision on a disputed handover, and a manager's count of a cashier's drawer.
  // A session's detail: its own movements, from the core, else from this window's copy.
  const [detail, setDetail] = useState<{ session: Session; movements: CashMovement[] } | null>(null);
  const showDetail = async (session: Session) => {
    const all = await callCore<CashMovement[]>('cash_list').catch(() => readJson<CashMovement[]>(CASH_MOVEMENTS_KEY) ?? []);
    setDetail({ session, movements: attributedMovements(Array.isArray(all) ? all : [], session.id) });
  };
  useEffect(() => {
    // A session that left the day's list is no longer shown.
    if (detail && !sessions.some((x) => x.id === detail.session.id)) setDetail(null);
  }, [sessions, detail]);

  // A manager's count of a cashier's drawer.
  const [count, setCount] = useState<{ id: string; name: string; amount: string; note: string } | null>(null);
  const act = async (call: () => Promise<unknown>, done: string) => {
    if (busy) return false;
    setBusy(true);
    setMessage(null);
    try {
      await call();
      setMessage({ text: done, bad: false });
      await load(date);
      return true;
    } catch (failure) {
      setMessage({ text: failureMessage(failure), bad: true });
      return false;
    } finally {
      setBusy(false);
    }
  };
  const managerCount = async () => {
    if (!count) return;
    const amount = num(count.amount);
    if (!amountAtLeastZero(amount)) {
      setMessage({ text: t('treasury.count.badAmount'), bad: true });
      return;
    }
    if (count.note.trim() === '') {
      setMessage({ text: t('treasury.count.reason'), bad: true });
      return;
    }
    const ok = await act(
      () => callCore('session_manager_count', { sessionId: count.id, actualCash: amount, note: count.note.trim() }),
      t('treasury.count.done'),
    );
    if (ok) setCount(null);
  };

  // Closure: one id per date and carried amounts, kept until success.
  const [closureNote, setClosureNote] = useState('');
  const [confirming, setConfirming] = useState(false);
  const closureAttempt = useRef<Attempt | null>(null);
  // The steps: opened on the first with something left, then where the manager goes; a new date starts again.
  const steps = closureSteps(draft);
  const [chosenStep, setStep] = useState<ClosureStep | null>(null);
  useEffect(() => setStep(null), [date]);
  const step = chosenStep ?? steps.first;
  const unavailable = finalizeUnavailable(draft);
  const registersIn = (draft?.registers ?? []).map((r) => ({ registerId: r.registerId, carried: num(carried[r.registerId] ?? '') }));
  const check = () =>
    closureRefusal({
      canFinalize: Boolean(draft?.canFinalize),
      note: closureNote,
      registers: (draft?.registers ?? []).map((r, i) => ({ variance: r.variance, counted: r.counted, carried: registersIn[i].carried })),
    });
  const finalize = async () => {
    const refused = check();
    if (refused) {
      setConfirming(false);
      setMessage({ text: t(refused), bad: true });
      return;
    }
    if (busy) return;
    closureAttempt.current = keptAttempt(closureAttempt.current, closureKey(date, registersIn), () => newId('closure'));
    setBusy(true);
    setMessage(null);
    try {
      await callCore('closure_finalize', { closureId: closureAttempt.current.id, businessDate: date, note: closureNote, registers: registersIn });
      closureAttempt.current = null;
      setConfirming(false);
      setMessage({ text: t('treasury.closure.done'), bad: false });
      await load(date);
    } catch (failure) {
      setMessage({ text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  const figure = (key: string, value: number | null | undefined) => (
    <div className="treasury-figure" key={key}>
      <span>{t(key)}</span>
      <strong>{value === null || value === undefined ? '—' : money(value)}</strong>
    </div>
  );
  const sessionState = (s: Session) => {
    if (s.status === 'active') return t('treasury.session.active');
    if (s.handedOverToSessionId) {
      const next = sessions.find((x) => x.id === s.handedOverToSessionId);
      return next ? `→ ${next.userName.toUpperCase()}` : t('treasury.session.handover');
    }
    if (s.actualCash === null || s.actualCash === undefined) return t('treasury.session.uncounted');
    return needsNote(s.variance) ? t('treasury.session.check') : t('treasury.session.ok');
  };

  return (
    <section className="screen treasury" dir={dir} data-screen="treasury">
      <h1>{t('dock.cash')}</h1>
      {picker}
      <p className="muted">{t('treasury.managersOnly')}</p>
      {message && (
        <p className={message.bad ? 'destructive' : 'success'} role={message.bad ? 'alert' : 'status'} data-testid="treasury-message">
          {message.text}
        </p>
      )}
      <div className="treasury-figures" data-testid="treasury-figures">
        {figure('treasury.fig.sales', summary?.salesRevenue)}
        {figure('treasury.fig.cashSales', summary?.cashSalesIn)}
        {figure('treasury.fig.net', summary?.netSales)}
        {figure('treasury.fig.opening', summary?.openingFloat)}
        {figure('treasury.fig.deposits', summary?.deposits)}
        {figure('treasury.fig.withdrawals', summary?.withdrawals === undefined || summary?.withdrawals === null ? summary?.withdrawals : 0 - summary.withdrawals || 0)}
        {figure('treasury.fig.expected', summary?.theoreticalExpected)}
      </div>

      <h2>{t('treasury.actions')}</h2>
      <ul data-testid="treasury-actions" data-tour="closing.full.prepare">
        {closureBlockers(draft, 'full').map((b, i) => (
          <li key={`b${i}`}>
            {b.registerName ? `${b.registerName} : ` : ''}
            {t(b.key, { count: b.count })}
          </li>
        ))}
        {sessions
          .filter((x) => needsNote(x.variance))
          .map((x) => (
            <li key={x.id}>{t('treasury.actions.variance', { name: x.userName, amount: money(Number(x.variance)) })}</li>
          ))}
      </ul>
      {/* A closed day has nothing left to decide, and cannot be closed again. */}
      {closure || draft?.alreadyFinalized ? (
        <p className="muted" data-testid="treasury-day-closed">{t('treasury.closure.closed')}</p>
      ) : (
        draft &&
        closureBlockers(draft, 'full').length === 0 &&
        !sessions.some((x) => needsNote(x.variance)) && <p className="muted">{t('treasury.actions.none')}</p>
      )}

      <h2>{t('treasury.sessions')}</h2>
      {sessions.length > 0 && (() => {
        const drawers = drawerFigures(sessions, 'full');
        return (
          <div data-testid="treasury-drawers">
            <p>
              {t('treasury.drawers.counted')} <strong>{money(drawers.counted)}</strong> · {t('treasury.drawers.variance')}{' '}
              <strong>{money(drawers.variance)}</strong>
              {drawers.uncounted.length > 0 &&
                ` · ${drawers.uncounted.length === 1 ? t('treasury.drawers.oneUncounted', { name: drawers.uncounted[0] }) : t('treasury.block.uncounted.many', { count: drawers.uncounted.length })}`}
            </p>
            {sessionChains(sessions).map((c) => (
              <p key={c.registerId} data-testid="treasury-chain">
                {placeName(c.registerId)} : {c.opening === null ? '—' : money(c.opening)}
                {c.links.map((l) => (
                  <span key={l.session.id}>
                    {' → '}
                    {l.session.userName} {l.session.actualCash === null || l.session.actualCash === undefined ? '—' : money(l.session.actualCash)} (
                    {t(l.end === 'handover' ? 'treasury.chain.handover' : 'treasury.chain.safe')})
                  </span>
                ))}
              </p>
            ))}
            <p className="muted" data-tour="closing.full.equation">
              {t('treasury.chain.total')} <em>{t('treasury.chain.last')}</em> {t('treasury.chain.included')}
            </p>
          </div>
        );
      })()}
      {sessions.length === 0 ? (
        <p className="muted">{t('treasury.sessions.none')}</p>
      ) : (
        <table className="treasury-table">
          <tbody>
            {sessions.map((s) => (
              <tr key={s.id} data-testid="treasury-session">
                <td>
                  <button type="button" className="link" onClick={() => void showDetail(s)}>
                    {s.userName}
                  </button>
                </td>
                <td>{placeName(s.registerId)}</td>
                <td>{s.actualCash === null || s.actualCash === undefined ? '—' : money(s.actualCash)}</td>
                <td>{sessionState(s)}</td>
                <td>
                  {(() => {
                    const offer = managerCountOffer(s);
                    return (
                      offer && (
                        <button type="button" onClick={() => setCount({ id: s.id, name: s.userName, amount: offer.amount, note: '' })}>
                          {t('treasury.count.for', { name: s.userName })}
                        </button>
                      )
                    );
                  })()}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}

      {detail && (
        <div className="treasury-confirm" data-testid="treasury-session-detail">
          <h3>
            {t('treasury.detail.title')} · {detail.session.userName}
          </h3>
          {detail.movements.length === 0 ? (
            <p className="muted">{t('treasury.detail.none')}</p>
          ) : (
            <ul>
              {detail.movements.map((m) => {
                const view = movementView(m.type);
                return (
                  <li key={m.id}>
                    {view.labelKey ? t(view.labelKey) : view.code} · {view.sign}
                    {money(Math.abs(m.amount))} {m.note ? `· ${movementNoteText(m.note, t)}` : ''}
                  </li>
                );
              })}
            </ul>
          )}
          <button type="button" onClick={() => setDetail(null)}>
            {t('common.close')}
          </button>
        </div>
      )}

      {count && (
        <div className="treasury-confirm" data-testid="treasury-count">
          <h3>{t('treasury.count.title')}</h3>
          <p className="muted">{t('treasury.count.hint', { name: count.name })}</p>
          <label>
            {t('treasury.count.amount')}
            <input inputMode="decimal" value={count.amount} onChange={(e) => setCount({ ...count, amount: e.target.value })} />
          </label>
          <label>
            {t('treasury.count.note')}
            <input value={count.note} placeholder={t('treasury.count.reason')} onChange={(e) => setCount({ ...count, note: e.target.value })} />
          </label>
          <button type="button" onClick={() => setCount(null)}>
            {t('common.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void managerCount()}>
            {t('treasury.count.for', { name: count.name })}
          </button>
        </div>
      )}

      <HandoverPanel handovers={handovers} onDone={() => load(date)} report={setMessage} />

      <h2>{t('treasury.transfer.title')}</h2>
      <div className="treasury-form" data-testid="treasury-transfer">
        <PlaceSelect label={t('treasury.transfer.from')} value={from} onChange={setFrom} ids={locations.map((l) => l.id)} nameOf={placeName} />
        <PlaceSelect label={t('treasury.transfer.to')} value={to} onChange={setTo} ids={locations.map((l) => l.id)} nameOf={placeName} />
        <label>
          {t('treasury.transfer.amount')}
          <input inputMode="decimal" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <label>
          {t('treasury.transfer.note')}
          <input value={note} placeholder={t('treasury.transfer.notePlaceholder')} onChange={(e) => setNote(e.target.value)} />
        </label>
        <button type="button" className="primary" disabled={busy} onClick={() => void transfer()}>
          {t('treasury.transfer.send')}
        </button>
        <p className="muted">{t('treasury.transfer.hint')}</p>
      </div>
      <h3>{t('treasury.transfers.latest')}</h3>
      {transfers.length === 0 ? (
        <p className="muted">{t('treasury.transfers.none')}</p>
      ) : (
        <ul data-testid="treasury-transfers">
          {transfers.slice(0, 8).map((x) => (
            <li key={x.id}>
              {placeName(x.fromLocation)} → {placeName(x.toLocation)} · {money(x.amount)} · {x.actorName} {x.note && `· ${x.note}`}
            </li>
          ))}
        </ul>
      )}

      <h3>{t('treasury.staff.title')}</h3>
      {payments.length === 0 ? (
        <p className="muted" data-testid="treasury-staff-none">{t('treasury.staff.none')}</p>
      ) : (
        <ul data-testid="treasury-staff">
          {payments.map((p) => (
            <li key={p.id}>
              {t(p.kind === 'salary' ? 'treasury.staff.salary' : 'treasury.staff.advance')} · {p.employeeName} · {t('treasury.kind.register')} · {money(p.amount)}
              {p.cancelledAt ? ` · ${t('treasury.staff.cancelled')}` : ''}
            </li>
          ))}
        </ul>
      )}

      <h2>{t('treasury.closure.title')}</h2>
      <div data-testid="treasury-closure" data-tour="closing.full.panel">
        <DayReportButton
          date={date}
          summary={summary}
          draft={draft}
          closure={closure}
          closed={Boolean(closure) || Boolean(draft?.alreadyFinalized)}
          openNames={sessions.filter((s) => s.status === 'active').map((s) => s.userName)}
        />
        {draft?.alreadyFinalized ? (
          <>
            <p>
              {closure?.closedAt
                ? t('treasury.closure.closedAt', { time: formatTime(new Date(closure.closedAt), language) })
                : t('treasury.closure.closed')}
            </p>
            <DayCounts draft={draft} closure={closure} />
          </>
        ) : (
          <>
            <p className="muted">
              {t(draft?.canFinalize ? 'treasury.closure.ready' : draft?.reconciliationComplete ? 'treasury.closure.sealing' : 'treasury.closure.blocked')}
            </p>
            <ol className="closing-steps" role="tablist" data-tour="closing.full.steps">
              {CLOSURE_STEPS.map((s, i) => (
                <li key={s}>
                  <button type="button" role="tab" aria-selected={s === step} className={s === step ? 'primary' : ''} onClick={() => setStep(s)}>
                    {i + 1}. {t(`treasury.closure.step.${s}`)}
                  </button>
                </li>
              ))}
            </ol>
            {step === 'resolve' && (
              <section data-testid="closure-resolve">
                {steps.resolve.length === 0 ? (
                  <p className="muted">{t('treasury.closure.nothingToResolve')}</p>
                ) : (
                  <ul>
                    {steps.resolve.map((b, i) => (
                      <li key={i}>
                        {b.registerName ? `${b.registerName} : ` : ''}
                        {t(b.key, { count: b.count })}
                      </li>
                    ))}
                  </ul>
                )}
                <button type="button" className="primary" onClick={() => setStep('count')}>
                  {t('treasury.light.next')}
                </button>
              </section>
            )}
            {step === 'count' && (
              <section data-testid="closure-count">
                <table className="treasury-table">
                  <tbody>
                    {(draft?.registers ?? []).map((r) => (
                      <tr key={r.registerId} data-testid="closure-count-register">
                        <td>{r.registerName}</td>
                        <td>{r.counted === null || r.counted === undefined ? '—' : money(r.counted)}</td>
                        <td>
                          {t(`treasury.closure.count.${registerCountState(r)}`)}
                          {steps.count
                            .filter((b) => b.registerId === r.registerId)
                            .map((b) => ` · ${t(b.key, { count: b.count })}`)
                            .join('')}
                        </td>
                      </tr>
                    ))}
                  </tbody>
                </table>
                <DayCounts draft={draft} closure={null} />
                <button type="button" className="primary" onClick={() => setStep('verify')}>
                  {t('treasury.light.next')}
                </button>
              </section>
            )}
            {step === 'verify' && (
              <section data-testid="closure-verify">
            <table className="treasury-table">
              <thead>
                <tr>
                  <th />
                  <th>{t('treasury.closure.col.opening')}</th>
                  <th>{t('treasury.closure.col.expected')}</th>
                  <th>{t('treasury.closure.col.counted')}</th>
                  <th>{t('treasury.closure.col.variance')}</th>
                  <th />
                  <th />
                </tr>
              </thead>
              <tbody>
                {(draft?.registers ?? []).map((r) => {
                  const counted = Number(r.counted) || 0;
                  const keep = num(carried[r.registerId] ?? '');
                  return (
                    <tr key={r.registerId} data-testid="closure-register">
                      <td>{r.registerName}</td>
                      <td>{money(r.opening)}</td>
                      <td>{money(r.theoreticalExpected)}</td>
                      <td>{r.counted === null || r.counted === undefined ? '—' : money(r.counted)}</td>
                      <td>{r.variance === null || r.variance === undefined ? '—' : money(r.variance)}</td>
                      <td>
                        <label>
                          {t('treasury.closure.carried')}
                          <input
                            inputMode="decimal"
                            value={carried[r.registerId] ?? ''}
                            onChange={(e) => setCarried({ ...carried, [r.registerId]: e.target.value })}
                          />
                        </label>
                      </td>
                      <td data-testid="closure-to-safe">
                        {t('treasury.closure.toSafe')} {Number.isFinite(keep) ? money(toSafe(counted, keep)) : '—'}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
            <label>
              {t('treasury.closure.note')}
              <textarea value={closureNote} placeholder={t('treasury.closure.notePlaceholder')} onChange={(e) => setClosureNote(e.target.value)} />
            </label>
            {unavailable && (
              <div className="treasury-confirm" data-testid="closure-unavailable">
                <strong>{t('treasury.closure.unavailable')}</strong>
                <p>{t(unavailable)}</p>
              </div>
            )}
            {confirming ? (
              <div role="alertdialog" aria-label={t('treasury.closure.lastTitle')} className="treasury-confirm">
                <strong>{t('treasury.closure.lastTitle')}</strong>
                <p>{t('treasury.closure.lastText')}</p>
                <button type="button" onClick={() => setConfirming(false)}>
                  {t('common.cancel')}
                </button>
                <button type="button" className="primary" disabled={busy} onClick={() => void finalize()}>
                  {t('treasury.closure.confirm')}
                </button>
              </div>
            ) : (
              <button
                type="button"
                className="primary"
                disabled={busy}
                onClick={() => {
                  const refused = check();
                  if (refused) setMessage({ text: t(refused), bad: true });
                  else setConfirming(true);
                }}
              >
                {t('treasury.closure.finalize')}
              </button>
            )}
              </section>
            )}
          </>
        )}
      </div>
    </section>
  );
}

/** One end of a transfer: a place of cash, or none yet. */
function PlaceSelect({ label, value, onChange, ids, nameOf }: { label: string; value: string; onChange: (id: string) => void; ids: string[]; nameOf: (id: string) => string }) {
  return (
    <label>
      {label}
      <select value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">—</option>
        {ids.map((id) => (
          <option key={id} value={id}>
            {nameOf(id)}
          </option>
        ))}
      </select>
    </label>
  );
}
