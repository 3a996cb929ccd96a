// Resolving a scanned code without walking the catalogue: the map of every
// product, pack and PLU code is built once per change of the till's list,
// and a scan is then a few map lookups.
import { isScaleArticle } from '../../shell/scales/scale_file';
import { isValidPackVariant } from '../pricing/lines';
import type { TillProduct, TillRefusal } from '../pricing/types';
import { readScaleLabel, scaleLabelQuantity, type ScaleLabel, type ScaleLabelRule } from './scale_label';

/**
 * What a product code adds: the product, the pack variant when the code is
 * a pack variant's, and the units one scan adds (a "pack" barcode's units
 * per scan, else 1).
 */
export interface CodeEntry {
  readonly kind: 'product';
  readonly code: string;
  readonly product: TillProduct;
  readonly packVariantIndex: number | null;
  readonly quantity: number;
}

export interface CodeMap {
  /**
   * Codes that add one unit of a product: most of them, kept as bare
   * products so that a scan reads one entry only.
   */
  units: ReadonlyMap<string, TillProduct>;
  /** Pack barcodes and pack-variant codes. */
  packs: ReadonlyMap<string, CodeEntry>;
  /** PLU (or all-digit barcode) without leading zeros → product. */
  plus: ReadonlyMap<string, TillProduct>;
  /** Whether unknown codes should be looked up as serial numbers. */
  serialLookup: boolean;
}

export type CodeResolution =
  | CodeEntry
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
 * as a walk of the list in order would find it; a scale key goes first to the
 * article the scale is loaded with under it (on the scale and active), since
 * an article taken off the scale or out of sale keeps its number and a new one
 * may be given the same.
 */
export function buildCodeMap(products: readonly TillProduct[], trackedProductIds?: ReadonlySet<string>): CodeMap {
  const units = new Map<string, TillProduct>();
  const packs = new Map<string, CodeEntry>();
  const taken = (code: string) => units.has(code) || packs.has(code);
  const plus = new Map<string, TillProduct>();
  const offScalePlus = new Map<string, TillProduct>();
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
      if (!code || taken(code)) continue;
      const packVariantIndex = packCodes.get(code) ?? null;
      // A pack variant's code is stored with a "pack" entry of the pack's
      // size too; one scan of it is one pack, whose line holds the units.
      const quantity = packVariantIndex !== null ? 1 : (packUnits.get(code) ?? 1);
      if (packVariantIndex === null && quantity === 1) units.set(code, product);
      else packs.set(code, { kind: 'product', code, product, packVariantIndex, quantity });
    }
    // A scale key is a PLU above 0.
    const plu = pluKey(product.plu);
    const held = isScaleArticle(product) ? plus : offScalePlus;
    if (plu !== null && plu !== '0' && !held.has(plu)) held.set(plu, product);
    const digits = pluKey(product.barcode ?? product.barcodes[0]);
    if (digits !== null && !byBarcode.has(digits)) byBarcode.set(digits, product);
  }
  // Pack variant codes not listed among the product's own codes still scan.
  for (const product of products) {
    product.packVariants?.forEach((v, index) => {
      if (!isValidPackVariant(product, v)) return;
      for (const c of [v.barcode, ...(v.barcodes ?? [])]) {
        if (c && !taken(c)) packs.set(c, { kind: 'product', code: c, product, packVariantIndex: index, quantity: 1 });
      }
    });
  }
  for (const [key, product] of offScalePlus) if (!plus.has(key)) plus.set(key, product);
  for (const [key, product] of byBarcode) if (!plus.has(key)) plus.set(key, product);
  const serialLookup = !!trackedProductIds && trackedProductIds.size > 0;
  return { units, packs, plus, serialLookup };
}

const RECEIPT_CODE = /^R\d{10}$/i;
const RECEIPT_LENGTH = 11;

/** Resolves a scanned code in the till's order: receipt, product, scale label, serial, unknown. */
export function resolveCode(map: CodeMap, rawCode: string, scaleRule: ScaleLabelRule | null): CodeResolution {
  if (rawCode.length !== RECEIPT_LENGTH) {
    const product = map.units.get(rawCode);
    if (product) return { kind: 'product', code: rawCode, product, quantity: 1, packVariantIndex: null };
  }
  const code = rawCode.trim();
  const rest = resolveProductCode(map, code, scaleRule);
  return code.length === RECEIPT_LENGTH && RECEIPT_CODE.test(code) ? { kind: 'receipt', code: code.toUpperCase(), otherwise: rest } : rest;
}

function resolveProductCode(map: CodeMap, code: string, scaleRule: ScaleLabelRule | null): CodeResolution {
  const hit = codeEntry(map, code);
  if (hit) return hit;
  const label = readScaleLabel(code, scaleRule);
  if (label) {
    const product = map.plus.get(label.plu);
    if (product) return { kind: 'scale', code, product, quantity: scaleLabelQuantity(label, product), label };
  }
  const unknown: UnknownCode = label ? { kind: 'unknown-scale', code, plu: label.plu } : { kind: 'unknown', code };
  return map.serialLookup ? { kind: 'serial', code, otherwise: unknown } : unknown;
}

/** What one product code adds, or undefined for a code of no product. */
export function codeEntry(map: CodeMap, code: string): CodeEntry | undefined {
  const product = map.units.get(code);
  return product ? { kind: 'product', code, product, quantity: 1, packVariantIndex: null } : map.packs.get(code);
}

/** A serial as units are keyed: spaces removed, upper case. */
export function normalizeSerial(text: string): string {
  return text.replace(/\s+/g, '').toUpperCase();
}

/** The 8-second notice of a code that added nothing. */
export function unknownCodeNotice(unknown: UnknownCode): TillRefusal {
  return unknown.kind === 'unknown-scale'
    ? { title: 'tillInput.unknownPlu', detail: 'tillInput.unknownPluDetail', values: { plu: unknown.plu, code: unknown.code } }
    : { title: 'tillInput.unknownCode', detail: 'tillInput.unknownCodeDetail', values: { code: unknown.code } };
}

/**
 * "Ajouter un code-barres": null when `code` may go on `product`, else the
 * refusal (already on this article, or another article's code).
 */
export function newBarcodeRefusal(map: CodeMap, product: TillProduct, code: string): TillRefusal | null {
  const c = code.trim();
  if (c === '') return { title: 'tillInput.codeEmpty' };
  if (product.barcode === c || product.barcodes.includes(c)) return { title: 'tillInput.codeOnProduct', values: { code: c } };
  const owner = codeEntry(map, c)?.product;
  if (owner && owner.id !== product.id) return { title: 'tillInput.codeOfOther', values: { code: c, name: owner.name } };
  return null;
}
