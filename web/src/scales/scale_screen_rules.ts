// The scales screen's own rules: the keypad's keys, new devices and their
// check, and a device list changed one entry at a time.
import type { Product } from '../data/catalog_types';
import { defaultDepartment, isScaleArticle, scaleKey, type ScaleDevice } from '../shell/scales/scale_file';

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

export const KEYPAD_DEFAULT = { cols: 14, rows: 8 };

export function readKeypad(v: unknown): { cols: number; rows: number } {
  const r = (v ?? {}) as Record<string, unknown>;
  const keep = (n: unknown, lo: number, hi: number, d: number) => (typeof n === 'number' && Number.isInteger(n) ? Math.min(hi, Math.max(lo, n)) : d);
  return { cols: keep(r.cols, 2, 16, KEYPAD_DEFAULT.cols), rows: keep(r.rows, 2, 12, KEYPAD_DEFAULT.rows) };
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
