// The closing of a day in the shops that do not count every drawer (cash
// control "light" or "off"): four steps from the blockers to the final
// report, and the day's report (DayReport.tsx).
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { failureMessage } from '../data/refusal';
import { useT } from '../i18n/LanguageProvider';
import { keptAttempt, type Attempt } from '../till/checkout/attempt';
import { useMoney } from '../till/TillDialog';
import {
  allVerified,
  closingConfirmation,
  closingFigures,
  closureBlockers,
  closureKey,
  needsNote,
  type CashMode,
  type DaySummary,
  type DraftState,
} from './treasury_rules';
import HandoverPanel, { type Handover } from './HandoverPanel';
import { DayCounts, DayReportButton, type ClosureRecord } from './DayReport';

interface Session {
  id: string;
  userName: string;
  registerId: string;
  businessDate?: string;
  status: string;
}
type Draft = DraftState & { registers: (DraftState['registers'][number] & { suggestedCarried: number })[] };

const STEPS = ['prepare', 'sales', 'cash', 'finalize'] as const;
type Step = (typeof STEPS)[number];

export default function ClosingFlow({ date, mode }: { date: string; mode: CashMode }) {
  const { t } = useT();
  const { money } = useMoney();
  const [summary, setSummary] = useState<DaySummary | null>(null);
  const [closure, setClosure] = useState<ClosureRecord | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [sessions, setSessions] = useState<Session[]>([]);
  const [handovers, setHandovers] = useState<Handover[]>([]);
  const [sessionSales, setSessionSales] = useState<Record<string, number | null>>({});
  const [step, setStep] = useState<Step>('prepare');
  const [note, setNote] = useState('');
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<{ text: string; bad: boolean } | null>(null);
  const attempt = useRef<Attempt | null>(null);

  const load = useCallback(async () => {
    try {
      const [s, c, d, ss, hs] = await Promise.all([
        callCore<DaySummary>('treasury_summary_get', { scope: { businessDate: date } }),
        callCore<ClosureRecord | null>('closure_get', { businessDate: date }),
        callCore<Draft>('closure_draft_get', { businessDate: date }),
        callCore<Session[]>('session_list_by_date', { businessDate: date }),
        callCore<Handover[]>('handover_list_pending', { businessDate: date }),
      ]);
      setHandovers(Array.isArray(hs) ? hs : []);
      const list = Array.isArray(ss) ? ss : [];
      setSummary(s);
      setClosure(c ?? null);
      setDraft(d);
      setSessions(list);
      // Each open session's own figures, read beside the day's.
      const open = list.filter((x) => x.status === 'active');
      const own = await Promise.all(
        open.map((x) =>
          callCore<DaySummary>('treasury_summary_get', { scope: { registerId: x.registerId, businessDate: date, sessionId: x.id } }).then(
            (r) => [x.id, r?.salesRevenue ?? null] as const,
            () => [x.id, null] as const,
          ),
        ),
      );
      setSessionSales(Object.fromEntries(own));
    } catch (failure) {
      setSummary(null);
      setDraft(null);
      setSessions([]);
      setMessage({ text: t('treasury.unavailable', { error: failureMessage(failure) }), bad: true });
    }
  }, [date, t]);
  useEffect(() => {
    void load();
  }, [load]);

  const registers = draft?.registers ?? [];
  const blockers = closureBlockers(draft, mode);
  const figures = closingFigures(summary);
  const shown = (v: number | null) => (v === null ? '—' : money(v));
  const open = sessions.filter((s) => s.status === 'active');
  const closed = Boolean(closure) || Boolean(draft?.alreadyFinalized);
  const confirm = draft ? closingConfirmation(draft, sessions) : null;
  const actionText = confirm ? t(confirm.action) : '';
  const noteRequired = registers.some((r) => needsNote(r.variance));
  const verified = allVerified(closure ? closure.registers : registers);

  const stepLabel = (s: Step) => {
    switch (s) {
      case 'prepare':
        return t('treasury.light.blockers', { count: blockers.length });
      case 'sales':
        return t('treasury.light.salesCount', { count: summary?.saleCount ?? 0 });
      case 'cash':
        return shown(summary?.theoreticalExpected ?? null);
      default:
        return closed ? t('treasury.light.closed') : t('treasury.light.final');
    }
  };

  const finalize = async () => {
    if (!draft || busy) return;
    if (noteRequired && note.trim() === '') {
      setConfirming(false);
      setMessage({ text: t('treasury.closure.noteNeeded'), bad: true });
      return;
    }
    const carried = registers.map((r) => ({ registerId: r.registerId, carried: Number(r.suggestedCarried) || 0 }));
    // Kept until the core confirms: a retry after a lost reply closes the day once.
    attempt.current = keptAttempt(attempt.current, closureKey(date, carried), () => newId('closure'));
    setBusy(true);
    setMessage(null);
    try {
      await callCore('closure_finalize', { closureId: attempt.current.id, businessDate: date, note, registers: carried });
      attempt.current = null;
      setConfirming(false);
      setMessage({ text: t('treasury.closure.done'), bad: false });
      await load();
    } catch (failure) {
      setMessage({ text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <div data-testid="closing-flow">
      {message && (
        <p className={message.bad ? 'destructive' : 'success'} role={message.bad ? 'alert' : 'status'} data-testid="treasury-message">
          {message.text}
        </p>
      )}
      <DayReportButton date={date} summary={summary} draft={draft} closure={closure} closed={closed} openNames={open.map((s) => s.userName)} />
      <ol className="closing-steps" role="tablist" data-tour="closing.steps">
        {STEPS.map((s, i) => (
          <li key={s}>
            <button
              type="button"
              role="tab"
              aria-selected={s === step}
              className={s === step ? 'primary' : ''}
              data-tour={s === 'prepare' ? 'closing.prepare' : `closing.step-${s}`}
              onClick={() => setStep(s)}
            >
              <span>
                {i + 1}. {t(`treasury.light.step.${s}`)}
              </span>
              <small> · {stepLabel(s)}</small>
            </button>
          </li>
        ))}
      </ol>

      {step === 'prepare' && (
        <section data-testid="closing-prepare">
          {closed ? (
            <p className="muted" data-testid="closing-day-closed">{t('treasury.closure.closed')}</p>
          ) : blockers.length === 0 ? (
            <p className="muted">{t('treasury.light.noBlocker')}</p>
          ) : (
            <ul>
              {blockers.map((b, i) => (
                <li key={i}>
                  {b.registerName ? `${b.registerName} : ` : ''}
                  {t(b.key, { count: b.count })}
                </li>
              ))}
            </ul>
          )}
          {handovers.length > 0 && <HandoverPanel handovers={handovers} onDone={load} report={setMessage} />}
          {open.length > 0 && (
            <>
              <p>{t('treasury.light.openSessions', { count: open.length })}</p>
              <ul>
                {open.map((s) => (
                  <li key={s.id} data-testid="closing-open-session">
                    {s.userName} · {shown(sessionSales[s.id] ?? null)}
                  </li>
                ))}
              </ul>
            </>
          )}
          <button type="button" className="primary" onClick={() => setStep('sales')}>
            {t('treasury.light.next')}
          </button>
        </section>
      )}

      {step === 'sales' && (
        <section data-testid="closing-sales" className="treasury-figures">
          {figures.slice(0, 5).map((f) => (
            <div className="treasury-figure" key={f.key}>
              <span>{t(f.key)}</span>
              <strong>{shown(f.value)}</strong>
            </div>
          ))}
          <button type="button" className="primary" onClick={() => setStep('cash')}>
            {t('treasury.light.next')}
          </button>
        </section>
      )}

      {step === 'cash' && (
        <section data-testid="closing-cash">
          <div className="treasury-figures">
            {figures.slice(5).map((f) => (
              <div className="treasury-figure" key={f.key}>
                <span>{t(f.key)}</span>
                <strong>{shown(f.value)}</strong>
              </div>
            ))}
          </div>
          <DayCounts draft={draft} closure={closure} />
          <button type="button" className="primary" onClick={() => setStep('finalize')}>
            {t('treasury.light.next')}
          </button>
        </section>
      )}

      {step === 'finalize' && (
        <section data-testid="closing-finalize">
          <p>
            {t('treasury.light.report')} : <strong>{t(verified ? 'treasury.light.verified' : 'treasury.light.notVerified')}</strong>
          </p>
          {closed ? (
            <p>{t('treasury.closure.closed')}</p>
          ) : (
            <>
              {registers.length === 1 ? <p>{registers[0].registerName}</p> : <p className="muted">{t('treasury.light.allTills')}</p>}
              {open.length > 0 && <p>{t('treasury.light.openSessions', { count: open.length })}</p>}
              <label>
                {t('treasury.closure.note')}
                <textarea value={note} onChange={(e) => setNote(e.target.value)} />
              </label>
              <p className="muted">{t(noteRequired ? 'treasury.light.noteRequired' : 'treasury.light.noteOptional')}</p>
              {confirming && confirm ? (
                <div role="alertdialog" aria-label={t(confirm.question, { action: actionText })} className="treasury-confirm">
                  <strong>{t(confirm.question, { action: actionText })}</strong>
                  {confirm.settled && <p>{t('treasury.light.settled', { names: confirm.settled.names, count: confirm.settled.count })}</p>}
                  <p>{t(confirm.counts)}</p>
                  <button type="button" onClick={() => setConfirming(false)}>
                    {t('common.cancel')}
                  </button>
                  <button type="button" className="primary" disabled={busy} onClick={() => void finalize()}>
                    {t(confirm.button)}
                  </button>
                </div>
              ) : (
                <button
                  type="button"
                  className="primary"
                  data-tour="closing.finalize"
                  disabled={busy || !draft || blockers.length > 0}
                  onClick={() => {
                    if (noteRequired && note.trim() === '') setMessage({ text: t('treasury.closure.noteNeeded'), bad: true });
                    else setConfirming(true);
                  }}
                >
                  {actionText}
                </button>
              )}
            </>
          )}
        </section>
      )}
    </div>
  );
}
