// A date shown as "dd/MM/yyyy" that opens a month calendar in the page's
// language; picking a day answers it and closes the calendar.
import { useEffect, useRef, useState } from 'react';
import { formatDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';

const pad = (n: number) => String(n).padStart(2, '0');
const shown = (d: Date) => `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`;
const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function CalendarButton({ value, onPick, label, testId }: { value: Date; onPick: (day: Date) => void; label: string; testId?: string }) {
  const { language, t } = useT();
  const [open, setOpen] = useState(false);
  const [month, setMonth] = useState(() => new Date(value.getFullYear(), value.getMonth(), 1));
  const box = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => box.current && !box.current.contains(e.target as Node) && setOpen(false);
    document.addEventListener('mousedown', away);
    return () => document.removeEventListener('mousedown', away);
  }, [open]);
  // Weeks start on Monday; the first cell is the Monday on or before the 1st.
  const first = new Date(month.getFullYear(), month.getMonth(), 1 - ((month.getDay() + 6) % 7));
  const cells = Array.from({ length: 42 }, (_, i) => new Date(first.getFullYear(), first.getMonth(), first.getDate() + i));
  const weekdays = cells.slice(0, 7).map((d) => formatDate(d, language, { weekday: 'narrow' }));
  return (
    <span className="calendar-anchor" ref={box}>
      <button
        type="button"
        className="calendar-button"
        aria-label={`${label} ${shown(value)}`}
        aria-expanded={open}
        data-testid={testId}
        onClick={() => {
          setMonth(new Date(value.getFullYear(), value.getMonth(), 1));
          setOpen((o) => !o);
        }}
      >
        {shown(value)}
      </button>
      {open && (
        <div className="calendar" role="dialog" aria-label={label} onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), setOpen(false))}>
          <div className="calendar-head">
            <button type="button" aria-label={t('calendar.previous')} onClick={() => setMonth(new Date(month.getFullYear(), month.getMonth() - 1, 1))}>
              ‹
            </button>
            <strong>{formatDate(month, language, { month: 'long', year: 'numeric' })}</strong>
            <button type="button" aria-label={t('calendar.next')} onClick={() => setMonth(new Date(month.getFullYear(), month.getMonth() + 1, 1))}>
              ›
            </button>
          </div>
          <div className="calendar-grid">
            {weekdays.map((w, i) => (
              <span key={`w${i}`} className="muted">
                {w}
              </span>
            ))}
            {cells.map((d) => (
              <button
                key={d.getTime()}
                type="button"
                className={`${d.getMonth() === month.getMonth() ? '' : 'outside'}${sameDay(d, value) ? ' chosen' : ''}`}
                aria-label={shown(d)}
                onClick={() => {
                  onPick(d);
                  setOpen(false);
                }}
              >
                {d.getDate()}
              </button>
            ))}
          </div>
        </div>
      )}
    </span>
  );
}
