// Handing a repair ticket to the till: the repairs tab calls
// `handRepairToTill`, the till (listening with `onRepairHandedToTill`) puts
// the ticket into a free cart with its customer and opens the repair dialog.
// The rules that need no screen live here so they can be checked alone.
import type { Product } from '../../data/catalog_types';
import { onPageEvent, sendPageEvent } from '../../data/page_events';
import { CART_NUMBERS, type CartItem, type CartNumber } from '../cart/cart_types';
import {
  assignCustomer,
  detachSource,
  forgetReleasedRepair,
  moveLines,
  rememberReleasedRepair,
  setCartSource,
  type Cart,
  type TillCarts,
} from '../cart/carts';
import type { ServicePlan } from './service_plans';

export const REPAIR_HANDOFF_EVENT = 'kr-repair-to-till';
export const REPAIR_SERVICE_NAME = 'Réparation';

/** The repair ticket as the repairs tab reads it; the till uses these fields. */
export interface RepairTicket {
  id: string;
  number: string;
  customerId: string | null;
  customerName: string;
  customerPhone: string;
  device: string;
  /** The agreed price, 0 while still to estimate. */
  quote: number;
  deposit?: number;
  [extra: string]: unknown;
}

// A ticket handed from another screen waits here until the till opens.
const PENDING_KEY = 'kr-repair-to-till';

/** Hands `ticket` to the till of this window: at once when it is open, else when it opens. */
export function handRepairToTill(ticket: RepairTicket): void {
  handRepairToTillLater(ticket);
  sendPageEvent(REPAIR_HANDOFF_EVENT, ticket);
}

function handRepairToTillLater(ticket: RepairTicket): void {
  try {
    sessionStorage.setItem(PENDING_KEY, JSON.stringify(ticket));
  } catch {
    // Lost with the storage: the ticket is handed again from the repairs tab.
  }
}

function takePending(): RepairTicket | null {
  try {
    const text = sessionStorage.getItem(PENDING_KEY);
    sessionStorage.removeItem(PENDING_KEY);
    return text ? (JSON.parse(text) as RepairTicket) : null;
  } catch {
    return null;
  }
}

/** Listens for tickets handed to the till (one waiting is taken at once); answers the function that stops listening. */
export function onRepairHandedToTill(cb: (ticket: RepairTicket) => void): () => void {
  const take = (ticket: RepairTicket | null | undefined) => {
    if (ticket && typeof ticket.id === 'string' && ticket.id !== '') cb(ticket);
  };
  let waiting = takePending();
  const timer = waiting
    ? setTimeout(() => {
        const ticket = waiting;
        waiting = null;
        take(ticket);
      }, 0)
    : undefined;
  const stop = onPageEvent<RepairTicket>(REPAIR_HANDOFF_EVENT, (ticket) => {
    takePending();
    take(ticket);
  });
  return () => {
    // Stopped before the waiting ticket was taken: it waits for the next listener.
    if (timer !== undefined && waiting) {
      clearTimeout(timer);
      handRepairToTillLater(waiting);
    }
    stop();
  };
}

/** The first cart without lines, starting with the active one and going round; null when all hold lines. */
export function freeCartForRepair(till: TillCarts): CartNumber | null {
  const start = CART_NUMBERS.indexOf(till.active);
  for (let i = 0; i < CART_NUMBERS.length; i += 1) {
    const n = CART_NUMBERS[(start + i) % CART_NUMBERS.length];
    if (till.carts[n].lines.length === 0) return n;
  }
  return null;
}

/**
 * The shop's repair service: an active service product with the repair plan,
 * the one named "Réparation" first; undefined when there is none.
 */
export function findRepairService<P extends Pick<Product, 'id' | 'name' | 'productType' | 'isActive'>>(
  products: readonly P[],
  plans: ReadonlyMap<string, ServicePlan>,
): P | undefined {
  const candidates = products.filter((p) => p.productType === 'service' && p.isActive !== false && plans.get(p.id)?.kind === 'repair');
  return candidates.find((p) => p.name.trim() === REPAIR_SERVICE_NAME) ?? candidates[0];
}

