// The activity workspace's charts, drawn as SVG: an area of revenue, bars of
// margin and the ring of the payment split. In Arabic the horizontal axis
// runs right to left and the vertical axis stands on the right. Hints are
// HTML tooltips (their text is React's, so escaped).
import { useState } from 'react';

const W = 600;
const H = 200;
const AXIS = 56;
const FOOT = 22;
const TOP = 8;

export interface ChartPoint {
  label: string;
  value: number;
}

/** Round tick values covering [lo, hi], whole numbers. */
export function ticks(lo: number, hi: number, count = 4): number[] {
  const low = Math.min(0, lo);
  const high = Math.max(0, hi);
  const span = high - low || 1;
  const raw = span / count;
  const magnitude = 10 ** Math.floor(Math.log10(raw));
  const step = Math.max(1, [1, 2, 2.5, 5, 10].map((m) => m * magnitude).find((s) => s >= raw) ?? raw);
  const out: number[] = [];
  const top = Math.ceil(high / step - 1e-9) * step;
  for (let v = Math.floor(low / step + 1e-9) * step; v <= top + step * 0.001; v += step) out.push(Math.round(v));
  if (out.length < 2) out.push(out[0] + Math.round(step));
  return out;
}

function useFrame(points: readonly ChartPoint[], rtl: boolean) {
  const values = points.map((p) => p.value);
  const t = ticks(Math.min(0, ...values), Math.max(0, ...values));
  const lo = t[0];
  const hi = t[t.length - 1];
  const plotLeft = rtl ? 4 : AXIS;
  const plotRight = rtl ? W - AXIS : W - 4;
  const step = (plotRight - plotLeft) / Math.max(1, points.length);
  const x = (i: number) => (rtl ? plotRight - (i + 0.5) * step : plotLeft + (i + 0.5) * step);
  const y = (v: number) => TOP + ((hi - v) / (hi - lo || 1)) * (H - TOP - FOOT);
  const every = Math.max(1, Math.ceil(points.length / 8));
  return { t, x, y, step, plotLeft, plotRight, every };
}

function Axes({ frame, points, rtl, whole }: { frame: ReturnType<typeof useFrame>; points: readonly ChartPoint[]; rtl: boolean; whole: (n: number) => string }) {
  return (
    <g className="chart-axes" fontSize={11} fill="currentColor">
      {frame.t.map((v) => (
        <g key={v}>
          <line x1={frame.plotLeft} x2={frame.plotRight} y1={frame.y(v)} y2={frame.y(v)} stroke="currentColor" strokeOpacity={v === 0 ? 0.35 : 0.12} />
          <text x={rtl ? W - 4 : AXIS - 6} y={frame.y(v) + 4} textAnchor={rtl ? 'end' : 'end'} direction="ltr" fillOpacity={0.7} className="chart-y">
            {whole(v)}
          </text>
        </g>
      ))}
      {points.map((p, i) =>
        i % frame.every === 0 ? (
          <text key={i} x={frame.x(i)} y={H - 6} textAnchor="middle" fillOpacity={0.7} className="chart-x">
            {p.label}
          </text>
        ) : null,
      )}
    </g>
  );
}

function Hint({ points, frame, hovered, hint }: { points: readonly ChartPoint[]; frame: ReturnType<typeof useFrame>; hovered: number | null; hint: (p: ChartPoint) => string }) {
  if (hovered === null || !points[hovered]) return null;
  const left = (frame.x(hovered) / W) * 100;
  return (
    <div className="chart-hint" role="tooltip" style={{ left: `${left}%` }} data-testid="chart-hint">
      {hint(points[hovered])}
    </div>
  );
}

function HoverBands({ points, frame, onHover }: { points: readonly ChartPoint[]; frame: ReturnType<typeof useFrame>; onHover: (i: number | null) => void }) {
  return (
    <g>
      {points.map((p, i) => (
        <rect
          key={i}
          data-testid="chart-band"
          aria-label={p.label}
          x={frame.x(i) - frame.step / 2}
          width={frame.step}
          y={TOP}
          height={H - TOP - FOOT}
          fill="transparent"
          onMouseEnter={() => onHover(i)}
          onMouseLeave={() => onHover(null)}
        />
      ))}
    </g>
  );
}

