// Two hundred scanned codes into the cart (target: at most 1.5× the least a
// scan must do). A scanned code is what the till does once the burst is
// read: the code resolved among 100,000 articles, the line made and added to
// the cart with its undo step. The least a scan must do is to find the code,
// make that line and put it in the till's state: a value the screen never
// changes in place (it draws each new state, and Ctrl+Z goes back to the one
// before), so the line goes into a new state of the six carts and of the
// cart, which shares every line already there and finds by an index of ids
// the line a repeated code adds to. Printed beside it without a target: the
// same against a bare mutable cart (one array, its index of ids) and against
// the lookups alone, which leave out the line and the cart every scan makes.
// Each round starts from an empty cart; the ratios are medians of rounds
// timed back to back. Over its target the run fails. The keyboard's own cost
// for the same scans (the burst, the hot-key table) is printed beside it.
import { bench, describe } from 'vitest';
import type { Product } from '../src/data/catalog_types';
import type { CartItem } from '../src/till/cart/cart_types';
import { hotKeys } from '../src/till/actions';
import { addLine, emptyTill } from '../src/till/cart/carts';
import { buildCodeMap, resolveCode as importedResolve } from '../src/till/input/code_map';
import { TillKeyboard, type KeyLike } from '../src/till/input/keyboard';
import { DEFAULT_SCALE_RULE } from '../src/till/input/scale_label';
import { productLine } from '../src/till/pricing/lines';
import { pairedRatio } from './paired_ratio';

const resolveCode = importedResolve;
const COUNT = 100_000;
const SCANS = 200;

