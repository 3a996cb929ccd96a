// What a cashier's scan and keystroke cost, each against its bare limit in
// the same run (bench/bench_front_end_till prints the ratios):
//   - a scan among 100,000 products through the code map, against a bare
//     Map.get of the code in a Map of code → product (the code map's own
//     unit codes: a second map of the same size differs by its memory
//     layout alone, by up to 1.7 times from run to run); both read the
//     product's price, as adding it to the cart does;
//   - a name-search keystroke on the folded texts, against a bare
//     includes() loop over lower-case names stopping at 8 matches.
// Each measured call handles a batch of codes or keystrokes so that the
// timer's own cost does not hide the work.
import { bench, describe } from 'vitest';
import type { Product } from '../src/data/catalog_types';
import { buildCodeMap, resolveCode as importedResolve } from '../src/till/input/code_map';
import { DEFAULT_SCALE_RULE } from '../src/till/input/scale_label';
import { buildSearchIndex, searchList as importedSearch } from '../src/till/input/search';

// The test runner reaches imports through getters on each use; the built
// program calls them directly. Taking them once keeps the runner's cost out.
const resolveCode = importedResolve;
const searchList = importedSearch;
const scaleRule = DEFAULT_SCALE_RULE;

const COUNT = 100_000;
const WORDS = ['Crème', 'Lait', 'Café', 'Thé', 'Pâtes', 'Riz', 'Huile', 'Sucre', 'Farine', 'Savon', 'Eau', 'Jus', 'Biscuit', 'Chocolat', 'Fromage', 'Yaourt'];
const KINDS = ['entier', 'demi-écrémé', 'bio', 'premium', 'classique', 'famille', 'léger', 'doré'];

function makeProduct(i: number): Product {
  const code = String(6130000000000 + i * 7);
  return {
    id: `prd-${i}`,
    productType: 'stock',
    barcodes: [code],
    barcodeMetadata: [],
    name: `${WORDS[i % WORDS.length]} ${KINDS[(i >> 4) % KINDS.length]} ${i}`,
    familyId: null,
    category: '',
    brand: '',
    price: 100 + (i % 900),
    cost: 50,
    stock: 10,
    minStock: 0,
    unit: 'pcs',
    plu: String(i % 5000),
    wholesaleEnabled: false,
    wholesalePrice: 0,
    wholesaleMinQty: 0,
    vatRate: 19,
    supplier: '',
    image: '',
    shortLabel: '',
    buttonColor: '',
    allowPriceOverride: false,
    isActive: true,
    barcode: code,
    packSize: 1,
    maxDiscountPercent: 100,
    targetMargin: null,
    note: null,
    sku: `REF-${i}`,
  };
}

const products = Array.from({ length: COUNT }, (_, i) => makeProduct(i));
const codeMap = buildCodeMap(products);
const bare: ReadonlyMap<string, Product> = codeMap.units;
const BATCH = 1000;
const codes = Array.from({ length: BATCH }, (_, k) => String(6130000000000 + ((k * 7919) % COUNT) * 7));

let sink = 0;
// Long runs: the machine's other work moves single short runs a lot.
const options = { time: 1500, warmupTime: 300 };

describe('scan among 100,000 products', () => {
  bench('bare Map.get', () => {
    for (const code of codes) {
      const p = bare.get(code);
      if (p) sink += p.price;
    }
  }, options);
  bench('code map', () => {
    for (const code of codes) {
      const r = resolveCode(codeMap, code, scaleRule);
      if (r.kind === 'product') sink += r.product.price;
    }
  }, options);
});

const index = buildSearchIndex(products);
const lowerNames = products.map((p) => p.name.toLowerCase());
// A cashier typing "lait demi" then a rare name: frequent and rare matches.
const keystrokes = ['l', 'la', 'lai', 'lait', 'lait ', 'lait d', 'lait de', 'lait dem', 'lait demi', 'chocolat bio 9', 'zz'];

function bareSearch(text: string): number {
  const q = text.toLowerCase();
  let found = 0;
  for (let i = 0; i < lowerNames.length && found < 8; i += 1) if (lowerNames[i].includes(q)) found += 1;
  return found;
}

describe('name-search keystroke', () => {
  bench('bare includes() loop stopping at 8', () => {
    for (const k of keystrokes) sink += bareSearch(k);
  }, options);
  bench('till search', () => {
    for (const k of keystrokes) sink += searchList(index, k, 'name').length;
  }, options);
});

export { sink };
