// The day's cash (/m/plus/caisse): a day among the last business days, its
// state, what the drawer should hold and the day's movements; money put in
// or taken out of the prepared till today, and the day closed from here when
// nothing stops it (under one closure id until it succeeds). One who may not
// see the day's treasury sees only their own movements and the buttons.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { triesOfOneWrite } from '../../data/write_once';
import { logEntry } from '../../data/log';
import { failureMessage } from '../../data/refusal';
import { NOTE_CHARS } from '../../data/text_bounds';
import { readAmount } from '../../purchases/purchase_rules';
import { useT } from '../../i18n/LanguageProvider';
import { useMoney } from '../../shell/money';
import { useQuestions } from '../../shell/QuestionDialog';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { movementView, type CashMovement } from '../../till/drawer/movements';
import { movementNoteText } from '../../till/drawer/movement_note';
import { mayDo } from '../routes';
import { blockerText, carriedTotal, closeDay, readClosingDraft } from '../kit/day_close';
import { dayText, localDayOf, shortDayText, timeText } from '../kit/dates';
import { ON_PC_KEY, useLinked } from '../kit/linked';
import { preparedTill, useTillPrep } from '../kit/TillPrep';
import { Amount, Chips, Field, LoadFailed, PhonePage, Row, useLoaded } from '../kit/ui';
import { loadCashDay } from './cash_day';
import { withdrawalFits } from './money_rules';

const MAX_DAYS = 7;
const QUICK = ['change', 'bank', 'supplier', 'owner'] as const;

async function loadDays(today: string): Promise<string[]> {
  const known = await callCore<string[]>('treasury_days_list').catch(() => [] as string[]);
  return [...new Set([today, ...(Array.isArray(known) ? known : [])])].filter((d) => d <= today).sort().reverse().slice(0, MAX_DAYS);
}

