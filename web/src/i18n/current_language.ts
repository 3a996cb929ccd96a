// The language of the moment, for texts built outside a screen (toasts of
// background jobs, error conversions). The language provider keeps it.
import type { Language } from './texts';

let current: Language = 'fr';
export const currentLanguage = (): Language => current;
export function setCurrentLanguage(language: Language): void {
  current = language;
}
