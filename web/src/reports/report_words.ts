// How the reports word their figures in the page's language.
import { useMemo } from 'react';
import { currencyLabel, type NumberFormats } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { displayCashierName } from '../signin/user_store';
import { categoryKey } from '../expenses/expense_rules';
import type { ReportWords } from './report_tables';

/** The words of the reports for a language's formats and texts. */
export function reportWords(t: ReportWords['t'], formats: NumberFormats, currency: string): ReportWords {
  return {
    t,
    currency,
    // To the cent, as the receipts and the books: a report that rounds to whole
    // dinars does not add up to the day's takings.
    money: (n: number) => `${formats.amount(Number.isFinite(n) ? n : 0)} ${currency}`,
    quantity: (n: number) => formats.quantity(n),
    percent: (n: number) => formats.percent(n, 1),
    cashier: (s) => displayCashierName({ id: s.cashierId, name: s.cashierName }, t('cashier.standard')) || t('report.noCashier'),
    category: (stored: string) => {
      const key = categoryKey(stored);
      return key ? t(key) : stored;
    },
    method: (m: string) => (['cash', 'card', 'credit', 'bank'].includes(m) ? t(`report.method.${m}`) : m),
  };
}

export function useReportWords(): ReportWords {
  const { t, formats, language } = useT();
  const { profile } = useStoreProfile();
  const currency = currencyLabel(profile.defaults.currency, language);
  return useMemo(() => reportWords(t, formats, currency), [t, formats, currency]);
}
