// Labels printed by the shop's scales: a prefix, the article's PLU and a
// weight (grams) or a price (cents), in a fixed-length all-digit code.
type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface ScaleLabelRule {
  prefix: string;
  length: number;
  pluDigits: number;
  valueDigits: number;
  valueKind: 'weight' | 'price';
}

export const DEFAULT_SCALE_RULE: ScaleLabelRule = { prefix: '20', length: 13, pluDigits: 5, valueDigits: 5, valueKind: 'weight' };

const wholeAbove0 = (v: unknown): number | null => (typeof v === 'number' && Number.isInteger(v) && v > 0 ? v : null);

/**
 * The rule of the store profile's weighed-goods settings
 * (`modules["weighted-goods"]`), or null when weighed goods are off or the
 * profile has none. A layout whose fields do not fit its length reads nothing.
 */
export function scaleRuleFromProfile(profile: unknown): ScaleLabelRule | null {
  const modules = isObj(profile) && isObj(profile.modules) ? profile.modules : null;
  const settings = modules && isObj(modules['weighted-goods']) ? modules['weighted-goods'] : null;
  if (!settings || settings.enabled !== true) return null;
  const prefix = typeof settings.scaleBarcodePrefix === 'string' && /^\d+$/.test(settings.scaleBarcodePrefix) ? settings.scaleBarcodePrefix : DEFAULT_SCALE_RULE.prefix;
  const layout = isObj(settings.scaleBarcodeLayout) ? settings.scaleBarcodeLayout : {};
  const rule: ScaleLabelRule = {
    prefix,
    length: wholeAbove0(layout.length) ?? DEFAULT_SCALE_RULE.length,
    pluDigits: wholeAbove0(layout.pluDigits) ?? DEFAULT_SCALE_RULE.pluDigits,
    valueDigits: wholeAbove0(layout.valueDigits) ?? DEFAULT_SCALE_RULE.valueDigits,
    valueKind: layout.valueKind === 'price' ? 'price' : 'weight',
  };
  return rule.prefix.length + rule.pluDigits + rule.valueDigits > rule.length ? null : rule;
}

export interface ScaleLabel {
  /** The PLU without leading zeros ("0" for all zeros). */
  plu: string;
  /** Kilograms for a weight label, the price for a price label. */
  value: number;
  valueKind: 'weight' | 'price';
}

/** Reads `code` as a scale label, or null when it does not have the shape. */
export function readScaleLabel(code: string, rule: ScaleLabelRule | null): ScaleLabel | null {
  if (!rule || code.length !== rule.length || !code.startsWith(rule.prefix) || !/^\d+$/.test(code)) return null;
  const pluStart = rule.prefix.length;
  const valueStart = pluStart + rule.pluDigits;
  const plu = code.slice(pluStart, valueStart).replace(/^0+(?=\d)/, '');
  const raw = Number(code.slice(valueStart, valueStart + rule.valueDigits));
  return rule.valueKind === 'weight' ? { plu, value: raw / 1000, valueKind: 'weight' } : { plu, value: raw / 100, valueKind: 'price' };
}

/**
 * An article counted in grams: the scale weighs and prices by the kilogram,
 * so its labels' weights and the price it is sent are turned into grams.
 */
export const soldByTheGram = (unit: string | null | undefined): boolean => (unit ?? '').trim().toLowerCase() === 'g';

/** The quantity a label sells of a product, in the product's own unit. */
export function scaleLabelQuantity(label: ScaleLabel, product: { price: number; unit?: string | null }): number {
  if (label.valueKind === 'weight') return soldByTheGram(product.unit) ? Math.round(label.value * 1000) : label.value;
  return product.price > 0 ? label.value / product.price : 1;
}
