// The values a new article starts with ("Valeurs par défaut des nouveaux
// articles"), kept under "products.newDefaults" in local storage and as a
// shop setting. Out-of-range values are dropped when read, so a hand-edited
// or older document never fills a form with nonsense.
import type { Product } from '../data/catalog_types';
import { isLiveFamily, type ProductFamily } from './family_rules';

export const NEW_DEFAULTS_KEY = 'products.newDefaults';
export const ROUNDINGS = [0, 1, 5, 10] as const;

export interface FamilyOverride {
  unit?: string;
  vatRate?: number;
  targetMargin?: number;
  minStock?: number;
  supplier?: string;
}

export interface NewDefaults extends FamilyOverride {
  maxDiscountPercent?: number;
  allowPriceOverride?: boolean;
  /** "selected" (the family chosen in the panel) or a family id. */
  family: string;
  suggestPrice: boolean;
  rounding: (typeof ROUNDINGS)[number];
  families: Record<string, FamilyOverride>;
}

const inRange = (v: unknown, lo: number, hi: number) => (typeof v === 'number' && Number.isFinite(v) && v >= lo && v <= hi ? v : undefined);
const textOf = (v: unknown, max: number) => {
  if (typeof v !== 'string') return undefined;
  const t = v.trim();
  return t.length >= 1 && t.length <= max ? t : undefined;
};

function readOverride(raw: unknown): FamilyOverride {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const out: FamilyOverride = {
    unit: textOf(r.unit, 20),
    vatRate: inRange(r.vatRate, 0, 100),
    targetMargin: inRange(r.targetMargin, 0, 1000),
    minStock: inRange(r.minStock, 0, 1_000_000),
    supplier: textOf(r.supplier, 120),
  };
  for (const k of Object.keys(out) as (keyof FamilyOverride)[]) if (out[k] === undefined) delete out[k];
  return out;
}

export function normalizeNewDefaults(raw: unknown): NewDefaults {
  const r = raw && typeof raw === 'object' ? (raw as Record<string, unknown>) : {};
  const families: Record<string, FamilyOverride> = {};
  if (r.families && typeof r.families === 'object' && !Array.isArray(r.families)) {
    for (const [id, o] of Object.entries(r.families as Record<string, unknown>)) {
      const clean = readOverride(o);
      if (id !== '' && Object.keys(clean).length > 0) families[id] = clean;
    }
  }
  const out: NewDefaults = {
    ...readOverride(r),
    maxDiscountPercent: inRange(r.maxDiscountPercent, 0, 100),
    allowPriceOverride: typeof r.allowPriceOverride === 'boolean' ? r.allowPriceOverride : undefined,
    family: typeof r.family === 'string' && r.family !== '' ? r.family : 'selected',
    suggestPrice: r.suggestPrice !== false,
    rounding: (ROUNDINGS as readonly unknown[]).includes(r.rounding) ? (r.rounding as NewDefaults['rounding']) : 0,
    families,
  };
  if (out.maxDiscountPercent === undefined) delete out.maxDiscountPercent;
  if (out.allowPriceOverride === undefined) delete out.allowPriceOverride;
  return out;
}

/** A family's defaults: each of the five fields from its override, else the shop's, plus the shop's discount and price rules. */
export function familyDefaults(d: NewDefaults, familyId: string | null): Partial<Product> {
  const o = (familyId && d.families[familyId]) || {};
  const pick = <K extends keyof FamilyOverride>(k: K) => (o[k] !== undefined ? o[k] : d[k]);
  const out: Partial<Product> = {};
  const unit = pick('unit');
  const vatRate = pick('vatRate');
  const targetMargin = pick('targetMargin');
  const minStock = pick('minStock');
  const supplier = pick('supplier');
  if (unit !== undefined) out.unit = unit;
  if (vatRate !== undefined) out.vatRate = vatRate;
  if (targetMargin !== undefined) out.targetMargin = targetMargin;
  if (minStock !== undefined) out.minStock = minStock;
  if (supplier !== undefined) out.supplier = supplier;
  if (d.maxDiscountPercent !== undefined) out.maxDiscountPercent = d.maxDiscountPercent;
  if (d.allowPriceOverride !== undefined) out.allowPriceOverride = d.allowPriceOverride;
  return out;
}

/**
 * What "Nouveau produit" opens with: the starting family (the defaults'
 * family when it exists, else the one selected in the panel, else the
 * first), its defaults, the shop's unit unless a default gives one, and the
 * scale flag for weighed stock articles.
 */
export function newArticleStart(
  d: NewDefaults,
  families: readonly ProductFamily[],
  selectedFamily: string | null,
  profile: { productUnit: string; firstCategory: string | null },
  productType: 'stock' | 'service' = 'stock',
): Partial<Product> {
  const live = families.filter(isLiveFamily);
  const family =
    (d.family !== 'selected' && live.find((f) => f.id === d.family)) || live.find((f) => f.id === selectedFamily) || live[0] || null;
  const defaults = familyDefaults(d, family?.id ?? null);
  const unit = defaults.unit ?? (profile.productUnit.trim() !== '' ? profile.productUnit : 'pcs');
  return {
    productType,
    ...defaults,
    familyId: family?.id ?? null,
    category: family?.name ?? profile.firstCategory ?? '',
    unit,
    // A new article goes to the scale only when someone ticks it: a shop
    // without a scale must not find its kilo articles queued for one.
    scaleEnabled: false,
  };
}

/**
 * The article "Enregistrer et nouveau" starts after `saved`: the same family,
 * type and supplier, and everything else from the shop's defaults for that
 * family (unit, VAT…), never the previous article's own unit.
 */
export function nextArticleStart(saved: Product, d: NewDefaults, profileUnit: string): Partial<Product> {
  const defaults = familyDefaults(d, saved.familyId ?? null);
  return {
    ...defaults,
    productType: saved.productType,
    familyId: saved.familyId,
    category: saved.category,
    supplier: saved.supplier,
    unit: defaults.unit ?? (profileUnit.trim() !== '' ? profileUnit : 'pcs'),
    scaleEnabled: false,
  };
}

/** The suggested sale price from a cost, or null (cost > 0 and a target margin needed). */
export function suggestedSalePrice(cost: number, margin: number | null | undefined, vatRate: number, rounding: number): number | null {
  if (!(cost > 0) || margin === null || margin === undefined || !(margin >= 0)) return null;
  const price = cost * (1 + margin / 100) * (1 + (vatRate || 0) / 100);
  if (rounding > 0) return Math.ceil(price / rounding - 0.000000001) * rounding;
  return Math.round(price * 100) / 100;
}
