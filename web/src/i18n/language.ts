// Choosing the language of a window and putting it on the page.
import type { Language } from './texts';
import { asLanguage } from './translate';

/** The account's choice when it is a language, else the till's ("fr" for anything else). */
export function chooseLanguage(preference: unknown, tillLanguage: unknown): Language {
  if (preference === 'fr' || preference === 'ar' || preference === 'en') return preference;
  return asLanguage(tillLanguage);
}

/**
 * Puts the language and its direction on the document, so that the browser's
 * own parts (scroll bars, form controls, text selection) follow Arabic too;
 * screens and dialogs still set the direction on their own containers.
 */
export function applyLanguage(language: Language, root: HTMLElement = document.documentElement): void {
  root.lang = language;
  root.classList.toggle('font-arabic', language === 'ar');
  const dir = language === 'ar' ? 'rtl' : 'ltr';
  if (root.dir !== dir) root.dir = dir;
}
