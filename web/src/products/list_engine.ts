// What one keystroke in the search box costs. Three things are computed
// once per catalogue (or per sort), not per keystroke: the texts the search
// looks into, laid out in two arrays in catalogue order, and the sorted order
// of the positions. A keystroke then makes one sequential pass over the
// texts (marking matches that pass the filters) and one pass over the sorted
// order that only reads the marks. Filtering a stably sorted list gives the
// same rows as sorting the filtered list, ties included.
import type { Product } from '../data/catalog_types';
import { sortedOrder, type SortState } from './list_columns';
import { makeQuery, searchEntry, sortValue } from './product_rules';

export interface PreparedCatalogue {
  products: readonly Product[];
  folded: string[];
  raw: string[];
}

export function prepareCatalogue(products: readonly Product[]): PreparedCatalogue {
  const folded = new Array<string>(products.length);
  const raw = new Array<string>(products.length);
  for (let i = 0; i < products.length; i += 1) {
    const e = searchEntry(products[i]);
    folded[i] = e.folded;
    raw[i] = e.raw;
  }
  return { products, folded, raw };
}

export function sortedPositions(products: readonly Product[], sort: SortState, locale = 'fr'): number[] {
  return sortedOrder(products, (p) => sortValue(p, sort.column), sort.dir, locale);
}

export function visibleRows(
  prepared: PreparedCatalogue,
  order: readonly number[],
  queryText: string,
  passes: (p: Product) => boolean,
): Product[] {
  const { products, folded, raw } = prepared;
  const q = makeQuery(queryText);
  const n = products.length;
  const keep = new Uint8Array(n);
  const all = q.raw === '';
  const f = q.folded;
  const r = q.raw;
  for (let i = 0; i < n; i += 1) {
    if ((all || (f !== '' && folded[i].includes(f)) || raw[i].includes(r)) && passes(products[i])) keep[i] = 1;
  }
  const out: Product[] = [];
  for (let k = 0; k < order.length; k += 1) {
    const i = order[k];
    if (keep[i] === 1) out.push(products[i]);
  }
  return out;
}
