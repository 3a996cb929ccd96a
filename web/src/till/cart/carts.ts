// The till's six carts: their lines, selection, customer, source document,
// undo history and checkout attempt id. Every function returns a new state
// and leaves the one it was given untouched, so React can compare them.
import {
  CART_NUMBERS,
  type CartCustomer,
  type CartItem,
  type CartNumber,
  type SourceDocument,
  type TicketDiscount,
} from './cart_types';
import { appendLine, appendNewLine, findPosition, lineAt, linesOf, plainLines, positionOf, replaceLine, sameLines, type LineStore, type LineVersion } from './line_list';

export const UNDO_DEPTH = 100;

/**
 * A state to go back to: its lines, the ticket discount with them and the
 * step below, in a chain shared between successive carts, so that
 * remembering one more state costs the same whatever the depth. A cart is
 * itself the step that its next change remembers while the till's discount
 * is still the one it was made with: a scan then remembers the state before
 * it without making anything. The chain is cut back to the depth now and
 * then, so that what can no longer be undone does not stay in memory.
 */
interface UndoStep extends LineVersion {
  readonly discount: TicketDiscount;
  /** The step below this one. */
  readonly undo: UndoStep | null;
  /** Steps in the chain from this one down, reachable or not. */
  readonly chain: number;
  /** How many steps can be undone from this one (at most UNDO_DEPTH). */
  readonly size: number;
  /**
   * On the state a document's opening replaced: the document and customer
   * the cart had then, which the undo to this state gives back.
   */
  readonly document?: CartDocument;
}

/** The document a cart holds (none, or a proforma, order or repair ticket) and its customer. */
export interface CartDocument {
  readonly source: SourceDocument | null;
  readonly customer: CartCustomer | null;
}

/** The newest state to go back to, or null when there is none. */
export type UndoHistory = UndoStep | null;

const stepOf = (
  v: LineVersion,
  discount: TicketDiscount,
  below: UndoStep | null,
  size: number,
  document: CartDocument | undefined = (v as Partial<UndoStep>).document,
): UndoStep => ({
  store: v.store,
  count: v.count,
  stamp: v.stamp,
  cached: v.cached,
  discount,
  undo: below,
  chain: (below ? below.chain : 0) + 1,
  size,
  document,
});

/** The history with the state of `before` and `discount` on top of `history`. */
function remember(history: UndoHistory, before: LineVersion, discount: TicketDiscount): UndoStep {
  let below = history;
  if (below && below.chain >= 2 * UNDO_DEPTH) {
    // Keep the steps that can still be undone, in a chain of their own.
    const kept: UndoStep[] = [];
    for (let step: UndoStep | null = below; step && kept.length < Math.min(UNDO_DEPTH - 1, below.size); step = step.undo) kept.push(step);
    below = kept.reduceRight<UndoStep | null>((chain, s) => stepOf(s, s.discount, chain, (chain ? chain.size : 0) + 1), null);
  } else if (before instanceof CartState && before.undo === below && before.discount === discount) return before;
  return stepOf(before, discount, below, Math.min(UNDO_DEPTH, (below ? below.size : 0) + 1));
}

/** The history once its newest step is undone. */
function afterUndo(top: UndoStep): UndoHistory {
  const below = top.undo;
  if (!below || top.size <= 1) return null;
  // At the depth, the step below may still count one more than can be undone from here.
  return below.size === top.size - 1 ? below : stepOf(below, below.discount, below.undo, top.size - 1);
}

export interface Cart {
  readonly lines: CartItem[];
  readonly selectedId: string | null;
  readonly source: SourceDocument | null;
  readonly undo: UndoHistory;
  /** The id of the checkout attempt on these exact lines; forgotten by any change. */
  readonly attemptId: string | null;
}

/**
 * A cart, the state of its lines and the undo step it makes, in one record:
 * the array of its lines is made when it is first read, so a scan makes no
 * copy of the others.
 */
class CartState implements Cart, UndoStep {
  // Declared, then set once in the constructor: field definitions would set
  // each field twice, and a cart is made at every scan.
  declare readonly store: LineStore | null;
  declare readonly count: number;
  declare readonly stamp: number;
  declare cached: CartItem[] | null;
  /** The till's ticket discount when this state was made. */
  declare readonly discount: TicketDiscount;
  declare readonly undo: UndoHistory;
  declare readonly chain: number;
  declare readonly size: number;
  declare readonly selectedId: string | null;
  declare readonly source: SourceDocument | null;
  declare readonly attemptId: string | null;

