// The rules of the phone's sell screen: its cart as stored, the payment's
// sums, the stock check before a checkout, and the checkout's refusals told
// in the person's words.
import { readJson, writeKey } from '../../data/storage';
import { CENT_TOLERANCE, amountDue, changeOn, quickAmounts, readAmount, type PaymentMethod } from '../../till/payment/payment_math';
import { repriceCart, type CartLine, type PriceListPrice, type TicketDiscount, type TillProduct, type TillRefusal } from '../../till/pricing';
import { parseRefusal } from '../../data/refusal';
import { readReceiptCode } from '../../receipts/receipt_code';

export const CARTS_KEY = 'kr-phone-carts-v1';

export interface PhoneCustomer {
  id: string;
  name: string;
  vatRate?: number | null;
  balance?: number;
  creditLimit?: number;
}

export interface PhoneCart {
  items: CartLine[];
  customer: PhoneCustomer | null;
  discount: TicketDiscount;
  sourceDocument: { id: string; kind: string } | null;
  /** The id every attempt of this cart's checkout is sent under. */
  attemptId?: string;
}

export interface ParkedCart extends PhoneCart {
  id: string;
  parkedAt: string;
}

export interface PhoneCarts {
  current: PhoneCart;
  parked: ParkedCart[];
}

export const emptyCart = (): PhoneCart => ({ items: [], customer: null, discount: { type: 'percent', value: 0 }, sourceDocument: null });

export function readCarts(): PhoneCarts {
  const v = readJson<Partial<PhoneCarts>>(CARTS_KEY);
  if (!v || typeof v !== 'object' || !v.current || !Array.isArray(v.current.items) || !Array.isArray(v.parked)) {
    return { current: emptyCart(), parked: [] };
  }
  return { current: { ...emptyCart(), ...v.current }, parked: v.parked };
}

export function saveCarts(carts: PhoneCarts): void {
  writeKey(CARTS_KEY, JSON.stringify(carts));
}

/**
 * Where each id first stands in the newest lines a scan made: the next scan
 * looks its article up there in one step and hands the index on to the lines
 * it makes, so a cart of 300 lines is not walked at every scan. Any other
 * lines (a cart read back, edited or parked) are indexed on first use.
 */
let lastIndex: { owner: readonly CartLine[]; at: Map<string, number> } | null = null;

function indexOfLines(items: readonly CartLine[]): Map<string, number> {
  if (lastIndex?.owner === items) return lastIndex.at;
  const at = new Map<string, number>();
  for (let i = 0; i < items.length; i += 1) if (!at.has(items[i].id)) at.set(items[i].id, i);
  lastIndex = { owner: items, at };
  return at;
}

/** The cart with `line` added: one more of a line already there, else a new line; the attempt id is dropped. */
export function withLine(cart: PhoneCart, line: CartLine): PhoneCart {
  const index = indexOfLines(cart.items);
  const at = index.get(line.id);
  let items: CartLine[];
  if (at !== undefined) {
    items = cart.items.slice();
    items[at] = { ...items[at], quantity: items[at].quantity + line.quantity };
  } else {
    index.set(line.id, cart.items.length);
    items = cart.items.concat([line]);
  }
  lastIndex!.owner = items;
  return cartOfItems(cart, items);
}

/**
 * What stays in the cart once `sold` was paid for: the lines read while the
 * sale was being recorded, and what a line gained meanwhile beyond what was
 * sold (its units not on the sale). Nothing when the cart is the one sold.
 */
export function cartAfterSale(current: PhoneCart, sold: PhoneCart): PhoneCart {
  if (current.items === sold.items) return emptyCart();
  const paid = new Map(sold.items.map((l) => [l.id, l]));
  const left: CartLine[] = [];
  for (const line of current.items) {
    const p = paid.get(line.id);
    if (!p) {
      left.push(line);
      continue;
    }
    const quantity = line.quantity - p.quantity;
    if (!(quantity > 1e-9)) continue;
    const soldSerials = new Set(p.serials ?? []);
    left.push(line.serials ? { ...line, quantity, serials: line.serials.filter((x) => !soldSerials.has(x)) } : { ...line, quantity });
  }
  return { ...emptyCart(), items: left };
}

