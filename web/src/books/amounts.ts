// Amounts typed in the books screens and the cent arithmetic they share.

/** Within a cent: the tolerance of every comparison of amounts. */
export const CENT = 0.005;

/** Rounded to cents, halves away from zero (1.005 is 1.01 although its binary value lies just below). */
export function cents(n: number): number {
  if (!Number.isFinite(n)) return 0;
  const r = (Math.sign(n) * Math.round(Math.abs(n) * 100 + 1e-7)) / 100;
  return r === 0 ? 0 : r;
}

/**
 * A typed amount: blanks removed and the first "," read as the decimal
 * point; then an optional "-", digits with an optional decimal part, or a
 * decimal part alone. Anything else ("12,5,0", letters) is no number.
 */
export function readAmount(text: string): number | undefined {
  const t = text.replace(/\s+/g, '').replace(',', '.');
  if (!/^-?(\d+(\.\d*)?|\.\d+)$/.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

/** A typed amount above zero, or nothing. */
export function positiveAmount(text: string): number | undefined {
  const n = readAmount(text);
  return n !== undefined && n > 0 ? n : undefined;
}

/** A number of an answer: anything that is not a finite number counts 0. */
export function num(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

/** A value under a cent in size shows as 0 (never "-0,00"). */
export function shown(n: number): number {
  return Math.abs(n) < CENT ? 0 : n;
}

/**
 * The short form of a document's reference: the reference itself, or "#"
 * and the last six characters of the id when there is none; a reference that
 * is the id, or the id's end after a "-", is shortened the same way.
 */
export function shortReference(reference: string | null | undefined, id: string | null | undefined): string {
  const ref = (reference ?? '').trim();
  const ident = id ?? '';
  if (ref === '') return `#${ident.slice(-6)}`;
  if (ref === ident || ident.endsWith(`-${ref}`)) return `#${ref.slice(-6)}`;
  return ref;
}
