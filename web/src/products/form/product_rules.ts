// The arithmetic and text rules of the product form, apart from the
// component so that each can be checked on its own: prices and margins
// (all sale prices include VAT), case cost, packs, tags, codes and ids.
import type { PackVariant, Product, ProductBarcode } from '../../data/catalog_types';
import { unitKind } from '../product_rules';
import { suggestedSalePrice } from '../new_defaults';

// The unit kind is the list's own rule: one definition for the screen and the form.
export { unitKind, type UnitKind } from '../product_rules';

/** The starting point of every new article. */
export function emptyProduct(): Product {
  return {
    id: '',
    productType: 'stock',
    barcodes: [''],
    barcodeMetadata: [],
    name: '',
    familyId: null,
    category: '',
    brand: '',
    price: 0,
    cost: 0,
    stock: 0,
    minStock: 0,
    unit: 'pcs',
    plu: '',
    scaleEnabled: false,
    tareWeight: 0,
    labelFormat: 'standard',
    wholesaleEnabled: false,
    wholesalePrice: 0,
    wholesaleMinQty: 0,
    vatRate: 0,
    supplier: '',
    image: '',
    shortLabel: '',
    buttonColor: '',
    allowPriceOverride: false,
    isActive: true,
    packSize: 1,
    shelf: '',
    status: 'active',
    maxDiscountPercent: 100,
    targetMargin: null,
    note: '',
    sku: '',
    packVariants: [],
    tags: [],
  };
}

export function round(value: number, decimals: number): number {
  const f = 10 ** decimals;
  // The small nudge keeps 1.005-style binary halves rounding up as written.
  return Math.round((value + Math.sign(value) * Number.EPSILON * Math.abs(value)) * f) / f;
}

const finite = (v: unknown): number => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** The price without VAT. */
export function netPrice(price: number, vatRate: number): number {
  return finite(price) / (1 + finite(vatRate) / 100);
}

/** The VAT held in a price that includes it. */
export function vatAmount(price: number, vatRate: number): number {
  return finite(price) - netPrice(price, vatRate);
}

/** (net price − cost) / cost in percent, one decimal; none without a cost. */
export function marginPercent(price: number, cost: number, vatRate: number): number | null {
  if (!(cost > 0)) return null;
  return round(((netPrice(price, vatRate) - cost) / cost) * 100, 1);
}

/** The sale price (VAT included) that gives `margin` percent over `cost`. */
export function priceFromMargin(cost: number, margin: number, vatRate: number): number {
  return round(finite(cost) * (1 + finite(margin) / 100) * (1 + finite(vatRate) / 100), 2);
}

/** What one sale earns: price − VAT − cost. */
export function gainOf(price: number, cost: number, vatRate: number): number {
  return finite(price) - vatAmount(price, vatRate) - finite(cost);
}

/**
 * The sale price proposed for a cost, by the new-article defaults' rule
 * (none without a cost or a target margin; up to the rounding step, else
 * to the cent), kept to the cent so no binary dust reaches the field.
 */
export function suggestedPrice(cost: number, targetMargin: number | null | undefined, vatRate: number, rounding: number): number | null {
  const price = suggestedSalePrice(cost, targetMargin, vatRate, rounding);
  return price === null ? null : round(price, 2);
}

/** The unit cost from a case price and the units in a case, 4 decimals. */
export function caseUnitCost(casePrice: number, unitsPerCase: number): number {
  const units = unitsPerCase >= 1 ? unitsPerCase : 1;
  return round(finite(casePrice) / units, 4);
}

/** The case price shown when none was typed: only for a real case with a cost. */
export function shownCasePrice(cost: number, packSize: number): number | null {
  return packSize > 1 && cost > 0 ? round(cost * packSize, 4) : null;
}

