// The team board of the "Équipe" screen: today's state of every member with
// the clocking actions, the departures left unnoted, and a person's sheet
// (the month day by day, past stretches, absences, remarks and the end of
// the contract). The core decides who may do what; the board only hides
// what a caller who is not a manager would be refused.
import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { readAmount } from '../books/amounts';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { unavailableSentence } from '../data/missing_command';
import { failureMessage } from '../data/refusal';
import { formatBusinessDate, formatTime, instantDay } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import type { PayMonth } from '../payroll/payroll_rules';
import type { Account } from '../shell/permissions';
import type { EmployeeFile } from './account_rules';
import { memberPay } from './member_pay';
import { SheetAccess, SheetContract, SheetPay, type SheetActions } from './SheetSections';
import {
  ABSENCE_KINDS,
  departureAccepted,
  isoOfInput,
  leadingBlanks,
  localInputValue,
  memberActions,
  monthStep,
  proposedDeduction,
  type AttendanceFix,
  type PersonDay,
  type PersonMonth,
  type TeamMember,
  type TeamOverview,
} from './team_rules';

export type Notify = (title: string, text: string | undefined, bad: boolean) => void;

function Dialog({ title, testId, tour, children, busy, onCancel, onSave, saveLabel }: { title: string; testId: string; tour?: string; children: ReactNode; busy: boolean; onCancel: () => void; onSave: () => void; saveLabel?: string }) {
  const { t } = useT();
  return (
    <div className="treasury-confirm" data-testid={testId} data-tour={tour} role="dialog" aria-label={title}>
      <h2>{title}</h2>
      <div className="treasury-form">{children}</div>
      <div className="dialog-buttons">
        <button type="button" onClick={onCancel}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={busy} onClick={onSave}>
          {saveLabel ?? t('team.form.save')}
        </button>
      </div>
    </div>
  );
}

function useTimes() {
  const { language, formats } = useT();
  return {
    time: (iso: string) => formatTime(new Date(iso), language),
    date: (d: string) => formatBusinessDate(d, language),
    /** Hours with one decimal ("7,5"). */
    hours: (h: number) => formats.fixed(h, 1),
  };
}

/** The state line of a member's row. */
function StateText({ m }: { m: TeamMember }) {
  const { t } = useT();
  const f = useTimes();
  const d = m.today;
  let text: string;
  if (m.status === 'upcoming') text = t('team.state.upcoming', { date: f.date(m.employmentStart) });
  else if (m.status === 'left') text = m.employmentEnd ? t('team.state.leftOn', { date: f.date(m.employmentEnd) }) : t('team.archivedBadge');
  else if (d.state === 'present') text = t('team.state.present', { time: d.since ? f.time(d.since) : '' });
  else if (d.state === 'left') text = t('team.state.gone', { time: d.leftAt ? f.time(d.leftAt) : '', hours: f.hours(d.hours) });
  else if (d.state === 'absent') text = kindLabel(t, d.absenceKind ?? 'absence');
  else if (d.state === 'expected') text = m.expectedArrival ? t('team.state.expectedAt', { time: m.expectedArrival }) : t('team.state.notYet');
  else text = t('team.state.assumed');
  return (
    <span data-testid="member-state">
      {text}
      {d.lateMinutes > 0 && m.status === 'active' && ` · ${t('team.late', { minutes: d.lateMinutes })}`}
    </span>
  );
}

function kindLabel(t: (k: string, v?: Record<string, string | number>) => string, kind: string): string {
  return (ABSENCE_KINDS as readonly string[]).includes(kind) ? t(`team.kind.${kind}`) : kind;
}