/** The keys of a cart as this phone writes them, in their order (the attempt id may be missing). */
const CART_KEYS = ['items', 'customer', 'discount', 'sourceDocument', 'attemptId'];

/**
 * `{ ...cart, items, attemptId: undefined }`, written out for a cart of the
 * usual keys: a spread of the cart costs more than the rest of a scan.
 */
function cartOfItems(cart: PhoneCart, items: CartLine[]): PhoneCart {
  let n = 0;
  for (const key in cart) {
    if (key !== CART_KEYS[n]) return { ...cart, items, attemptId: undefined };
    n += 1;
  }
  if (n < CART_KEYS.length - 1) return { ...cart, items, attemptId: undefined };
  return { items, customer: cart.customer, discount: cart.discount, sourceDocument: cart.sourceDocument, attemptId: undefined };
}

/** Tariffs naming no customer in force now: list id → product id → price (sell_catalogue's openTariffPrices). */
export type TariffPrices = ReadonlyMap<string, ReadonlyMap<string, number>>;

/**
 * The cart priced again by the rules now in force (the till's own re-pricing:
 * bundles no longer on offer leave, automatically priced lines take the
 * promotion or price now in force, prices set by hand stay). A tariff chosen
 * on a line is kept, at its price now, while it is in force and holds the
 * article; a line whose list no longer prices it (archived, ended, changed,
 * or the customer's list without it) takes the prices in force, as the
 * checkout judges it by them. Any change drops the attempt id; no change
 * gives the cart itself.
 */
export function repricedCart(
  cart: PhoneCart,
  products: ReadonlyMap<string, TillProduct>,
  customerPrices: ReadonlyMap<string, PriceListPrice>,
  tariffs: TariffPrices,
): PhoneCart {
  let prices = customerPrices;
  for (const l of cart.items) {
    if (!l.priceListId || l.priceListPrice === undefined || prices.has(l.id)) continue;
    const price = tariffs.get(l.priceListId)?.get(l.id);
    if (price === undefined) continue;
    if (prices === customerPrices) prices = new Map(customerPrices);
    (prices as Map<string, PriceListPrice>).set(l.id, { price, priceListId: l.priceListId, priceListName: l.priceListName ?? '' });
  }
  const items = repriceCart(cart.items, products, prices);
  return items === cart.items ? cart : { ...cart, items: [...items], attemptId: undefined };
}

/**
 * The cart as the rules in force price it by themselves, with nobody
 * touching it: a cart whose checkout went out under its id, and was not
 * settled, is left as it was sent. Priced again, its next attempt would go
 * out under a new id and, when the first one's answer had been lost, book
 * the sale twice. A change the person makes still drops the id, and the
 * pricing follows it.
 */
export function repricedByRules(
  cart: PhoneCart,
  products: ReadonlyMap<string, TillProduct>,
  customerPrices: ReadonlyMap<string, PriceListPrice>,
  tariffs: TariffPrices,
): PhoneCart {
  return cart.attemptId ? cart : repricedCart(cart, products, customerPrices, tariffs);
}

/**
 * The id this cart's checkout is sent under: made at its first attempt and
 * kept for every retry until the cart changes (a change drops it).
 */
export function keptAttempt(cart: PhoneCart, make: () => string): { cart: PhoneCart; id: string } {
  if (cart.attemptId) return { cart, id: cart.attemptId };
  const id = make();
  return { cart: { ...cart, attemptId: id }, id };
}

// ---- Paying ---------------------------------------------------------------------------

export interface PaymentView {
  stamp: number;
  due: number;
  quick: number[];
}

export function paymentView(total: number, method: PaymentMethod, stampEnabled: boolean): PaymentView {
  const { stamp, due } = amountDue(total, method, stampEnabled && total > 0);
  return { stamp, due, quick: quickAmounts(due) };
}

/**
 * Cash a recorded sale of `recordedTotal` asks beyond what the cashier took:
 * the amount typed, or, left empty for the exact amount, the amount the sheet
 * asked (`shownDue`). More than 0 when the stamp duty was switched on between
 * the sheet's reading of the options and the sale's.
 */
