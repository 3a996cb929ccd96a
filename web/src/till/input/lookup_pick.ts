// What a pick in the lookup adds: the product, its pack variant and the
// number of units one pick of that row means.
import type { TillProduct } from '../pricing/types';
import { codeEntry, type CodeMap } from './code_map';
import type { LookupRow } from './search';

export interface LookupPick {
  product: TillProduct;
  packVariantIndex: number | null;
  /** Units per pick: a pack barcode's units per scan in code mode, else 1. */
  quantity: number;
  /** The code picked by, in code mode. */
  code?: string;
}

/** A row in code mode resolves like a scan of its code (pack variant, pack barcode). */
export function pickOfRow(row: LookupRow, codeMap: CodeMap | null): LookupPick {
  if (row.code && codeMap) {
    const entry = codeEntry(codeMap, row.code);
    if (entry && entry.product.id === row.product.id) {
      return { product: row.product, packVariantIndex: entry.packVariantIndex, quantity: entry.quantity, code: row.code };
    }
    const packIndex = row.product.packVariants?.findIndex((v) => v.barcode === row.code || v.barcodes?.includes(row.code ?? ''));
    if (packIndex !== undefined && packIndex >= 0) return { product: row.product, packVariantIndex: packIndex, quantity: 1, code: row.code };
  }
  return { product: row.product, packVariantIndex: row.packVariantIndex, quantity: 1, ...(row.code ? { code: row.code } : {}) };
}

/** The label of a row: the product's name, or "name - pack". */
export function rowLabel(row: LookupRow): string {
  if (row.packVariantIndex === null) return row.product.name;
  const v = row.product.packVariants?.[row.packVariantIndex];
  return v ? `${row.product.name} - ${v.name}` : row.product.name;
}

export function rowPrice(row: LookupRow): number {
  if (row.packVariantIndex === null) return row.product.promotionPrice ?? row.product.price;
  return row.product.packVariants?.[row.packVariantIndex]?.price ?? row.product.price;
}
