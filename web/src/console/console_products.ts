// The console products' rules: the chips, the shown rows, and the product a
// sheet saves (the stored article, read afresh, with the sheet's fields).
import type { Product } from '../data/catalog_types';
import { articleState } from '../products/product_rules';
import { quickEdit, readTypedNumber } from '../products/quick_edit';

export const MAX_ROWS = 250;

export type ProductChip = { kind: 'all' } | { kind: 'low' } | { kind: 'out' } | { kind: 'category'; name: string };

export function chipPasses(chip: ProductChip): (p: Product) => boolean {
  switch (chip.kind) {
    case 'all':
      return () => true;
    case 'low':
      return (p) => articleState(p) === 'low';
    case 'out':
      return (p) => articleState(p) === 'out';
    case 'category':
      return (p) => p.category === chip.name;
  }
}

/** The 4 categories holding the most articles, by count then name. */
export function topCategoryChips(products: readonly Product[]): string[] {
  const counts = new Map<string, number>();
  for (const p of products) if (p.category.trim() !== '') counts.set(p.category, (counts.get(p.category) ?? 0) + 1);
  return [...counts]
    .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
    .slice(0, 4)
    .map(([name]) => name);
}

/** The fields a sheet edits, as typed. */
export interface SheetFields {
  name: string;
  barcode: string;
  familyId: string | null;
  category: string;
  brand: string;
  cost: string;
  price: string;
  stock: string;
  minStock: string;
  unit: string;
  isActive: boolean;
  scaleEnabled: boolean;
  wholesalePrice: string;
  wholesaleMinQty: string;
}

const text = (n: number | null | undefined) => (n === null || n === undefined || !Number.isFinite(n) ? '' : String(n).replace('.', ','));

export function sheetOf(p: Partial<Product>): SheetFields {
  const primary = (p.barcodeMetadata ?? []).find((m) => m.primary)?.code ?? p.barcode ?? p.barcodes?.[0] ?? '';
  return {
    name: p.name ?? '',
    barcode: primary,
    familyId: p.familyId ?? null,
    category: p.category ?? '',
    brand: p.brand ?? '',
    cost: text(p.cost ?? 0),
    price: p.price ? text(p.price) : '',
    stock: text(p.stock ?? 0),
    minStock: text(p.minStock ?? 0),
    unit: p.unit ?? '',
    isActive: p.isActive ?? true,
    scaleEnabled: !!p.scaleEnabled,
    wholesalePrice: text(p.wholesalePrice ?? 0),
    wholesaleMinQty: text(p.wholesaleMinQty ?? 0),
  };
}

export type SheetResult =
  | { kind: 'refused'; title: string; text?: string }
  | { kind: 'ok'; product: Product; stockDelta: number };

const number = (s: string, fallback = 0) => (s.trim() === '' ? fallback : readTypedNumber(s));

/**
 * The article to save: `base` (the stored article read afresh, or a new
 * one's start) with the sheet's fields laid over it; every field the sheet
 * does not show, and the article's other codes, stay as stored. The stock of
 * a known article is not written with it: it moves as a counted adjustment.
 */
export function sheetProduct(base: Product, f: SheetFields, isNew: boolean): SheetResult {
  const price = readTypedNumber(f.price);
  if (f.name.trim() === '' || price === null || !(price > 0)) return { kind: 'refused', title: 'cs.pr.required', text: 'cs.pr.requiredText' };
  // A known article's stock emptied is no count of 0: it would post a loss
  // of the whole stock.
  if (!isNew && f.stock.trim() === '') return { kind: 'refused', title: 'products.quick.notNumber' };
  const nums = [number(f.cost), number(f.stock), number(f.minStock), number(f.wholesalePrice), number(f.wholesaleMinQty)];
  if (nums.some((n) => n === null)) return { kind: 'refused', title: 'products.quick.notNumber' };
  const [cost, stock, minStock, wholesalePrice, wholesaleMinQty] = nums as number[];
  if (cost < 0 || price < 0 || wholesalePrice < 0) return { kind: 'refused', title: 'products.quick.negativePrice' };
  let next: Product = {
    ...base,
    name: f.name.trim().replace(/\s+/g, ' '),
    familyId: f.familyId,
    category: f.category,
    brand: f.brand.trim(),
    cost: Math.round(cost * 100) / 100,
    price: Math.round(price * 100) / 100,
    minStock: Math.max(0, minStock),
    unit: f.unit.trim() || base.unit,
    isActive: f.isActive,
    scaleEnabled: f.scaleEnabled,
    wholesalePrice,
    wholesaleMinQty: Math.max(0, wholesaleMinQty),
    // Switched by the price typed; a price left as stored keeps the switch as stored.
    wholesaleEnabled: wholesalePrice === base.wholesalePrice ? !!base.wholesaleEnabled : wholesalePrice > 0,
  };
  const code = quickEdit(next, 'barcode', f.barcode, []);
  if (code.kind === 'refused') return { kind: 'refused', title: code.key };
  if (code.kind === 'patch') next = { ...next, ...code.patch };
  if (isNew) return { kind: 'ok', product: { ...next, stock }, stockDelta: 0 };
  return { kind: 'ok', product: next, stockDelta: Math.round((stock - base.stock) * 1000) / 1000 };
}

/** The shelf margin of the typed cost and price: amount and percent of the price, or null. */
export function sheetMargin(cost: string, price: string): { amount: number; percent: number } | null {
  const c = number(cost);
  const p = readTypedNumber(price);
  if (c === null || p === null || !(p > 0)) return null;
  return { amount: p - c, percent: ((p - c) / p) * 100 };
}
