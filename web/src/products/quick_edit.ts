// Editing one cell of the article list in place: the typed text becomes a
// patch of the article, a stock adjustment, or a refusal text key.
import type { Product, ProductBarcode } from '../data/catalog_types';
import { isService } from './product_rules';

/** The note of a stock corrected from a list: a counted adjustment. */
export const QUICK_ADJUST_NOTE = 'Corrigé depuis la liste des articles';

export type QuickField = 'barcode' | 'name' | 'category' | 'stock' | 'cost' | 'price';
export const QUICK_FIELDS: readonly QuickField[] = ['barcode', 'name', 'category', 'stock', 'cost', 'price'];

export interface QuickFamily {
  id: string;
  name: string;
  archivedAt?: string | null;
  mergedIntoId?: string | null;
}

export type QuickResult =
  | { kind: 'refused'; key: string }
  | { kind: 'patch'; patch: Partial<Product> }
  | { kind: 'stock'; delta: number }
  | { kind: 'unchanged' };

/** Whether the cell may be edited on this article. */
export function quickEditable(p: Product, field: QuickField, composite: boolean): boolean {
  if (field === 'stock') return !isService(p) && !composite;
  if (field === 'cost') return !composite;
  return true;
}

/** Spaces removed and the first comma read as a point; null when it is not a number. */
export function readTypedNumber(text: string): number | null {
  const t = text.replace(/\s+/g, '').replace(',', '.');
  if (t === '' || !/^[-+]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

const round = (n: number, decimals: number) => {
  const f = 10 ** decimals;
  return Math.round((n + Number.EPSILON * Math.sign(n)) * f) / f;
};

export function quickEdit(p: Product, field: QuickField, typed: string, families: readonly QuickFamily[]): QuickResult {
  switch (field) {
    case 'name': {
      const name = typed.trim().replace(/\s+/g, ' ');
      if (name === '') return { kind: 'refused', key: 'products.quick.nameRequired' };
      return name === p.name ? { kind: 'unchanged' } : { kind: 'patch', patch: { name } };
    }
    case 'barcode':
      return editPrimaryCode(p, typed.trim());
    case 'category': {
      const family = families.find((f) => f.id === typed);
      if (!family || family.archivedAt || family.mergedIntoId) return { kind: 'refused', key: 'products.quick.familyGone' };
      if (family.id === p.familyId) return { kind: 'unchanged' };
      return { kind: 'patch', patch: { familyId: family.id, category: family.name } };
    }
    case 'stock': {
      const n = readTypedNumber(typed);
      if (n === null) return { kind: 'refused', key: 'products.quick.notNumber' };
      const delta = round(round(n, 3) - p.stock, 3);
      return delta === 0 ? { kind: 'unchanged' } : { kind: 'stock', delta };
    }
    case 'cost':
    case 'price': {
      const empty = typed.trim() === '';
      const n = empty && field === 'cost' ? 0 : readTypedNumber(typed);
      if (n === null) return { kind: 'refused', key: 'products.quick.notNumber' };
      if (n < 0) return { kind: 'refused', key: 'products.quick.negativePrice' };
      const value = round(n, 2);
      return value === p[field] ? { kind: 'unchanged' } : { kind: 'patch', patch: { [field]: value } };
    }
  }
}

function editPrimaryCode(p: Product, code: string): QuickResult {
  const meta: ProductBarcode[] = (p.barcodeMetadata ?? []).map((m) => ({ ...m }));
  const primary = meta.find((m) => m.primary);
  if (primary && primary.kind === 'pack') return { kind: 'refused', key: 'products.quick.packCode' };
  if ((primary?.code ?? '') === code) return { kind: 'unchanged' };
  let next: ProductBarcode[];
  if (code === '') {
    next = meta.filter((m) => m !== primary);
    const first = next.find((m) => m.kind !== 'pack');
    next.forEach((m) => (m.primary = m === first));
  } else {
    const others = meta.filter((m) => m !== primary && m.code.trim() !== code);
    const entry: ProductBarcode = primary
      ? { ...primary, code }
      : { code, kind: 'unit', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null };
    others.forEach((m) => (m.primary = false));
    next = [entry, ...others];
    if (primary) next = meta.filter((m) => m === primary || others.includes(m)).map((m) => (m === primary ? entry : m));
  }
  const barcodes = next.map((m) => m.code);
  return { kind: 'patch', patch: { barcodes, barcodeMetadata: next, barcode: barcodes.find((_c, i) => next[i].primary) ?? null } };
}
