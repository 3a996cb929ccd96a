// Choosing the language of a window and putting it on the page.
import type { Language } from './texts';
import { asLanguage } from './translate';

/** The account's choice when it is a language, else the till's ("fr" for anything else). */
export function chooseLanguage(preference: unknown, tillLanguage: unknown): Language {
  if (preference === 'fr' || preference === 'ar' || preference === 'en') return preference;
  return asLanguage(tillLanguage);
}

/** Puts the language on the document; its own direction stays left to right. */
export function applyLanguage(language: Language, root: HTMLElement = document.documentElement): void {
  root.lang = language;
  root.classList.toggle('font-arabic', language === 'ar');
  if (root.dir !== 'ltr') root.dir = 'ltr';
}
