// The till's cart line and the shop's pricing data, as the till keeps them
// and as the core and the settings store send them (JSON field names).
import type { Product } from '../../data/catalog_types';

export type PriceTier = 'retail' | 'wholesale' | 'price-list' | 'promotion';

/** What a composite line really sells: one entry per product. */
export interface BundleComponent {
  productId: string;
  name?: string;
  quantity: number;
  unitPrice: number;
  barcode?: string | null;
  vatRate?: number;
  serviceCost?: number;
  /** On a repair's service component: the ticket the line charges. */
  repairTicket?: { id: string; number: string };
}

/** On a quantity-offer group line: the plain line it was made from. */
export interface QuantityOfferRef {
  productId: string;
  groupSize: number;
  unit: CartLine;
}

/**
 * One line of a cart (also the element of the carts saved with the till
 * state). `id` is the merge key: the product id for a plain line, else one
 * of the prefixed forms "pack:", "bundle:", "offer:", "loose:", "service:",
 * "misc-", "item-".
 */
export interface CartLine {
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
  priceTier?: PriceTier;
  bundleComponents?: BundleComponent[];
  serials?: string[];
  quantityOffer?: QuantityOfferRef;
}

/** The ticket discount of the active cart. */
export interface TicketDiscount {
  type: 'percent' | 'fixed';
  value: number;
}

/** Days and hours a rule holds: weekdays 0 = Sunday … 6; times "H:MM"/"HH:MM". */
export interface RepeatWindow {
  weekdays?: number[] | null;
  timeFrom?: string | null;
  timeTo?: string | null;
}

export interface Campaign extends RepeatWindow {
  id: string;
  name: string;
  priority: number;
  startsAt?: string | null;
  endsAt?: string | null;
  active: boolean;
  archived?: boolean;
}

export type QuantityOfferRule =
  | { kind: 'buy-get-free'; buy: number; free: number }
  | { kind?: 'group' | string; size: number; price: number };

export interface Promotion extends RepeatWindow {
  id: string;
  name: string;
  productId: string;
  mode: 'percent' | 'fixed' | 'quantity' | string;
  value: number;
  quantityOffer?: QuantityOfferRule | null;
  startsAt?: string | null;
  endsAt?: string | null;
  campaignId?: string | null;
  active: boolean;
}

export interface BundleRule extends RepeatWindow {
  id: string;
  name: string;
  price: number;
  barcode?: string | null;
  components: { productId: string; quantity: number }[];
  startsAt?: string | null;
  endsAt?: string | null;
  campaignId?: string | null;
  active: boolean;
}

/** The settings value "sales-rules-v1". */
export interface SalesRules {
  campaigns: Campaign[];
  promotions: Promotion[];
  bundles: BundleRule[];
}

export interface PriceListItem {
  productId: string;
  price: number;
}

/** A customer price list as `get_price_lists` returns it. */
export interface PriceList {
  id: string;
  name: string;
  priority: number;
  effectiveFrom: string | null;
  effectiveTo: string | null;
  active: boolean;
  items: PriceListItem[];
  customerIds: string[];
}

/** The price a customer's list gives one product. */
export interface PriceListPrice {
  price: number;
  priceListId: string;
  priceListName: string;
}

/**
 * A product of the till's list: a catalogue product enriched with the
 * promotion in force, or a bundle offer shown as an article ("bundle:" id).
 */
export interface TillProduct extends Product {
  promotionPrice?: number;
  promotionSavings?: number;
  promotionRuleId?: string;
  promotionRuleName?: string;
  promotionCampaignId?: string;
  promotionCampaignName?: string;
  bundleComponents?: BundleComponent[];
}

/** A refusal of bad input: French title and detail keys with their values. */
export interface TillRefusal {
  title: string;
  detail?: string;
  values?: Record<string, string | number>;
}

export type Checked<T> = { ok: true; value: T } | { ok: false; refusal: TillRefusal };
