import { useT } from '../i18n/LanguageProvider';

export default function PackPanel() {
  const { t } = useT();
  return <p className="muted books-panel">{t('unavailable.reports')}</p>;
}