export function AreaChart({ points, rtl, whole, hint, label }: { points: readonly ChartPoint[]; rtl: boolean; whole: (n: number) => string; hint: (p: ChartPoint) => string; label: string }) {
  const frame = useFrame(points, rtl);
  const [hovered, setHovered] = useState<number | null>(null);
  const line = points.map((p, i) => `${i === 0 ? 'M' : 'L'}${frame.x(i).toFixed(1)},${frame.y(p.value).toFixed(1)}`).join(' ');
  const area = points.length > 0 ? `${line} L${frame.x(points.length - 1).toFixed(1)},${frame.y(0).toFixed(1)} L${frame.x(0).toFixed(1)},${frame.y(0).toFixed(1)} Z` : '';
  return (
    <div className="chart" data-testid="chart-sales" data-dir={rtl ? 'rtl' : 'ltr'}>
      <svg viewBox={`0 0 ${W} ${H}`} role="img" aria-label={label} width="100%" preserveAspectRatio="none">
        <Axes frame={frame} points={points} rtl={rtl} whole={whole} />
        {points.length > 0 && <path d={area} fill="var(--info)" fillOpacity={0.18} />}
        {points.length > 1 && <path d={line} fill="none" stroke="var(--info)" strokeWidth={2} vectorEffect="non-scaling-stroke" />}
        {hovered !== null && <circle cx={frame.x(hovered)} cy={frame.y(points[hovered].value)} r={4} fill="var(--info)" />}
        <HoverBands points={points} frame={frame} onHover={setHovered} />
      </svg>
      <Hint points={points} frame={frame} hovered={hovered} hint={hint} />
    </div>
  );
}

export function BarChart({ points, rtl, whole, hint, label }: { points: readonly ChartPoint[]; rtl: boolean; whole: (n: number) => string; hint: (p: ChartPoint) => string; label: string }) {
  const frame = useFrame(points, rtl);
  const [hovered, setHovered] = useState<number | null>(null);
  return (
    <div className="chart" data-testid="chart-profit" data-dir={rtl ? 'rtl' : 'ltr'}>
      <svg viewBox={`0 0 ${W} ${H}`} role="img" aria-label={label} width="100%" preserveAspectRatio="none">
        <Axes frame={frame} points={points} rtl={rtl} whole={whole} />
        {points.map((p, i) => (
          <rect
            key={i}
            x={frame.x(i) - frame.step * 0.35}
            width={frame.step * 0.7}
            y={Math.min(frame.y(p.value), frame.y(0))}
            height={Math.abs(frame.y(p.value) - frame.y(0))}
            fill={p.value < 0 ? 'var(--destructive)' : 'var(--success)'}
            fillOpacity={hovered === i ? 1 : 0.75}
          />
        ))}
        <HoverBands points={points} frame={frame} onHover={setHovered} />
      </svg>
      <Hint points={points} frame={frame} hovered={hovered} hint={hint} />
    </div>
  );
}

export const RING_COLOURS = ['hsl(24, 85%, 48%)', 'hsl(172, 66%, 40%)', 'hsl(220, 70%, 50%)'];

/** A ring of inner radius 60 and outer 100, 4 between slices, each labelled. */
export function Ring({ slices, labels, rtl }: { slices: { start: number; end: number; percent: number }[]; labels: string[]; rtl: boolean }) {
  const R = 100;
  const r = 60;
  const c = 130;
  const gap = slices.length > 1 ? 4 : 0;
  const point = (radius: number, angle: number) => [c + radius * Math.sin(rtl ? -angle : angle), c - radius * Math.cos(angle)];
  const arc = (start: number, end: number) => {
    // The gap is cut as a width at the outer edge, so both edges stay parallel.
    const a = start + gap / 2 / R;
    const b = Math.max(a, end - gap / 2 / R);
    const large = b - a > Math.PI ? 1 : 0;
    const sweepOut = rtl ? 0 : 1;
    const [x1, y1] = point(R, a);
    const [x2, y2] = point(R, b);
    const [x3, y3] = point(r, b);
    const [x4, y4] = point(r, a);
    if (b - a >= 2 * Math.PI - 0.0001) return `M${c},${c - R} A${R},${R} 0 1 1 ${c - 0.01},${c - R} L${c - 0.01},${c - r} A${r},${r} 0 1 0 ${c},${c - r} Z`;
    return `M${x1},${y1} A${R},${R} 0 ${large} ${sweepOut} ${x2},${y2} L${x3},${y3} A${r},${r} 0 ${large} ${1 - sweepOut} ${x4},${y4} Z`;
  };
  return (
    <svg viewBox="0 0 260 260" width={220} height={220} role="img" data-testid="payment-ring">
      {slices.map((s, i) =>
        s.end - s.start > 0 ? (
          <g key={i}>
            <path d={arc(s.start, s.end)} fill={RING_COLOURS[i % RING_COLOURS.length]} />
            {(() => {
              const [x, y] = point((R + r) / 2, (s.start + s.end) / 2);
              return (
                <text x={x} y={y} textAnchor="middle" dominantBaseline="middle" fontSize={11} fill="#fff">
                  {labels[i]}
                </text>
              );
            })()}
          </g>
        ) : null,
      )}
    </svg>
  );
}
