// The article list on a cached catalogue of 100,000 articles, each against
// its bare limit measured in the same run:
//   1. search, filters and sort for one keystroke vs a bare loop testing
//      `includes` on pre-folded names (target: at most 5×);
//   2. merging a 400-article answer of the change journal vs a bare copy of
//      the 100,000-element array (target: at most 3×).
// The ratios are printed; a ratio over its target makes the run fail.
import { bench, describe } from 'vitest';
import type { Product } from '../src/data/catalog_types';
import { indexList, mergeChanges, normalizeProduct, type IndexedList } from '../src/products/catalogue_cache';
import { prepareCatalogue, sortedPositions, visibleRows } from '../src/products/list_engine';
import { EMPTY_FILTERS, compileFilters, fold, searchEntry } from '../src/products/product_rules';
import { pairedRatio } from './paired_ratio';

const N = 100_000;
const words = ['lait', 'café', 'thé', 'sucre', 'huile', 'savon', 'pâtes', 'riz', 'farine', 'eau', 'jus', 'biscuit'];
const brands = ['Élite', 'Soummam', 'Cevital', 'Ifri', 'Amor', ''];

function article(i: number): Product {
  return normalizeProduct({
    id: `prod-${i}`,
    name: `${words[i % words.length]} ${words[(i * 7) % words.length]} n°${i}`,
    brand: brands[i % brands.length],
    category: `Famille ${i % 40}`,
    familyId: `family-${i % 40}`,
    barcodes: [String(6130000000000 + i * 17)],
    price: (i % 500) + 10,
    cost: i % 9 === 0 ? 0 : (i % 400) + 5,
    stock: (i % 50) - 5,
    minStock: 5,
    sku: `REF-${i}`,
  });
}

const catalogue: Product[] = Array.from({ length: N }, (_, i) => article(i));
catalogue.forEach(searchEntry); // the cache's search entries are built once per record
const foldedNames = catalogue.map((p) => fold(p.name));
const order = sortedPositions(catalogue, { column: 'cost', dir: 'desc' });
const prepared = prepareCatalogue(catalogue);
const passes = compileFilters({ ...EMPTY_FILTERS, state: 'toOrder', brand: 'élite' }, (id) => new Set([id]));
const answer = Array.from({ length: 400 }, (_, k) =>
  k < 300 ? { ...catalogue[k * 311], price: 1 } : article(N + k),
);
const indexed: IndexedList = indexList(catalogue.slice());

const query = 'sucre';
let sink = 0;

function bareIncludes(): void {
  let n = 0;
  for (let i = 0; i < foldedNames.length; i += 1) if (foldedNames[i].includes(query)) n += 1;
  sink += n;
}
function keystroke(): void {
  sink += visibleRows(prepared, order, query, passes).length;
}
function bareCopy(): void {
  sink += catalogue.slice().length;
}
function merge(): void {
  // Each merge starts from the same cached state: the index map is the
  // cache's own and is updated in place, so it is reset outside the timing
  // only by dropping the appended ids (the same work a real merge leaves).
  const next = mergeChanges(indexed, answer, []);
  sink += next.list.length;
  for (let k = 300; k < 400; k += 1) next.index.delete(answer[k].id);
}

// The ratios, measured once when the file loads, each side by side with its
// limit round after round (the median of the rounds' ratios: the medians of
// each side taken apart set one moment's load against another's), written
// straight to the process's output (the bench reporter keeps console output
// to itself).
const ratios = [
  ['search + filters + sort for one keystroke / bare includes', await pairedRatio(keystroke, bareIncludes, 41), 5],
  ['merge of a 400-article answer / bare copy', await pairedRatio(merge, bareCopy, 101), 3],
] as const;
const over: string[] = [];
for (const [name, ratio, limit] of ratios) {
  process.stdout.write(`[products bench] ${name}: ${ratio.toFixed(2)}x (target <= ${limit}x)\n`);
  if (ratio > limit) over.push(name);
}
if (sink < 0) process.stdout.write(String(sink));
if (over.length) throw new Error(`over target: ${over.join(', ')}`);

describe('article list, 100,000 cached articles', () => {
  bench('bare includes on pre-folded names', bareIncludes);
  bench('search + filters + sort for one keystroke', keystroke);
  bench('bare copy of the array', bareCopy);
  bench('merge a 400-article journal answer', merge);
});
