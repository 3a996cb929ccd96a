// What a sale really earned once its refunds are taken off: the one rule
// the dashboard, the reports and product analysis count sales by.
import { vatIncluded } from '../till/pricing/vat_included';
import type { Sale } from './sales_types';

export interface ItemRevenue {
  /** Position of the item in the sale. */
  index: number;
  revenue: number;
  cost: number;
  /** Revenue before tax and stamp duty, less the cost. */
  margin: number;
  refunded: boolean;
}

export interface SaleRevenue {
  items: ItemRevenue[];
  /** Net revenue of the sale (a direct return: its negative total). */
  revenue: number;
  cost: number;
  margin: number;
  /** What the refunds took back: max(0, total − net) on a sale, |total| on a direct return. */
  refunded: number;
  /** 1 when the sale still earned something, else 0; a direct return counts none. */
  tickets: number;
}

const itemCost = (i: Sale['items'][number]): number => (Number.isFinite(i.cost) ? i.cost : 0) * i.quantity;

type Counted = Pick<Sale, 'items' | 'total' | 'refundedItems' | 'fullyRefunded' | 'stampDuty'>;

/**
 * The part of `value`, a line's share of the sale's total, that is neither
 * stamp duty nor VAT at the line's rate: a margin is this less the cost, as
 * the books count it.
 */
export function beforeTax(sale: Pick<Sale, 'total' | 'stampDuty'>, item: Pick<Sale['items'][number], 'vatRate'>, value: number): number {
  const T = Number.isFinite(sale.total) ? sale.total : 0;
  const duty = Number.isFinite(sale.stampDuty) ? (sale.stampDuty as number) : 0;
  const taxable = Math.abs(T) > 0.000001 ? (value * (T - duty)) / T : 0;
  const rate = Number.isFinite(item.vatRate) ? item.vatRate : 0;
  return taxable - vatIncluded(taxable, rate);
}

export function saleRevenue(sale: Counted): SaleRevenue {
  const T = sale.total;
  if (T < 0) {
    // A direct return: the negative total shared by the lines' absolute values.
    const weights = sale.items.map((i) => Math.abs(i.price * i.quantity));
    const sum = weights.reduce((a, b) => a + b, 0);
    const shares = sum > 0 ? weights : sale.items.map((i) => Math.abs(i.quantity));
    const base = shares.reduce((a, b) => a + b, 0);
    const items = sale.items.map((i, index) => {
      const revenue = base > 0 ? (T * shares[index]) / base : 0;
      const cost = itemCost(i);
      return { index, revenue, cost, margin: beforeTax(sale, i, revenue) - cost, refunded: false };
    });
    const cost = items.reduce((a, x) => a + x.cost, 0);
    const margin = items.reduce((a, x) => a + x.margin, 0);
    return { items, revenue: T, cost, margin, refunded: Math.abs(T), tickets: 0 };
  }
  const values = sale.items.map((i) => Math.max(0, i.price * i.quantity));
  const sum = values.reduce((a, b) => a + b, 0);
  const refundedIds = new Set(sale.refundedItems ?? []);
  const items = sale.items.map((i, index) => {
    const refunded = Boolean(sale.fullyRefunded) || refundedIds.has(i.id);
    const gross = sum > 0 ? (values[index] * T) / sum : 0;
    const revenue = refunded ? 0 : gross;
    const cost = refunded ? 0 : itemCost(i);
    return { index, revenue, cost, margin: refunded ? 0 : beforeTax(sale, i, revenue) - cost, refunded };
  });
  const revenue = items.reduce((a, x) => a + x.revenue, 0);
  const cost = items.reduce((a, x) => a + x.cost, 0);
  const margin = items.reduce((a, x) => a + x.margin, 0);
  return { items, revenue, cost, margin, refunded: Math.max(0, T - revenue), tickets: revenue > 0.000001 ? 1 : 0 };
}
