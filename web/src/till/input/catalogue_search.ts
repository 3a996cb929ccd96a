// The catalogue pane's list: every product followed by its valid pack
// variants, ranked for the typed text, filtered and sorted by column.
import { validPackVariants } from '../pricing/lines';
import type { TillProduct } from '../pricing/types';
import { foldText, productCodes, type LookupRow } from './search';

export interface CatalogueRow extends LookupRow {
  /** Folded name, reference, short label and tags (and the pack's name). */
  text: string;
  codes: readonly string[];
}

/** Built once per change of the till's list. */
export function buildCatalogueRows(products: readonly TillProduct[]): CatalogueRow[] {
  const rows: CatalogueRow[] = [];
  for (const product of products) {
    const text = foldText([product.name, product.sku ?? '', product.shortLabel ?? '', ...(product.tags ?? [])].join(' '));
    rows.push({ product, packVariantIndex: null, text, codes: productCodes(product) });
    for (const { variant, index } of validPackVariants(product)) {
      const codes = [variant.barcode, ...(variant.barcodes ?? [])].filter((c): c is string => !!c);
      rows.push({ product, packVariantIndex: index, text: `${text} ${foldText(variant.name)}`, codes });
    }
  }
  return rows;
}

/** "12* name" or "1,5*name": the quantity of the next pick and the text left to search. */
export function readQuantityPrefix(text: string): { quantity: number | null; text: string } {
  const m = /^\s*(\d+(?:[.,]\d+)?)\s*\*\s*(.*)$/s.exec(text);
  if (!m) return { quantity: null, text };
  const q = Number(m[1].replace(',', '.'));
  return { quantity: q > 0 ? q : null, text: m[2] };
}

export type Availability = 'all' | 'in-stock' | 'low' | 'out';
/** `undefined` or "all": every product; `null`: products without one; a value: that one. */
export type FacetFilter = string | null | undefined;

export interface CatalogueFilters {
  familyId?: FacetFilter;
  brand?: FacetFilter;
  supplier?: FacetFilter;
  tag?: FacetFilter;
  availability?: Availability;
}

export type CatalogueSortKey = 'name' | 'sku' | 'family' | 'stock' | 'price';
export interface CatalogueSort {
  key: CatalogueSortKey;
  direction: 'asc' | 'desc';
}

const ALL = 'all';
function facet(value: string | null | undefined, filter: FacetFilter): boolean {
  if (filter === undefined || filter === ALL) return true;
  const v = value && value.trim() !== '' ? value : null;
  return filter === null ? v === null : v === filter;
}

function available(p: TillProduct, a: Availability | undefined): boolean {
  if (!a || a === 'all') return true;
  const service = p.productType === 'service';
  if (a === 'in-stock') return service || p.stock > 0;
  if (a === 'out') return !service && p.stock <= 0;
  return !service && p.minStock > 0 && p.stock <= p.minStock;
}

function passes(p: TillProduct, f: CatalogueFilters): boolean {
  if (!facet(p.familyId, f.familyId) || !facet(p.brand, f.brand) || !facet(p.supplier, f.supplier)) return false;
  if (f.tag !== undefined && f.tag !== ALL) {
    const tags = (p.tags ?? []).filter((t) => t.trim() !== '');
    if (f.tag === null ? tags.length > 0 : !tags.includes(f.tag)) return false;
  }
  return available(p, f.availability);
}

/** Rank of a row for the words typed, or -1 when it does not match. */
function rank(row: CatalogueRow, raw: string, words: readonly string[]): number {
  if (row.codes.includes(raw)) return 0;
  const all = words.every((w) => row.text.includes(w));
  if (all && row.text.startsWith(words[0])) return 1;
  if (all && (` ${row.text}`.includes(` ${words[0]}`))) return 2;
  if (all || row.codes.some((c) => c.includes(raw))) return 3;
  return -1;
}

function sortValue(row: CatalogueRow, key: CatalogueSortKey): string | number {
  const p = row.product;
  switch (key) {
    case 'name':
      return foldText(p.name);
    case 'sku':
      return foldText(p.sku ?? '');
    case 'family':
      return foldText(p.category ?? p.familyId ?? '');
    case 'stock':
      return p.stock;
    case 'price':
      return row.packVariantIndex !== null ? (p.packVariants?.[row.packVariantIndex]?.price ?? p.price) : p.price;
  }
}

/**
 * The rows to show for `query` (a leading "12*" sets the quantity of the
 * next pick), ranked, filtered and sorted (a sort column orders within the
 * ranks).
 */
export function catalogueSearch(
  rows: readonly CatalogueRow[],
  query: string,
  filters: CatalogueFilters = {},
  sort?: CatalogueSort | null,
): { quantity: number | null; rows: CatalogueRow[] } {
  const { quantity, text } = readQuantityPrefix(query);
  const raw = text.trim();
  const words = foldText(raw).split(/\s+/).filter(Boolean);
  const ranked: { row: CatalogueRow; rank: number; at: number }[] = [];
  rows.forEach((row, at) => {
    if (!passes(row.product, filters)) return;
    const r = words.length === 0 ? 0 : rank(row, raw, words);
    if (r >= 0) ranked.push({ row, rank: r, at });
  });
  const dir = sort?.direction === 'desc' ? -1 : 1;
  ranked.sort((a, b) => {
    if (a.rank !== b.rank) return a.rank - b.rank;
    if (sort) {
      const x = sortValue(a.row, sort.key);
      const y = sortValue(b.row, sort.key);
      if (x !== y) return (x < y ? -1 : 1) * dir;
    }
    return a.at - b.at;
  });
  return { quantity, rows: ranked.map((r) => r.row) };
}
