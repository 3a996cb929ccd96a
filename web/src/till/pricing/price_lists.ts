// The customer's price list for each product: among the active lists that
// name the customer, are in date and hold the product, the highest priority
// wins, then the name, then the id.
import type { PriceList, PriceListPrice } from './types';

function applies(list: PriceList, customerId: string, businessDate: string): boolean {
  if (!list.active || !list.customerIds.includes(customerId)) return false;
  if (list.effectiveFrom && list.effectiveFrom.slice(0, 10) > businessDate) return false;
  if (list.effectiveTo && list.effectiveTo.slice(0, 10) < businessDate) return false;
  return true;
}

function beats(a: PriceList, b: PriceList): boolean {
  if (a.priority !== b.priority) return a.priority > b.priority;
  if (a.name !== b.name) return a.name < b.name;
  return a.id < b.id;
}

/**
 * Product id → the winning list's price, for one customer on one business
 * date ("%Y-%m-%d"). Built once per customer/date/list change so that adding
 * a line is a map lookup. No customer gives an empty map.
 */
export function priceListPrices(
  lists: readonly PriceList[],
  customerId: string | null | undefined,
  businessDate: string,
): Map<string, PriceListPrice> {
  const out = new Map<string, PriceListPrice>();
  if (!customerId) return out;
  const ordered = lists.filter((l) => applies(l, customerId, businessDate)).sort((a, b) => (beats(a, b) ? -1 : beats(b, a) ? 1 : 0));
  for (const list of ordered) {
    for (const item of list.items) {
      if (!out.has(item.productId)) out.set(item.productId, { price: item.price, priceListId: list.id, priceListName: list.name });
    }
  }
  return out;
}
