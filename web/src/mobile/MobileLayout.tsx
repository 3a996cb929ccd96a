// The frame of the phone pages: the greeting, the line to the PC, the
// sign-out, the page, and the bottom navigation. While it is shown it keeps
// the PC's line open and refreshes what each message names.
import { useEffect } from 'react';
import { NavLink, Outlet, useNavigate } from 'react-router-dom';
import { Icon, type IconName } from '../components/Icon';
import { realtimeBus } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import { LanguageSwitch } from '../shell/LanguageSwitch';
import { useConnectionStatus, useLanSession } from '../signin/useLanSession';
import { refreshKinds } from './mobile_data';
import { navColumns, refreshedBy } from './mobile_rules';
import './mobile.css';

export interface MobileEntry {
  to: string;
  icon: IconName;
  label: string;
  end?: boolean;
}

/** The navigation of the phone pages, every module enabled. */
export const MOBILE_NAV: MobileEntry[] = [
  { to: '/m', icon: 'home', label: 'm.nav.home', end: true },
  { to: '/m/sell', icon: 'till', label: 'm.nav.sell' },
  { to: '/m/stock', icon: 'articles', label: 'm.nav.stock' },
  { to: '/m/reports', icon: 'reports', label: 'm.nav.reports' },
  { to: '/m/contacts', icon: 'contacts', label: 'm.nav.contacts' },
];

export default function MobileLayout() {
  const { t, dir } = useT();
  const session = useLanSession();
  const status = useConnectionStatus();
  const navigate = useNavigate();

  useEffect(() => {
    realtimeBus.connect();
    return realtimeBus.onMessage((message) => refreshKinds(refreshedBy(message)));
  }, []);

  const pill = { online: t('m.sync.online'), connecting: t('m.sync.connecting'), offline: t('m.sync.offline') }[status];
  const signOut = () => {
    session.logout();
    navigate('/m/login', { replace: true });
  };

  return (
    <div className="mobile" dir={dir}>
      <header className="mobile-head">
        <strong data-testid="m-user">{t('m.hello', { name: session.user?.name ?? t('m.guest') })}</strong>
        <span className={`pill pill-${status}`} data-testid="m-sync">
          {pill}
        </span>
        <LanguageSwitch compact />
        <button type="button" className="ghost" onClick={signOut} aria-label={t('m.signOut')}>
          <Icon name="signOut" />
        </button>
      </header>
      <main className="mobile-page">
        <Outlet />
      </main>
      <nav className="mobile-nav" style={{ gridTemplateColumns: `repeat(${navColumns(MOBILE_NAV.length)}, 1fr)` }}>
        {MOBILE_NAV.map((item) => (
          <NavLink key={item.to} to={item.to} end={item.end}>
            <Icon name={item.icon} />
            <span>{t(item.label)}</span>
          </NavLink>
        ))}
      </nav>
    </div>
  );
}
