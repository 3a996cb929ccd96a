// Pricing a whole cart again when its customer, the business date, the
// offers in force or a catalogue price change: automatically priced lines go
// back to retail and take the rule now in force; bundles whose offer ended
// leave the cart; hand-set prices and fixed kinds stay.
import { applyPriceTier, isAutomaticallyPriced, isFixedKind } from './tiers';
import type { CartLine, PriceListPrice, TillProduct } from './types';

const PRICING_KEYS = [
  'price',
  'originalPrice',
  'priceTier',
  'retailPrice',
  'wholesalePrice',
  'wholesaleMinQty',
  'priceListPrice',
  'priceListId',
  'priceListName',
  'promotionPrice',
  'promotionSavings',
  'promotionRuleId',
  'promotionRuleName',
  'promotionCampaignId',
  'promotionCampaignName',
] as const;

function samePricing(a: CartLine, b: CartLine): boolean {
  return PRICING_KEYS.every((k) => a[k] === b[k]);
}

function retailed(line: CartLine, product: TillProduct, priceList: PriceListPrice | undefined): CartLine {
  const next: CartLine = { ...line, price: product.price, originalPrice: product.price, retailPrice: product.price, priceTier: 'retail' };
  for (const k of PRICING_KEYS) if (k.startsWith('promotion') || k.startsWith('priceList') || k.startsWith('wholesale')) delete next[k];
  if (product.wholesaleEnabled) {
    next.wholesalePrice = product.wholesalePrice;
    next.wholesaleMinQty = product.wholesaleMinQty;
  }
  if (typeof product.promotionPrice === 'number' && product.promotionRuleId) {
    next.promotionPrice = product.promotionPrice;
    next.promotionSavings = product.promotionSavings;
    next.promotionRuleId = product.promotionRuleId;
    next.promotionRuleName = product.promotionRuleName;
    if (product.promotionCampaignId) {
      next.promotionCampaignId = product.promotionCampaignId;
      next.promotionCampaignName = product.promotionCampaignName;
    }
  }
  if (priceList) {
    next.priceListPrice = priceList.price;
    next.priceListId = priceList.priceListId;
    next.priceListName = priceList.priceListName;
  }
  return applyPriceTier(next);
}

/**
 * `products` is the till's list by id (bundles in force included);
 * `priceLists` the cart customer's prices for the business date. Returns
 * `lines` itself when no line changes.
 */
export function repriceCart(
  lines: readonly CartLine[],
  products: ReadonlyMap<string, TillProduct>,
  priceLists: ReadonlyMap<string, PriceListPrice>,
): readonly CartLine[] {
  let changed = false;
  const out: CartLine[] = [];
  for (const line of lines) {
    if (line.id.startsWith('bundle:') && !products.has(line.id)) {
      changed = true;
      continue;
    }
    const product = isFixedKind(line.id) ? undefined : products.get(line.id);
    if (!product || !isAutomaticallyPriced(line)) {
      out.push(line);
      continue;
    }
    const next = retailed(line, product, priceLists.get(line.id));
    if (samePricing(next, line)) out.push(line);
    else {
      changed = true;
      out.push(next);
    }
  }
  return changed ? out : lines;
}
