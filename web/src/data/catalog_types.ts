// The catalogue records as the core sends and takes them (JSON field names).
// Every screen that shows or edits articles uses these shapes.

export type ProductType = 'stock' | 'service' | string;
export type BarcodeKind = 'unit' | 'pack' | 'weighted';

export interface ProductBarcode {
  code: string;
  kind: BarcodeKind | string;
  unitsPerScan: number;
  primary: boolean;
  labelPrint: boolean;
  /** "price" or "weight" for a weighted code. */
  valueKind: 'price' | 'weight' | null;
}

export interface PackVariant {
  name: string;
  size: number;
  price: number;
  barcode?: string | null;
  barcodes?: string[];
}

export interface Product {
  id: string;
  productType: ProductType;
  barcodes: string[];
  barcodeMetadata: ProductBarcode[];
  name: string;
  familyId: string | null;
  category: string;
  brand: string;
  price: number;
  cost: number;
  stock: number;
  minStock: number;
  unit: string;
  plu: string;
  scaleEnabled?: boolean | null;
  tareWeight?: number | null;
  labelFormat?: string | null;
  wholesaleEnabled: boolean;
  wholesalePrice: number;
  wholesaleMinQty: number;
  vatRate: number;
  supplier: string;
  image: string;
  shortLabel: string;
  buttonColor: string;
  allowPriceOverride: boolean;
  isActive: boolean;
  barcode?: string | null;
  packSize: number;
  shelf?: string | null;
  status?: string | null;
  maxDiscountPercent: number;
  targetMargin: number | null;
  note: string | null;
  sku: string | null;
  packVariants?: PackVariant[] | null;
  tags?: string[] | null;
}
