// The label of an offered column in the current language, else its own label.
import { useCallback } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import { hasText } from '../../i18n/translate';
import type { ProductColumn } from './product_columns';

export function useColumnLabel(): (c: ProductColumn) => string {
  const { t } = useT();
  return useCallback((c: ProductColumn) => (hasText(`productColumns.${c.key}`) ? t(`productColumns.${c.key}`) : c.label), [t]);
}
