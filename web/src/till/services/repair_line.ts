// The sale line of a repair: labour, parts taken from stock and parts bought
// outside stock, priced as one service line whose components carry the stock
// parts (so the sale takes them out of stock) and the service's own cost.
import type { CartItem } from '../cart/cart_types';
import type { TillProduct } from '../pricing/types';
import { roundCents } from '../payment/payment_math';
import { REPAIR_SERVICE_NAME } from './repair_handoff';
import { tightestCap } from './service_plans';

/** A part taken from stock: the product, how many and at what unit price. */
export interface RepairStockPart {
  product: Pick<TillProduct, 'id' | 'name' | 'barcode' | 'vatRate'> & { maxDiscountPercent?: number };
  quantity: number;
  unitPrice: number;
}

/** What the repair dialog gathers. */
export interface RepairInput {
  labour: number;
  parts: RepairStockPart[];
  /** Parts bought outside stock: what the customer is billed, what they cost the shop. */
  outsidePrice: number;
  outsideCost: number;
}

/** The repair ticket the cart came from, as far as the line needs it. */
export interface RepairTicketRef {
  /** The ticket's id, which the line keeps (see `repairLine`). */
  id?: string;
  number: string;
  device: string;
  quote: number;
}

export type RepairProblem = 'amounts' | 'parts';

/** Every amount a number ≥ 0; each part with a quantity and a unit price above 0. */
export function checkRepair(input: RepairInput): RepairProblem | null {
  const amounts = [input.labour, input.outsidePrice, input.outsideCost];
  if (amounts.some((n) => !Number.isFinite(n) || n < 0)) return 'amounts';
  for (const p of input.parts) {
    if (!Number.isFinite(p.quantity) || !Number.isFinite(p.unitPrice)) return 'amounts';
    if (p.quantity <= 0 || p.unitPrice <= 0) return 'parts';
  }
  return null;
}

/** What the customer pays: labour, outside parts and the stock parts, to the cent. */
export function repairPrice(input: RepairInput): number {
  return roundCents(input.labour + input.outsidePrice + input.parts.reduce((sum, p) => sum + p.quantity * p.unitPrice, 0));
}

/** The labour the dialog starts with: the ticket's agreed price, else the service's price. */
export function startingLabour(service: Pick<TillProduct, 'price'>, ticket?: RepairTicketRef | null): number {
  const quote = ticket ? Number(ticket.quote) : NaN;
  if (ticket && Number.isFinite(quote)) return quote;
  return Number.isFinite(service.price) ? service.price : 0;
}

/**
 * The line's name: the service's, followed for a ticket by its number and
 * device. The service the till made for tickets carries a French name of the
 * program's own: `ticketLabel` words it in the window's language instead (a
 * service the shop named itself keeps its name).
 */
export function repairLineName(
  service: Pick<TillProduct, 'name'>,
  ticket?: RepairTicketRef | null,
  ticketLabel?: (number: string) => string,
): string {
  if (!ticket) return service.name;
  const head = ticketLabel && service.name.trim() === REPAIR_SERVICE_NAME ? ticketLabel(ticket.number) : `${service.name} ${ticket.number}`;
  return `${head} · ${ticket.device}`;
}

/**
 * The "service:" line of a checked repair; `id` is a fresh random id. A
 * ticket's line keeps the ticket on its service component: the carts saved
 * with the register keep a line's components as they are, and not the cart's
 * source, so the ticket is found again from its line (saved_state.ts).
 */
export function repairLine(
  service: TillProduct,
  input: RepairInput,
  id: string,
  ticket?: RepairTicketRef | null,
  ticketLabel?: (number: string) => string,
): CartItem {
  const price = repairPrice(input);
  const name = repairLineName(service, ticket, ticketLabel);
  const vatRate = service.vatRate ?? 0;
  return {
    id: `service:${id}`,
    name,
    quantity: 1,
    price,
    originalPrice: price,
    originalName: name,
    packSize: 1,
    packVariantIndex: -1,
    productType: 'service',
    vatRate,
    maxDiscountPercent: tightestCap([service, ...input.parts.map((p) => p.product)]),
    priceTier: 'retail',
    bundleComponents: [
      {
        productId: service.id,
        name: service.name,
        quantity: 1,
        unitPrice: roundCents(input.labour + input.outsidePrice),
        barcode: service.barcode ?? null,
        vatRate,
        serviceCost: roundCents((Number.isFinite(service.cost) ? service.cost : 0) + input.outsideCost),
        ...(ticket?.id ? { repairTicket: { id: ticket.id, number: ticket.number } } : {}),
      },
      ...input.parts.map((p) => ({
        productId: p.product.id,
        name: p.product.name,
        quantity: p.quantity,
        unitPrice: p.unitPrice,
        barcode: p.product.barcode ?? null,
        vatRate: p.product.vatRate ?? 0,
      })),
    ],
  };
}
