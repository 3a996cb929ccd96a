// The new-article sheet of the purchase editor: an article the shop has not
// got yet, created from the delivery in hand and added to the draft as a
// line. The sheet is kept with the draft (its fields as typed) until the
// article is created or the sheet abandoned, so a closed window loses nothing.
import type { Product } from '../data/catalog_types';
import { emptyProduct, newProductId } from '../products/form/product_rules';
import type { DraftLine } from './purchase_rules';
import { readAmount, unitCostFromCase } from './purchase_rules';

export interface NewArticleSheet {
  name: string;
  barcode: string;
  /** More codes, separated by blanks, commas or semicolons. */
  extraBarcodes: string;
  /** A family id, "" for none, or NEW_FAMILY with the name in `newFamily`. */
  familyId: string;
  newFamily: string;
  brand: string;
  sku: string;
  costMode: 'unit' | 'case';
  cost: string;
  unitsPerCase: string;
  salePrice: string;
  vatRate: string;
  wholesalePrice: string;
  wholesaleMin: string;
  cases: string;
  loose: string;
  expiryDate: string;
  /** The person confirmed an expiry date already past. */
  pastConfirmed: boolean;
  /** "Fermer et reprendre plus tard": kept in the draft, not shown. */
  parked: boolean;
  /**
   * The article's id, given when the sheet opens: "Créer" pressed again
   * after a reply that never came finds the article the first press made.
   */
  productId: string;
}

export function blankSheet(name = ''): NewArticleSheet {
  return {
    name,
    barcode: '',
    extraBarcodes: '',
    familyId: '',
    newFamily: '',
    brand: '',
    sku: '',
    costMode: 'unit',
    cost: '',
    unitsPerCase: '1',
    salePrice: '',
    vatRate: '',
    wholesalePrice: '',
    wholesaleMin: '',
    cases: '0',
    loose: '1',
    expiryDate: '',
    pastConfirmed: false,
    parked: false,
    productId: newProductId(),
  };
}

/** A sheet read back from a stored draft; anything else is no sheet. */
export function sheetOf(raw: unknown): NewArticleSheet | null {
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const r = raw as Record<string, unknown>;
  const base = blankSheet();
  const out = { ...base } as Record<string, unknown>;
  for (const k of Object.keys(base) as (keyof NewArticleSheet)[]) {
    const v = r[k];
    if (typeof v === typeof base[k]) out[k] = v;
  }
  if (out.costMode !== 'unit' && out.costMode !== 'case') out.costMode = 'unit';
  return out as unknown as NewArticleSheet;
}

export const NEW_FAMILY = '\u0000new';

const familyKey = (name: string) =>
  name
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .trim()
    .replace(/\s+/g, ' ')
    .toLowerCase();

/**
 * The family the article goes into: a chosen one, a typed new name that
 * already exists (any case or accents), or a name to create first.
 */
export function sheetFamily(
  s: Pick<NewArticleSheet, 'familyId' | 'newFamily'>,
  families: readonly { id: string; name: string }[],
): { family: { id: string; name: string } | null } | { create: string } {
  if (s.familyId !== NEW_FAMILY) return { family: families.find((f) => f.id === s.familyId) ?? null };
  const name = s.newFamily.trim().replace(/\s+/g, ' ');
  if (!name) return { family: null };
  const same = families.find((f) => familyKey(f.name) === familyKey(name));
  return same ? { family: same } : { create: name };
}

export type SheetField = 'name' | 'barcode' | 'unitsPerCase' | 'cases' | 'cost' | 'salePrice' | 'vatRate' | 'wholesale' | 'quantity' | 'expiry';

export type SheetProblem =
  | 'nameRequired'
  | 'barcodeTwice'
  | 'barcodeTaken'
  | 'wholeNumber'
  | 'packing'
  | 'costRequired'
  | 'costNegative'
  | 'casePriceNegative'
  | 'saleNegative'
  | 'vatRange'
  | 'wholesalePair'
  | 'quantity'
  | 'pastDate';

export const sheetCodes = (s: Pick<NewArticleSheet, 'barcode' | 'extraBarcodes'>): string[] =>
  [s.barcode, ...s.extraBarcodes.split(/[\s,;]+/)].map((c) => c.trim()).filter((c) => c !== '');

const blank = (text: string) => text.trim() === '';
const numberOr = (text: string, fallback: number) => (blank(text) ? fallback : readAmount(text));

/** The units received: cases × units per case + loose units. */
export function sheetQuantity(s: NewArticleSheet): number {
  const per = readAmount(s.unitsPerCase);
  return numberOr(s.cases, 0) * (per > 0 ? per : 1) + numberOr(s.loose, 0);
}

/** The cost of one unit, from the unit price or the case price (4 decimals). */
export function sheetUnitCost(s: NewArticleSheet): number {
  const cost = readAmount(s.cost);
  return s.costMode === 'case' ? unitCostFromCase(cost, readAmount(s.unitsPerCase)) : cost;
}

/**
 * What stops the article from being created, field by field, first problem
 * of each field only. `codesInUse` holds every code of the catalogue.
 */