/** What the list says of a person's pay of the month (managers only). */
function PayCell({ lines, employeeId }: { lines: PayMonth['lines']; employeeId: string }) {
  const { t, formats } = useT();
  const pay = memberPay(lines, employeeId);
  if (!pay) return null;
  const text = pay.kind === 'to-decide' ? t('payroll.amountToDecide') : pay.kind === 'paid' ? t('team.pay.paid') : t('team.pay.toPay', { amount: formats.amount(pay.amount) });
  return (
    <span data-testid="member-pay" data-pay={pay.kind}>
      {text}
    </span>
  );
}

export function TeamBoard({ manager, notify, onLoaded, reloadKey, accounts, actions, busy: outerBusy }: {
  manager: boolean;
  notify: Notify;
  onLoaded: (members: TeamMember[] | null, error?: string, unavailable?: string) => void;
  reloadKey: number;
  /** The sign-in accounts, to show each person's access (managers only). */
  accounts: Account[];
  actions: SheetActions;
  busy: boolean;
}) {
  const { t } = useT();
  const f = useTimes();
  const [overview, setOverview] = useState<TeamOverview | null>(null);
  const [files, setFiles] = useState<EmployeeFile[]>([]);
  const [pay, setPay] = useState<PayMonth['lines']>([]);
  const [busy, setBusy] = useState(false);
  const [showFormer, setShowFormer] = useState(false);
  const [fix, setFix] = useState<AttendanceFix | null>(null);
  const [absenceFor, setAbsenceFor] = useState<{ member: TeamMember; day: string; existing?: PersonDay['absence'] } | null>(null);
  const [sheet, setSheet] = useState<TeamMember | null>(null);
  // Each write done from the board also redraws the open sheet.
  const [version, setVersion] = useState(0);

  const load = useCallback(async () => {
    try {
      const o = await callCore<TeamOverview>('team_overview');
      setOverview(o);
      onLoaded(o.members);
      if (manager) {
        // The files and the month's pay are read side by side; either may fail
        // without hiding the list.
        const [list, month] = await Promise.all([
          callCore<EmployeeFile[]>('employees_list').catch(() => []),
          callCore<PayMonth>('pay_month_open', { month: o.today.slice(0, 7), prepare: false }).catch(() => null),
        ]);
        setFiles(Array.isArray(list) ? list : []);
        setPay(Array.isArray(month?.lines) ? month.lines : []);
      }
      return true;
    } catch (failure) {
      onLoaded(null, failureMessage(failure), unavailableSentence(failure));
      return false;
    }
  }, [manager, onLoaded]);

  useEffect(() => {
    void load();
  }, [load, reloadKey]);

  /** One action at a time; the board reloads after each. */
  const act = async (run: () => Promise<unknown>, done: string, refused: string, doneText?: string): Promise<boolean> => {
    if (busy) return false;
    setBusy(true);
    try {
      await run();
      notify(done, doneText, false);
      setVersion((v) => v + 1);
      await load();
      return true;
    } catch (failure) {
      notify(refused, failureMessage(failure), true);
      return false;
    } finally {
      setBusy(false);
    }
  };

  if (!overview) return null;
  const members = overview.members.filter((m) => showFormer || m.status !== 'left');
  // The guided tutorial points at one row only: the first person it can act on.
  const clockRow = members.find((m) => m.trackArrivals && memberActions(m).some((a) => a !== 'absent'))?.employeeId;
  const absentRow = members.find((m) => memberActions(m).includes('absent'))?.employeeId;
  const firstRow = members[0]?.employeeId;
  const former = overview.members.filter((m) => m.status === 'left').length;
  const fileOf = (id: string) => files.find((e) => e.id === id);
  const accountOf = (id: string | null) => (id ? accounts.find((a) => a.id === id) : undefined);

  return (
    <div data-testid="team-board">
      {overview.fixes.map((x) => (
        <p key={x.entryId} className="destructive" data-testid="team-fix">
          {t('team.fix', { name: x.employeeName, date: f.date(instantDay(x.clockIn)) })}{' '}
          <button type="button" disabled={busy} onClick={() => setFix(x)}>
            {t('team.fix.note')}
          </button>
        </p>
      ))}
      {overview.members.length === 0 ? (
        <p className="muted">{t('team.staffEmpty')}</p>
      ) : (
        <table className="treasury-table">
          <tbody>
            {members.map((m) => (
              <tr key={m.employeeId} data-testid="team-member" data-state={m.today.state}>
                <td>
                  {m.photoData ? <img src={m.photoData} alt="" width={28} height={28} /> : <span className="dash-initial">{m.name.slice(0, 1).toUpperCase()}</span>}
                </td>
                <td>
                  <button type="button" className="link" data-tour={m.employeeId === firstRow ? 'team.open' : undefined} onClick={() => setSheet(m)}>
                    {m.name}
                  </button>
                  {manager && accountOf(m.linkedUserId)?.role === 'manager' && (
                    <span className="team-shield" role="img" aria-label={t('team.role.manager')} title={t('team.role.manager')} data-testid="member-shield">
                      {' 🛡'}
                    </span>
                  )}
                  {m.jobTitle && <span className="muted"> {m.jobTitle}</span>}
                </td>
                <td>
                  <StateText m={m} />
                </td>
                <td className="muted" data-testid="member-month">
                  {[
                    m.trackArrivals ? t('team.month.days', { days: m.month.daysPresent }) : '',
                    m.month.lateCount > 0 ? t('team.month.late', { count: m.month.lateCount }) : '',
                    m.month.absences > 0 ? t('team.month.absences', { count: m.month.absences }) : '',
                  ]
                    .filter(Boolean)
                    .join(' · ')}
                </td>
                {manager && (
                  <td>
                    <PayCell lines={pay} employeeId={m.employeeId} />
                  </td>
                )}
                <td>
                  {memberActions(m).map((a) => (
                    <button
                      key={a}
                      type="button"
                      disabled={busy}
                      data-tour={a === 'absent' ? (m.employeeId === absentRow ? 'team.absent' : undefined) : m.employeeId === clockRow ? 'team.clock' : undefined}
                      onClick={() => {
                        if (a === 'absent') setAbsenceFor({ member: m, day: overview.today });
                        else if (a === 'in') void act(() => callCore('attendance_clock_in', { employeeId: m.employeeId, note: '' }), t('team.done.in'), t('team.done.refused'));
                        else void act(() => callCore('attendance_clock_out', { employeeId: m.employeeId }), t('team.done.out'), t('team.done.refused'));
                      }}
                    >
                      {t(`team.act.${a}`)}
                    </button>
                  ))}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {former > 0 && !showFormer && (
        <button type="button" onClick={() => setShowFormer(true)}>
          {t('team.showFormer', { count: former })}
        </button>
      )}
      {fix && <ForgottenDeparture fix={fix} busy={busy} onCancel={() => setFix(null)} onSave={async (clockOut) => {
        if (await act(() => callCore('attendance_correct', { id: fix.entryId, clockIn: fix.clockIn, clockOut, reason: 'Départ oublié' }), t('team.fixed'), t('team.fixRefused'))) setFix(null);
      }} notify={notify} />}
      {absenceFor && (
        <AbsenceDialog
          member={absenceFor.member}
          day={absenceFor.day}
          existing={absenceFor.existing ?? null}
          file={fileOf(absenceFor.member.employeeId)}
          manager={manager}
          busy={busy}
          onCancel={() => setAbsenceFor(null)}
          onSave={async (absence) => {
            if (await act(() => callCore('employee_absence_save', { absence }), t('team.abs.saved'), t('team.abs.refused'))) setAbsenceFor(null);
          }}
          notify={notify}
        />
      )}
      {sheet && (
        <PersonSheet
          member={overview.members.find((m) => m.employeeId === sheet.employeeId) ?? sheet}
          today={overview.today}
          manager={manager}
          busy={busy || outerBusy}
          file={fileOf(sheet.employeeId)}
          account={accountOf(fileOf(sheet.employeeId)?.linkedUserId ?? sheet.linkedUserId)}
          actions={actions}
          reloadKey={reloadKey + version}
          act={act}
          onAbsence={(day, existing) => setAbsenceFor({ member: sheet, day, existing })}
          onClose={() => setSheet(null)}
          notify={notify}
        />
      )}
    </div>
  );
}

function ForgottenDeparture({ fix, busy, onCancel, onSave, notify }: { fix: AttendanceFix; busy: boolean; onCancel: () => void; onSave: (clockOut: string) => void; notify: Notify }) {
  const { t } = useT();
  const arrival = new Date(fix.clockIn);
  const evening = new Date(arrival);
  evening.setHours(18, 0, 0, 0);
  const [value, setValue] = useState(localInputValue(evening));
  return (
    <Dialog
      title={t('team.fix.title', { name: fix.employeeName })}
      testId="fix-dialog"
      busy={busy}
      onCancel={onCancel}
      onSave={() => {
        const iso = isoOfInput(value);
        if (!iso || !departureAccepted(fix.clockIn, iso, new Date())) notify(t('team.fixRefused'), t('team.past.bad'), true);
        else onSave(iso);
      }}
    >
      <label>
        {t('team.past.departure')}
        <input type="datetime-local" value={value} onChange={(e) => setValue(e.target.value)} />
      </label>
      <p className="muted">{t('team.fix.hint')}</p>
    </Dialog>
  );
}

function AbsenceDialog({ member, day, existing, file, manager, busy, onCancel, onSave, notify }: { member: TeamMember; day: string; existing: PersonDay['absence']; file?: EmployeeFile; manager: boolean; busy: boolean; onCancel: () => void; onSave: (absence: Record<string, unknown>) => void; notify: Notify }) {
  const { t, formats, language } = useT();
  const [kind, setKind] = useState(existing?.kind ?? 'absence');
  const [paid, setPaid] = useState(existing?.paid ?? false);
  const [note, setNote] = useState(existing?.note ?? '');
  const deducts = !!file && file.payBasis === 'monthly' && !file.payDecided && !paid && kind !== 'retard';
  const proposed = deducts && file ? proposedDeduction(file.baseRate, day) : 0;
  const [deduction, setDeduction] = useState(String(existing?.deduction ?? proposed));
  useEffect(() => {
    if (!existing) setDeduction(String(proposed));
  }, [proposed, existing]);
  return (
    <Dialog
      title={t('team.abs.title', { name: member.name })}
      testId="absence-dialog"
      tour="attendance.absence-form"
      busy={busy}
      onCancel={onCancel}
      onSave={() => {
        // A deduction that reads as no number is refused, not saved as 0 kept off the pay.
        const kept = deducts ? readAmount(deduction.trim() === '' ? '0' : deduction) : 0;
        if (manager && (kept === undefined || kept < 0)) {
          notify(t('team.abs.refused'), t('team.abs.badDeduction'), true);
          return;
        }
        onSave({
          id: existing?.id ?? '',
          employeeId: member.employeeId,
          employeeName: member.name,
          absenceDate: day,
          kind,
          paid: manager ? paid : existing?.paid ?? false,
          deduction: manager ? kept : existing?.deduction ?? 0,
          note,
          status: 'approved',
        });
      }}
    >
      <p>{formatBusinessDate(day, language)}</p>
      <label>
        {t('team.abs.kind')}
        <select value={kind} onChange={(e) => setKind(e.target.value)}>
          {ABSENCE_KINDS.map((k) => (
            <option key={k} value={k}>
              {t(`team.kind.${k}`)}
            </option>
          ))}
        </select>
      </label>
      {manager ? (
        <>
          <label>
            {t('team.abs.treatment')}
            <select value={paid ? 'paid' : 'unpaid'} onChange={(e) => setPaid(e.target.value === 'paid')}>
              <option value="unpaid">{t('team.abs.unpaid')}</option>
              <option value="paid">{t('team.abs.paid')}</option>
            </select>
          </label>
          {deducts ? (
            <label>
              {t('team.abs.deduction')}
              <input inputMode="decimal" value={deduction} onChange={(e) => setDeduction(e.target.value)} />
              <span className="muted" data-testid="absence-proposed">
                {t('team.abs.proposed', { days: new Date(Date.UTC(Number(day.slice(0, 4)), Number(day.slice(5, 7)), 0)).getUTCDate(), amount: formats.amount(proposed) })}
              </span>
            </label>
          ) : (
            <p className="muted">{t(file && (file.payDecided || file.payBasis !== 'monthly') ? 'team.abs.noDeductionPay' : 'team.abs.noDeduction')}</p>
          )}
        </>
      ) : (
        <p className="muted">{t('team.abs.cashierNote')}</p>
      )}
      <label>
        {t('team.abs.note')}
        <input value={note} maxLength={500} onChange={(e) => setNote(e.target.value)} />
      </label>
    </Dialog>
  );
}

// A shift's arrival and departure, as the past-shift and correction dialogs
// ask for them.
function ShiftFields({ from, to, setFrom, setTo }: { from: string; to: string; setFrom: (v: string) => void; setTo: (v: string) => void }) {
  const { t } = useT();
  return (
    <>
      <label>
        {t('team.past.arrival')}
        <input type="datetime-local" value={from} onChange={(e) => setFrom(e.target.value)} />
      </label>
      <label>
        {t('team.past.departure')}
        <input type="datetime-local" value={to} onChange={(e) => setTo(e.target.value)} />
      </label>
    </>
  );
}

// One shift set right: its arrival, its departure (or none yet) and why.
function CorrectShiftDialog({ member, shift, busy, onCancel, onSave, notify }: { member: TeamMember; shift: PersonDay['shifts'][number]; busy: boolean; onCancel: () => void; onSave: (args: Record<string, unknown>) => void; notify: Notify }) {
  const { t } = useT();
  const [from, setFrom] = useState(localInputValue(new Date(shift.clockIn)));
  const [to, setTo] = useState(shift.clockOut ? localInputValue(new Date(shift.clockOut)) : '');
  const [reason, setReason] = useState('');
  return (
    <Dialog
      title={t('team.correct.title', { name: member.name })}
      testId="correct-dialog"
      busy={busy}
      onCancel={onCancel}
      onSave={() => {
        const clockIn = isoOfInput(from);
        const clockOut = to.trim() === '' ? null : isoOfInput(to);
        if (!clockIn || (to.trim() !== '' && (!clockOut || !departureAccepted(clockIn, clockOut, new Date())))) return notify(t('team.fixRefused'), t('team.past.bad'), true);
        if ([...reason.trim()].length < 3) return notify(t('team.fixRefused'), t('team.past.shortReason'), true);
        onSave({ id: shift.id, clockIn, clockOut, reason: reason.trim() });
      }}
    >
      <ShiftFields from={from} to={to} setFrom={setFrom} setTo={setTo} />
      <p className="muted">{t('team.correct.hint')}</p>
      <label>
        {t('team.past.reason')}
        <input value={reason} maxLength={500} onChange={(e) => setReason(e.target.value)} />
      </label>
    </Dialog>
  );
}

function PastDialog({ member, day, busy, onCancel, onSave, notify }: { member: TeamMember; day: string; busy: boolean; onCancel: () => void; onSave: (args: Record<string, unknown>) => void; notify: Notify }) {
  const { t } = useT();
  const [from, setFrom] = useState(`${day}T09:00`);
  const [to, setTo] = useState(`${day}T17:00`);
  const [reason, setReason] = useState('');
  const [note, setNote] = useState('');
  return (
    <Dialog
      title={t('team.past.title')}
      testId="past-dialog"
      busy={busy}
      onCancel={onCancel}
      onSave={() => {
        const clockIn = isoOfInput(from);
        const clockOut = isoOfInput(to);
        if (!clockIn || !clockOut || !departureAccepted(clockIn, clockOut, new Date())) return notify(t('team.past.refused'), t('team.past.bad'), true);
        if ([...reason.trim()].length < 3) return notify(t('team.past.refused'), t('team.past.shortReason'), true);
        onSave({ employeeId: member.employeeId, clockIn, clockOut, reason: reason.trim(), note });
      }}
    >
      <ShiftFields from={from} to={to} setFrom={setFrom} setTo={setTo} />
      <label>
        {t('team.past.reason')}
        <input value={reason} maxLength={500} onChange={(e) => setReason(e.target.value)} />
      </label>
      <label>
        {t('team.abs.note')}
        <input value={note} maxLength={500} onChange={(e) => setNote(e.target.value)} />
      </label>
    </Dialog>
  );
}

function PersonSheet({ member, today, manager, busy, file, account, actions, reloadKey, act, onAbsence, onClose, notify }: {
  member: TeamMember;
  today: string;
  manager: boolean;
  busy: boolean;
  file: EmployeeFile | undefined;
  account: Account | undefined;
  actions: SheetActions;
  reloadKey: number;
  act: (run: () => Promise<unknown>, done: string, refused: string, doneText?: string) => Promise<boolean>;
  onAbsence: (day: string, existing: PersonDay['absence']) => void;
  onClose: () => void;
  notify: Notify;
}) {
  const { t, dir } = useT();
  const f = useTimes();
  const thisMonth = today.slice(0, 7);
  const firstMonth = member.employmentStart.slice(0, 7) || thisMonth;
  const [month, setMonth] = useState(thisMonth);
  const [data, setData] = useState<PersonMonth | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [past, setPast] = useState(false);
  const [correcting, setCorrecting] = useState<PersonDay['shifts'][number] | null>(null);
  const [remark, setRemark] = useState('');
  // One request per remark typed: sent again after a lost reply, it is the same remark.
  const [remarkRequest, setRemarkRequest] = useState(() => newId('remark'));
  const [lastDay, setLastDay] = useState('');
  const [confirmEnd, setConfirmEnd] = useState(false);

  const load = useCallback(async () => {
    try {
      setData(await callCore<PersonMonth>('person_month', { employeeId: member.employeeId, month }));
    } catch (failure) {
      notify(t('team.loadFailed'), failureMessage(failure), true);
    }
  }, [member.employeeId, month, notify, t]);

  useEffect(() => {
    void load();
  }, [load, reloadKey]);

  // A write's success bumps the board's version, which reloads this month.
  const run = (call: () => Promise<unknown>, done: string, refused: string, doneText?: string) => act(call, done, refused, doneText);

  const day = data?.days.find((d) => d.date === chosen) ?? null;
  const selectable = (d: PersonDay) => d.state !== 'before' && d.state !== 'after' && d.state !== 'future';

  return (
    <div className="treasury-confirm" role="dialog" aria-label={member.name} data-testid="person-sheet" data-tour="team.sheet" dir={dir}>
      <h2>{member.name}</h2>
      <p className="muted">
        {[member.jobTitle, member.employeeNumber, t('team.sheet.since', { date: f.date(member.employmentStart) })].filter(Boolean).join(' · ')}
      </p>
      <h3>{t('team.sheet.presence')}</h3>
      <div className="dialog-buttons">
        <button type="button" disabled={month <= firstMonth} onClick={() => setMonth(monthStep(month, -1))} aria-label={t('team.sheet.prev')}>
          ‹
        </button>
        <strong data-testid="sheet-month">{month}</strong>
        <button type="button" disabled={month >= thisMonth} onClick={() => setMonth(monthStep(month, 1))} aria-label={t('team.sheet.next')}>
          ›
        </button>
      </div>
      {data && (
        <>
          <p data-testid="sheet-summary">
            {data.trackArrivals ? t('team.sheet.summary', { days: data.daysPresent, hours: f.hours(data.hours) }) : t('team.sheet.untracked')}
            {' · '}
            {t('team.month.late', { count: data.lateCount })} · {t('team.month.absences', { count: data.absences })}
          </p>
          {data.days.some((d) => d.open && d.date < today) && (
            <p className="destructive">{t('team.sheet.openDays', { count: data.days.filter((d) => d.open && d.date < today).length })}</p>
          )}
          <div className="team-calendar" role="grid" data-testid="sheet-calendar" data-tour="team.month-strip" style={{ display: 'grid', gridTemplateColumns: 'repeat(7, 2.4em)', gap: 2 }}>
            {Array.from({ length: leadingBlanks(data.days[0].date) }, (_, i) => (
              <span key={`b${i}`} />
            ))}
            {data.days.map((d) => (
              <button
                key={d.date}
                type="button"
                data-state={d.state}
                data-late={d.late || undefined}
                aria-pressed={chosen === d.date}
                aria-label={`${f.date(d.date)} ${t(`team.day.${d.state}`)}${d.late ? ` · ${t('team.kind.retard')}` : ''}`}
                disabled={!selectable(d)}
                onClick={() => setChosen(d.date)}
              >
                {Number(d.date.slice(8))}
                {(d.late || d.open) && '•'}
                {d.remarks.length > 0 && '✎'}
              </button>
            ))}
          </div>
          {day && (
            <div data-testid="sheet-day">
              <h3>
                {f.date(day.date)} · {t(`team.day.${day.state}`)}
              </h3>
              {day.lateMinutes > 0 && <p>{t('team.late', { minutes: day.lateMinutes })}</p>}
              {day.shifts.map((s) => (
                <p key={s.id} data-testid="sheet-shift">
                  {s.clockOut ? t('team.sheet.shift', { from: f.time(s.clockIn), to: f.time(s.clockOut) }) : t('team.sheet.shiftOpen', { from: f.time(s.clockIn) })}{' '}
                  <button type="button" disabled={busy} onClick={() => setCorrecting(s)}>
                    {t('team.sheet.correct')}
                  </button>
                </p>
              ))}
              {day.absence && (
                <p data-testid="sheet-absence">
                  {kindLabel(t, day.absence.kind)}
                  {manager && day.absence.deduction > 0 && ` · ${t('team.abs.deduction')} ${day.absence.deduction}`}
                  {day.absence.note && ` · ${day.absence.note}`}{' '}
                  {day.absence.locked ? (
                    <span className="muted">{t('team.sheet.lockedAbsence')}</span>
                  ) : (
                    <button type="button" disabled={busy} onClick={() => onAbsence(day.date, day.absence)}>
                      {t('team.sheet.editAbsence')}
                    </button>
                  )}
                </p>
              )}
              <div className="dialog-buttons">
                <button type="button" disabled={busy} onClick={() => setPast(true)}>
                  {t('team.sheet.addPast')}
                </button>
                {!day.absence && (
                  <button type="button" disabled={busy} onClick={() => onAbsence(day.date, null)}>
                    {t('team.sheet.addAbsence')}
                  </button>
                )}
              </div>
              {manager && (
                <div className="treasury-form">
                  <label>
                    {t('team.sheet.remark')}
                    <textarea value={remark} maxLength={500} onChange={(e) => setRemark(e.target.value)} />
                  </label>
                  <button
                    type="button"
                    disabled={busy || [...remark.trim()].length < 3}
                    onClick={async () => {
                      if (await run(() => callCore('staff_remark_add', { employeeId: member.employeeId, day: day.date, body: remark.trim(), requestId: remarkRequest }), t('team.remark.saved'), t('team.remark.refused'))) {
                        setRemark('');
                        setRemarkRequest(newId('remark'));
                      }
                    }}
                  >
                    {t('team.sheet.remarkSave')}
                  </button>
                </div>
              )}
            </div>
          )}
          {manager && (
            <div data-testid="sheet-remarks" data-tour="team.remarks">
              {data.days.every((d) => d.remarks.length === 0) ? (
                <p className="muted">{t('team.sheet.noRemarks')}</p>
              ) : (
                <ul>
                  {data.days.flatMap((d) =>
                    d.remarks.map((r) => (
                      <li key={r.id} data-testid="sheet-remark">
                        {f.date(r.date)} : {r.body}{' '}
                        <button type="button" disabled={busy} onClick={() => void run(() => callCore('staff_remark_delete', { id: r.id }), t('team.remark.deleted'), t('team.remark.refused'))}>
                          {t('team.sheet.delete')}
                        </button>
                      </li>
                    )),
                  )}
                </ul>
              )}
            </div>
          )}
        </>
      )}
      {manager && (
        <>
          <SheetPay employeeId={member.employeeId} month={month} reloadKey={reloadKey} onPayroll={actions.onPayroll} />
          <SheetAccess file={file} account={account} busy={busy} actions={actions} />
          <SheetContract file={file} busy={busy} onEdit={actions.onEditFile} />
        </>
      )}
      {manager && (
        <div data-testid="sheet-contract" data-tour="team.end">
          <h3>{t('team.end.title')}</h3>
          {member.employmentEnd ? (
            <p>
              {t('team.end.done', { date: f.date(member.employmentEnd) })}{' '}
              <button type="button" disabled={busy} onClick={() => void run(() => callCore('employment_end_set', { employeeId: member.employeeId, lastDay: null }), t('team.end.cancelled'), t('team.saveFailed'))}>
                {t('team.end.cancel')}
              </button>
              <span className="muted"> {t('team.end.accessNote')}</span>
            </p>
          ) : (
            <div className="treasury-form">
              <label>
                {t('team.end.lastDay')}
                <input type="date" min={member.employmentStart} value={lastDay} onChange={(e) => setLastDay(e.target.value)} />
              </label>
              <button type="button" disabled={busy || lastDay === '' || lastDay < member.employmentStart} onClick={() => setConfirmEnd(true)}>
                {t('team.end.set')}
              </button>
            </div>
          )}
          {confirmEnd && (
            <Dialog
              title={t('team.end.title')}
              testId="end-confirm"
              busy={busy}
              saveLabel={t('team.end.confirm')}
              onCancel={() => setConfirmEnd(false)}
              onSave={async () => {
                if (await run(() => callCore('employment_end_set', { employeeId: member.employeeId, lastDay }), t('team.end.saved'), t('team.saveFailed'))) setConfirmEnd(false);
              }}
            >
              <p>{t('team.end.ask', { date: f.date(lastDay), name: member.name })}</p>
            </Dialog>
          )}
        </div>
      )}
      {correcting && (
        <CorrectShiftDialog
          member={member}
          shift={correcting}
          busy={busy}
          notify={notify}
          onCancel={() => setCorrecting(null)}
          onSave={async (args) => {
            if (await run(() => callCore('attendance_correct', args), t('team.fixed'), t('team.fixRefused'))) setCorrecting(null);
          }}
        />
      )}
      {past && day && (
        <PastDialog
          member={member}
          day={day.date}
          busy={busy}
          notify={notify}
          onCancel={() => setPast(false)}
          onSave={async (args) => {
            if (await run(() => callCore('attendance_add_past', args), t('team.past.saved'), t('team.past.refused'), t('team.past.savedText'))) setPast(false);
          }}
        />
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('team.sheet.close')}
        </button>
      </div>
    </div>
  );
}