function makeProduct(i: number): Product {
  const code = String(6130000000000 + i * 7);
  return {
    id: `prd-${i}`,
    productType: 'stock',
    barcodes: [code],
    barcodeMetadata: [],
    name: `Article ${i}`,
    familyId: null,
    category: '',
    brand: '',
    price: 100 + (i % 900),
    cost: 50,
    stock: 10,
    minStock: 0,
    unit: 'pcs',
    plu: '',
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

const codeMap = buildCodeMap(Array.from({ length: COUNT }, (_, i) => makeProduct(i)));
const codes = Array.from({ length: SCANS }, (_, k) => String(6130000000000 + ((k * 7919) % COUNT) * 7));
// The key presses as the page hands them over, made once like the browser's events.
const presses: KeyLike[][] = codes.map((code) => [...code, 'Enter'].map((key) => ({ key, code: /^\d$/.test(key) ? `Digit${key}` : key })));
const table = hotKeys(undefined);
let sink = 0;

function bareLookups(): void {
  for (const code of codes) {
    const r = resolveCode(codeMap, code, DEFAULT_SCALE_RULE);
    if (r.kind === 'product') sink += r.product.price;
  }
}

// The least a scan must do: the code found, its line made, and the line put
// in a new state of the carts that shares every line of the one before.
interface BareCart {
  lines: CartItem[];
  count: number;
  at: Map<string, number>;
  before: BareCart | null;
}
type BareTill = { carts: Record<number, BareCart | null>; active: number };
function bareImmutableScans(): void {
  const first: BareCart = { lines: [], count: 0, at: new Map(), before: null };
  let till: BareTill = { carts: { 1: first, 2: null, 3: null, 4: null, 5: null, 6: null }, active: 1 };
  for (const code of codes) {
    const r = resolveCode(codeMap, code, DEFAULT_SCALE_RULE);
    if (r.kind !== 'product') continue;
    const line = productLine(r.product, r.quantity, { barcode: r.code });
    const cart = till.carts[till.active]!;
    const i = cart.at.get(line.id);
    if (i === undefined) {
      cart.at.set(line.id, cart.count);
      cart.lines.push(line);
    } else cart.lines[i] = { ...cart.lines[i], quantity: cart.lines[i].quantity + line.quantity };
    const next: BareCart = { lines: cart.lines, count: i === undefined ? cart.count + 1 : cart.count, at: cart.at, before: cart };
    const c = till.carts;
    const carts: Record<number, BareCart | null> = { 1: c[1], 2: c[2], 3: c[3], 4: c[4], 5: c[5], 6: c[6] };
    carts[till.active] = next;
    till = { carts, active: till.active };
  }
  sink += till.carts[1]!.count;
}

// The same into a bare mutable cart: one array and its index of ids.
function bareScans(): void {
  const lines: CartItem[] = [];
  const at = new Map<string, number>();
  for (const code of codes) {
    const r = resolveCode(codeMap, code, DEFAULT_SCALE_RULE);
    if (r.kind !== 'product') continue;
    const line = productLine(r.product, r.quantity, { barcode: r.code });
    const i = at.get(line.id);
    if (i === undefined) {
      at.set(line.id, lines.length);
      lines.push(line);
    } else lines[i] = { ...lines[i], quantity: lines[i].quantity + line.quantity };
  }
  sink += lines.length;
}

// What the till does once the scanner's burst is read as a code.
function scansIntoCart(): void {
  let till = emptyTill();
  for (const code of codes) {
    const r = resolveCode(codeMap, code, DEFAULT_SCALE_RULE);
    if (r.kind === 'product') till = addLine(till, productLine(r.product, r.quantity, { barcode: r.code }));
  }
  sink += till.carts[1].lines.length;
}

// The keys of the same scans through the till's keyboard, printed beside
// the ratio: fourteen key presses per code, timed when they were pressed.
function keysOfScans(): void {
  const keyboard = new TillKeyboard(
    () => {},
    () => () => {},
  );
  let time = 0;
  for (const keys of presses) {
    for (const e of keys) {
      time += 2;
      sink += keyboard.press(e, time, { hotKeys: table }).actions.length;
    }
    time += 200;
  }
}

function medianMs(fn: () => void, rounds: number): number {
  for (let i = 0; i < 3; i += 1) fn();
  const times: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Every path compiled before it is timed: a few rounds leave the cart's still
// running unoptimised code while the bare loops already run optimised.
for (let i = 0; i < 50; i += 1) {
  scansIntoCart();
  bareImmutableScans();
  bareScans();
  bareLookups();
}
const ratio = await pairedRatio(scansIntoCart, bareImmutableScans, 41);
const limit = 1.5;
process.stdout.write(`[till scans bench] ${SCANS} scans into the cart / the same codes found, made and put in a bare new state of the carts: ${ratio.toFixed(2)}x (target <= ${limit}x)\n`);
process.stdout.write(`[till scans bench] ${SCANS} scans into the cart / the same into a bare mutable cart: ${(await pairedRatio(scansIntoCart, bareScans, 41)).toFixed(2)}x (no target)\n`);
process.stdout.write(`[till scans bench] ${SCANS} scans into the cart / the same lookups alone: ${(await pairedRatio(scansIntoCart, bareLookups, 41)).toFixed(2)}x (no target)\n`);
process.stdout.write(`[till scans bench] the keys of ${SCANS} scans through the till's keyboard: ${medianMs(keysOfScans, 21).toFixed(3)} ms\n`);
if (sink < 0) process.stdout.write(String(sink));
if (ratio > limit) throw new Error(`over target: ${SCANS} scans into the cart ${ratio.toFixed(2)}x`);

// The bare limit first, then the till's own case: the front-end bench script
// prints each group's second bench against its first.
describe('scans into the cart', () => {
  bench(`bare: ${SCANS} codes found, made and put in a bare new state of the carts`, bareImmutableScans);
  bench(`${SCANS} scanned codes into the cart`, scansIntoCart);
  bench(`bare: ${SCANS} codes found, made and put in a bare mutable cart`, bareScans);
  bench(`bare: ${SCANS} lookups in the code map`, bareLookups);
  bench(`the keys of ${SCANS} scans`, keysOfScans);
});
