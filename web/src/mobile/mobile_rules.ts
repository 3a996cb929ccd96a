// The rules of the phone pages that a phone's browser opens on the PC: what a
// message of the PC's line refreshes, the stock alerts, a sale's short lines,
// a purchase's sums and today's figures.
import { readAmount as typedAmount } from '../books/amounts';

/** The kinds of shared data the pages show. */
export type MobileKind =
  | 'sales'
  | 'cash'
  | 'products'
  | 'stock'
  | 'contacts'
  | 'purchases'
  | 'purchase-drafts'
  | 'closures'
  | 'settings'
  | 'store';

const BY_DOMAIN: Record<string, MobileKind[]> = {
  sales: ['sales', 'cash', 'products'],
  stock: ['stock', 'products'],
  pricing: ['products'],
  products: ['products'],
  contacts: ['contacts'],
  purchases: ['purchases', 'products'],
  drafts: ['purchase-drafts'],
  closures: ['cash', 'closures'],
  settings: ['settings'],
};

const BY_TYPE: Record<string, MobileKind[]> = {
  'product.updated': ['products'],
  'product.created': ['products'],
  'product.deleted': ['products'],
  'sale.created': ['sales', 'cash'],
  'stock.changed': ['stock', 'products'],
  'cash.moved': ['cash'],
  'purchase.created': ['purchases', 'products'],
  'contact.updated': ['contacts'],
  'store.updated': ['store'],
  'settings.updated': ['settings'],
  // The PC's journal started again (a restored backup, a move): all of it.
  'feed.restarted': ['sales', 'cash', 'products', 'stock', 'contacts', 'purchases', 'purchase-drafts', 'closures', 'settings', 'store'],
};

/** What a message of the PC's line makes stale; an unknown one, nothing. */
export function refreshedBy(message: Record<string, unknown>): MobileKind[] {
  const type = typeof message.type === 'string' ? message.type : '';
  if (type === 'domain.changed') {
    const domain = typeof message.domain === 'string' ? message.domain : '';
    return BY_DOMAIN[domain] ?? [];
  }
  return BY_TYPE[type] ?? [];
}

/** Columns of the bottom navigation: one per item, 1 to 5. */
export function navColumns(items: number): number {
  return Math.min(5, Math.max(1, items));
}

export interface StockRow {
  minStock?: number | null;
  stock?: number | null;
  productType?: string;
}

/**
 * Articles whose minimum stock is set and whose stock is at or below it. A
 * minimum of 0 is none, as the catalogue and the PC's alerts read it: an
 * article without one (a service among them, which holds no stock) is never
 * under its threshold.
 */
export function belowThreshold(products: readonly StockRow[]): number {
  let n = 0;
  for (const p of products) {
    if (p.productType === 'service') continue;
    if (typeof p.minStock !== 'number' || !Number.isFinite(p.minStock) || !(p.minStock > 0)) continue;
    if ((p.stock ?? 0) <= p.minStock) n += 1;
  }
  return n;
}

export interface SellLine {
  product: { id: string; name: string; price: number; stock: number; productType?: string };
  qty: number;
}

/** Lines that would leave the stock below zero (by more than a rounding step). */
export function shortLines(lines: readonly SellLine[]): SellLine[] {
  return lines.filter((l) => l.product.productType !== 'service' && l.qty - (l.product.stock ?? 0) > 0.0001);
}

export interface PurchaseLine {
  productId: string;
  cases: number;
  unitsPerCase: number;
  looseUnits: number;
  unitCost: number;
}

/** Units of a purchase line: cases × units per case (1 when not above 0) + loose units. */
export function lineUnits(l: PurchaseLine): number {
  const per = l.unitsPerCase > 0 ? l.unitsPerCase : 1;
  return l.cases * per + l.looseUnits;
}

export interface PurchaseSums {
  lines: number;
  net: number;
  /** What is left to pay: max(0, net − paid). */
  due: number;
  /** The payment goes past the net by more than a cent. */
  overpaid: boolean;
}

export function purchaseSums(lines: readonly PurchaseLine[], discount: number, paid: number): PurchaseSums {
  const total = lines.reduce((sum, l) => sum + lineUnits(l) * l.unitCost, 0);
  const net = Math.max(0, total - discount);
  const left = net - paid;
  return { lines: total, net, due: Math.max(0, left), overpaid: left < -0.01 };
}

/** Whether a field's text is blank or a number of at least 0 (comma or point): what `readAmount` reads as it is meant. */
export function amountReadable(text: string): boolean {
  return text.trim() === '' || (typedAmount(text) ?? -1) >= 0;
}

/** A number typed with a comma or a point, at least 0; anything else is 0. */
export function readAmount(text: string): number {
  const n = Number(text.replace(/\s/g, '').replace(',', '.'));
  return Number.isFinite(n) && n >= 0 ? n : 0;
}

export interface SaleRow {
  id: string;
  timestamp: string;
  total: number;
  cashierName?: string;
}

/** Today's sales (at or after local midnight), their sum, and the low-stock count. */
export function todayFigures(sales: readonly SaleRow[], products: readonly StockRow[], now: Date) {
  const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const today = sales.filter((s) => {
    const at = Date.parse(s.timestamp);
    return Number.isFinite(at) && at >= midnight;
  });
  return {
    revenue: today.reduce((sum, s) => sum + (Number.isFinite(s.total) ? s.total : 0), 0),
    count: today.length,
    lowStock: belowThreshold(products),
  };
}
