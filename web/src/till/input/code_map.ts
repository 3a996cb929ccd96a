// Resolving a scanned code without walking the catalogue: the map of every
// product, pack and PLU code is built once per change of the till's list,
// and a scan is then a few map lookups.
import { isValidPackVariant } from '../pricing/lines';
import type { TillProduct } from '../pricing/types';
import { readScaleLabel, scaleLabelQuantity, type ScaleLabel, type ScaleLabelRule } from './scale_label';

export interface CodeEntry {
  product: TillProduct;
  /** Index in the product's pack variants when the code is a pack variant's. */
  packVariantIndex: number | null;
  /** Units one scan adds: a "pack" barcode's units per scan, else 1. */
  quantity: number;
}

export interface CodeMap {
  codes: ReadonlyMap<string, CodeEntry>;
  /** PLU (or all-digit barcode) without leading zeros → product. */
  plus: ReadonlyMap<string, TillProduct>;
  /** Whether unknown codes should be looked up as serial numbers. */
  serialLookup: boolean;
}

export type CodeResolution =
  | { kind: 'product'; code: string; product: TillProduct; quantity: number; packVariantIndex: number | null }
  | { kind: 'scale'; code: string; product: TillProduct; quantity: number; label: ScaleLabel }
  /** Ask `product_units_find`; when no unit matches, fall back to `otherwise`. */
  | { kind: 'serial'; code: string; otherwise: UnknownCode }
  | UnknownCode
  /** A receipt code: ask the core for that sale; when none, use `otherwise`. */
  | { kind: 'receipt'; code: string; otherwise: CodeResolution };

export type UnknownCode = { kind: 'unknown'; code: string } | { kind: 'unknown-scale'; code: string; plu: string };

const pluKey = (text: string | null | undefined): string | null => {
  if (typeof text !== 'string') return null;
  const t = text.trim();
  return /^\d+$/.test(t) ? t.replace(/^0+(?=\d)/, '') : null;
};

/**
 * One pass over the till's list. The first product holding a code keeps it,
 * as a walk of the list in order would find it.
 */
export function buildCodeMap(products: readonly TillProduct[], trackedProductIds?: ReadonlySet<string>): CodeMap {
  const codes = new Map<string, CodeEntry>();
  const plus = new Map<string, TillProduct>();
  const byBarcode = new Map<string, TillProduct>();
  for (const product of products) {
    const packCodes = new Map<string, number>();
    product.packVariants?.forEach((v, index) => {
      if (!isValidPackVariant(product, v)) return;
      for (const c of [v.barcode, ...(v.barcodes ?? [])]) if (c && !packCodes.has(c)) packCodes.set(c, index);
    });
    const packUnits = new Map<string, number>();
    for (const m of product.barcodeMetadata ?? []) {
      if (m.kind === 'pack' && m.unitsPerScan > 0) packUnits.set(m.code, m.unitsPerScan);
    }
    const own = product.barcode ? [product.barcode, ...product.barcodes] : product.barcodes;
    for (const code of own) {
      if (!code || codes.has(code)) continue;
      codes.set(code, { product, packVariantIndex: packCodes.get(code) ?? null, quantity: packUnits.get(code) ?? 1 });
    }
    const plu = pluKey(product.plu);
    if (plu !== null && !plus.has(plu)) plus.set(plu, product);
    const digits = pluKey(product.barcode ?? product.barcodes[0]);
    if (digits !== null && !byBarcode.has(digits)) byBarcode.set(digits, product);
  }
  // Pack variant codes not listed among the product's own codes still scan.
  for (const product of products) {
    product.packVariants?.forEach((v, index) => {
      if (!isValidPackVariant(product, v)) return;
      for (const c of [v.barcode, ...(v.barcodes ?? [])]) {
        if (c && !codes.has(c)) codes.set(c, { product, packVariantIndex: index, quantity: 1 });
      }
    });
  }
  for (const [key, product] of byBarcode) if (!plus.has(key)) plus.set(key, product);
  const serialLookup = !!trackedProductIds && trackedProductIds.size > 0;
  return { codes, plus, serialLookup };
}

const RECEIPT_CODE = /^R\d{10}$/i;

/** Resolves a scanned code in the till's order: receipt, product, scale label, serial, unknown. */
export function resolveCode(map: CodeMap, rawCode: string, scaleRule: ScaleLabelRule | null): CodeResolution {
  const code = rawCode.trim();
  const rest = resolveProductCode(map, code, scaleRule);
  return RECEIPT_CODE.test(code) ? { kind: 'receipt', code: code.toUpperCase(), otherwise: rest } : rest;
}

function resolveProductCode(map: CodeMap, code: string, scaleRule: ScaleLabelRule | null): CodeResolution {
  const hit = map.codes.get(code);
  if (hit) return { kind: 'product', code, product: hit.product, quantity: hit.quantity, packVariantIndex: hit.packVariantIndex };
  const label = readScaleLabel(code, scaleRule);
  if (label) {
    const product = map.plus.get(label.plu);
    if (product) return { kind: 'scale', code, product, quantity: scaleLabelQuantity(label, product.price), label };
  }
  const unknown: UnknownCode = label ? { kind: 'unknown-scale', code, plu: label.plu } : { kind: 'unknown', code };
  return map.serialLookup ? { kind: 'serial', code, otherwise: unknown } : unknown;
}

/** A serial as units are keyed: spaces removed, upper case. */
export function normalizeSerial(text: string): string {
  return text.replace(/\s+/g, '').toUpperCase();
}
