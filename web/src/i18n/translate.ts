// Looking up and filling the texts of the translation tables.
import { TEXTS, type Language, type TextKey, type TextTable } from './texts';

export type TextValues = Record<string, unknown>;

export const LANGUAGES: readonly Language[] = ['fr', 'en', 'ar'];

/** "fr", "en" or "ar"; anything else counts as French. */
export function asLanguage(value: unknown): Language {
  return value === 'en' || value === 'ar' ? value : 'fr';
}

function plain(value: unknown): string {
  if (value === null || value === undefined) return '';
  return typeof value === 'string' ? value : String(value);
}

/** Replaces every "{name}" that has a value; placeholders without one stay. */
export function fill(text: string, values?: TextValues): string {
  if (!values) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? plain(values[name]) : whole,
  );
}

/**
 * The text of `key` in `language`, else the French text, else the key
 * itself, with its placeholders filled from `values`.
 */
export function translateIn(
  tables: Record<Language, TextTable>,
  key: string,
  values: TextValues | undefined,
  language: Language,
): string {
  const text = tables[language][key] ?? tables.fr[key] ?? key;
  return fill(text, values);
}

export function hasText(key: string): boolean {
  const tables = TEXTS as Record<Language, TextTable>;
  return key in tables.fr || key in tables.en || key in tables.ar;
}

export function translate(key: TextKey | string, values: TextValues | undefined, language: Language): string {
  return translateIn(TEXTS as Record<Language, TextTable>, key, values, language);
}

/** prefix + ".one" for a count of 1, prefix + ".many" otherwise, with {count}. */
export function plural(prefix: string, count: number, values: TextValues | undefined, language: Language): string {
  return translate(`${prefix}.${count === 1 ? 'one' : 'many'}`, { ...values, count }, language);
}

/** Attributes of printed HTML documents. */
export function documentAttributes(language: Language): { lang: string; dir?: 'rtl' } {
  return language === 'ar' ? { lang: 'ar', dir: 'rtl' } : { lang: language };
}