  constructor(
    lines: { store: LineStore | null; count: number; stamp: number; cached: CartItem[] | null } | null,
    store: LineStore | null,
    count: number,
    stamp: number,
    cached: CartItem[] | null,
    discount: TicketDiscount,
    undo: UndoHistory,
    selectedId: string | null,
    source: SourceDocument | null,
    attemptId: string | null,
  ) {
    if (lines) {
      this.store = lines.store;
      this.count = lines.count;
      this.stamp = lines.stamp;
      this.cached = lines.cached;
    } else {
      this.store = store;
      this.count = count;
      this.stamp = stamp;
      this.cached = cached;
    }
    this.discount = discount;
    this.undo = undo;
    this.chain = (undo ? undo.chain : 0) + 1;
    this.size = Math.min(UNDO_DEPTH, (undo ? undo.size : 0) + 1);
    this.selectedId = selectedId;
    this.source = source;
    this.attemptId = attemptId;
  }

  get lines(): CartItem[] {
    return linesOf(this);
  }
}

const listOf = (cart: Cart): LineVersion => (cart instanceof CartState ? cart : plainLines(cart.lines));

interface CartChange {
  list?: LineVersion;
  discount?: TicketDiscount;
  selectedId?: string | null;
  source?: SourceDocument | null;
  undo?: UndoHistory;
  attemptId?: string | null;
}

function cartWith(cart: Cart, c: CartChange): Cart {
  return new CartState(
    c.list ?? listOf(cart),
    null,
    0,
    0,
    null,
    c.discount ?? (cart instanceof CartState ? cart.discount : NO_DISCOUNT),
    c.undo !== undefined ? c.undo : cart.undo,
    c.selectedId !== undefined ? c.selectedId : cart.selectedId,
    c.source !== undefined ? c.source : cart.source,
    c.attemptId !== undefined ? c.attemptId : cart.attemptId,
  );
}

export interface TillCarts {
  carts: Record<CartNumber, Cart>;
  active: CartNumber;
  /** The ticket discount of the active cart. */
  discount: TicketDiscount;
  assignedClients: Partial<Record<CartNumber, CartCustomer>>;
  /**
   * The repair tickets carts let go of once no line there charged them, by
   * ticket id, with the customer each brought: an undo that brings the
   * repair line back brings them back too. Kept in memory only, as the undo
   * history is.
   */
  releasedRepairs?: Readonly<Record<string, ReleasedRepair>>;
}

export interface ReleasedRepair {
  source: SourceDocument;
  customer: CartCustomer | null;
}

export const NO_DISCOUNT: TicketDiscount = { type: 'percent', value: 0 };

export const emptyCart = (): Cart => new CartState(null, null, 0, 0, [], NO_DISCOUNT, null, null, null, null);

/**
 * A cart holding `lines` (the array is the cart's from then on), with nothing
 * selected and nothing to undo; `source` is the document the lines came from
 * and `attemptId` the checkout attempt already made on exactly these lines,
 * as a saved till state gives them back.
 */
export const cartOfLines = (lines: CartItem[], source: SourceDocument | null = null, attemptId: string | null = null): Cart =>
  new CartState(null, null, lines.length, 0, lines, NO_DISCOUNT, null, null, source, attemptId);

export function emptyTill(): TillCarts {
  const carts = {} as Record<CartNumber, Cart>;
  for (const n of CART_NUMBERS) carts[n] = emptyCart();
  return { carts, active: 1, discount: NO_DISCOUNT, assignedClients: {} };
}

export const activeCart = (till: TillCarts): Cart => till.carts[till.active];

function withCart(till: TillCarts, n: CartNumber, cart: Cart): TillCarts {
  // Written out rather than spread: a spread of number-keyed records is slow,
  // and this runs at every scan.
  const c = till.carts;
  const carts: Record<CartNumber, Cart> = { 1: c[1], 2: c[2], 3: c[3], 4: c[4], 5: c[5], 6: c[6] };
  carts[n] = cart;
  const next: TillCarts = { carts, active: till.active, discount: till.discount, assignedClients: till.assignedClients };
  if (till.releasedRepairs) next.releasedRepairs = till.releasedRepairs;
  return next;
}

const sameDiscount = (a: TicketDiscount, b: TicketDiscount) => a === b || (a.type === b.type && a.value === b.value);

export interface LinesChange {
  /** Remember the previous state for undo (default true). */
  undoable?: boolean;
  /** The line to select afterwards (default: keep). */
  select?: string | null;
  /** Applied after every change of lines (regrouping quantity offers). */
  regroup?: (lines: CartItem[]) => readonly CartItem[];
}

/**
 * Replaces the lines of the active cart: remembers the previous state for
 * undo, forgets the attempt id, trims serials to the quantity and drops
 * lines that held only serials.
 */
