// Looking up and filling the texts of the translation tables.
import FRENCH_START from './languages/fr';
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

/** Whether the count (`count`, else `n`) reads as one: the number 1, or the text "1". */
function countIsOne(values: TextValues | undefined): boolean {
  const count = values ? (values.count ?? values.n) : undefined;
  return count === 1 || (typeof count === 'string' && count.trim() === '1');
}

/**
 * The text of `key` in `language`, else the French text, else the key
 * itself, with its placeholders filled from `values`. A text counted by
 * `{count}` (or `{n}`) is written for several; its `key + ".one"` text, where there
 * is one, reads for a count of one ("1 vente" beside "2 ventes").
 */
export function translateIn(
  tables: Record<Language, TextTable>,
  key: string,
  values: TextValues | undefined,
  language: Language,
): string {
  const one = countIsOne(values) ? `${key}.one` : undefined;
  const own = (one && tables[language][one]) || tables[language][key];
  const text = own ?? (one && tables.fr[one]) ?? tables.fr[key] ?? key;
  return fill(text, values);
}

// The French of the first screen is always here; the rest of French and the
// other languages arrive as one file each when first asked for (together
// they are most of the start bundle otherwise). Until a table is here its
// texts show in French, and a key of French not yet here shows as the key;
// every load tells the listeners, so that screens draw again.
const tables: Record<Language, TextTable> = { fr: FRENCH_START, en: {}, ar: {} };
const loading: Partial<Record<Language, Promise<void>>> = {};
const loaders: Record<Language, () => Promise<{ default: TextTable }>> = {
  fr: () => import('./languages/fr_more'),
  en: () => import('./languages/en'),
  ar: () => import('./languages/ar'),
};
const loaded = new Set<Language>();
const listeners = new Set<() => void>();

/** Whether every text of `language` can be shown now. */
export const languageLoaded = (language: Language): boolean => loaded.has(language);

/** Calls `cb` after each table that arrives; answers the unsubscribe. */
export function onTextsLoaded(cb: () => void): () => void {
  listeners.add(cb);
  return () => listeners.delete(cb);
}

/** Loads the table of `language` once; later calls share the first load. A failed load may be tried again. */
export function loadLanguage(language: Language): Promise<void> {
  let pending = loading[language];
  if (!pending) {
    pending = loaders[language]().then(
      (m) => {
        tables[language] = language === 'fr' ? { ...m.default, ...tables.fr } : m.default;
        loaded.add(language);
        for (const cb of [...listeners]) cb();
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

/** Every language has the same keys (a test checks it), so French answers for all. */
export function hasText(key: string): boolean {
  return key in tables.fr;
}

export function translate(key: TextKey | string, values: TextValues | undefined, language: Language): string {
  // The rest of French is started once the first screen is up (main.tsx), not
  // by the first screen's own texts, which are all here.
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
