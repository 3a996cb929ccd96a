// The carts' own records: the customer of a cart, its source document and
// the cart numbers.

// The line itself and its pricing fields are the pricing module's.
import type { CartLine } from '../pricing/types';
export type { BundleComponent, TicketDiscount } from '../pricing/types';
export { isUnpricedLine } from '../pricing/discounts';
export type CartItem = CartLine;

export type DiscountType = 'percent' | 'fixed';

/** The customer assigned to a cart, as the contacts commands give it. */
export interface CartCustomer {
  id: string;
  name: string;
  phone?: string;
  balance?: number;
  creditLimit?: number;
  vatRate?: number;
  [extra: string]: unknown;
}

export interface SourceDocument {
  id: string;
  kind: 'proforma' | 'order' | 'repair';
  label: string;
}

export const CART_NUMBERS = [1, 2, 3, 4, 5, 6] as const;
export type CartNumber = (typeof CART_NUMBERS)[number];
