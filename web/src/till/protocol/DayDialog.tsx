// Opening the day: the counted float. The till's dialog cannot be
// dismissed; opened from a refused write (DayForward) it can be cancelled. It
// shows the day as the core's clock sees it: a window whose clock is off is
// told so, and a day already closed says when selling resumes and why it
// does not open again. A shop with no accounting period yet is told to
// open its first one before selling: once the day holds a sale, the period
// can no longer start that day.
import { useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { useT } from '../../i18n/LanguageProvider';
import { TillDialog, useMoney } from '../TillDialog';
import { localDay, readOpeningFloat } from './cash_control';
import { dayAndMonth, dayClosed, loadDayStatus, type DayStatus } from './day_status';

export function DayDialog({ userName, onOpen, onCancel }: { userName: string; onOpen: (float: number) => Promise<void>; onCancel?: () => void }) {
  const { t } = useT();
  const { currency } = useMoney();
  const [text, setText] = useState('0');
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<DayStatus | null>(null);
  const [noPeriod, setNoPeriod] = useState(false);
  useEffect(() => {
    let live = true;
    void loadDayStatus().then((s) => live && setStatus(s));
    // Only a reader of the books can tell; anyone else sees no notice.
    void callCore<unknown[]>('accounting_periods_list').then(
      (list) => live && setNoPeriod(Array.isArray(list) && list.length === 0),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  const closed = dayClosed(status);
  const windowDay = localDay(new Date());
  const open = async () => {
    if (busy || closed) return;
    setBusy(true);
    try {
      await onOpen(readOpeningFloat(text));
    } finally {
      setBusy(false);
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
          {noPeriod && (
            <p className="till-notice" role="note" data-testid="day-first-period">
              {t('periods.first')}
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
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void open();
          }}
        />
      </label>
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
