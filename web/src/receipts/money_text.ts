// Amounts and quantities as receipts print them, the same on every PC
// (no dependence on the system's locale data).
import { bookCents } from '../data/book_cents';
import type { Language } from '../i18n/texts';

/** Whole cents as the books round them: a half cent away from zero, −112.875 to −112.88 as the drawer's movement. */
const centsOf = (value: number): number => Math.round(bookCents(Number.isFinite(value) ? value : 0) * 100);

/**
 * Rounded to cents as the books round them, with 2 decimals, thousands grouped by a space ("," in
 * English), decimal mark "," ("." in English), a leading "-" for negatives.
 */
export function receiptMoney(value: number, language: Language): string {
  const cents = centsOf(value);
  const negative = cents < 0;
  const abs = Math.abs(cents);
  const whole = Math.floor(abs / 100).toString();
  const frac = (abs % 100).toString().padStart(2, '0');
  const group = language === 'en' ? ',' : ' ';
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, group);
  return (negative ? '-' : '') + grouped + (language === 'en' ? '.' : ',') + frac;
}

/** The currency as printed: "DA" becomes "دج" on Arabic receipts. */
export function receiptCurrency(currency: string, language: Language): string {
  const code = currency.trim() === '' ? 'DA' : currency.trim();
  return language === 'ar' && code === 'DA' ? 'دج' : code;
}

/** Plain 2-decimal amount with "." (the classic receipt and the A4 documents). */
export function fixed2(value: number): string {
  const r = centsOf(value) / 100;
  return (Object.is(r, -0) ? 0 : r).toFixed(2);
}

const WEIGHED_UNITS = new Set(['kg', 'g', 'l', 'ml']);

/** True for a unit of weight or volume. */
export function isWeighedUnit(unit: string | undefined): boolean {
  return unit !== undefined && WEIGHED_UNITS.has(unit.trim().toLowerCase());
}

export { unitLabel } from '../i18n/formats';

/** A whole number as is; otherwise 3 decimals with "," ("." in English). */
export function receiptQuantity(value: number, language: Language): string {
  if (Number.isInteger(value)) return String(value);
  const text = value.toFixed(3);
  return language === 'en' ? text : text.replace('.', ',');
}
