// The colours-and-sizes grid: dimensions typed as lists of values, their
// combinations, and the rows sent to create one variant article each.
import type { VariantLink } from '../../purchases/variants';
import { collapseSpaces, slug } from './product_rules';

export const MAX_VARIANTS = 100;
export const MAX_DIMENSIONS = 3;

export interface Dimension {
  name: string;
  /** The values as typed: separated by commas, semicolons or line breaks. */
  values: string;
}

export interface Combination {
  label: string;
  attributes: Record<string, string>;
}

export interface VariantRow {
  label: string;
  attributes: Record<string, string>;
  barcode: string;
  sku: string;
  price: number;
  stock: number;
  active: boolean;
}

export const DEFAULT_DIMENSIONS: Dimension[] = [
  { name: 'Couleur', values: 'Noir, Blanc' },
  { name: 'Taille', values: 'S, M, L' },
];

export const PRESETS: Record<'clothes' | 'shoes', Dimension[]> = {
  clothes: [
    { name: 'Couleur', values: 'Noir, Blanc, Bleu, Rouge' },
    { name: 'Taille', values: 'XS, S, M, L, XL, XXL' },
  ],
  shoes: [
    { name: 'Couleur', values: 'Noir, Blanc, Marron' },
    { name: 'Pointure', values: '36, 37, 38, 39, 40, 41, 42, 43, 44' },
  ],
};

/** The distinct values of a typed list: trimmed, inner blanks collapsed, case-insensitive repeats dropped. */
export function splitValues(text: string): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of text.split(/[,;\r\n]+/)) {
    const v = collapseSpaces(raw);
    if (!v) continue;
    const key = v.toLowerCase();
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(v);
  }
  return out;
}

export type GridResult =
  | { ok: true; combinations: Combination[] }
  | { ok: false; error: 'duplicateDimension' | 'tooMany' };

/**
 * The Cartesian product of the dimensions in their order. Dimensions
 * without a name or values are left out; two with one name (any case) are
 * refused, and so is a grid above the variant limit.
 */
export function combinations(dimensions: readonly Dimension[]): GridResult {
  const used = dimensions
    .map((d) => ({ name: collapseSpaces(d.name), values: splitValues(d.values) }))
    .filter((d) => d.name !== '' && d.values.length > 0);
  const names = new Set<string>();
  for (const d of used) {
    const key = d.name.toLowerCase();
    if (names.has(key)) return { ok: false, error: 'duplicateDimension' };
    names.add(key);
  }
  if (used.length === 0) return { ok: true, combinations: [] };
  const count = used.reduce((n, d) => n * d.values.length, 1);
  if (count > MAX_VARIANTS) return { ok: false, error: 'tooMany' };
  let out: Combination[] = [{ label: '', attributes: {} }];
  for (const d of used) {
    const next: Combination[] = [];
    for (const c of out)
      for (const v of d.values)
        next.push({ label: c.label ? `${c.label} · ${v}` : v, attributes: { ...c.attributes, [d.name]: v } });
    out = next;
  }
  return { ok: true, combinations: out };
}

/** The reference of a variant: the article's reference (or name) and each value, slugged and joined by "-". */
export function variantReference(base: string, values: readonly string[]): string {
  return [base, ...values]
    .map(slug)
    .filter((s) => s !== '')
    .join('-');
}

export function variantRows(
  list: readonly Combination[],
  article: { sku?: string | null; name: string; price: number; isActive: boolean },
): VariantRow[] {
  const base = (article.sku ?? '').trim() || article.name;
  return list.map((c) => ({
    label: c.label,
    attributes: c.attributes,
    barcode: '',
    sku: variantReference(base, Object.values(c.attributes)),
    price: article.price,
    stock: 0,
    active: article.isActive,
  }));
}

/**
 * The combinations that are new: those whose label (any case) is not
 * already a variant of the article's parent — the article's own parent when
 * it is itself a variant, else the article. Answers the new ones and how
 * many were left out.
 */
export function newCombinations(list: readonly Combination[], links: readonly VariantLink[], articleId: string): { fresh: Combination[]; existing: number } {
  const parent = links.find((l) => l.productId === articleId)?.parentId || articleId;
  const taken = new Set(links.filter((l) => l.parentId === parent).map((l) => l.label.toLowerCase()));
  const fresh = list.filter((c) => !taken.has(c.label.toLowerCase()));
  return { fresh, existing: list.length - fresh.length };
}
