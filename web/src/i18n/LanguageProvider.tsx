// The language of this window: the account's own choice, else the till's
// language from the settings document, else French. It is applied to the
// page and followed across windows.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { PAGE_EVENTS, onPageEvent } from '../data/page_events';
import { preferences, readSettingsDoc } from '../data/runtime';
import { setCurrentLanguage } from './current_language';
import { numberFormats, type NumberFormats } from './formats';
import type { Language } from './texts';
import { applyLanguage, chooseLanguage } from './language';
import { asLanguage, loadLanguage, onTextsLoaded, translate, type TextValues } from './translate';
import { logFailure } from '../data/log';


export interface I18n {
  language: Language;
  locale: Language;
  t: (key: string, values?: TextValues) => string;
  /** The direction screens and dialogs set on their own containers. */
  dir: 'rtl' | 'ltr';
  formats: NumberFormats;
}

function make(language: Language): I18n {
  return {
    language,
    locale: language,
    t: (key, values) => translate(key, values, language),
    dir: language === 'ar' ? 'rtl' : 'ltr',
    formats: numberFormats(language),
  };
}

const I18nContext = createContext<I18n>(make('fr'));

function evaluate(): Language {
  return chooseLanguage(preferences.read('me', 'language'), readSettingsDoc().language);
}

/**
 * Loads the texts of the window's language and of the till's (receipts are
 * printed in the till's), so that nothing shows in the fallback language.
 * The rest of French is not waited for: the first screen's French is in the
 * start bundle, and the screens draw again when the rest arrives.
 */
export function loadLanguagesInUse(): Promise<Language> {
  const language = evaluate();
  const others = [language, asLanguage(readSettingsDoc().language)].filter((l) => l !== 'fr');
  return Promise.all(others.map(loadLanguage)).then(
    () => language,
    (error: unknown) => {
      logFailure('Failed to load the texts of a language', error);
      return language;
    },
  );
}

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [language, setLanguage] = useState<Language>(evaluate);
  // A table that arrives (the rest of French) makes every screen draw again.
  const [texts, setTexts] = useState(0);
  useEffect(() => onTextsLoaded(() => setTexts((n) => n + 1)), []);
  useEffect(() => {
    // The table arrives before the switch, so the screens never change twice.
    // Only the latest change applies, whichever table arrives first.
    let asked = 0;
    const again = () => {
      const mine = (asked += 1);
      void loadLanguagesInUse().then((language) => {
        if (mine === asked) setLanguage(language);
      });
    };
    const stops = [
      onPageEvent(PAGE_EVENTS.settingsUpdated, again),
      onPageEvent(PAGE_EVENTS.screenPrefsUpdated, again),
      preferences.subscribe(again),
    ];
    window.addEventListener('storage', again);
    return () => {
      stops.forEach((s) => s());
      window.removeEventListener('storage', again);
    };
  }, []);
  useEffect(() => {
    setCurrentLanguage(language);
    applyLanguage(language);
  }, [language]);
  const value = useMemo(() => make(language), [language, texts]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export const useT = () => useContext(I18nContext);