export function changeLines(till: TillCarts, lines: CartItem[], change: LinesChange = {}): TillCarts {
  const trimmed = trimSerials(lines);
  return commitLines(till, null, trimmed.length, 0, trimmed, change.undoable !== false, change.select, change.regroup);
}

const sameElements = (a: readonly CartItem[], b: readonly CartItem[]) => a === b || (a.length === b.length && a.every((l, i) => l === b[i]));

/**
 * `changeLines` for lines already trimmed of their extra serials, given as
 * a state of the lines (a store, a count and a stamp, or an array alone).
 */
function commitLines(
  till: TillCarts,
  store: LineStore | null,
  count: number,
  stamp: number,
  cached: CartItem[] | null,
  undoable: boolean,
  select: string | null | undefined,
  regroup: LinesChange['regroup'],
): TillCarts {
  const cart = activeCart(till);
  let undo = cart.undo;
  if (undoable) {
    const before = listOf(cart);
    if (!(undo && sameDiscount(undo.discount, till.discount) && sameLines(undo, before))) undo = remember(undo, before, till.discount);
  }
  if (regroup) {
    const lines = linesOf({ store, count, stamp, cached });
    const regrouped = regroup(lines);
    // Regrouping that changes nothing keeps the shared lines.
    if (sameElements(regrouped, lines)) cached = lines;
    else [store, count, stamp, cached] = [null, regrouped.length, 0, [...regrouped]];
  }
  const selectedId = select !== undefined ? select : findPosition(store, count, cached, cart.selectedId) >= 0 ? cart.selectedId : null;
  return withCart(till, till.active, new CartState(null, store, count, stamp, cached, till.discount, undo, selectedId, cart.source, null));
}

/** The line with its serials trimmed to its whole quantity; null for a line that held only serials. */
function trimmedLine(line: CartItem): CartItem | null {
  if (!line.serials || line.serials.length === 0) return line;
  const whole = Math.max(0, Math.floor(Math.abs(line.quantity)));
  if (whole === 0) return null;
  return line.serials.length > whole ? { ...line, serials: line.serials.slice(0, whole) } : line;
}

function trimSerials(lines: CartItem[]): CartItem[] {
  const out: CartItem[] = [];
  for (const line of lines) {
    const kept = trimmedLine(line);
    if (kept) out.push(kept);
  }
  return out;
}

/** A line made with every field the cart fills, as the till's are. */
const complete = (line: CartItem): boolean =>
  line.packSize !== undefined &&
  line.packVariantIndex !== undefined &&
  line.priceTier !== undefined &&
  line.originalPrice !== undefined &&
  line.originalName !== undefined;

/** Adds `line`, or its quantity to the line of the same id (serials merged). */
export function addLine(till: TillCarts, line: CartItem, regroup?: LinesChange['regroup']): TillCarts {
  const cart = activeCart(till);
  // The common scan: a new article, its line complete and without serials,
  // at the end of the newest state of the cart.
  if (!regroup && cart instanceof CartState && line.id !== 'custom_misc' && complete(line) && !line.serials?.length) {
    const store = appendNewLine(cart, line);
    if (store) {
      // The state before the scan is the step it remembers, unless the step
      // below already holds the same lines and discount.
      const top = cart.undo;
      const same = top !== null && top.count === cart.count && sameDiscount(top.discount, till.discount) && sameLines(top, cart);
      const undo = same ? top : remember(top, cart, till.discount);
      return withCart(till, till.active, new CartState(null, store, cart.count + 1, store.stamp, null, till.discount, undo, line.id, cart.source, null));
    }
  }
  const lines = listOf(cart);
  const at = line.id === 'custom_misc' ? -1 : positionOf(lines, line.id);
  let changed: CartItem;
  if (at >= 0) {
    const old = lineAt(lines, at);
    const serials = [...new Set([...(old.serials ?? []), ...(line.serials ?? [])])];
    changed = { ...old, quantity: old.quantity + line.quantity };
    if (serials.length > 0) changed.serials = serials;
  } else if (complete(line)) {
    // A line made with every field the cart fills (as the till's are) is kept as it is: lines are never changed in place.
    changed = line;
  } else {
    changed = {
      packSize: 1,
      packVariantIndex: -1,
      priceTier: 'retail',
      ...line,
      originalPrice: line.originalPrice ?? line.price,
      originalName: line.originalName ?? line.name,
    };
  }
  // The other lines are trimmed already: only the changed one is looked at,
  // and the shared list grows or changes in place, so a scan costs the same
  // in a cart of three lines or of three hundred.
  const kept = trimmedLine(changed);
  if (!kept) {
    const rest = at >= 0 ? linesOf(lines).filter((_, i) => i !== at) : linesOf(lines);
    return commitLines(till, null, rest.length, 0, rest, true, line.id, regroup);
  }
  const store = at >= 0 ? replaceLine(lines, at, kept) : appendLine(lines, kept, line.id !== 'custom_misc');
  return commitLines(till, store, at >= 0 ? lines.count : lines.count + 1, store.stamp, null, true, line.id, regroup);
}

