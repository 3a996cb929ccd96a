// The recycle bin's entries as the tab shows and filters them.
import type { ArchivedProduct } from '../data/catalog_types';

export type ArchivedEntry = ArchivedProduct;

export function normalizeArchived(raw: unknown): ArchivedEntry[] {
  if (!Array.isArray(raw)) return [];
  const text = (v: unknown) => (typeof v === 'string' ? v : '');
  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
  return raw
    .filter((r) => r && typeof r === 'object')
    .map((r: Record<string, unknown>) => ({
      id: text(r.id),
      name: text(r.name),
      category: text(r.category),
      barcode: text(r.barcode),
      price: num(r.price),
      stock: num(r.stock),
      archivedAt: text(r.archivedAt),
      archivedBy: text(r.archivedBy),
    }));
}

/** Name or family containing the lower-cased query, or the code containing it. */
export function binMatches(e: ArchivedEntry, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === '') return true;
  return e.name.toLowerCase().includes(q) || e.category.toLowerCase().includes(q) || e.barcode.includes(q);
}

const two = (n: number) => String(n).padStart(2, '0');

/** dd/mm/yy hh:mm in the window's time zone; the text unchanged when it is not a date. */
export function binDate(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return `${two(d.getDate())}/${two(d.getMonth() + 1)}/${two(d.getFullYear() % 100)} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

export const PURGE_ARM_MS = 4000;

/** Two clicks within 4 s: the first arms, the second (in time) purges; a late one arms again. */
export function purgeClick(armedAt: number | undefined, now: number): 'arm' | 'purge' {
  return armedAt !== undefined && now - armedAt <= PURGE_ARM_MS ? 'purge' : 'arm';
}

/** (new − old) / old × 100; null when old is 0 (shown signed, to one decimal). */
export function changePercent(oldValue: number, newValue: number): number | null {
  if (!oldValue) return null;
  return ((newValue - oldValue) / oldValue) * 100;
}
