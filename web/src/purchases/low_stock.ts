// The low-stock lists offered by the purchase editor's article search: what
// is at or below its minimum, out of stock first. The usual supplier is a
// hint for the filter, never a restriction on what may be bought.
import type { Product } from '../data/catalog_types';

type Stocked = Pick<Product, 'id' | 'name' | 'stock' | 'minStock' | 'isActive' | 'supplier' | 'familyId'>;

const supplierKey = (name: string | null | undefined) => (name ?? '').trim().toLowerCase();

/** Active articles with a minimum above 0 and stock at or below it: out of stock first, then by stock − minimum, then by name. */
export function lowStockList<T extends Stocked>(products: readonly T[]): T[] {
  return products
    .filter((p) => p.isActive !== false && p.minStock > 0 && p.stock <= p.minStock)
    .sort((a, b) => Number(b.stock <= 0) - Number(a.stock <= 0) || a.stock - a.minStock - (b.stock - b.minStock) || a.name.localeCompare(b.name));
}

/** The low-stock articles of one usual supplier (name compared trimmed, lower-case), by stock − minimum. */
export function lowStockForSupplier<T extends Stocked>(products: readonly T[], supplierName: string): T[] {
  const key = supplierKey(supplierName);
  return lowStockList(products)
    .filter((p) => supplierKey(p.supplier) === key)
    .sort((a, b) => a.stock - a.minStock - (b.stock - b.minStock));
}

/** "" every usual supplier, NO_SUPPLIER those without one, else a supplier's name. */
export const NO_SUPPLIER = '\u0000none';

export interface LowStockFilters {
  /** The articles of the chosen family and the families under it, or null for all. */
  familyArticles: ReadonlySet<string> | null;
  supplier: string;
  outOnly: boolean;
}

export function lowStockView<T extends Stocked>(products: readonly T[], f: LowStockFilters): T[] {
  const base = f.supplier && f.supplier !== NO_SUPPLIER ? lowStockForSupplier(products, f.supplier) : lowStockList(products);
  return base.filter(
    (p) =>
      (!f.familyArticles || f.familyArticles.has(p.id)) &&
      (f.supplier !== NO_SUPPLIER || supplierKey(p.supplier) === '') &&
      (!f.outOnly || p.stock <= 0),
  );
}

export interface SearchFilters {
  familyArticles: ReadonlySet<string> | null;
  /** "" any usual supplier, NO_SUPPLIER none, else a supplier's name. */
  supplier: string;
  outOnly: boolean;
}

/**
 * The editor's article search: name, brand or a code holding the typed text
 * (2 characters at least), within the filters, grouped by family name in
 * alphabetical order with the articles without family last; at most `limit`.
 */
export function searchArticles<T extends Stocked & Pick<Product, 'brand' | 'barcodes'>>(
  products: readonly T[],
  typed: string,
  f: SearchFilters,
  familyName: (familyId: string | null | undefined) => string | null,
  limit = 12,
): { family: string | null; articles: T[] }[] {
  const n = typed.trim().toLowerCase();
  if (n.length < 2) return [];
  const found: T[] = [];
  for (const p of products) {
    if (found.length === limit) break;
    if (!(p.name.toLowerCase().includes(n) || (p.brand ?? '').toLowerCase().includes(n) || (p.barcodes ?? []).some((b) => b.includes(n)))) continue;
    if (f.familyArticles && !f.familyArticles.has(p.id)) continue;
    if (f.supplier === NO_SUPPLIER ? supplierKey(p.supplier) !== '' : f.supplier && supplierKey(p.supplier) !== supplierKey(f.supplier)) continue;
    if (f.outOnly && p.stock > 0) continue;
    found.push(p);
  }
  const groups = new Map<string | null, T[]>();
  for (const p of found) {
    const name = familyName(p.familyId);
    const list = groups.get(name);
    if (list) list.push(p);
    else groups.set(name, [p]);
  }
  return [...groups.entries()]
    .sort(([a], [b]) => (a === null ? 1 : b === null ? -1 : a.localeCompare(b)))
    .map(([family, articles]) => ({ family, articles }));
}
