// The rules of the number field: stepping, the adaptive step, typing and
// the drag distance, kept apart from the component so they can be tested.

export type StepRule = (value: number, direction: 1 | -1) => number;

/** A finite number from a text ("," read as "." and blanks removed), or nothing. */
export function readNumber(text: string | number | null | undefined): number | undefined {
  if (text === null || text === undefined) return undefined;
  if (typeof text === 'number') return Number.isFinite(text) ? text : undefined;
  const cleaned = text.replace(/\s+/g, '').replace(',', '.');
  if (cleaned === '' || !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(cleaned)) return undefined;
  const n = Number(cleaned);
  return Number.isFinite(n) ? n : undefined;
}

/** Whether a typed text may stand in the field; a sign only when negatives are allowed. */
export function acceptsTyped(text: string, min: number | undefined): boolean {
  const cleaned = text.replace(/\s+/g, '').replace(',', '.');
  const signAllowed = min === undefined || min < 0;
  return (signAllowed ? /^[+-]?\d*\.?\d*$/ : /^\d*\.?\d*$/).test(cleaned);
}

/** What a keystroke result passes on: the text, and the number when it reads as one. */
export function typed(text: string, min: number | undefined): { text: string; value?: number; empty: boolean } | undefined {
  if (!acceptsTyped(text, min)) return undefined;
  const cleaned = text.replace(/\s+/g, '');
  if (cleaned === '') return { text, empty: true };
  const value = readNumber(cleaned);
  return value === undefined ? { text, empty: false } : { text, value, empty: false };
}

function decimalsOf(n: number): number {
  const s = String(n);
  if (s.includes('e-')) return Number(s.split('e-')[1]);
  const dot = s.indexOf('.');
  return dot === -1 ? 0 : s.length - dot - 1;
}

export function roundTo(value: number, decimals: number): number {
  const f = 10 ** decimals;
  return Math.round(value * f) / f;
}

export interface StepOptions {
  step?: number | StepRule;
  multiplier?: number;
  min?: number;
  max?: number;
}

/** One step from `value`: snaps to the next multiple of step × multiplier, within the limits. */
export function stepValue(value: number, direction: 1 | -1, o: StepOptions = {}): number {
  const s = typeof o.step === 'function' ? o.step(value, direction) : (o.step ?? 1);
  const u = s * (o.multiplier ?? 1);
  const q = value / u;
  const raw = direction > 0 ? (Math.floor(q + 1e-9) + 1) * u : (Math.ceil(q - 1e-9) - 1) * u;
  let next = roundTo(raw, decimalsOf(u));
  if (o.min !== undefined) next = Math.max(o.min, next);
  if (o.max !== undefined) next = Math.min(o.max, next);
  return next;
}

/** The step of price-like fields: 5 under 100, 10 under 1,000, 50 under 10,000, else 100. */
export const adaptiveStep: StepRule = (value, direction) => {
  const w = direction > 0 ? value : value - 1e-9;
  if (w < 100) return 5;
  if (w < 1000) return 10;
  if (w < 10000) return 50;
  return 100;
};

export function modifierMultiplier(e: { ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): number {
  if (e.ctrlKey || e.metaKey) return 100;
  if (e.shiftKey) return 10;
  return 1;
}

/** Steps a drag of `dy` pixels upward moves: sign(dy) × floor(|dy|/6 + (|dy|/60)²). */
export function dragSteps(dy: number): number {
  const a = Math.abs(dy);
  return Math.sign(dy) * Math.floor(a / 6 + (a / 60) ** 2);
}

/** The value after a drag: one step at a time from the start, at most 5,000, stopping at a limit. */
export function dragValue(start: number, dy: number, o: StepOptions): number {
  const k = dragSteps(dy);
  const dir: 1 | -1 = k >= 0 ? 1 : -1;
  let v = start;
  for (let i = 0; i < Math.min(Math.abs(k), 5000); i += 1) {
    const next = stepValue(v, dir, o);
    if (next === v) break;
    v = next;
  }
  return v;
}

/** Delay before the n-th repeat of a held press (n from 0). */
export function repeatDelay(n: number): number {
  return n === 0 ? 400 : Math.max(40, Math.round(160 * 0.85 ** n));
}

/** Width of the stepper in pixels. */
export function stepperWidth(unit: string | undefined): number {
  if (!unit) return 20;
  return Math.min(64, Math.max(28, 12 + 6 * unit.length));
}

/**
 * The value as shown when nobody types: at most 6 decimals, no grouping, with
 * the language's decimal sign ("1,25" in French); typing reads either sign.
 */
export function shownText(value: number | string | null | undefined, decimal = '.'): string {
  const n = typeof value === 'string' ? readNumber(value) : value;
  if (n === undefined || n === null || !Number.isFinite(n)) return '';
  const text = String(roundTo(n, 6));
  return decimal === '.' ? text : text.replace('.', decimal);
}

/** The signed difference shown in the stepper during a press or a drag. */
export function differenceText(diff: number, decimal = '.'): string {
  return `${diff < 0 ? '−' : '+'}${shownText(Math.abs(diff), decimal)}`;
}
