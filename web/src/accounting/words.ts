// The words of the accounting panels for the page's language.
import { useMemo } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { hasText, translate } from '../i18n/translate';
import type { Words } from './ledger_rules';

export function useWords(): Words {
  const { t } = useT();
  return useMemo(() => ({ t, french: (key: string) => translate(key, undefined, 'fr'), has: hasText }), [t]);
}
