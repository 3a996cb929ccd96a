// Screens that later parts of the program fill in; until then the route,
// its guards and the shell around it are real.
import { useT } from '../i18n/LanguageProvider';

export function Placeholder({ titleKey, children }: { titleKey: string; children?: React.ReactNode }) {
  const { t, dir } = useT();
  return (
    <section className="screen" dir={dir} data-screen={titleKey}>
      <h1>{t(titleKey)}</h1>
      <p className="muted">{t('screen.pending')}</p>
      {children}
    </section>
  );
}
