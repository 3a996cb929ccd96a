// The management area: its pages and the dock at the bottom of the window.
import { Suspense, useEffect, useState } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { Icon } from '../components/Icon';
import { formatClock } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { DOCK_AREAS, SECTIONS, dockAreaShown, type Viewer } from './guards';
import { EXISTING_PATHS } from './existing_paths';
import { Loading } from './Guards';
import { DockGuideLauncher } from './guide/GuideLauncher';
import { NotificationsBell } from './NotificationsBell';

function Clock() {
  const { language } = useT();
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const t = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(t);
  }, []);
  return (
    <span className="dock-clock">
      {formatClock(now, language)}
    </span>
  );
}

/**
 * The bar at the bottom of the management area. It stays on screen, with the
 * name of every area under its icon, so that a touch screen reaches it as
 * well as a mouse; its buttons are at least 44 px high.
 */
export function ManagementDock() {
  const store = useUserStore();
  const { t, dir } = useT();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const viewer: Viewer = { openMode: store.isOpenMode, account: store.currentUser };

  const tillCombo = `Alt+${SECTIONS.find((s) => s.id === 'till')!.letter}`;
  const signOut = () => {
    if (!store.isOpenMode) store.logout();
    navigate('/');
  };
  const name = store.currentUser?.name ?? (store.isOpenMode ? t('dock.openMode') : t('dock.admin'));

  return (
    <nav className="dock" data-testid="management-dock" data-shown="true" dir={dir} aria-label={t('dock.label')}>
      <button type="button" className="dock-button dock-icon-only" title={t('dock.signOut')} aria-label={t('dock.signOut')} onClick={signOut}>
        <Icon name="signOut" className={dir === 'rtl' ? 'icon-flip' : undefined} />
      </button>
      <button
        type="button"
        className="dock-button dock-area"
        title={`${t('dock.backToTill')} (${tillCombo})`}
        aria-keyshortcuts={tillCombo}
        onClick={() => navigate('/register')}
      >
        <Icon name="till" />
        <span className="dock-label">{t('dock.till')}</span>
      </button>
      <span className="dock-separator" />
      {DOCK_AREAS.filter((a) => dockAreaShown(viewer, a, (p) => EXISTING_PATHS.has(p))).map((area) => {
        const section = SECTIONS.find((s) => s.path === area.path);
        const combo = section ? `Alt+${section.letter}` : undefined;
        const active = area.path === '/management' ? pathname === area.path : pathname.startsWith(area.path);
        return (
          <button
            key={area.path}
            type="button"
            className={`dock-button dock-area dock-${area.color} ${active ? 'active' : ''}`}
            data-dock-area={area.path}
            title={combo ? `${t(area.label)} (${combo})` : t(area.label)}
            aria-keyshortcuts={combo}
            aria-current={active ? 'page' : undefined}
            onClick={() => navigate(area.path)}
          >
            <Icon name={area.icon} />
            <span className="dock-label">{t(area.label)}</span>
          </button>
        );
      })}
      <span className="dock-separator" />
      <span className="dock-who">
        <span className="dock-user">{name}</span>
        <Clock />
      </span>
      <NotificationsBell />
      <DockGuideLauncher />
      {(store.currentUser || store.isOpenMode) && (
        <button
          type="button"
          className="dock-button dock-icon-only"
          aria-label={t('label.settings')}
          title={t('label.settings')}
          onClick={() => navigate('/settings', { state: { from: pathname } })}
        >
          <Icon name="settings" />
        </button>
      )}
    </nav>
  );
}

export default function ManagementLayout() {
  const { pathname } = useLocation();
  const full = pathname === '/management/cash';
  // The dock shows at once; only the page waits for its screen's file.
  const page = (
    <Suspense fallback={<Loading />}>
      <Outlet />
    </Suspense>
  );
  return (
    <div className="management">
      {full ? page : <div className="management-frame">{page}</div>}
      <ManagementDock />
    </div>
  );
}
