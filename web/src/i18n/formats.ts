// Number, amount and date formats of each language.
import type { Language } from './texts';

export const LOCALES: Record<Language, string> = { fr: 'fr-FR', ar: 'ar-DZ-u-nu-latn', en: 'en-GB' };
/** The dock's clock uses other locales. */
export const CLOCK_LOCALES: Record<Language, string> = { fr: 'fr-FR', ar: 'ar-DZ', en: 'en-US' };

const DIRECTION_MARKS = /[\u200E\u200F\u061C]/g;
export function stripMarks(text: string): string {
  return text.replace(DIRECTION_MARKS, '');
}

/** The currency code of the store profile ("DA" by default), "دج" in Arabic. */
export function currencyLabel(currency: string | undefined, language: Language): string {
  const code = currency && currency.trim() !== '' ? currency : 'DA';
  return language === 'ar' && code === 'DA' ? 'دج' : code;
}

export interface NumberFormats {
  amount(value: unknown): string;
  roundAmount(value: unknown): string;
  amountWithCode(value: unknown): string;
  /** A whole amount and the currency as the language writes it ("480 DA", "480 دج"). */
  roundAmountWithCode(value: unknown): string;
  quantity(value: unknown): string;
  percent(value: unknown, decimals?: number): string;
  /** A number with exactly `decimals` decimals ("7,5" hours). */
  fixed(value: unknown, decimals: number): string;
  /** The percent followed by " %" ("15,9 %"); `signed` puts "+" before a rise. */
  percentText(value: unknown, decimals?: number, signed?: boolean): string;
}

const formatCache = new Map<string, NumberFormats>();
const percentCache = new Map<string, Intl.NumberFormat>();