export default function CashPage() {
  const { t, language } = useT();
  const { money } = useMoney();
  const store = useUserStore();
  // A linked phone's drawer is the PC's to move and close: written here, a
  // movement or a closure would reach no PC, and the next copy of the shop
  // would drop it.
  const linked = useLinked();
  const questions = useQuestions();
  const toast = useToast();
  const person = store.currentUser;
  const today = localDayOf(new Date());
  const [day, setDay] = useState(today);
  const [moving, setMoving] = useState<'add' | 'remove' | undefined>();
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // Without the day's treasury a person sees only their own movements of
  // this drawer: no figures, closure or expected cash.
  const wholeDay = mayDo('canViewDayTreasury', person, store.isOpenMode);
  // The core gives such a person their cash sales at 0 unless they may see
  // their own sales: the amount is hidden, not shown as nothing.
  const seesSales = wholeDay || mayDo('canViewOwnSessionSales', person, store.isOpenMode);
  const days = useLoaded(() => (wholeDay ? loadDays(today) : Promise.resolve([today])), [today, wholeDay], 'the business days');
  const data = useLoaded(() => loadCashDay(day, wholeDay), [day, wholeDay], 'the day of cash');
  const d = data.data;
  const s = d?.summary;
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  const expected = n(s?.custodyExpected ?? s?.theoreticalExpected);
  const closed = !!d?.closure;
  const open = !closed && !!d && (d.movements.length > 0 || n(s?.saleCount) > 0 || n(s?.salesRevenue) !== 0 || n(s?.openingFloat) > 0 || (d.draft?.registers.length ?? 0) > 0);
  const state = closed ? 'pm.cash.closed' : open ? 'pm.cash.open' : 'pm.cash.notOpen';

  const close = async () => {
    if (!d || busy) return;
    setProblem(undefined);
    const draft = await readClosingDraft(day).catch(() => undefined);
    const ok = await questions.confirm({
      title: t('pm.cash.closeAsk', { date: dayText(`${day}T12:00:00`, language) }),
      description: `${t('pm.cash.closeText')} ${draft ? t('pm.cash.carried', { amount: money(carriedTotal(draft)) }) : ''}`,
      confirmLabel: t('pm.cash.close'),
    });
    if (!ok) return;
    setBusy(true);
    try {
      const out = await closeDay(day, d.mode, draft);
      if (out.kind === 'closed') toast({ title: t('pm.cash.closed') });
      else setProblem(language === 'fr' ? t('pm.cash.blocked', { reasons: blockerText(out.blockers, t) }) : t('treasury.closure.blocked'));
      data.reload();
    } catch (error) {
      logEntry('warn', '[phone] closing the day failed', { error: String(error) });
      setProblem(t('pm.cash.closeFailed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <PhonePage title={t('pm.cash.title')} parent="/m/plus" testId="cash-page">
      {days.data && days.data.length > 1 && (
        <Chips label={t('pm.cash.day')} value={day} onChange={setDay} chips={days.data.map((x) => ({ key: x, label: x === today ? t('ps.today') : shortDayText(`${x}T12:00:00`, language) }))} />
      )}
      {data.failed && <LoadFailed onRetry={data.reload} />}
      {d && (
        <>
          {d.wholeDay && (
            <>
              <p className="ps-tag" data-testid="cash-state">
                {t(state)}
              </p>
              <section className="phone-card" data-testid="cash-figures">
                <Row label={t('pm.cash.expected')} testId="cash-expected">
                  <Amount value={expected} />
                </Row>
                <Row label={t('pm.till.float')}>
                  <Amount value={n(s?.openingFloat)} />
                </Row>
                <Row label={t('pm.till.cashSales')}>
                  <Amount value={n(s?.cashSalesIn)} />
                </Row>
                {n(s?.deposits) !== 0 && (
                  <Row label={t('pm.till.in')}>
                    <Amount value={n(s?.deposits)} />
                  </Row>
                )}
                {n(s?.withdrawals) !== 0 && (
                  <Row label={t('pm.till.out')}>
                    <Amount value={n(s?.withdrawals)} />
                  </Row>
                )}
                {n(s?.returns) !== 0 && (
                  <Row label={t('pm.cash.refunds')}>
                    <Amount value={n(s?.returns)} />
                  </Row>
                )}
                <Row label={t('pm.cash.allSales')}>
                  <Amount value={n(s?.salesRevenue)} />
                </Row>
              </section>
            </>
          )}
          {d.mode === 'full' && <p className="muted">{t('pm.cash.full')}</p>}
          {day === today && !closed && linked && <p className="muted">{t(ON_PC_KEY)}</p>}
          {day === today && !closed && !linked && (
            <div className="ps-actions">
              {mayDo('canPerformCashIn', person, store.isOpenMode) && (
                <button type="button" onClick={() => setMoving('add')}>
                  {t('pm.cash.in')}
                </button>
              )}
              {mayDo('canPerformCashOut', person, store.isOpenMode) && (
                <button type="button" onClick={() => setMoving('remove')}>
                  {t('pm.cash.out')}
                </button>
              )}
            </div>
          )}
          {d.wholeDay && !closed && open && !linked && mayDo('canCloseDay', person, store.isOpenMode) && (
            <button type="button" className="primary" disabled={busy} onClick={() => void close()}>
              {t('pm.cash.close')}
            </button>
          )}
          {problem && (
            <p className="ps-error" role="alert">
              {problem}
            </p>
          )}
          <h2>{t('pm.cash.moves')}</h2>
          {d.movements.length === 0 ? (
            <p className="muted">{t('pm.cash.noMoves')}</p>
          ) : (
            <ul className="ps-list" data-testid="cash-moves">
              {d.movements.map((m) => (
                <li key={m.id} className="ps-row">
                  <span>
                    {timeText(m.timestamp, language)} · {m.userName}
                    {movementNoteText(m.note, t) ? ` · ${movementNoteText(m.note, t)}` : ''}
                  </span>
                  <Amount value={movementView(m.type).sign === '−' ? -m.amount : m.amount} signed={movementView(m.type).sign !== ''} hide={m.type === 'sale' && !seesSales} />
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      {moving && (
        <MovementSheet
          kind={moving}
          expected={d?.wholeDay ? expected : undefined}
          onClose={() => setMoving(undefined)}
          onDone={() => {
            setMoving(undefined);
            data.reload();
          }}
        />
      )}
    </PhonePage>
  );
}

export function MovementSheet({ kind, expected, onClose, onDone }: { kind: 'add' | 'remove'; expected?: number; onClose: () => void; onDone: () => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const store = useUserStore();
  const { prepare, dialogs } = useTillPrep();
  const [amountText, setAmountText] = useState('');
  const [reason, setReason] = useState<string>('');
  const [note, setNote] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // One movement per opening of the sheet: sent again after a lost reply,
  // edited or not, it is booked once.
  const [write] = useState(() => ({ id: `mov-${crypto.randomUUID()}`, send: triesOfOneWrite((args) => callCore('cash_create', args)) }));
  // The note goes after its quick reason and " · ", and the core takes 500
  // characters of the whole: the field leaves room for the longest reason.
  const noteChars = NOTE_CHARS - Math.max(...QUICK.map((q) => t(`pm.cash.r.${q}`).length)) - 3;

  const save = async () => {
    if (busy) return;
    const amount = readAmount(amountText);
    if (amount === undefined || !(amount > 0)) return setProblem(t('pm.cash.badAmount'));
    // Not knowing the drawer's cash, the sheet leaves the check to the core.
    if (kind === 'remove' && expected !== undefined && !withdrawalFits(amount, expected)) return setProblem(t('pm.cash.tooMuch', { amount: money(expected) }));
    setProblem(undefined);
    setBusy(true);
    try {
      const ctx = await preparedTill(prepare, setProblem, t('pm.cash.failed'));
      if (!ctx) return;
      const label = reason ? t(`pm.cash.r.${reason}`) : '';
      const text = [label, note.trim()].filter(Boolean).join(' · ') || t(kind === 'add' ? 'pm.cash.in' : 'pm.cash.out');
      const person = store.currentUser;
      const movement: CashMovement = {
        id: write.id,
        type: kind,
        amount,
        timestamp: new Date().toISOString(),
        note: text,
        userId: person?.id ?? '',
        userName: person?.name ?? '',
        registerId: ctx.registerId,
        businessDate: ctx.businessDate,
        sessionId: ctx.sessionId,
        shiftId: ctx.shiftId,
      };
      await write.send({ movement });
      toast({ title: t('pm.cash.saved') });
      onDone();
    } catch (error) {
      logEntry('warn', '[phone] a cash movement failed', { error: String(error) });
      // The core holds the drawer to what it should contain, to the micro-unit.
      const text = failureMessage(error);
      if (kind === 'remove' && /Opération refusée/.test(text)) setProblem(expected === undefined ? text : t('pm.cash.tooMuch', { amount: money(expected) }));
      else setProblem(t('pm.cash.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t(kind === 'add' ? 'pm.cash.in' : 'pm.cash.out')} className="phone-sheet" onClose={onClose} testId="movement-sheet">
      <div className="ps-sheet-form">
        <Field label={t('pm.cash.amount')}>
          <input inputMode="decimal" autoFocus value={amountText} onChange={(e) => setAmountText(e.target.value)} />
        </Field>
        <Chips label={t('pm.cash.reason')} value={reason} onChange={(r) => setReason(r === reason ? '' : r)} chips={QUICK.map((q) => ({ key: q, label: t(`pm.cash.r.${q}`) }))} />
        <Field label={t('pm.cash.note')}>
          <input value={note} maxLength={noteChars} onChange={(e) => setNote(e.target.value)} />
        </Field>
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
        <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
          {t('ps.save')}
        </button>
      </div>
      {dialogs}
    </ModalDialog>
  );
}