/** "a, b; c" → ["a", "b", "c"]: split on commas or semicolons, trimmed, empties dropped. */
export function parseTags(text: string): string[] {
  return text
    .split(/[,;]/)
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

/** Trimmed, every run of blanks made one space. */
export function collapseSpaces(text: string): string {
  return text.trim().replace(/\s+/g, ' ');
}

/** Accents removed and case folded, for comparing names. */
export function baseKey(text: string): string {
  return collapseSpaces(text).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** An upper-case reference piece: accents removed, other runs made "-", ends trimmed. */
export function slug(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toUpperCase()
    .replace(/[^A-Z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Six random base-36 characters, so two tills creating at the same millisecond differ. */
export function randomSuffix(random: () => number = Math.random): string {
  let out = '';
  for (let i = 0; i < 6; i += 1) out += BASE36[Math.floor(random() * 36) % 36];
  return out;
}

/** "prod-" + milliseconds + "-" + six random base-36 characters. */
export function newProductId(nowMs: number = Date.now(), random: () => number = Math.random): string {
  return `prod-${nowMs}-${randomSuffix(random)}`;
}

/** A random 12-digit code, uniformly from 100000000000 to 999999999999. */
export function randomBarcode(random: () => number = Math.random): string {
  return String(100000000000 + Math.floor(random() * 900000000000));
}

// ---- Codes ----------------------------------------------------------------

/** The article's entries: one per distinct trimmed code, kinds and flags kept, exactly one primary. */
export function barcodeEntries(p: Pick<Product, 'barcodes' | 'barcodeMetadata' | 'barcode'>): ProductBarcode[] {
  const known = new Map<string, ProductBarcode>();
  for (const m of p.barcodeMetadata ?? []) {
    const code = (m.code ?? '').trim();
    if (code && !known.has(code)) known.set(code, m);
  }
  const seen = new Set<string>();
  const out: ProductBarcode[] = [];
  const codes = [...(p.barcodes ?? []), p.barcode ?? '', ...(p.barcodeMetadata ?? []).map((m) => m.code)];
  for (const raw of codes) {
    const code = (raw ?? '').trim();
    if (!code || seen.has(code)) continue;
    seen.add(code);
    const m = known.get(code);
    const kind = m?.kind || 'unit';
    out.push({
      code,
      kind,
      unitsPerScan: kind === 'pack' ? Math.max(2, finite(m?.unitsPerScan)) : 1,
      primary: m?.primary === true,
      labelPrint: m?.labelPrint !== false,
      valueKind: kind === 'weighted' ? (m?.valueKind === 'price' ? 'price' : 'weight') : null,
    });
  }
  const first = out.findIndex((e) => e.primary);
  out.forEach((e, i) => (e.primary = i === (first === -1 ? 0 : first)));
  return out;
}

// ---- Packs ----------------------------------------------------------------

/** Whether a pack passes: a whole number ≥ 2 of pieces, or any positive size by weight or volume, and a price. */
export function packIsValid(pack: Pick<PackVariant, 'size' | 'price'>, unit: string): boolean {
  const size = finite(pack.size);
  const sizeOk = unitKind(unit) === 'piece' ? size >= 2 && Number.isInteger(size) : size > 0;
  return sizeOk && finite(pack.price) > 0;
}

export function defaultPackName(size: number, unit: string): string {
  return unitKind(unit) === 'piece' ? `Colis de ${size}` : `Pièce de ${size} ${unit}`;
}

/** The packs kept on save: invalid ones dropped, empty names filled, codes trimmed. */
export function cleanPacks(packs: readonly PackVariant[] | null | undefined, unit: string): PackVariant[] {
  return (packs ?? [])
    .filter((p) => packIsValid(p, unit))
    .map((p) => {
      const codes = (p.barcodes ?? (p.barcode ? [p.barcode] : [])).map((c) => c.trim()).filter((c) => c !== '');
      return { name: p.name.trim() || defaultPackName(p.size, unit), size: p.size, price: p.price, barcodes: codes };
    });
}

/** Price per unit (or per kg/l) of a pack, 2 decimals; none without size and price. */
export function packUnitPrice(pack: Pick<PackVariant, 'size' | 'price'>): number | null {
  return pack.size > 0 && pack.price > 0 ? round(pack.price / pack.size, 2) : null;
}

/** The pack price from a typed unit price. */
export function packPriceFromUnit(unitPrice: number, size: number): number {
  return round(finite(unitPrice) * finite(size), 2);
}

/** Percent saved against the article's unit price, shown only above 0.05. */
export function packSaving(pack: Pick<PackVariant, 'size' | 'price'>, articlePrice: number): number | null {
  if (!(pack.size > 0 && pack.price > 0 && articlePrice > 0)) return null;
  const pct = (1 - pack.price / pack.size / articlePrice) * 100;
  return pct > 0.05 ? round(pct, 1) : null;
}
