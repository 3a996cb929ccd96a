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
import { translate, type TextValues } from './translate';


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

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [language, setLanguage] = useState<Language>(evaluate);
  useEffect(() => {
    const again = () => setLanguage(evaluate());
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
  const value = useMemo(() => make(language), [language]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export const useT = () => useContext(I18nContext);
