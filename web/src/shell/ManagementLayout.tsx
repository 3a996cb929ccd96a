// The management area: its pages and the dock at the bottom of the window.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router-dom';
import { PAGE_EVENTS, onPageEvent } from '../data/page_events';
import { formatClock } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { DOCK_AREAS, SECTIONS, dockAreaShown, type Viewer } from './guards';
import { EXISTING_PATHS } from './existing_paths';
import { DockGuideLauncher } from './guide/GuideLauncher';
import { NotificationsBell } from './NotificationsBell';

const HIDE_MS = 3000;

function useDockVisibility() {
  const [shown, setShown] = useState(true);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const held = useRef(false);
  const hideLater = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      if (!held.current) setShown(false);
    }, HIDE_MS);
  }, []);
  const show = useCallback(() => {
    setShown(true);
    hideLater();
  }, [hideLater]);
  const hold = useCallback((on: boolean) => {
    held.current = on;
    if (on) {
      if (timer.current) clearTimeout(timer.current);
      setShown(true);
    } else hideLater();
  }, [hideLater]);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  return { shown, show, hold, hideLater };
}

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

export function ManagementDock() {
  const store = useUserStore();
  const { t, dir } = useT();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { shown, show, hold, hideLater } = useDockVisibility();
  const viewer: Viewer = { openMode: store.isOpenMode, account: store.currentUser };

  useEffect(() => show(), [pathname, show]);
  useEffect(() => onPageEvent(PAGE_EVENTS.revealDock, show), [show]);

  const tillCombo = `Alt+${SECTIONS.find((s) => s.id === 'till')!.letter}`;
  const signOut = () => {
    if (!store.isOpenMode) store.logout();
    navigate('/');
  };
  const name = store.currentUser?.name ?? (store.isOpenMode ? t('dock.openMode') : t('dock.admin'));

  return (
    <>
      <div className="dock-strip" onPointerEnter={show} onPointerMove={show} onPointerLeave={hideLater} />
      <nav
        className={`dock ${shown ? 'dock-shown' : 'dock-hidden'}`}
        data-testid="management-dock"
        data-shown={shown ? 'true' : 'false'}
        dir={dir}
        onPointerEnter={() => hold(true)}
        onPointerLeave={() => hold(false)}
        onFocus={() => hold(true)}
        onBlur={() => hold(false)}
      >
        <button type="button" className="dock-button" title={t('dock.signOut')} aria-label={t('dock.signOut')} onClick={signOut}>
          {dir === 'rtl' ? '→' : '←'}
        </button>
        <button
          type="button"
          className="dock-button"
          title={`${t('dock.backToTill')} (${tillCombo})`}
          aria-keyshortcuts={tillCombo}
          onClick={() => navigate('/register')}
        >
          {t('dock.till')}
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
              className={`dock-button dock-${area.color} ${active ? 'active' : ''}`}
              data-dock-area={area.path}
              title={combo ? `${t(area.label)} (${combo})` : t(area.label)}
              aria-label={t(area.label)}
              aria-keyshortcuts={combo}
              aria-current={active ? 'page' : undefined}
              onClick={() => navigate(area.path)}
            >
              <span className="dock-dot" />
              {active && <span className="dock-label">{t(area.label)}</span>}
            </button>
          );
        })}
        <span className="dock-separator" />
        <span className="dock-user">{name}</span>
        <Clock />
        <NotificationsBell />
        <DockGuideLauncher />
        {(store.currentUser || store.isOpenMode) && (
          <button
            type="button"
            className="dock-button"
            aria-label={t('label.settings')}
            title={t('label.settings')}
            onClick={() => navigate('/settings', { state: { from: pathname } })}
          >
            ⚙
          </button>
        )}
      </nav>
    </>
  );
}

export default function ManagementLayout() {
  const { pathname } = useLocation();
  const full = pathname === '/management/cash';
  return (
    <div className="management">
      {full ? (
        <Outlet />
      ) : (
        <div className="management-frame">
          <Outlet />
        </div>
      )}
      <ManagementDock />
    </div>
  );
}
