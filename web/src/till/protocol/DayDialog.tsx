// Opening the day: the counted float, offered as what the drawer was left
// with at the last closure; a float counted otherwise is booked as cash
// brought into the drawer (or taken out of it), and the dialog says so. The
// till's dialog cannot be dismissed; opened from a refused write
// (DayForward) it can be cancelled. It shows the day as the core's clock
// sees it: a window whose clock is off is told so, and a day already closed
// says when selling resumes and why it does not open again. A manager of a
// shop with no accounting period yet is offered to open the first one
// before selling, while it can still be opened today.
import { useEffect, useRef, useState } from 'react';
import { newPeriodForm, type Availability } from '../../accounting/period_rules';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { formatBusinessDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { TillDialog, useMoney } from '../TillDialog';
import { localDay, readOpeningFloat } from './cash_control';
import { dayAndMonth, dayClosed, loadDayStatus, type DayStatus } from './day_status';

/** The first period the dialog offers: today's month, as the periods panel would open it. */
type FirstPeriod = { state: 'offer' | 'opening' | 'opened'; endDate: string; error?: string };

export function DayDialog({ userName, onOpen, onCancel }: { userName: string; onOpen: (float: number) => Promise<void>; onCancel?: () => void }) {
  const { t, language } = useT();
  const { currency, money } = useMoney();
  const { currentUser } = useUserStore();
  const manager = currentUser?.role === 'manager';
  const [text, setText] = useState('0');
  // Read by the status reply, which may come after the person typed a count.
  const typed = useRef(false);
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<DayStatus | null>(null);
  const [firstPeriod, setFirstPeriod] = useState<FirstPeriod | null>(null);
  // The day as the core sees it, read once for the float and the first period.
  const statusRead = useRef<Promise<DayStatus | null> | null>(null);
  const readStatus = () => (statusRead.current ??= loadDayStatus());
  useEffect(() => {
    let live = true;
    void readStatus().then((s) => {
      if (!live) return;
      setStatus(s);
      // The float offered is what the drawer was left with.
      if (s?.carried !== undefined) setText((before) => (typed.current ? before : String(s.carried)));
    });
    return () => {
      live = false;
    };
    // Read once when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useEffect(() => {
    if (!manager) return;
    let live = true;
    // Only while no period exists and one can still be opened today.
    void (async () => {
      const list = await callCore<unknown[]>('accounting_periods_list');
      if (!Array.isArray(list) || list.length > 0) return;
      const core = (await readStatus())?.today ?? localDay(new Date());
      const { endDate } = newPeriodForm(core);
      const a = await callCore<Availability>('accounting_period_availability', { startDate: core, endDate });
      if (live && a && !a.openReason) setFirstPeriod({ state: 'offer', endDate });
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [manager]);
  const closed = dayClosed(status);
  const windowDay = localDay(new Date());
  const float = readOpeningFloat(text);
  const carried = status?.carried;
  const difference = carried === undefined ? 0 : float - carried;
  const open = async () => {
    if (busy || closed) return;
    setBusy(true);
    try {
      await onOpen(float);
    } finally {
      setBusy(false);
    }
  };
  const openFirstPeriod = async () => {
    if (!firstPeriod || firstPeriod.state !== 'offer') return;
    setFirstPeriod({ ...firstPeriod, state: 'opening' });
    const today = status?.today ?? windowDay;
    const { month, endDate } = newPeriodForm(today);
    try {
      await callCore('accounting_period_open', { name: t('periods.defaultName', { month }), startDate: today, endDate });
      setFirstPeriod({ state: 'opened', endDate });
    } catch (failure) {
      setFirstPeriod({ state: 'offer', endDate, error: failureMessage(failure) });
    }
  };
  return (
    <TillDialog title={t('till.day.openTitle')} testId="day-dialog" tour="startday.dialog" onClose={onCancel}>
      {closed ? (
        <div className="till-notice destructive" role="alert" data-testid="day-closed">
          <strong>{t('till.day.closedOn', { day: dayAndMonth(status.day), next: dayAndMonth(status.nextDay) })}</strong>
          <p>{t('till.day.closedWhy', { next: dayAndMonth(status.nextDay) })}</p>
        </div>
      ) : (
        <>
          <p>{t('till.day.welcome', { name: userName })}</p>
          <p className="muted">{t('till.day.explain')}</p>
          {firstPeriod && firstPeriod.state !== 'opened' && (
            <div className="till-notice" role="note" data-testid="day-first-period">
              <p>{t('periods.first')}</p>
              {firstPeriod.error && <p role="alert">{firstPeriod.error}</p>}
              <button type="button" disabled={firstPeriod.state === 'opening'} onClick={() => void openFirstPeriod()} data-testid="day-first-period-open">
                {t('periods.firstOpen', { date: formatBusinessDate(firstPeriod.endDate, language) })}
              </button>
            </div>
          )}
          {firstPeriod?.state === 'opened' && (
            <p className="till-notice" role="status" data-testid="day-first-period-opened">
              {t('periods.firstOpened', { date: formatBusinessDate(firstPeriod.endDate, language) })}
            </p>
          )}
        </>
      )}
      {status && status.today !== windowDay && (
        <p className="muted" data-testid="day-clock">
          {t('till.day.clockOff', { window: dayAndMonth(windowDay), day: dayAndMonth(status.day) })}
        </p>
      )}
      <label>
        {t('till.day.float', { currency })}
        <input
          autoFocus
          disabled={closed}
          inputMode="decimal"
          value={text}
          onChange={(e) => {
            typed.current = true;
            setText(e.target.value);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void open();
          }}
        />
      </label>
      {!closed && carried !== undefined && (
        <p className="muted" data-testid="day-carried">
          {t('till.day.carried', { amount: money(carried) })}
        </p>
      )}
      {!closed && Math.abs(difference) >= 0.005 && (
        <p className="till-notice" role="note" data-testid="day-float-difference">
          {t(difference > 0 ? 'till.day.floatIn' : 'till.day.floatOut', { amount: money(Math.abs(difference)) })}
        </p>
      )}
      <div className="dialog-buttons">
        {onCancel && (
          <button type="button" onClick={onCancel}>
            {t('common.cancel')}
          </button>
        )}
        <button type="button" className="primary" disabled={busy || closed} onClick={() => void open()} data-tour="startday.open">
          {t('till.day.open')}
        </button>
      </div>
    </TillDialog>
  );
}
