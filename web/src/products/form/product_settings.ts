// What the form keeps beside the article, in shop settings keyed by article
// id: the pricing plan of a service and the serial tracking of an article.
import { callCore } from '../../data/commands';

export const SERVICE_PLANS_KEY = 'service-plans-v1';
export const UNIT_TRACKING_KEY = 'unit-tracking-v1';

export interface Bracket {
  from: number;
  fee: number;
}

export type ServicePlan = { kind: 'fixed' } | { kind: 'topup'; brackets: Bracket[] } | { kind: 'repair' };

export const DEFAULT_BRACKETS: Bracket[] = [
  { from: 100, fee: 10 },
  { from: 1000, fee: 20 },
];

const positive = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

/** Brackets cleaned: bad numbers 0, no bracket from 0, a repeated start keeps its last fee, by start; none → the defaults. */
export function normalizeBrackets(raw: unknown): Bracket[] {
  const byStart = new Map<number, number>();
  for (const b of Array.isArray(raw) ? raw : []) {
    const o = (b ?? {}) as Record<string, unknown>;
    const from = positive(o.from);
    if (from === 0) continue;
    byStart.set(from, positive(o.fee));
  }
  const out = [...byStart.entries()].sort((a, b) => a[0] - b[0]).map(([from, fee]) => ({ from, fee }));
  return out.length ? out : DEFAULT_BRACKETS.map((b) => ({ ...b }));
}

export function normalizePlan(raw: unknown): ServicePlan {
  const o = (raw ?? {}) as Record<string, unknown>;
  if (o.kind === 'topup') return { kind: 'topup', brackets: normalizeBrackets(o.brackets) };
  if (o.kind === 'repair') return { kind: 'repair' };
  return { kind: 'fixed' };
}

/** The next bracket: ten times the last start at the same fee, or {100, 10}. */
export function nextBracket(brackets: readonly Bracket[]): Bracket {
  const last = brackets[brackets.length - 1];
  return last ? { from: last.from * 10, fee: last.fee } : { from: 100, fee: 10 };
}

export interface Tracking {
  tracked: boolean;
  warrantyMonths: number;
}

export function normalizeTracking(raw: unknown): Tracking {
  const o = (raw ?? {}) as Record<string, unknown>;
  const months = typeof o.warrantyMonths === 'number' && Number.isFinite(o.warrantyMonths) && o.warrantyMonths > 0 ? Math.min(120, Math.round(o.warrantyMonths)) : 0;
  return { tracked: o.tracked === true, warrantyMonths: months };
}

const asMap = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? { ...(v as Record<string, unknown>) } : {});

/** The plans map with one article's plan set; only non-fixed plans are kept. */
export function withPlan(map: unknown, id: string, plan: ServicePlan): Record<string, unknown> {
  const next = asMap(map);
  if (plan.kind === 'fixed') delete next[id];
  else next[id] = plan.kind === 'topup' ? { kind: 'topup', brackets: normalizeBrackets(plan.brackets) } : { kind: plan.kind };
  return next;
}

/** The tracking map with one article's entry set; entries with neither flag nor warranty are removed. */
export function withTracking(map: unknown, id: string, entry: Tracking): Record<string, unknown> {
  const next = asMap(map);
  const clean = normalizeTracking(entry);
  if (!clean.tracked && clean.warrantyMonths === 0) delete next[id];
  else next[id] = clean.tracked ? clean : { warrantyMonths: clean.warrantyMonths };
  return next;
}

async function readMap(key: string): Promise<Record<string, unknown>> {
  return asMap(await callCore<unknown>('settings_get', { key }));
}

export async function loadPlan(id: string): Promise<ServicePlan> {
  return id ? normalizePlan((await readMap(SERVICE_PLANS_KEY))[id]) : { kind: 'fixed' };
}

export async function loadTracking(id: string): Promise<Tracking> {
  return id ? normalizeTracking((await readMap(UNIT_TRACKING_KEY))[id]) : { tracked: false, warrantyMonths: 0 };
}

/** The ids of the articles followed by serial number. */
export async function loadTrackedIds(): Promise<Set<string>> {
  const map = await readMap(UNIT_TRACKING_KEY);
  return new Set(Object.keys(map).filter((id) => normalizeTracking(map[id]).tracked));
}

/** Writes one article's plan into the shop's map (read fresh first) and tells the other screens. */
export async function savePlan(id: string, plan: ServicePlan): Promise<void> {
  const next = withPlan(await readMap(SERVICE_PLANS_KEY), id, plan);
  await callCore('settings_save', { key: SERVICE_PLANS_KEY, value: next });
  window.dispatchEvent(new CustomEvent('kr-service-plans-updated', { detail: next }));
}

export async function saveTracking(id: string, entry: Tracking): Promise<void> {
  const next = withTracking(await readMap(UNIT_TRACKING_KEY), id, entry);
  await callCore('settings_save', { key: UNIT_TRACKING_KEY, value: next });
  window.dispatchEvent(new CustomEvent('kr-unit-tracking-updated', { detail: next }));
}
