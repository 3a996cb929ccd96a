// How the stock tools show a journal entry's reason and time stamp, shared by
// the tab and its panels.
import { formatDateTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import type { TextKey } from '../i18n/texts';
import { KNOWN_REASONS } from './stock_rules';

/** The text of a journal reason; an unknown reason shows as written. */
export function useReasonText(): (reason: string) => string {
  const { t } = useT();
  return (r) => (KNOWN_REASONS.has(r) ? t(`stock.reason.${r}` as TextKey) : r);
}

export function useStamp(): (stamp: string) => string {
  const { language } = useT();
  return (s) => {
    const d = new Date(s);
    return Number.isNaN(d.getTime()) ? s : formatDateTime(d, language);
  };
}