export function setQuantity(till: TillCarts, id: string, quantity: number, regroup?: LinesChange['regroup']): TillCarts {
  const lines = activeCart(till).lines.map((l) => (l.id === id ? { ...l, quantity } : l));
  return changeLines(till, lines, { regroup });
}

/** The line before the removed one, else the one after, else none. */
export function removeLine(till: TillCarts, id: string, regroup?: LinesChange['regroup']): TillCarts {
  const lines = activeCart(till).lines;
  const at = lines.findIndex((l) => l.id === id);
  if (at < 0) return till;
  const next = lines.filter((l) => l.id !== id);
  const select = next[at - 1]?.id ?? next[at]?.id ?? null;
  return changeLines(till, next, { select, regroup });
}

export function selectLine(till: TillCarts, id: string | null): TillCarts {
  return withCart(till, till.active, cartWith(activeCart(till), { selectedId: id }));
}

export function switchCart(till: TillCarts, n: CartNumber): TillCarts {
  return n === till.active ? till : { ...till, active: n };
}

export function setDiscount(till: TillCarts, discount: TicketDiscount): TillCarts {
  const cart = activeCart(till);
  const before = listOf(cart);
  const top = cart.undo;
  const undo = top && sameDiscount(top.discount, till.discount) && sameLines(top, before) ? top : remember(top, before, till.discount);
  return { ...withCart(till, till.active, cartWith(cart, { undo, attemptId: null, discount })), discount };
}

/**
 * A cancelled sale: the lines and the ticket discount go as one change, and
 * so do the cart's customer and document, so the next sale starts with none.
 * The state it empties remembers that document and customer, as a document's
 * opening does: the one undo that brings back the lines brings them back too,
 * so that a sale of those lines still converts the document they came from.
 */
export function voidCart(till: TillCarts, none: TicketDiscount): TillCarts {
  const n = till.active;
  const held: CartDocument = { source: till.carts[n].source, customer: till.assignedClients[n] ?? null };
  const emptied = changeLines(rememberReleasedRepair(till, n), []);
  const cart = activeCart(emptied);
  const top = cart.undo;
  // Only the state this cancellation remembered: an older one it left on top stays as it was.
  const marked = top && top !== till.carts[n].undo ? withCart(emptied, n, cartWith(cart, { undo: stepOf(top, top.discount, top.undo, top.size, held) })) : emptied;
  return { ...assignCustomer(setCartSource(marked, n, null), n, null), discount: none };
}

/**
 * Restores the latest remembered state; undefined when there is none. The
 * state a document's opening replaced comes back with the document and
 * customer the cart had then: the document opened leaves with its lines.
 */
export function undo(till: TillCarts): TillCarts | undefined {
  const cart = activeCart(till);
  const top = cart.undo;
  if (!top) return undefined;
  const last = linesOf(top);
  const lines = cart.lines;
  const differs = last.find((l, i) => l !== lines[i] && JSON.stringify(l) !== JSON.stringify(lines[i]));
  const selectedId = differs?.id ?? last[last.length - 1]?.id ?? null;
  const held = top.document;
  const back: TillCarts = {
    ...withCart(till, till.active, new CartState(top, null, 0, 0, null, top.discount, afterUndo(top), selectedId, held ? held.source : cart.source, null)),
    discount: top.discount,
  };
  if (!held) return back;
  // A repair ticket the undo gives back is no longer let go.
  const ticket = held.source?.kind === 'repair' ? forgetReleasedRepair(back, held.source.id) : back;
  return assignCustomer(ticket, till.active, held.customer);
}

export function assignCustomer(till: TillCarts, n: CartNumber, customer: CartCustomer | null): TillCarts {
  const assignedClients = { ...till.assignedClients };
  if (customer) assignedClients[n] = customer;
  else delete assignedClients[n];
  return { ...till, assignedClients };
}

/** Marks cart `n` as coming from `source` (a proforma, order or repair ticket), or detaches it. */
export function setCartSource(till: TillCarts, n: CartNumber, source: SourceDocument | null): TillCarts {
  return withCart(till, n, cartWith(till.carts[n], { source }));
}

