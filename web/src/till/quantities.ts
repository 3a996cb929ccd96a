// Quantities of the till: which articles are weighed, a measured quantity
// with its unit ("1,250 kg"), and the footer's count of pieces and of each
// measured unit apart (kilograms do not add up with pieces).
import { decimalSign, LOCALES, stripMarks, unitLabel } from '../i18n/formats';
import type { Language } from '../i18n/texts';
import { checkQuantity } from './pricing/discounts';
import type { Checked } from './pricing/types';

const WEIGHT_UNITS = new Set(['kg', 'g']);
const MEASURED_UNITS = new Set(['kg', 'g', 'l', 'ml']);

const unitOf = (unit: string | null | undefined) => (unit ?? '').trim().toLowerCase();

/** An article sold by weight: its weight is asked when it is picked by hand. */
export function isWeighed(product: { unit?: string | null; productType?: string | null }): boolean {
  return product.productType !== 'service' && WEIGHT_UNITS.has(unitOf(product.unit));
}

/**
 * A quantity as the cashier types it back: up to three decimals, the
 * language's decimal sign, no grouping ("0,75" in French, "0.75" in English).
 */
export function typedQuantity(quantity: number, language: Language): string {
  const q = Number.isFinite(quantity) ? Math.round(quantity * 1000) / 1000 : 0;
  return String(q).replace('.', decimalSign(language));
}

/**
 * The quantity the quantity dialog gives back for a line. The dialog offers
 * the line's quantity to three decimals; a quantity a price label made
 * (250 DA at 333 DA/kg is 0.750750… kg) is finer than that, and confirming
 * the offered text unchanged keeps it: the line still costs what the label
 * says, and no removal is journaled for a change nobody made.
 */
export function confirmedQuantity(text: string, quantity: number, language: Language): Checked<number> {
  if (text.trim() === typedQuantity(quantity, language) && Number.isFinite(quantity) && quantity > 0) return { ok: true, value: quantity };
  return checkQuantity(text);
}

/** The measured unit of an article ("kg", "g", "l", "ml"), or null for pieces. */
export function measuredUnit(unit: string | null | undefined): string | null {
  const u = unitOf(unit);
  return MEASURED_UNITS.has(u) ? u : null;
}

/** A measured quantity with three decimals and its unit, in the language's number form. */
const measuredFormats = new Map<Language, Intl.NumberFormat>();

export function measuredText(quantity: number, unit: string, language: Language): string {
  let n = measuredFormats.get(language);
  if (!n) {
    n = new Intl.NumberFormat(LOCALES[language], { minimumFractionDigits: 3, maximumFractionDigits: 3 });
    measuredFormats.set(language, n);
  }
  return `${stripMarks(n.format(Number.isFinite(quantity) ? quantity : 0))} ${unitLabel(unit, language)}`;
}

export interface FooterQuantities {
  pieces: number;
  /** Each measured unit with its sum, in the order first met. */
  measured: { unit: string; quantity: number }[];
}

/** Pieces and measured quantities of the cart's lines, each unit summed apart. */
export function footerQuantities(
  lines: readonly { id: string; quantity: number }[],
  unitOfLine: (lineId: string) => string | null | undefined,
): FooterQuantities {
  let pieces = 0;
  const measured = new Map<string, number>();
  for (const l of lines) {
    const unit = measuredUnit(unitOfLine(l.id));
    if (unit) measured.set(unit, (measured.get(unit) ?? 0) + l.quantity);
    else pieces += l.quantity;
  }
  // Sums of weights keep the gram: no float dust such as 1.2500000000000002.
  const round = (q: number) => Math.round(q * 1000) / 1000;
  return { pieces: round(pieces), measured: [...measured].map(([unit, quantity]) => ({ unit, quantity: round(quantity) })) };
}
