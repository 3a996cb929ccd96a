// Looking up and filling the texts of the translation tables.
import FRENCH from './languages/fr';
import type { Language, TextKey, TextTable } from './texts';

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

// French is always here; another language's table arrives when it is first
// asked for (its file is about a third of the start bundle, and a till
// mostly speaks one language). Until it is here its texts show in French.
const tables: Record<Language, TextTable> = { fr: FRENCH, en: {}, ar: {} };
const loading: Partial<Record<Language, Promise<void>>> = {};
const loaders: Record<Exclude<Language, 'fr'>, () => Promise<{ default: TextTable }>> = {
  en: () => import('./languages/en'),
  ar: () => import('./languages/ar'),
};

const loaded = new Set<Language>(['fr']);

/** Whether the texts of `language` can be shown now. */
export const languageLoaded = (language: Language): boolean => loaded.has(language);

/** Loads the table of `language` once; later calls share the first load. A failed load may be tried again. */
export function loadLanguage(language: Language): Promise<void> {
  if (language === 'fr') return Promise.resolve();
  let pending = loading[language];
  if (!pending) {
    pending = loaders[language]().then(
      (m) => {
        tables[language] = m.default;
        loaded.add(language);
      },
      (error: unknown) => {
        delete loading[language];
        throw error;
      },
    );
    loading[language] = pending;
  }
  return pending;
}

/** Every language has the same keys (a test checks it), so the French table answers for all. */
export function hasText(key: string): boolean {
  return key in FRENCH;
}

export function translate(key: TextKey | string, values: TextValues | undefined, language: Language): string {
  if (language !== 'fr' && !loading[language]) void loadLanguage(language).catch(() => undefined);
  return translateIn(tables, key, values, language);
}

/** prefix + ".one" for a count of 1, prefix + ".many" otherwise, with {count}. */
export function plural(prefix: string, count: number, values: TextValues | undefined, language: Language): string {
  return translate(`${prefix}.${count === 1 ? 'one' : 'many'}`, { ...values, count }, language);
}

/** Attributes of printed HTML documents. */
export function documentAttributes(language: Language): { lang: string; dir?: 'rtl' } {
  return language === 'ar' ? { lang: 'ar', dir: 'rtl' } : { lang: language };
}