export function sheetProblems(s: NewArticleSheet, codesInUse: ReadonlySet<string>, today: string): Partial<Record<SheetField, SheetProblem>> {
  const out: Partial<Record<SheetField, SheetProblem>> = {};
  if (blank(s.name)) out.name = 'nameRequired';
  const codes = sheetCodes(s);
  if (new Set(codes).size !== codes.length) out.barcode = 'barcodeTwice';
  else if (codes.some((c) => codesInUse.has(c))) out.barcode = 'barcodeTaken';
  const per = readAmount(s.unitsPerCase);
  if (!(per > 0)) out.unitsPerCase = 'packing';
  else if (!Number.isInteger(per)) out.unitsPerCase = 'wholeNumber';
  const cases = numberOr(s.cases, 0);
  if (!Number.isInteger(cases) || cases < 0) out.cases = 'wholeNumber';
  if (blank(s.cost)) out.cost = 'costRequired';
  else if (!(readAmount(s.cost) >= 0)) out.cost = s.costMode === 'case' ? 'casePriceNegative' : 'costNegative';
  if (!blank(s.salePrice) && !(readAmount(s.salePrice) >= 0)) out.salePrice = 'saleNegative';
  const vat = numberOr(s.vatRate, 0);
  if (!(vat >= 0 && vat <= 100)) out.vatRate = 'vatRange';
  if (blank(s.wholesalePrice) !== blank(s.wholesaleMin)) out.wholesale = 'wholesalePair';
  else if (!blank(s.wholesalePrice) && !(readAmount(s.wholesalePrice) >= 0 && readAmount(s.wholesaleMin) > 0)) out.wholesale = 'wholesalePair';
  if (!out.unitsPerCase && !out.cases && !(sheetQuantity(s) > 0)) out.quantity = 'quantity';
  if (s.expiryDate && s.expiryDate < today && !s.pastConfirmed) out.expiry = 'pastDate';
  return out;
}

export type SheetNotice = 'saleBelowCost' | 'noSalePrice';

/** What the person should know but may go on with. */
export function sheetNotices(s: NewArticleSheet): SheetNotice[] {
  if (blank(s.salePrice) || readAmount(s.salePrice) === 0) return ['noSalePrice'];
  const cost = sheetUnitCost(s);
  return Number.isFinite(cost) && readAmount(s.salePrice) < cost ? ['saleBelowCost'] : [];
}

/**
 * The article as created: the family's new-article defaults first, then
 * what the sheet gives; stock 0 (the reception brings it in). Without a
 * sale price it stays inactive until someone completes it.
 */
export function sheetProduct(
  s: NewArticleSheet,
  id: string,
  defaults: Partial<Product>,
  family: { id: string; name: string } | null,
  supplierName: string | null,
): Product {
  const codes = sheetCodes(s);
  const price = numberOr(s.salePrice, 0);
  const per = readAmount(s.unitsPerCase);
  const wholesale = !blank(s.wholesalePrice);
  return {
    ...emptyProduct(),
    ...defaults,
    id,
    name: s.name.trim().replace(/\s+/g, ' '),
    barcodes: codes,
    // The product save builds the codes' details, the first one primary.
    barcodeMetadata: [],
    barcode: null,
    familyId: family?.id ?? null,
    category: family?.name ?? defaults.category ?? '',
    brand: s.brand.trim(),
    sku: s.sku.trim(),
    cost: Math.round(sheetUnitCost(s) * 10_000) / 10_000,
    packSize: per > 1 ? per : 1,
    price,
    vatRate: blank(s.vatRate) ? (defaults.vatRate ?? 0) : readAmount(s.vatRate),
    wholesaleEnabled: wholesale,
    wholesalePrice: wholesale ? readAmount(s.wholesalePrice) : 0,
    wholesaleMinQty: wholesale ? readAmount(s.wholesaleMin) : 0,
    supplier: supplierName ?? defaults.supplier ?? '',
    stock: 0,
    isActive: price > 0,
    status: price > 0 ? 'active' : 'inactive',
  };
}

/** The draft line of the created article. */
export function sheetLine(s: NewArticleSheet, product: Pick<Product, 'id' | 'name' | 'price' | 'wholesalePrice' | 'wholesaleEnabled'>): DraftLine {
  const per = readAmount(s.unitsPerCase);
  const cases = numberOr(s.cases, 0);
  const loose = numberOr(s.loose, 0);
  return {
    productId: product.id,
    name: product.name,
    quantity: sheetQuantity(s),
    unitCost: Math.round(sheetUnitCost(s) * 10_000) / 10_000,
    cases,
    unitsPerCase: per > 0 ? per : 1,
    looseUnits: loose,
    expiryDate: s.expiryDate || null,
    salePrice: product.price > 0 ? product.price : null,
    wholesalePrice: product.wholesaleEnabled ? product.wholesalePrice : null,
  };
}

/** Up to five catalogue articles whose name holds one of the sheet's words of 3 letters or more. */
export function similarArticles(name: string, products: readonly Product[]): Product[] {
  const words = name
    .toLowerCase()
    .split(/\s+/)
    .filter((w) => w.length >= 3);
  if (words.length === 0) return [];
  const out: Product[] = [];
  for (const p of products) {
    const n = p.name.toLowerCase();
    if (words.some((w) => n.includes(w))) out.push(p);
    if (out.length === 5) break;
  }
  return out;
}