/** The tickets the repair lines of `lines` charge: their ids and numbers. */
function chargedTickets(lines: readonly CartItem[]): Map<string, string> {
  const out = new Map<string, string>();
  for (const line of lines)
    for (const c of line.bundleComponents ?? []) {
      const ticket: unknown = (c as { repairTicket?: unknown }).repairTicket;
      if (!ticket || typeof ticket !== 'object') continue;
      const { id, number } = ticket as { id?: unknown; number?: unknown };
      if (typeof id === 'string' && id !== '') out.set(id, typeof number === 'string' ? number : '');
    }
  return out;
}

/** Whether one of `lines` is the repair line charging ticket `ticketId`. */
const chargesTicket = (lines: readonly CartItem[], ticketId: string): boolean => chargedTickets(lines).has(ticketId);

/**
 * Cart `n` let go of its repair ticket once none of its lines charges it
 * (the repair line taken out, or the repair dialog closed without one), as
 * « Détacher le document » does: the cart's sale hands its ticket back to the
 * customer as repaired, so a sale without the repair must not close it. The
 * ticket and its customer are remembered for an undo that brings the line back.
 */
export function releaseUnchargedRepair(till: TillCarts, n: CartNumber): TillCarts {
  const source = till.carts[n].source;
  if (source?.kind !== 'repair' || chargesTicket(till.carts[n].lines, source.id)) return till;
  return detachSource(rememberReleasedRepair(till, n), n);
}

/** Why a move of a repair line was refused, and the ticket's number. */
export interface RepairMoveRefusal {
  refused: 'customer' | 'document';
  number: string;
}

/**
 * Moves lines of cart `from` to cart `to` (`moveLines`). The repair line of
 * the ticket `from` comes from takes its ticket along: the sale of the cart it
 * goes to hands the ticket back and counts the deposit, which is on the
 * ticket's customer's account, so that cart takes the customer too when it has
 * none. A cart of another customer, or from another document, cannot take the
 * ticket: the move is refused and nothing moves. The cart the line leaves lets
 * the ticket go once none of its lines charges it.
 */
export function moveLinesWithRepair(till: TillCarts, from: CartNumber, ids: ReadonlySet<string>, to: CartNumber): TillCarts | RepairMoveRefusal {
  const source = till.carts[from].source;
  const moving = till.carts[from].lines.filter((l) => ids.has(l.id));
  if (from === to || source?.kind !== 'repair' || !chargesTicket(moving, source.id)) return releaseUnchargedRepair(moveLines(till, from, ids, to), from);
  const customer = till.assignedClients[from] ?? null;
  const theirs = till.assignedClients[to];
  const held = till.carts[to].source;
  if (held && held.id !== source.id) return { refused: 'document', number: source.label };
  if (theirs && theirs.id !== customer?.id) return { refused: 'customer', number: source.label };
  let next = setCartSource(moveLines(till, from, ids, to), to, source);
  if (!theirs && customer) next = assignCustomer(next, to, customer);
  return releaseUnchargedRepair(next, from);
}

/**
 * The active cart after an undo, `before` being the cart the undo changed. A
 * repair line the undo took off lets its ticket go, as taking it out does; one
 * it brought back, on a cart holding no document, brings back its ticket and,
 * when the cart has no customer, the customer the ticket left with, so that
 * the cart's sale hands the ticket back and counts its deposit.
 */
export function repairAfterUndo(till: TillCarts, before: Cart): TillCarts {
  const n = till.active;
  const cart = till.carts[n];
  if (cart.source) return releaseUnchargedRepair(till, n);
  const had = chargedTickets(before.lines);
  for (const [id, number] of chargedTickets(cart.lines)) {
    if (had.has(id)) continue;
    const released = till.releasedRepairs?.[id];
    let next = setCartSource(till, n, released?.source ?? { id, kind: 'repair', label: number });
    if (released?.customer && !next.assignedClients[n]) next = assignCustomer(next, n, released.customer);
    return forgetReleasedRepair(next, id);
  }
  return till;
}
