// Revenue (bars) and gross profit (line) per day, drawn as an SVG that
// scales with its box; a negative day (refunds) goes below the axis.
import { formatBusinessDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import type { DayPoint } from './analysis_rules';

export function TrendChart({ points, label, revenueLabel, profitLabel, amount }: { points: readonly DayPoint[]; label: string; revenueLabel: string; profitLabel: string; amount: (n: number) => string }) {
  const { language } = useT();
  const W = 600;
  const H = 160;
  const pad = 4;
  const hi = Math.max(0, ...points.flatMap((p) => [p.revenue, p.profit]));
  const lo = Math.min(0, ...points.flatMap((p) => [p.revenue, p.profit]));
  const span = hi - lo || 1;
  const y = (v: number) => pad + ((hi - v) / span) * (H - 2 * pad);
  const step = (W - 2 * pad) / Math.max(1, points.length);
  const x = (i: number) => pad + i * step + step / 2;
  const line = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${x(i).toFixed(1)},${y(p.profit).toFixed(1)}`).join(' ');
  return (
    <figure className="analysis-trend" data-testid="analysis-trend">
      <svg viewBox={`0 0 ${W} ${H}`} role="img" aria-label={label} preserveAspectRatio="none" width="100%" height={H}>
        <line x1={0} x2={W} y1={y(0)} y2={y(0)} stroke="currentColor" strokeOpacity={0.3} />
        {points.map((p, i) => (
          <rect key={p.date} x={x(i) - step * 0.35} width={step * 0.7} y={Math.min(y(p.revenue), y(0))} height={Math.abs(y(p.revenue) - y(0))} fill="var(--accent, #3b82f6)" fillOpacity={0.6}>
            <title>{`${formatBusinessDate(p.date, language)} · ${revenueLabel} ${amount(p.revenue)} · ${profitLabel} ${amount(p.profit)}`}</title>
          </rect>
        ))}
        {points.length > 1 && <path d={line} fill="none" stroke="var(--success, #16a34a)" strokeWidth={2} vectorEffect="non-scaling-stroke" />}
      </svg>
      <figcaption className="muted small">
        <span>■ {revenueLabel}</span> · <span>— {profitLabel}</span>
      </figcaption>
    </figure>
  );
}
