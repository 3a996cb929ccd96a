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

export const UNDO_DEPTH = 100;

interface UndoState {
  lines: CartItem[];
  discount: TicketDiscount;
}

/**
 * The states to go back to, newest on top, at most UNDO_DEPTH of them. A
 * chain shared between successive carts: remembering one more state costs
 * the same whatever the depth. The chain is cut back to the depth now and
 * then, so that what can no longer be undone does not stay in memory.
 */
interface UndoStep {
  state: UndoState;
  below: UndoStep | null;
  /** Steps in the chain from this one down, reachable or not. */
  chain: number;
}

export interface UndoHistory {
  top: UndoStep | null;
  /** How many steps can be undone (at most UNDO_DEPTH). */
  size: number;
}

const NO_UNDO: UndoHistory = { top: null, size: 0 };

const stepOn = (below: UndoStep | null, state: UndoState): UndoStep => ({ state, below, chain: (below ? below.chain : 0) + 1 });

function remember(history: UndoHistory, state: UndoState): UndoHistory {
  let below = history.top;
  if (below && below.chain >= 2 * UNDO_DEPTH) {
    // Keep the steps that can still be undone, in a chain of their own.
    const kept: UndoState[] = [];
    for (let step: UndoStep | null = below; step && kept.length < UNDO_DEPTH - 1; step = step.below) kept.push(step.state);
    below = kept.reduceRight<UndoStep | null>((chain, s) => stepOn(chain, s), null);
  }
  return { top: stepOn(below, state), size: Math.min(UNDO_DEPTH, history.size + 1) };
}

export interface Cart {
  lines: CartItem[];
  selectedId: string | null;
  source: SourceDocument | null;
  undo: UndoHistory;
  /** The id of the checkout attempt on these exact lines; forgotten by any change. */
  attemptId: string | null;
}

export interface TillCarts {
  carts: Record<CartNumber, Cart>;
  active: CartNumber;
  /** The ticket discount of the active cart. */
  discount: TicketDiscount;
  assignedClients: Partial<Record<CartNumber, CartCustomer>>;
}

export const NO_DISCOUNT: TicketDiscount = { type: 'percent', value: 0 };

export const emptyCart = (): Cart => ({ lines: [], selectedId: null, source: null, undo: NO_UNDO, attemptId: null });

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
  return { carts, active: till.active, discount: till.discount, assignedClients: till.assignedClients };
}

// Compared line by line, by reference first: a cart of a few hundred lines
// must not be written out as text at every scan.
function sameLines(a: readonly CartItem[], b: readonly CartItem[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  return a.every((line, i) => line === b[i] || JSON.stringify(line) === JSON.stringify(b[i]));
}

const sameDiscount = (a: TicketDiscount, b: TicketDiscount) => a === b || (a.type === b.type && a.value === b.value);

function sameUndo(a: UndoState | undefined, b: UndoState): boolean {
  return !!a && sameDiscount(a.discount, b.discount) && sameLines(a.lines, b.lines);
}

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
  return commitLines(till, trimSerials(lines), change);
}

/** `changeLines` for lines already trimmed of their extra serials. */
function commitLines(till: TillCarts, trimmed: CartItem[], change: LinesChange): TillCarts {
  const cart = activeCart(till);
  let undo = cart.undo;
  if (change.undoable !== false) {
    const before: UndoState = { lines: cart.lines, discount: till.discount };
    if (!sameUndo(undo.size > 0 ? undo.top?.state : undefined, before)) undo = remember(undo, before);
  }
  let next = trimmed;
  if (change.regroup) next = [...change.regroup(next)];
  const selectedId =
    change.select !== undefined ? change.select : next.some((l) => l.id === cart.selectedId) ? cart.selectedId : null;
  // Written out rather than spread from `cart`: this runs at every scan.
  return withCart(till, till.active, { lines: next, selectedId, source: cart.source, undo, attemptId: null });
}

function trimSerials(lines: CartItem[]): CartItem[] {
  const out: CartItem[] = [];
  for (const line of lines) {
    if (!line.serials || line.serials.length === 0) {
      out.push(line);
      continue;
    }
    const whole = Math.max(0, Math.floor(Math.abs(line.quantity)));
    if (whole === 0) continue;
    out.push(line.serials.length > whole ? { ...line, serials: line.serials.slice(0, whole) } : line);
  }
  return out;
}

