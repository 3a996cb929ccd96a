// The till state saved with the register: the six carts, the active one,
// the ticket discount, the assigned customers, and each cart's checkout
// attempt id and the quote or order it was taken from. It is written 1 s after
// the last change, and stored together with each sale by the checkout.
import { CART_NUMBERS, type CartCustomer, type CartItem, type CartNumber, type BundleComponent, type SourceDocument } from './cart_types';
import { cartOfLines, emptyTill, type TillCarts } from './carts';

export interface RegisterSessionState {
  registerId: string;
  activeClient: number;
  discount: number;
  discountType: string;
  clientCarts: Record<string, CartItem[]>;
  updatedAt: string;
  assignedClients?: Record<string, CartCustomer> | null;
  ownerUserId?: string | null;
  ownerUserName?: string | null;
  /**
   * Cart number → the checkout attempt id of that cart's lines. A checkout
   * whose reply was lost may have recorded the sale: the till reopened on
   * the same cart must send the same id, to be answered with that sale
   * rather than record it again. Absent in states saved before it was kept.
   */
  attemptIds?: Record<string, string>;
  /**
   * Cart number → the quote or order that cart was taken from, so paying
   * the cart read back still marks that document converted. Absent in
   * states saved before it was kept.
   */
  sources?: Record<string, SourceDocument>;
}

export const SAVE_DELAY_MS = 1_000;

export interface Owner {
  id: string;
  name: string;
}

// Only a cart written with its own lines keeps its id: the cart emptied in
// the state stored with its sale, or holding what a return left, is not the
// one the attempt was made on.
function attemptsObject(till: TillCarts, carts: Record<string, CartItem[]>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const n of CART_NUMBERS) {
    const cart = till.carts[n];
    if (cart.attemptId && cart.lines.length > 0 && carts[String(n)] === cart.lines) out[String(n)] = cart.attemptId;
  }
  return out;
}

// The same rule for a cart's quote or order: the cart emptied in the state
// stored with its sale no longer charges it. A repair's ticket rides on its
// line and is not written twice.
function sourcesObject(till: TillCarts, carts: Record<string, CartItem[]>): Record<string, SourceDocument> {
  const out: Record<string, SourceDocument> = {};
  for (const n of CART_NUMBERS) {
    const cart = till.carts[n];
    const source = cart.source;
    if (source && source.kind !== 'repair' && cart.lines.length > 0 && carts[String(n)] === cart.lines)
      out[String(n)] = { id: source.id, kind: source.kind, label: source.label };
  }
  return out;
}

function clientsObject(till: TillCarts): Record<string, CartCustomer> {
  const out: Record<string, CartCustomer> = {};
  for (const n of CART_NUMBERS) {
    const c = till.assignedClients[n];
    if (c) out[String(n)] = c;
  }
  return out;
}

export function toSavedState(
  till: TillCarts,
  registerId: string,
  owner: Owner | undefined,
  now: Date,
  carts: Record<string, CartItem[]> = Object.fromEntries(CART_NUMBERS.map((n) => [String(n), till.carts[n].lines])),
): RegisterSessionState {
  return {
    registerId,
    activeClient: till.active,
    discount: till.discount.value,
    discountType: till.discount.type,
    clientCarts: carts,
    updatedAt: now.toISOString(),
    assignedClients: clientsObject(till),
    ownerUserId: owner?.id ?? null,
    ownerUserName: owner?.name ?? null,
    attemptIds: attemptsObject(till, carts),
    sources: sourcesObject(till, carts),
  };
}

function asCartNumber(v: unknown): CartNumber {
  const n = Number(v);
  return (CART_NUMBERS as readonly number[]).includes(n) ? (n as CartNumber) : 1;
}

function validLine(v: unknown): v is CartItem {
  if (!v || typeof v !== 'object') return false;
  const l = v as CartItem;
  return typeof l.id === 'string' && typeof l.name === 'string' && Number.isFinite(l.quantity) && Number.isFinite(l.price);
}

