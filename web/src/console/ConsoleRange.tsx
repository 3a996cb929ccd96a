// The period of the console dashboard and reports: the dashboard's four
// periods and two dates, 7 days by default.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { customRange, periodRange, type Period, type Range } from '../dashboard/dashboard_rules';
import { useLocalToday } from '../dashboard/use_today';

const PERIODS: Period[] = ['today', '7d', '30d', 'month'];

export function useConsoleRange() {
  const today = useLocalToday();
  const [period, setPeriod] = useState<Period | 'custom'>('7d');
  const [range, setRange] = useState<Range>(() => periodRange('7d', today));
  // Past midnight a chosen period ends on the new day; typed dates stay.
  const rangeDay = useRef(today);
  useEffect(() => {
    if (rangeDay.current === today) return;
    rangeDay.current = today;
    if (period !== 'custom') setRange(periodRange(period, today));
  }, [today, period]);
  const choose = (p: Period) => {
    setPeriod(p);
    setRange(periodRange(p, today));
  };
  const chooseDate = (which: 'from' | 'to', date: string) => {
    if (!/^\d{4}-\d{2}-\d{2}$/.test(date)) return;
    setPeriod('custom');
    setRange(customRange(which === 'from' ? date : range.from, which === 'to' ? date : range.to));
  };
  return { today, period, range, choose, chooseDate };
}

export function ConsoleRange({ state }: { state: ReturnType<typeof useConsoleRange> }) {
  const { t } = useT();
  return (
    <div className="console-range" role="group">
      {PERIODS.map((p) => (
        <button key={p} type="button" aria-pressed={state.period === p} className={state.period === p ? 'active' : undefined} onClick={() => state.choose(p)}>
          {t(`dash.period.${p}`)}
        </button>
      ))}
      <label>
        {t('dash.from')}
        <input type="date" value={state.range.from} onChange={(e) => state.chooseDate('from', e.target.value)} />
      </label>
      <label>
        {t('dash.to')}
        <input type="date" value={state.range.to} onChange={(e) => state.chooseDate('to', e.target.value)} />
      </label>
    </div>
  );
}

/** Bars of a small chart; the marked one is highlighted. */
export function ConsoleBars({ bars, marked, label }: { bars: { label: string; value: number; title?: string }[]; marked?: number; label: string }) {
  const top = Math.max(1, ...bars.map((b) => Math.abs(b.value)));
  return (
    <div className="console-bars" role="img" aria-label={label}>
      {bars.map((b, i) => (
        <div key={`${b.label}-${i}`} className={`console-bar${i === marked ? ' marked' : ''}`} title={b.title}>
          <span className="console-bar-fill" style={{ height: `${Math.max(2, (Math.abs(b.value) / top) * 100)}%` }} />
          <span className="console-bar-label">{b.label}</span>
        </div>
      ))}
    </div>
  );
}