/** Adds `line`, or its quantity to the line of the same id (serials merged). */
export function addLine(till: TillCarts, line: CartItem, regroup?: LinesChange['regroup']): TillCarts {
  const lines = activeCart(till).lines;
  const at = line.id === 'custom_misc' ? -1 : lines.findIndex((l) => l.id === line.id);
  let changed: CartItem;
  if (at >= 0) {
    const old = lines[at];
    const serials = [...new Set([...(old.serials ?? []), ...(line.serials ?? [])])];
    changed = { ...old, quantity: old.quantity + line.quantity };
    if (serials.length > 0) changed.serials = serials;
  } else if (
    line.packSize !== undefined &&
    line.packVariantIndex !== undefined &&
    line.priceTier !== undefined &&
    line.originalPrice !== undefined &&
    line.originalName !== undefined
  ) {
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
  // so a scan costs the same in a cart of three lines or of three hundred.
  const [kept] = trimSerials([changed]);
  let next: CartItem[];
  if (at >= 0) {
    next = lines.slice();
    if (kept) next[at] = kept;
    else next.splice(at, 1);
  } else if (kept) {
    next = lines.concat([kept]);
  } else next = lines.slice();
  return commitLines(till, next, { select: line.id, regroup });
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
  return withCart(till, till.active, { ...activeCart(till), selectedId: id });
}

export function switchCart(till: TillCarts, n: CartNumber): TillCarts {
  return n === till.active ? till : { ...till, active: n };
}

export function setDiscount(till: TillCarts, discount: TicketDiscount): TillCarts {
  const cart = activeCart(till);
  const before: UndoState = { lines: cart.lines, discount: till.discount };
  const undo = sameUndo(cart.undo.size > 0 ? cart.undo.top?.state : undefined, before) ? cart.undo : remember(cart.undo, before);
  return { ...withCart(till, till.active, { ...cart, undo, attemptId: null }), discount };
}

/**
 * Empties the active cart and its ticket discount as one change, so that a
 * single undo brings back every line and the discount.
 */
/** A cancelled sale: the lines go (Ctrl+Z brings them back), and so do its customer and its document, so the next sale starts with none. */
export function voidCart(till: TillCarts, none: TicketDiscount): TillCarts {
  const emptied = changeLines(till, []);
  const n = till.active;
  return { ...assignCustomer(setCartSource(emptied, n, null), n, null), discount: none };
}

/** Restores the latest remembered state; undefined when there is none. */
export function undo(till: TillCarts): TillCarts | undefined {
  const cart = activeCart(till);
  const top = cart.undo.size > 0 ? cart.undo.top : null;
  if (!top) return undefined;
  const last = top.state;
  const differs = last.lines.find((l, i) => l !== cart.lines[i] && JSON.stringify(l) !== JSON.stringify(cart.lines[i]));
  const selectedId = differs?.id ?? last.lines[last.lines.length - 1]?.id ?? null;
  const below: UndoHistory = { top: top.below, size: cart.undo.size - 1 };
  return {
    ...withCart(till, till.active, { ...cart, lines: last.lines, undo: below, attemptId: null, selectedId }),
    discount: last.discount,
  };
}

export function assignCustomer(till: TillCarts, n: CartNumber, customer: CartCustomer | null): TillCarts {
  const assignedClients = { ...till.assignedClients };
  if (customer) assignedClients[n] = customer;
  else delete assignedClients[n];
  return { ...till, assignedClients };
}

/** Marks cart `n` as coming from `source` (a proforma, order or repair ticket), or detaches it. */
export function setCartSource(till: TillCarts, n: CartNumber, source: SourceDocument | null): TillCarts {
  return withCart(till, n, { ...till.carts[n], source });
}

/** Detaches cart `n` from its document, with the customer the document brought. */
export function detachSource(till: TillCarts, n: CartNumber): TillCarts {
  return assignCustomer(setCartSource(till, n, null), n, null);
}

/** The cart's attempt id, made on first need and kept while the cart does not change. */
export function ensureAttemptId(till: TillCarts, make: () => string): { till: TillCarts; attemptId: string } {
  const cart = activeCart(till);
  if (cart.attemptId) return { till, attemptId: cart.attemptId };
  const attemptId = make();
  return { till: withCart(till, till.active, { ...cart, attemptId }), attemptId };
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
 * carts forget their attempt id.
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
      [from]: { ...source, lines: rest, selectedId: null, attemptId: null },
      [to]: { ...till.carts[to], lines: target, attemptId: null },
    },
  };
}
