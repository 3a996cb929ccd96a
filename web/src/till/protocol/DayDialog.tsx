// Opening the day: the counted float. The dialog cannot be dismissed.
import { useState } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import { TillDialog, useMoney } from '../TillDialog';
import { readOpeningFloat } from './cash_control';

export function DayDialog({ userName, onOpen }: { userName: string; onOpen: (float: number) => Promise<void> }) {
  const { t } = useT();
  const { currency } = useMoney();
  const [text, setText] = useState('0');
  const [busy, setBusy] = useState(false);
  const open = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await onOpen(readOpeningFloat(text));
    } finally {
      setBusy(false);
    }
  };
  return (
    <TillDialog title={t('till.day.openTitle')} testId="day-dialog" tour="startday.dialog">
      <p>{t('till.day.welcome', { name: userName })}</p>
      <p className="muted">{t('till.day.explain')}</p>
      <label>
        {t('till.day.float', { currency })}
        <input
          autoFocus
          inputMode="decimal"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void open();
          }}
        />
      </label>
      <div className="dialog-buttons">
        <button type="button" className="primary" disabled={busy} onClick={() => void open()} data-tour="startday.open">
          {t('till.day.open')}
        </button>
      </div>
    </TillDialog>
  );
}
