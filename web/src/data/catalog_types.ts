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

/** A product family: a tree of two levels at most (`parentId` null for a main family). */
export interface ProductFamily {
  id: string;
  name: string;
  color: string | null;
  rank: number;
  visible: boolean;
  favourite: boolean;
  parentId: string | null;
  archivedAt: string | null;
  mergedIntoId: string | null;
}

/** A brand or an aisle (an article's `shelf`) with its article count. */
export interface CatalogReference {
  id: string;
  name: string;
  kind?: string;
  productCount: number;
}

/** An entry of the recycle bin. */
export interface ArchivedProduct {
  id: string;
  name: string;
  category: string;
  barcode: string;
  price: number;
  cost?: number;
  stock: number;
  archivedAt: string;
  archivedBy: string;
}

/** An entry of the price journal. */
export interface PriceChange {
  id: string;
  productId?: string;
  productName: string;
  field: 'cost' | 'price' | 'both' | string;
  oldCost: number;
  newCost: number;
  oldPrice: number;
  newPrice: number;
  userId?: string;
  userName: string;
  source: string;
  timestamp: string;
}

/** The change journal's answer for the catalogue after a cursor. */
export interface CatalogueChanges {
  changed: Product[];
  removed: string[];
  rev: number;
}
