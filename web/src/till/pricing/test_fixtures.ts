// Small catalogue records for the till's tests.
import type { Product } from '../../data/catalog_types';
import type { CartLine } from './types';

export function product(id: string, overrides: Partial<Product> = {}): Product {
  return {
    id,
    productType: 'stock',
    barcodes: [],
    barcodeMetadata: [],
    name: `Article ${id}`,
    familyId: null,
    category: '',
    brand: '',
    price: 100,
    cost: 60,
    stock: 50,
    minStock: 0,
    unit: 'pcs',
    plu: '',
    wholesaleEnabled: false,
    wholesalePrice: 0,
    wholesaleMinQty: 0,
    vatRate: 19,
    supplier: '',
    image: '',
    shortLabel: '',
    buttonColor: '',
    allowPriceOverride: false,
    isActive: true,
    barcode: null,
    packSize: 1,
    maxDiscountPercent: 100,
    targetMargin: null,
    note: null,
    sku: null,
    ...overrides,
  };
}

/** A plain retail line as the till creates it. */
export function plainLine(id: string, quantity: number, price = 100, overrides: Partial<CartLine> = {}): CartLine {
  return {
    id,
    name: `Article ${id}`,
    quantity,
    price,
    originalPrice: price,
    originalName: `Article ${id}`,
    retailPrice: price,
    priceTier: 'retail',
    packSize: 1,
    packVariantIndex: -1,
    vatRate: 19,
    maxDiscountPercent: 100,
    stockAvailable: 50,
    ...overrides,
  };
}