function finite(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

/** One set of formats per language and currency, made once and reused. */
export function numberFormats(language: Language, currency?: string): NumberFormats {
  const code = currencyLabel(currency, language);
  const cacheKey = `${language}|${code}`;
  const cached = formatCache.get(cacheKey);
  if (cached) return cached;
  const locale = LOCALES[language];
  // Building an Intl.NumberFormat costs milliseconds (its locale data is
  // loaded then), and the start screen formats no number: each is made on
  // its first use.
  const lazyFormat = (options: Intl.NumberFormatOptions) => {
    let format: Intl.NumberFormat | undefined;
    return (v: unknown) => stripMarks((format ??= new Intl.NumberFormat(locale, options)).format(finite(v)));
  };
  const cents = lazyFormat({ minimumFractionDigits: 2, maximumFractionDigits: 2 });
  // Less than half a cent either way is nothing: never "-0,00".
  const amount = (v: unknown) => cents(Math.abs(finite(v)) < 0.005 ? 0 : v);
  const roundAmount = lazyFormat({ maximumFractionDigits: 0 });
  const made: NumberFormats = {
    amount,
    roundAmount,
    amountWithCode: (v) => `${amount(v)} ${code}`,
    roundAmountWithCode: (v) => `${roundAmount(v)} ${code}`,
    quantity: lazyFormat({ maximumFractionDigits: 3 }),
    fixed: (v, decimals) => {
      const key = `${locale}|${decimals}`;
      let f = percentCache.get(key);
      if (!f) {
        f = new Intl.NumberFormat(locale, { minimumFractionDigits: decimals, maximumFractionDigits: decimals });
        percentCache.set(key, f);
      }
      return stripMarks(f.format(finite(v)));
    },
    percent: (v, decimals = 1) => made.fixed(v, decimals),
    percentText: (v, decimals = 1, signed = false) => {
      const n = finite(v);
      return `${signed && n > 0 ? '+' : ''}${made.percent(n, decimals)} %`;
    },
  };
  formatCache.set(cacheKey, made);
  return made;
}

const decimalSigns = new Map<Language, string>();
/** The decimal sign of the language's number form ("," in French and Arabic, "." in English). */
export function decimalSign(language: Language): string {
  let sign = decimalSigns.get(language);
  if (sign === undefined) {
    sign = new Intl.NumberFormat(LOCALES[language]).formatToParts(1.5).find((p) => p.type === 'decimal')?.value ?? '.';
    decimalSigns.set(language, sign);
  }
  return sign;
}

const BUSINESS_DATE = /^(\d{4})-(\d{2})-(\d{2})/;

/** A date with the given options in the language's locale. */
export function formatDate(date: Date, language: Language, options: Intl.DateTimeFormatOptions): string {
  return stripMarks(timeFormat(LOCALES[language], options).format(date));
}

/** The PC's calendar day ("YYYY-MM-DD") of a stored time: the core stamps
 *  times in UTC, whose date is the day before for an hour after midnight an
 *  hour east of it. A text that is no time keeps its first ten characters. */
export function instantDay(stamp: string): string {
  const d = new Date(stamp);
  if (!/T\d{2}:/.test(stamp) || Number.isNaN(d.getTime())) return stamp.slice(0, 10);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** "YYYY-MM-DD…" as a two-digit day and month and the full year; other texts unchanged. */
export function formatBusinessDate(text: string, language: Language): string {
  if (text === '') return '';
  const m = BUSINESS_DATE.exec(text);
  if (!m) return text;
  const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  if (Number.isNaN(date.getTime())) return text;
  return formatDate(date, language, { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'UTC' });
}

/** One date when both are equal, else both joined by " – ". */
export function formatBusinessRange(from: string, to: string, language: Language): string {
  const a = formatBusinessDate(from, language);
  const b = formatBusinessDate(to, language);
  return a === b ? a : `${a} – ${b}`;
}

/**
 * Times are read on a 24-hour clock in every language ("12:50:14", never
 * "PM" nor "م"), whatever the locale would choose.
 */
function clock24(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormatOptions {
  return options.hour === undefined || options.hour12 !== undefined || options.hourCycle !== undefined
    ? options
    : { ...options, hourCycle: 'h23' };
}

// A list formats a date per row: each set of options is made once.
const timeCache = new Map<string, Intl.DateTimeFormat>();
function timeFormat(locale: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale}|${JSON.stringify(options)}`;
  let f = timeCache.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(locale, clock24(options));
    timeCache.set(key, f);
  }
  return f;
}

export function formatTime(date: Date, language: Language, options?: Intl.DateTimeFormatOptions): string {
  return stripMarks(timeFormat(LOCALES[language], options ?? { hour: '2-digit', minute: '2-digit' }).format(date));
}

export function formatDateTime(date: Date, language: Language, options?: Intl.DateTimeFormatOptions): string {
  return stripMarks(
    timeFormat(
      LOCALES[language],
      options ?? { day: '2-digit', month: '2-digit', year: 'numeric', hour: '2-digit', minute: '2-digit' },
    ).format(date),
  );
}

/** The dock's clock: two-digit hours and minutes in the clock's locale. */
export function formatClock(date: Date, language: Language): string {
  return stripMarks(timeFormat(CLOCK_LOCALES[language], { hour: '2-digit', minute: '2-digit' }).format(date));
}

/** Short date for lists: "—" for nothing, the text unchanged when it is no date. */
export function formatShortDate(value: string | null | undefined, language: Language): string {
  if (value === null || value === undefined || value === '') return '—';
  const m = BUSINESS_DATE.exec(value);
  if (!m) return value;
  const date = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return formatDate(date, language, { day: '2-digit', month: '2-digit', year: '2-digit', timeZone: 'UTC' });
}

// Units of measure as each language writes them; pieces and other units stay as the shop named them.
const MEASURE_UNITS_AR: Readonly<Record<string, string>> = { pcs: 'قطعة', kg: 'كغ', g: 'غ', l: 'ل', ml: 'مل' };

/** A unit in the language ("kg" reads "كغ" in Arabic, the piece "قطعة"). */
export function unitLabel(unit: string, language: Language): string {
  const key = unit.trim().toLowerCase();
  return language === 'ar' && Object.prototype.hasOwnProperty.call(MEASURE_UNITS_AR, key) ? MEASURE_UNITS_AR[key] : unit.trim();
}

/**
 * An amount typed as free text (a share capital: "100000", "100000.50"),
 * grouped in the language's number form; any other text is kept as typed.
 */
export function formatTypedAmount(text: string, language: Language): string {
  const m = /^\s*(\d+)(?:[.,](\d{1,2}))?\s*$/.exec(text);
  if (!m) return text;
  const n = Number(`${m[1]}.${m[2] ?? '0'}`);
  return m[2] === undefined ? numberFormats(language).roundAmount(n) : numberFormats(language).amount(n);
}

/**
 * Makes the language's first amount and time formats ahead of their use: the
 * first of each kind loads the locale's data, tens of milliseconds that the
 * screen showing the first amount or clock would otherwise wait for.
 */
export function warmFormats(language: Language): void {
  const now = new Date();
  numberFormats(language).amount(0);
  formatClock(now, language);
  formatTime(now, language);
}
