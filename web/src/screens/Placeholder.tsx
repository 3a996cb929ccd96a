// Screens that later parts of the program fill in; until then the route,
// its guards and the shell around it are real, and the page says which
// screens are ready and leads to them.
import { useNavigate } from 'react-router-dom';
import { useT } from '../i18n/LanguageProvider';
import { READY_PATHS } from '../shell/existing_paths';
import { SECTIONS, pathRule, signedInRule, type Viewer } from '../shell/guards';
import { useUserStore } from '../signin/UserStoreProvider';

export function Placeholder({ titleKey, children }: { titleKey: string; children?: React.ReactNode }) {
  const { t, dir } = useT();
  const navigate = useNavigate();
  const store = useUserStore();
  const viewer: Viewer = { openMode: store.isOpenMode, account: store.currentUser };
  const ready = SECTIONS.filter(
    (s) => READY_PATHS.has(s.path) && (s.path === '/register' ? signedInRule(viewer) : pathRule(viewer, s.path)),
  );
  return (
    <section className="screen" dir={dir} data-screen={titleKey}>
      <h1>{t(titleKey)}</h1>
      <p className="muted">{t('screen.pending')}</p>
      {ready.length > 0 && (
        <div className="placeholder-ready">
          <p>{t('screen.readyNow')}</p>
          <div className="placeholder-links">
            {ready.map((s) => (
              <button key={s.path} type="button" className="primary" onClick={() => navigate(s.path)}>
                {t(s.label)}
              </button>
            ))}
          </div>
        </div>
      )}
      {children}
    </section>
  );
}
