// The scales screen's own rules: the keypad's keys, new devices and their
// check, and a device list changed one entry at a time.
import type { Product } from '../data/catalog_types';
import { defaultDepartment, isScaleArticle, scaleKey, type ScaleDevice } from '../shell/scales/scale_file';
import { isWeighed } from '../till/quantities';

export interface KeyCell {
  key: number;
  articles: Product[];
}

/** Keys 1 … cols × rows, each with the scale articles holding its number; and how many hold a key beyond the grid. */
export function keypadCells(products: readonly Product[], cols: number, rows: number): { cells: KeyCell[]; beyond: number } {
  const size = cols * rows;
  const cells: KeyCell[] = Array.from({ length: size }, (_, i) => ({ key: i + 1, articles: [] }));
  let beyond = 0;
  for (const p of products) {
    if (!isScaleArticle(p)) continue;
    const k = scaleKey(p);
    if (k === undefined) continue;
    if (k > size) beyond += 1;
    else cells[k - 1].articles.push(p);
  }
  return { cells, beyond };
}

export interface KeypadSize {
  cols: number;
  rows: number;
}

export const KEYPAD_DEFAULT: KeypadSize = { cols: 14, rows: 8 };
export const KEYPAD_BOUNDS = { cols: { min: 2, max: 16 }, rows: { min: 2, max: 12 } } as const;
/** The largest grid: no key beyond it can be shown. */
export const KEYPAD_MAX_KEYS = KEYPAD_BOUNDS.cols.max * KEYPAD_BOUNDS.rows.max;

/** The keypads of the scales shops use; any other size is "custom". */
export const KEYPAD_PRESETS = [
  { id: 'rongta', name: 'Rongta RLS1000', cols: 14, rows: 8 },
  { id: 'compact', name: 'Compact', cols: 8, rows: 5 },
  { id: 'small', name: 'Small', cols: 5, rows: 4 },
] as const;
export type KeypadPreset = (typeof KEYPAD_PRESETS)[number]['id'] | 'custom';

export function presetOf(size: KeypadSize): KeypadPreset {
  return KEYPAD_PRESETS.find((p) => p.cols === size.cols && p.rows === size.rows)?.id ?? 'custom';
}

const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export function readKeypad(v: unknown): KeypadSize {
  const r = (v ?? {}) as Record<string, unknown>;
  const keep = (n: unknown, lo: number, hi: number, d: number) => (typeof n === 'number' && Number.isInteger(n) ? clamp(n, lo, hi) : d);
  const { cols, rows } = KEYPAD_BOUNDS;
  return { cols: keep(r.cols, cols.min, cols.max, KEYPAD_DEFAULT.cols), rows: keep(r.rows, rows.min, rows.max, KEYPAD_DEFAULT.rows) };
}

/** The grid with `dc` columns and `dr` rows more (or fewer), kept within the bounds. */
export function resizedKeypad(size: KeypadSize, dc: number, dr: number): KeypadSize {
  const { cols, rows } = KEYPAD_BOUNDS;
  return { cols: clamp(size.cols + dc, cols.min, cols.max), rows: clamp(size.rows + dr, rows.min, rows.max) };
}

/**
 * The articles whose key lies beyond the grid: those a larger grid would
 * show, and those beyond even the largest one.
 */
export function keysBeyond(products: readonly Product[], size: KeypadSize): { enlargeable: number; unreachable: number } {
  const last = size.cols * size.rows;
  let enlargeable = 0;
  let unreachable = 0;
  for (const p of products) {
    if (!isScaleArticle(p)) continue;
    const k = scaleKey(p);
    if (k === undefined || k <= last) continue;
    if (k <= KEYPAD_MAX_KEYS) enlargeable += 1;
    else unreachable += 1;
  }
  return { enlargeable, unreachable };
}

/**
 * Active articles sold by weight that do not go to the scale (their
 * "Envoyer à la balance" is off): they have no key, but are not to be placed.
 */
export function weighedOffTheScale(products: readonly Product[]): number {
  return products.filter((p) => p.isActive !== false && !isScaleArticle(p) && isWeighed(p)).length;
}

/** A new device: "Balance N" with the first unused N, port 5002, the prefix's department, group 1, on. */
export function newDevice(devices: readonly ScaleDevice[], prefix: string, now = Date.now(), random = Math.random): ScaleDevice {
  let n = 1;
  while (devices.some((d) => d.name === `Balance ${n}`)) n += 1;
  const hex = Math.floor(random() * 0x1000000).toString(16).padStart(6, '0');
  return { id: `scale-${now}-${hex}`, name: `Balance ${n}`, ip: '', port: 5002, departmentId: defaultDepartment(prefix), groupId: 1, enabled: true };
}

/** A device can be saved only with a name and an IP address. */
export const deviceComplete = (d: Pick<ScaleDevice, 'name' | 'ip'>) => d.name.trim() !== '' && d.ip.trim() !== '';

/** The stored list with one device put (by id) or removed, the others as stored now. */
export function withDevice(stored: readonly ScaleDevice[], device: ScaleDevice | null, removeId?: string): ScaleDevice[] {
  if (removeId) return stored.filter((d) => d.id !== removeId);
  if (!device) return [...stored];
  return stored.some((d) => d.id === device.id) ? stored.map((d) => (d.id === device.id ? device : d)) : [...stored, device];
}
