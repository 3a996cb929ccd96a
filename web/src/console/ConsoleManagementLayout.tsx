// The management area in the console style: a terminal-like header, the
// modules on the left with their chords, the page, and the status bar.
import { Icon } from '../components/Icon';
import { Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { patchSettingsDoc } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { EXISTING_PATHS } from '../shell/existing_paths';
import { Loading } from '../shell/Guards';
import { signedInRule, type Viewer } from '../shell/guards';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { shopNameOf } from '../shell/store_profile';
import { onSettingsDocChange, readTheme } from '../shell/ui_style';
import { ConsoleHeader, ConsoleStatusBar, Keycap, SmallCaps } from './ConsoleChrome';
import { CHORD_ARM_MS, ChordState, chordTarget, consoleDate, consoleModules, isConsoleKey } from './console_modules';

const exists = (path: string) => EXISTING_PATHS.has(path) || path === '/management/connect';

function ThemeSwitch() {
  const { t } = useT();
  const [theme, setTheme] = useState(readTheme);
  useEffect(() => onSettingsDocChange(() => setTheme(readTheme())), []);
  const next = theme === 'dark' ? 'light' : 'dark';
  return (
    <button type="button" className="console-theme" aria-label={t('console.theme')} title={t('console.theme')}
      onClick={() => void patchSettingsDoc({ theme: next })}>
      <Icon name={theme === 'dark' ? 'moon' : 'sun'} size={16} />
    </button>
  );
}

export default function ConsoleManagementLayout() {
  const { t } = useT();
  const store = useUserStore();
  const { profile } = useStoreProfile();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const viewer: Viewer = { openMode: store.isOpenMode, account: store.currentUser };
  const modules = useMemo(() => consoleModules(viewer, exists), [viewer.openMode, viewer.account]);
  const chords = useRef(new ChordState());
  const [armed, setArmed] = useState(false);
  const today = consoleDate(new Date());

  // The listener is installed once; it reads what it needs from here.
  const latest = useRef({ viewer, modules, pathname, navigate });
  latest.current = { viewer, modules, pathname, navigate };

  useEffect(() => {
    let disarm: ReturnType<typeof setTimeout> | undefined;
    const onKey = (e: KeyboardEvent) => {
      if (!isConsoleKey(e) || e.repeat) return;
      const now = latest.current;
      const outcome = chords.current.press(e.key, Date.now(), (key) => chordTarget(key, now.viewer, now.modules));
      if (disarm) clearTimeout(disarm);
      setArmed(outcome.kind === 'arm');
      if (outcome.kind === 'arm') {
        e.preventDefault();
        disarm = setTimeout(() => {
          chords.current.disarm();
          setArmed(false);
        }, CHORD_ARM_MS);
      } else if (outcome.kind === 'go') {
        e.preventDefault();
        if (outcome.path === '/settings') now.navigate('/settings', { state: { from: now.pathname } });
        else if (outcome.path !== now.pathname) now.navigate(outcome.path);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      if (disarm) clearTimeout(disarm);
    };
  }, []);

  const current = modules
    .filter((m) => (m.path === '/management' ? pathname === m.path : pathname.startsWith(m.path)))
    .sort((a, b) => b.path.length - a.path.length)[0];
  const name = store.currentUser?.name ?? (store.isOpenMode ? t('dock.openMode') : t('dock.admin'));

  return (
    <div className="console-layout" data-testid="console-layout">
      <ConsoleHeader
        context={
          <>
            {t('console.management')}
            {current && ` / ${t(current.label).toLocaleLowerCase()}`}
            {armed && <span className="console-armed"> g …</span>}
          </>
        }
        right={
          <>
            <span className="console-user">{name.toLocaleUpperCase()}</span>
            <ThemeSwitch />
          </>
        }
      />
      <div className="console-body">
        <nav className="console-modules" aria-label={t('console.modules')}>
          <SmallCaps>{t('console.modules')}</SmallCaps>
          {modules.map((m) => (
            <button
              key={m.path}
              type="button"
              className={`console-module ${current?.path === m.path ? 'active' : ''}`}
              aria-current={current?.path === m.path ? 'page' : undefined}
              onClick={() => navigate(m.path)}
            >
              <span>{t(m.label)}</span>
              {m.chord && (
                <span className="console-chord">
                  <Keycap>g</Keycap> <Keycap>{m.chord}</Keycap>
                </span>
              )}
            </button>
          ))}
          <button type="button" className="console-module" onClick={() => navigate('/register')}>
            <span>{t('console.till')} ↵</span>
            <span className="console-chord">
              <Keycap>g</Keycap> <Keycap>g</Keycap>
            </span>
          </button>
          {signedInRule(viewer) && (
            <button type="button" className="console-module"
              onClick={() => navigate('/settings', { state: { from: pathname } })}>
              <span>{t('label.settings')}</span>
              <span className="console-chord">
                <Keycap>g</Keycap> <Keycap>,</Keycap>
              </span>
            </button>
          )}
        </nav>
        <main className={pathname === '/management/cash' ? 'console-content console-full' : 'console-content'}>
          {/* A screen still loading waits here, so that the header, the modules and a chord in progress stay. */}
          <Suspense fallback={<Loading />}>
            <Outlet />
          </Suspense>
        </main>
      </div>
      <ConsoleStatusBar
        cells={[
          // The shop's own name, as its documents are headed.
          `${t('console.profile')} · ${shopNameOf(profile.legalIdentity).toLocaleUpperCase()}`,
          today,
          <>
            <Keycap>g</Keycap> {t('console.navigateHint')}
          </>,
        ]}
      />
    </div>
  );
}