/** A stored line with the fields the store leaves empty given their plain values. */
function normaliseLine(l: CartItem): CartItem {
  const out: CartItem = { ...l };
  if (!(Number(out.packSize) > 0)) out.packSize = 1;
  if (typeof out.packVariantIndex !== 'number') out.packVariantIndex = -1;
  if (typeof out.originalPrice !== 'number') out.originalPrice = out.price;
  if (typeof out.originalName !== 'string') out.originalName = out.name;
  return out;
}

/**
 * The repair ticket a cart's repair line charges. The saved state keeps no
 * repair source of its own: without it, a repair cart read back (the till left and opened
 * again, a restart, a parked sale taken over) was paid with no deduction of
 * the deposit offered, and its ticket stayed open to be charged again.
 */
function repairSourceOf(lines: readonly CartItem[]): SourceDocument | null {
  for (const line of lines) {
    const components: unknown = line.bundleComponents;
    if (!Array.isArray(components)) continue;
    for (const c of components as unknown[]) {
      const ticket: unknown = c && typeof c === 'object' ? (c as BundleComponent).repairTicket : undefined;
      if (ticket && typeof ticket === 'object' && 'id' in ticket && typeof ticket.id === 'string' && ticket.id !== '')
        return { id: ticket.id, kind: 'repair', label: 'number' in ticket && typeof ticket.number === 'string' ? ticket.number : '' };
    }
  }
  return null;
}

/** A stored quote or order source, or null when it is not one. */
function documentSourceOf(v: unknown): SourceDocument | null {
  if (!v || typeof v !== 'object') return null;
  const s = v as Record<string, unknown>;
  if (typeof s.id !== 'string' || s.id === '' || (s.kind !== 'proforma' && s.kind !== 'order')) return null;
  return { id: s.id, kind: s.kind, label: typeof s.label === 'string' ? s.label : '' };
}

/** The carts of a saved state, selection cleared; unreadable parts are dropped. */
export function fromSavedState(state: RegisterSessionState | null | undefined): TillCarts {
  const till = emptyTill();
  if (!state || typeof state !== 'object') return till;
  const carts = state.clientCarts && typeof state.clientCarts === 'object' ? state.clientCarts : {};
  const attempts = state.attemptIds && typeof state.attemptIds === 'object' ? state.attemptIds : {};
  const sources = state.sources && typeof state.sources === 'object' ? state.sources : {};
  for (const n of CART_NUMBERS) {
    const lines = carts[String(n)];
    const kept = Array.isArray(lines) ? lines.filter(validLine).map(normaliseLine) : [];
    const attemptId = (attempts as Record<string, unknown>)[String(n)];
    const source = kept.length > 0 ? (repairSourceOf(kept) ?? documentSourceOf((sources as Record<string, unknown>)[String(n)])) : null;
    till.carts[n] = cartOfLines(kept, source, kept.length > 0 && typeof attemptId === 'string' && attemptId ? attemptId : null);
  }
  till.active = asCartNumber(state.activeClient);
  const value = Number(state.discount);
  till.discount = {
    type: state.discountType === 'fixed' ? 'fixed' : 'percent',
    value: Number.isFinite(value) && value >= 0 ? value : 0,
  };
  const clients = state.assignedClients && typeof state.assignedClients === 'object' ? state.assignedClients : {};
  for (const n of CART_NUMBERS) {
    const c = (clients as Record<string, CartCustomer>)[String(n)];
    if (c && typeof c === 'object' && typeof c.id === 'string') till.assignedClients[n] = c;
  }
  return till;
}

/** The number of lines and of units a saved state holds, for the restored-sale banner. */
export function savedLineCount(state: RegisterSessionState | null | undefined): number {
  if (!state?.clientCarts) return 0;
  return Object.values(state.clientCarts).reduce((sum, lines) => sum + (Array.isArray(lines) ? lines.length : 0), 0);
}
