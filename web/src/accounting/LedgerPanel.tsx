import { useT } from '../i18n/LanguageProvider';

export default function LedgerPanel() {
  const { t } = useT();
  return <p className="muted books-panel">{t('unavailable.reports')}</p>;
}
