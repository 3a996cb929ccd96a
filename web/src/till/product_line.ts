// A catalogue product as a new cart line: its prices, VAT rate, discount cap
// and wholesale tier, before the pricing rules run on it.
import type { Product } from '../data/catalog_types';
import type { CartItem } from './cart/cart_types';

export function lineFromProduct(p: Product, quantity: number, barcode?: string): CartItem {
  const line: CartItem = {
    id: p.id,
    name: p.name,
    quantity,
    price: p.price,
    originalPrice: p.price,
    originalName: p.name,
    barcode: barcode ?? p.barcode ?? p.barcodes?.[0] ?? null,
    packSize: 1,
    packVariantIndex: -1,
    cost: p.cost,
    shelf: p.shelf ?? null,
    stockAvailable: p.stock,
    productType: p.productType === 'service' ? 'service' : 'stock',
    vatRate: p.vatRate ?? 0,
    maxDiscountPercent: typeof p.maxDiscountPercent === 'number' ? p.maxDiscountPercent : 100,
    retailPrice: p.price,
    priceTier: 'retail',
  };
  if (p.wholesaleEnabled) {
    line.wholesalePrice = p.wholesalePrice;
    line.wholesaleMinQty = p.wholesaleMinQty;
  }
  return line;
}