/** Detaches cart `n` from its document, with the customer the document brought. */
export function detachSource(till: TillCarts, n: CartNumber): TillCarts {
  return assignCustomer(setCartSource(till, n, null), n, null);
}

/**
 * Opens a sales document into the active cart as one change: its lines,
 * discount and customer replace the cart's, and the cart's document becomes
 * `source`, which the cart's sale converts. The state it replaces remembers
 * the cart's document and customer, so that the undo bringing back the lines
 * brings them back too and the document opened leaves the cart.
 */
export function openDocument(
  till: TillCarts,
  lines: CartItem[],
  discount: TicketDiscount,
  customer: CartCustomer | null,
  source: SourceDocument,
): TillCarts {
  const n = till.active;
  const held: CartDocument = { source: till.carts[n].source, customer: till.assignedClients[n] ?? null };
  const changed = changeLines(till, lines);
  const cart = activeCart(changed);
  const top = cart.undo;
  const undo = top && stepOf(top, top.discount, top.undo, top.size, held);
  const opened = { ...withCart(changed, n, cartWith(cart, { undo, discount })), discount };
  return setCartSource(assignCustomer(opened, n, customer), n, source);
}

/** Remembers cart `n`'s repair ticket and customer as let go, before the cart lets go of them. */
export function rememberReleasedRepair(till: TillCarts, n: CartNumber): TillCarts {
  const source = till.carts[n].source;
  if (source?.kind !== 'repair') return till;
  const customer = till.assignedClients[n] ?? null;
  return { ...till, releasedRepairs: { ...till.releasedRepairs, [source.id]: { source, customer } } };
}

/** The memory of ticket `id` let go, once it is back on a cart. */
export function forgetReleasedRepair(till: TillCarts, id: string): TillCarts {
  if (!till.releasedRepairs?.[id]) return till;
  const rest = { ...till.releasedRepairs };
  delete rest[id];
  return { ...till, releasedRepairs: rest };
}

/** The cart's attempt id, made on first need and kept while the cart does not change. */
export function ensureAttemptId(till: TillCarts, make: () => string): { till: TillCarts; attemptId: string } {
  const cart = activeCart(till);
  if (cart.attemptId) return { till, attemptId: cart.attemptId };
  const attemptId = make();
  return { till: withCart(till, till.active, cartWith(cart, { attemptId })), attemptId };
}

/** After a paid sale: the cart empty (not undoable), its customer, discount and document gone. */
export function clearPaidCart(till: TillCarts, n: CartNumber): TillCarts {
  const next = assignCustomer(withCart(till, n, emptyCart()), n, null);
  return n === till.active ? { ...next, discount: NO_DISCOUNT } : next;
}

/** The six carts as they are, with cart `paid` empty: the state stored with a sale. */
export function cartsWithPaidEmpty(till: TillCarts, paid: CartNumber): Record<string, CartItem[]> {
  const out: Record<string, CartItem[]> = {};
  for (const n of CART_NUMBERS) out[String(n)] = n === paid ? [] : till.carts[n].lines;
  return out;
}

export const lineCount = (till: TillCarts): number =>
  CART_NUMBERS.reduce((sum, n) => sum + till.carts[n].lines.length, 0);

/**
 * Moves lines of cart `from` to cart `to`: each merges into a target line of
 * the same name and price that is not a return line, else is appended. Both
 * carts forget their attempt id and their undo history. The cart the lines
 * leave: its earlier states still hold them, and an undo would sell them
 * twice, there and in the cart they went to. The cart they go to: the move is
 * no step of its own there, so an undo would go back to its state before its
 * previous change and drop the moved lines with it.
 */
export function moveLines(till: TillCarts, from: CartNumber, ids: ReadonlySet<string>, to: CartNumber): TillCarts {
  if (from === to || ids.size === 0) return till;
  const source = till.carts[from];
  const moving = source.lines.filter((l) => ids.has(l.id));
  if (moving.length === 0) return till;
  const target = [...till.carts[to].lines];
  for (const line of moving) {
    const at = target.findIndex((l) => l.quantity > 0 && l.name === line.name && Math.abs(l.price - line.price) < 0.005);
    if (at >= 0 && line.quantity > 0) target[at] = { ...target[at], quantity: target[at].quantity + line.quantity };
    else target.push(line);
  }
  const rest = source.lines.filter((l) => !ids.has(l.id));
  return {
    ...till,
    carts: {
      ...till.carts,
      [from]: cartWith(source, { list: plainLines(rest), selectedId: null, attemptId: null, undo: null }),
      [to]: cartWith(till.carts[to], { list: plainLines(target), attemptId: null, undo: null }),
    },
  };
}
