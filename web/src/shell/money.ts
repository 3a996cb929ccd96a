// Amounts as every screen shows them: two decimals in the window's language
// and the shop's currency ("1 250,00 DA", "1.250,00 دج"), one way per language.
import { currencyLabel, numberFormats } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useStoreProfile } from './StoreProfileProvider';

export function useMoney() {
  const { language } = useT();
  const { profile } = useStoreProfile();
  const formats = numberFormats(language, profile.defaults.currency);
  return { money: formats.amountWithCode, amount: formats.amount, currency: currencyLabel(profile.defaults.currency, language) };
}
