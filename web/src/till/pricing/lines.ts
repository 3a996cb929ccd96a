// Cart lines made from the till's products: plain lines, pack variants and
// units of an opened pack sold loose.
import type { PackVariant } from '../../data/catalog_types';
import { applyPriceTier } from './tiers';
import type { CartLine, Checked, PriceListPrice, TillProduct } from './types';

const MEASURED_UNITS = new Set(['kg', 'g', 'l', 'ml']);

/** A pack variant the till may sell: a name, a price above 0, and a real pack size. */
export function isValidPackVariant(product: Pick<TillProduct, 'unit' | 'productType'>, variant: PackVariant): boolean {
  if (product.productType === 'service') return false;
  const measured = MEASURED_UNITS.has((product.unit ?? '').trim().toLowerCase());
  const sizeOk = measured ? variant.size > 0 : variant.size >= 2;
  return sizeOk && variant.price > 0 && typeof variant.name === 'string' && variant.name.trim() !== '';
}

/** The valid pack variants of a product with their index in its list. */
export function validPackVariants(product: TillProduct): { variant: PackVariant; index: number }[] {
  const out: { variant: PackVariant; index: number }[] = [];
  (product.packVariants ?? []).forEach((variant, index) => {
    if (isValidPackVariant(product, variant)) out.push({ variant, index });
  });
  return out;
}

/** The first code of a pack variant. */
export function packVariantCode(variant: PackVariant): string | null {
  return variant.barcode || variant.barcodes?.[0] || null;
}

/**
 * A new line for a product of the till's list, already tiered. The
 * customer's price-list price, when there is one for this product, goes on
 * the line (bundle articles never take one).
 */
export function productLine(product: TillProduct, quantity: number, options: { priceList?: PriceListPrice; barcode?: string | null } = {}): CartLine {
  const line: CartLine = {
    id: product.id,
    name: product.name,
    quantity,
    price: product.price,
    originalPrice: product.price,
    originalName: product.name,
    barcode: options.barcode ?? product.barcode ?? product.barcodes[0] ?? null,
    packSize: 1,
    packVariantIndex: -1,
    cost: product.cost,
    shelf: product.shelf ?? null,
    stockAvailable: product.stock,
    productType: product.productType === 'service' ? 'service' : 'stock',
    vatRate: product.vatRate ?? 0,
    maxDiscountPercent: typeof product.maxDiscountPercent === 'number' ? product.maxDiscountPercent : 100,
    retailPrice: product.price,
    priceTier: 'retail',
  };
  if (product.wholesaleEnabled) {
    line.wholesalePrice = product.wholesalePrice;
    line.wholesaleMinQty = product.wholesaleMinQty;
  }
  if (typeof product.promotionPrice === 'number' && product.promotionRuleId && !product.id.startsWith('bundle:')) {
    line.promotionPrice = product.promotionPrice;
    line.promotionSavings = product.promotionSavings;
    line.promotionRuleId = product.promotionRuleId;
    line.promotionRuleName = product.promotionRuleName;
    if (product.promotionCampaignId) {
      line.promotionCampaignId = product.promotionCampaignId;
      line.promotionCampaignName = product.promotionCampaignName;
    }
  }
  if (product.bundleComponents) {
    line.bundleComponents = product.bundleComponents;
    line.promotionSavings = product.promotionSavings;
    line.promotionRuleId = product.promotionRuleId;
    line.promotionRuleName = product.promotionRuleName;
  }
  if (options.priceList && !product.id.startsWith('bundle:')) {
    line.priceListPrice = options.priceList.price;
    line.priceListId = options.priceList.priceListId;
    line.priceListName = options.priceList.priceListName;
  }
  return applyPriceTier(line);
}

/** The line of one pack variant: "pack:{product}:{index}". */
export function packVariantLine(product: TillProduct, index: number, quantity = 1): CartLine | null {
  const variant = product.packVariants?.[index];
  if (!variant || !isValidPackVariant(product, variant)) return null;
  const name = `${product.name} - ${variant.name}`;
  return {
    id: `pack:${product.id}:${index}`,
    name,
    originalName: name,
    quantity,
    price: variant.price,
    originalPrice: variant.price,
    retailPrice: variant.price,
    priceTier: 'retail',
    barcode: packVariantCode(variant),
    packSize: variant.size,
    packVariantIndex: index,
    cost: product.cost * variant.size,
    shelf: product.shelf ?? null,
    stockAvailable: Math.floor(product.stock / variant.size),
    productType: 'stock',
    vatRate: product.vatRate ?? 0,
    maxDiscountPercent: typeof product.maxDiscountPercent === 'number' ? product.maxDiscountPercent : 100,
    bundleComponents: [
      {
        productId: product.id,
        name: product.name,
        quantity: variant.size,
        unitPrice: product.price > 0 ? product.price : 1,
        barcode: product.barcode ?? product.barcodes[0] ?? null,
        vatRate: product.vatRate ?? 0,
      },
    ],
  };
}

/** The product a pack line or a plain line sells. */
export function productIdOfLine(line: CartLine): string {
  if (line.id.startsWith('pack:')) return line.id.slice(5, line.id.lastIndexOf(':'));
  if (line.id.startsWith('offer:')) return line.id.slice(6);
  return line.id;
}

/** May this line be opened and sold loose? */
export function canOpenLoose(line: CartLine): boolean {
  if (line.productType === 'service' || line.quantity <= 0) return false;
  if (line.serials && line.serials.length > 0) return false;
  if (line.quantityOffer) return false;
  const id = line.id;
  if (id.startsWith('loose:') || id.startsWith('service:') || id.startsWith('offer:') || id.startsWith('bundle:')) return false;
  if (id.startsWith('misc-') || id.startsWith('item-') || id === 'custom_misc') return false;
  return true;
}

export const MAX_LOOSE_VALUE = 9_999_999;

/** Units of the line once opened: its quantity, times the pack size for a pack line. */
export function looseUnits(line: CartLine): number {
  return line.id.startsWith('pack:') ? line.quantity * (line.packSize ?? 1) : line.quantity;
}

/** The loose line replacing `line`, each unit worth `value` (above 0, at most 9,999,999). */
export function looseLine(line: CartLine, productName: string, value: number): Checked<CartLine> {
  if (!Number.isFinite(value) || value <= 0 || value > MAX_LOOSE_VALUE) {
    return { ok: false, refusal: { title: 'tillInput.amountInvalid', detail: value > MAX_LOOSE_VALUE ? 'tillInput.amountTooLarge' : 'tillInput.amountAboveZero' } };
  }
  const productId = productIdOfLine(line);
  const cents = Math.round(value * 100);
  const name = `${productName} - au détail`;
  return {
    ok: true,
    value: {
      id: `loose:${productId}:${cents}`,
      name,
      originalName: name,
      quantity: looseUnits(line),
      price: value,
      originalPrice: value,
      retailPrice: value,
      priceTier: 'retail',
      barcode: line.barcode ?? null,
      packSize: 1,
      packVariantIndex: -1,
      shelf: line.shelf ?? null,
      productType: 'stock',
      vatRate: line.vatRate ?? 0,
      maxDiscountPercent: line.maxDiscountPercent ?? 100,
      bundleComponents: [{ productId, name: productName, quantity: 1, unitPrice: value, barcode: line.barcode ?? null, vatRate: line.vatRate ?? 0 }],
    },
  };
}