export function cashMissing(receivedText: string, shownDue: number, recordedTotal: number): number {
  const typed = readAmount(receivedText);
  const collected = typed !== undefined && Number.isFinite(typed) ? typed : shownDue;
  const missing = -changeOn(collected, recordedTotal);
  return missing > CENT_TOLERANCE ? missing : 0;
}

/** A deposit on credit: empty is 0, else a number below the due amount. */
/**
 * The receipt code a scanned or typed text is, when it opens a sale: only for
 * a person who may see the sales; for anyone else it is an article's code.
 */
export function scannedReceipt(text: string, maySeeSales: boolean): string | null {
  return maySeeSales ? readReceiptCode(text) : null;
}

export function checkDeposit(text: string, due: number): { ok: true; value: number } | { ok: false } {
  const v = readAmount(text);
  if (v === undefined) return { ok: true, value: 0 };
  if (!Number.isFinite(v) || v < 0 || v >= due - CENT_TOLERANCE) return { ok: false };
  return { ok: true, value: v };
}

/** Articles the cart takes past their stock (bundle lines count through their components). */
export function shortArticles(items: readonly CartLine[], stockOf: (id: string) => number | undefined): string[] {
  const wanted = new Map<string, { name: string; qty: number }>();
  const add = (id: string, name: string, qty: number) => {
    const w = wanted.get(id) ?? { name, qty: 0 };
    w.qty += qty;
    wanted.set(id, w);
  };
  for (const line of items) {
    if (line.productType === 'service') continue;
    if (line.bundleComponents && line.bundleComponents.length > 0) {
      for (const c of line.bundleComponents) add(c.productId, c.name ?? line.name, c.quantity * line.quantity);
    } else if (!line.id.startsWith('misc-')) {
      add(line.id.replace(/^pack:/, '').split(':')[0], line.name, line.quantity * (line.packSize ?? 1));
    }
  }
  const short: string[] = [];
  for (const [id, w] of wanted) {
    const stock = stockOf(id);
    if (stock !== undefined && w.qty - stock > 0.0001) short.push(w.name);
  }
  return short;
}

/** The refusal of a checkout, as a text key. */
export function checkoutFailureKey(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  const raw = (error as { raw?: unknown })?.raw;
  const code = (error as { code?: unknown })?.code;
  const known = typeof code === 'string' && (error as { name?: string }).name === 'BackendRefusal' ? code : parseRefusal(typeof raw === 'string' ? raw : text)?.code;
  if (known) {
    const code = known;
    if (code === 'credit.limit' || code === 'credit.override-denied') return 'phone.checkout.creditLimit';
    if (code.startsWith('stock.')) return 'phone.checkout.stock';
    if (code.startsWith('day.')) return 'phone.checkout.day';
    if (code.startsWith('session.')) return 'phone.checkout.session';
    if (code.startsWith('permission.')) return 'phone.checkout.permission';
    return 'phone.checkout.failed';
  }
  const low = text.toLowerCase();
  if (low.includes('plafond') || low.includes('credit limit')) return 'phone.checkout.creditLimit';
  if (low.includes('stock')) return 'phone.checkout.stock';
  if (low.includes('business day') || low.includes('journée')) return 'phone.checkout.day';
  if (low.includes('session') || low.includes('passation') || low.includes('handover')) return 'phone.checkout.session';
  if (low.includes('auth') || low.includes('token') || low.includes('autoris')) return 'phone.checkout.permission';
  return 'phone.checkout.failed';
}

/** A discount refusal of the till's rules in the phone's words. */
export function discountRefusalKey(refusal: TillRefusal): [string, Record<string, string | number>] {
  const values = (refusal.values ?? {}) as Record<string, string | number>;
  if (refusal.title === 'tillInput.percentOver100') return ['phone.discount.over100', {}];
  if (refusal.detail === 'tillInput.noDiscountOnLine' || refusal.title === 'tillInput.ticketNoDiscount') return ['phone.discount.none', values];
  if (refusal.detail === 'tillInput.lineDiscountLimited' || refusal.title === 'tillInput.ticketDiscountLimited') return ['phone.discount.capped', values];
  return ['phone.discount.invalid', {}];
}
