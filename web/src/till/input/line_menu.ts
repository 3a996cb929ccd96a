// The line menu's facts and entries, by the line and the user's flags.
import type { Product } from '../../data/catalog_types';
import { canOpenLoose } from '../pricing/lines';
import type { CartLine, TillProduct } from '../pricing/types';

export type LineMenuEntry = 'quantity' | 'discount' | 'gift' | 'openLoose' | 'printPrice' | 'addBarcode' | 'copyBarcode' | 'remove';

export interface LineMenuFlags {
  canApplyDiscount: boolean;
  canApplyGift: boolean;
  canViewProducts: boolean;
}

/** The entries offered for `line`; `product` is its catalogue product when it has one. */
export function lineMenuEntries(line: CartLine, product: TillProduct | undefined, flags: LineMenuFlags): LineMenuEntry[] {
  const out: LineMenuEntry[] = ['quantity'];
  if (flags.canApplyDiscount) out.push('discount');
  if (flags.canApplyGift && line.price > 0) out.push('gift');
  if (canOpenLoose(line) && product) out.push('openLoose');
  out.push('printPrice');
  if (product && !product.id.startsWith('bundle:') && flags.canViewProducts) out.push('addBarcode');
  if (line.barcode) out.push('copyBarcode');
  out.push('remove');
  return out;
}

/** The product saved by "Ajouter un code-barres": the new code appended to its codes. */
export function withAddedBarcode(product: Product, code: string): Product {
  const c = code.trim();
  return {
    ...product,
    barcodes: [...product.barcodes, c],
    barcodeMetadata: [
      ...(product.barcodeMetadata ?? []),
      { code: c, kind: 'unit', unitsPerScan: 1, primary: false, labelPrint: false, valueKind: null },
    ],
    barcode: product.barcode || c,
  };
}
