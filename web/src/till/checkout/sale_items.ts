// Cart lines become the items of the sale: a plain line is one item; a line
// with components (bundle, pack, quantity offer, loose sale, service) is one
// item per component, the line's price shared in proportion to the
// components' prices. Items of warranted products get their warranty end.
import type { CartItem } from '../cart/cart_types';

export interface SaleItem {
  id: string;
  name: string;
  quantity: number;
  price: number;
  cost: number;
  barcode: string | null;
  vatRate: number;
  priceListId: string | null;
  priceListName: string | null;
  serials?: string[];
  packCount?: number;
  serviceCost?: number;
  warrantyUntil?: string;
  promotionCampaignId?: string | null;
  promotionCampaignName?: string | null;
  promotionRuleId?: string | null;
  promotionRuleName?: string | null;
  promotionSavings?: number;
}

const startsWithAny = (id: string, prefixes: string[]) => prefixes.some((p) => id.startsWith(p));

function promotionFields(line: CartItem, share: number): Partial<SaleItem> {
  if (line.priceTier !== 'promotion') return {};
  return {
    promotionCampaignId: line.promotionCampaignId ?? null,
    promotionCampaignName: line.promotionCampaignName ?? null,
    promotionRuleId: line.promotionRuleId ?? null,
    promotionRuleName: line.promotionRuleName ?? null,
    promotionSavings: (line.promotionSavings ?? 0) * share,
  };
}

function componentName(line: CartItem, componentName: string | undefined): string {
  if (startsWithAny(line.id, ['pack:', 'offer:', 'loose:'])) return line.name;
  if (line.id.startsWith('service:')) return componentName || line.name;
  return componentName ? `${line.name} / ${componentName}` : line.name;
}

export function expandLine(line: CartItem): SaleItem[] {
  const base = {
    cost: 0,
    priceListId: line.priceListId ?? null,
    priceListName: line.priceListName ?? null,
  };
  const components = line.bundleComponents ?? [];
  if (components.length === 0) {
    const item: SaleItem = {
      ...base,
      id: line.id,
      name: line.name,
      quantity: line.quantity,
      price: line.price,
      barcode: line.barcode ?? null,
      vatRate: line.vatRate ?? 0,
      ...promotionFields(line, 1),
    };
    if (line.serials && line.serials.length > 0) item.serials = line.serials;
    return [item];
  }
  const weighted = components.reduce((s, c) => s + c.quantity * c.unitPrice, 0);
  const units = components.reduce((s, c) => s + c.quantity, 0);
  const packed = startsWithAny(line.id, ['pack:', 'offer:']);
  return components.map((c) => {
    // What one unit of the component takes of one unit of the line: its
    // price and its savings alike, each read per unit on the sale.
    const share = weighted !== 0 ? c.unitPrice / weighted : units !== 0 ? 1 / units : 0;
    const price = line.price * share;
    const item: SaleItem = {
      ...base,
      id: c.productId,
      name: componentName(line, c.name),
      quantity: c.quantity * line.quantity,
      price,
      barcode: c.barcode ?? null,
      vatRate: c.vatRate ?? 0,
      ...promotionFields(line, share),
    };
    if (c.serviceCost !== undefined) item.serviceCost = c.serviceCost;
    if (packed) item.packCount = Math.abs(line.quantity);
    return item;
  });
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** `day` (year-month-day) plus `months`; a day past the month's end becomes its last day. */
export function addMonths(day: string, months: number): string {
  const [y, m, d] = day.split('-').map(Number);
  const index = y * 12 + (m - 1) + months;
  const year = Math.floor(index / 12);
  const month = (index % 12) + 1;
  const last = new Date(Date.UTC(year, month, 0)).getUTCDate();
  return `${pad(year, 4)}-${pad(month)}-${pad(Math.min(d, last))}`;
}

/** The items of the sale, with warranty ends for products that carry `warrantyMonths` above 0. */
export function saleItems(
  lines: readonly CartItem[],
  saleDay: string,
  warrantyMonths: (productId: string) => number = () => 0,
): SaleItem[] {
  const items = lines.flatMap(expandLine);
  for (const item of items) {
    const months = warrantyMonths(item.id);
    if (item.quantity > 0 && months > 0) item.warrantyUntil = addMonths(saleDay, months);
  }
  return items;
}
