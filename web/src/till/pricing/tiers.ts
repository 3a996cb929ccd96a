// The automatic price of a line: the customer's price list, else the
// promotion in force, else wholesale from a minimum quantity, else retail.
// A price typed by hand (a discount, a free price) is never replaced.
import type { CartLine } from './types';

const CENT = 0.005;
const same = (a: number | undefined, b: number | undefined) =>
  typeof a === 'number' && typeof b === 'number' && Math.abs(a - b) < CENT;

/** Lines of these kinds carry their own price and are never re-priced. */
export function isFixedKind(id: string): boolean {
  return (
    id === 'custom_misc' ||
    id.startsWith('bundle:') ||
    id.startsWith('service:') ||
    id.startsWith('pack:') ||
    id.startsWith('offer:') ||
    id.startsWith('loose:')
  );
}

/**
 * The price is one of the automatic ones, not one set by hand. A tier alone
 * does not make it automatic: a discounted or gifted line keeps its tier but
 * its price no longer matches any rule price, and must stay as the cashier
 * set it.
 */
function automatic(line: CartLine): boolean {
  return (
    same(line.price, line.retailPrice) ||
    same(line.price, line.wholesalePrice) ||
    same(line.price, line.originalPrice) ||
    same(line.price, tierPrice(line))
  );
}

function tierPrice(line: CartLine): number | undefined {
  switch (line.priceTier) {
    case 'price-list':
      return line.priceListPrice;
    case 'promotion':
      return line.promotionPrice;
    case 'wholesale':
      return line.wholesalePrice;
    default:
      return line.retailPrice ?? line.originalPrice;
  }
}

function withPrice(line: CartLine, price: number, tier: CartLine['priceTier']): CartLine {
  return { ...line, price, originalPrice: price, priceTier: tier };
}

/**
 * Re-tiers one line after it was created or its quantity changed. Returns
 * the same object when nothing changes.
 */
export function applyPriceTier(line: CartLine): CartLine {
  if (typeof line.priceListPrice === 'number' && line.priceListId) {
    if (line.priceTier === 'price-list' && same(line.price, line.priceListPrice)) return line;
    return automatic(line) ? withPrice(line, line.priceListPrice, 'price-list') : line;
  }
  if (typeof line.promotionPrice === 'number' && line.promotionRuleId) {
    if (line.priceTier === 'promotion' && same(line.price, line.promotionPrice)) return line;
    return automatic(line) ? withPrice(line, line.promotionPrice, 'promotion') : line;
  }
  const wholesale = line.wholesalePrice ?? 0;
  const minimum = line.wholesaleMinQty ?? 0;
  if (wholesale > 0 && minimum > 0) {
    const wanted = line.quantity >= minimum ? 'wholesale' : 'retail';
    if (wanted === line.priceTier) return line;
    const retail = line.retailPrice ?? line.originalPrice ?? line.price;
    if (!same(line.price, retail) && !same(line.price, wholesale)) return line;
    const price = wanted === 'wholesale' ? wholesale : retail;
    if (same(line.price, price) && (line.priceTier ?? 'retail') === wanted) return line;
    return withPrice(line, price, wanted);
  }
  return line;
}

/** Is the line's price one the rules set (so the rules may set it again)? */
export function isAutomaticallyPriced(line: CartLine): boolean {
  if (isFixedKind(line.id)) return false;
  return same(line.price, line.originalPrice) || same(line.price, tierPrice(line));
}
