// The three languages side by side (FR / ع / EN), for the screens that a
// person reaches before choosing anything (a phone's set-up, the phone
// pages). The choice is the account's own when someone is signed in on this
// window, else the device's.
import { patchSettingsDoc, preferences } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import type { Language } from '../i18n/texts';

const CHOICES: { language: Language; label: string }[] = [
  { language: 'fr', label: 'FR' },
  { language: 'ar', label: 'ع' },
  { language: 'en', label: 'EN' },
];

export function chooseLanguage(language: Language): void {
  if (preferences.current) preferences.write('me', 'language', language);
  else void patchSettingsDoc({ language });
}

export function LanguageSwitch({ compact = false }: { compact?: boolean }) {
  const { language, t } = useT();
  return (
    <div className={`language-switch${compact ? ' compact' : ''}`} role="group" aria-label={t('m.language')}>
      {CHOICES.map((c) => (
        <button
          key={c.language}
          type="button"
          className={c.language === language ? 'on' : ''}
          aria-pressed={c.language === language}
          lang={c.language}
          onClick={() => chooseLanguage(c.language)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}
