// The sale records as the core sends and takes them (JSON field names). The
// till, the sales journal and the printed documents share these shapes.
//
// Optional fields are the ones the core leaves out when empty (a line's
// extras) or may send as null (a sale's context fields).

/** One line of a recorded sale; `price` is the unit price, VAT included. */
export interface SaleItem {
  /** The product sold (a product id). */
  id: string;
  name: string;
  quantity: number;
  price: number;
  /** 0 in a draft: the core costs the sale. */
  cost: number;
  vatRate: number;
  barcode?: string | null;
  priceListId?: string | null;
  priceListName?: string | null;
  promotionCampaignId?: string | null;
  promotionCampaignName?: string | null;
  promotionRuleId?: string | null;
  promotionRuleName?: string | null;
  /** Savings per unit of the promotion that priced the line. */
  promotionSavings?: number;
  stockTracked?: boolean | null;
  serviceCost?: number | null;
  serials?: string[];
  /** "YYYY-MM-DD". */
  warrantyUntil?: string | null;
  /** Number of packs on a pack or quantity-offer line. */
  packCount?: number | null;
}

export type PaymentMethod = 'cash' | 'card' | 'credit';
export type DiscountType = 'percent' | 'fixed';

/** A recorded sale; a refund is a sale whose total is below 0. */
export interface Sale {
  id: string;
  timestamp: string;
  registerId?: string | null;
  businessDate?: string | null;
  sessionId?: string | null;
  shiftId?: string | null;
  items: SaleItem[];
  subtotal: number;
  /** The ticket discount's value: a percentage unless `discountType` is "fixed". */
  discount: number;
  discountType?: DiscountType | string | null;
  total: number;
  /** Stamp duty included in `total` (cash sales only). */
  stampDuty?: number;
  paymentMethod: PaymentMethod | string;
  /** The till's cart number, 1 to 6. */
  clientNumber: number;
  cashierName: string;
  cashierId: string;
  clientId?: string | null;
  /** The customer's name as the till sent it (not stored by every writer). */
  clientName?: string | null;
  refundedItems?: string[] | null;
  fullyRefunded?: boolean | null;
}

/** The sale a till sends at checkout: a sale without timestamp and stamp duty. */
export type SaleDraft = Omit<Sale, 'timestamp' | 'stampDuty'> & { id: string };

/** One component of a bundle, pack or service line. */
export interface BundleComponent {
  productId: string;
  name: string;
  quantity: number;
  unitPrice: number;
  barcode?: string | null;
  vatRate?: number;
  serviceCost?: number;
}

/** One line of an open cart (kept with the register's saved state). */
export interface CartItem {
  id: string;
  name: string;
  quantity: number;
  price: number;
  barcode?: string | null;
  packSize?: number;
  packVariantIndex?: number | null;
  originalName?: string | null;
  originalPrice?: number | null;
  productType?: string | null;
  bundleComponents?: BundleComponent[] | null;
  vatRate?: number | null;
  serials?: string[] | null;
  cost?: number;
  shelf?: string | null;
  stockAvailable?: number;
  maxDiscountPercent?: number;
  retailPrice?: number;
  wholesalePrice?: number;
  wholesaleMinQty?: number;
  priceListPrice?: number | null;
  priceListId?: string | null;
  priceListName?: string | null;
  promotionPrice?: number | null;
  promotionSavings?: number | null;
  promotionRuleId?: string | null;
  promotionRuleName?: string | null;
  promotionCampaignId?: string | null;
  promotionCampaignName?: string | null;
  /** Which automatic price `price` holds. */
  priceTier?: 'retail' | 'wholesale' | 'price-list' | 'promotion';
  /** On a quantity-offer group line: the plain line it was made from. */
  quantityOffer?: { productId: string; groupSize: number; unit: CartItem } | null;
  /** Fields the core keeps without reading them. */
  [extra: string]: unknown;
}

/** A till's work in progress on its register, stored with every checkout. */
export interface RegisterSessionState {
  registerId: string;
  activeClient: number;
  discount: number;
  discountType?: DiscountType | string | null;
  /** Cart number ("1" to "6") → that cart's lines. */
  clientCarts: Record<string, CartItem[]>;
  updatedAt: string;
  assignedClients: unknown;
  ownerUserId: string;
  ownerUserName: string;
}

/** The `payload` of sales_finalize_register_checkout. */
export interface FinalizeRegisterCheckoutPayload {
  sale: SaleDraft;
  session: RegisterSessionState;
  registerId?: string | null;
  businessDate?: string | null;
  sessionId?: string | null;
  shiftId?: string | null;
  sourceDocumentId?: string | null;
  creditLimitOverride?: boolean;
  confirmedNoStock?: boolean;
  /** Filled in by the command wrapper. */
  authToken?: string;
  /** Cash collected on a credit sale, booked with the sale. */
  deposit?: number;
}

/** One returned line of a customer return. */
export interface CustomerReturnLine {
  lineNo: number;
  /** Position of the sale line it comes from, from 1. */
  sourceLineNo: number;
  productId: string;
  description: string;
  quantity: number;
  unitAmount: number;
  total: number;
}

/** A numbered document of goods brought back ("RET-…"). */
export interface CustomerReturn {
  id: string;
  number: string;
  sourceSaleId: string;
  issuedAt: string;
  operatorId: string;
  operatorName: string;
  reason: string;
  refundMethod: string;
  registerId: string;
  businessDate?: string | null;
  sessionId?: string | null;
  shiftId?: string | null;
  total: number;
  stockEffectApplied: boolean;
  lines: CustomerReturnLine[];
}

/** An exchange ("ECH-…"): a return tied to the sale that replaced it. */
export interface CustomerExchange {
  id: string;
  number: string;
  sourceSaleId: string;
  replacementSaleId: string;
  returnDocument: CustomerReturn;
  replacementSale: Sale;
  issuedAt: string;
  operatorId: string;
  operatorName: string;
  reason: string;
  settlementMethod: string;
  returnedTotal: number;
  replacementTotal: number;
  /** Replacement minus returned: above 0 the customer pays, below 0 is paid back. */
  difference: number;
}

/** Reply of sales_refund and sales_refund_items. */
export interface RefundReply {
  sale: Sale;
  document: CustomerReturn;
}

/** Reply of sales_exchange. */
export interface ExchangeReply {
  sourceSale: Sale;
  exchange: CustomerExchange;
}

/** A sale is a refund when its total is below 0. */
export function isRefundSale(sale: Pick<Sale, 'total'>): boolean {
  return sale.total < 0;
}
