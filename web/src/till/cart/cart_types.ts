// A line of a customer cart, as the till keeps it and saves it with the
// register's state. Amounts are in the shop's currency, prices include VAT.

export interface BundleComponent {
  productId: string;
  name?: string;
  quantity: number;
  unitPrice: number;
  barcode?: string | null;
  vatRate?: number;
  serviceCost?: number;
}

export interface CartItem {
  id: string;
  name: string;
  quantity: number;
  price: number;
  originalPrice?: number;
  originalName?: string;
  barcode?: string | null;
  packSize?: number;
  packVariantIndex?: number;
  cost?: number;
  shelf?: string | null;
  stockAvailable?: number;
  productType?: string;
  vatRate?: number;
  maxDiscountPercent?: number;
  retailPrice?: number;
  wholesalePrice?: number;
  wholesaleMinQty?: number;
  priceListPrice?: number;
  priceListId?: string;
  priceListName?: string;
  promotionPrice?: number;
  promotionSavings?: number;
  promotionRuleId?: string;
  promotionRuleName?: string;
  promotionCampaignId?: string;
  promotionCampaignName?: string;
  priceTier?: 'retail' | 'wholesale' | 'price-list' | 'promotion';
  bundleComponents?: BundleComponent[];
  serials?: string[];
  quantityOffer?: { productId: string; groupSize: number; unit: CartItem };
}

export type DiscountType = 'percent' | 'fixed';
export interface TicketDiscount {
  type: DiscountType;
  value: number;
}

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

/** A line added without a product id and still at price 0 cannot be sold. */
export function isUnpricedLine(line: CartItem): boolean {
  return line.id.startsWith('item-') && !(line.price > 0);
}
