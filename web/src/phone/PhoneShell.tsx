// The phone's application once someone may use it: its routes behind the
// route check, the tab bar, the "Plus" page, the notice of documents the PC
// refused, the rounds with a linked PC, and the lock after a long absence.
import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import { Link, Navigate, Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import { Icon, type IconName } from '../components/Icon';
import { ModalDialog } from '../components/ModalDialog';
import { useT } from '../i18n/LanguageProvider';
import { Loading } from '../shell/Guards';
import { useUserStore } from '../signin/UserStoreProvider';
import { linkEnded } from './link';
import { markTold, untoldRefusals, documentLabel } from './outbox';
import { useMoney, useOutbox } from './OutboxList';
import { PhonePairing } from './PhonePairing';
import { useLink } from './link_state';
import { TABS, currentTab, mayOpen } from './routes';
import { startRounds } from './sync';
import { screenRoutes } from './screen_routes';
import { useMorningReminder } from './settings/morning';

const PhoneSell = lazy(() => import('./sell/SellPage'));
const HomePage = lazy(() => import('./money/HomePage'));
const SalesPage = lazy(() => import('./money/SalesPage'));

const AWAY_LOCK_MS = 5 * 60_000;

function Later({ title }: { title: string }) {
  const { t } = useT();
  return (
    <section className="phone-page">
      <h1>{t(title)}</h1>
      <p className="muted">{t('phone.later')}</p>
    </section>
  );
}

function TabBar() {
  const { t } = useT();
  const store = useUserStore();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const here = currentTab(pathname);
  return (
    <nav className="phone-tabs" aria-label={t('phone.tabs')}>
      {TABS.filter((tab) => mayOpen(tab.to, store.currentUser, store.isOpenMode)).map((tab) => (
        <Link
          key={tab.to}
          to={tab.to}
          className={here === tab.to ? 'active' : ''}
          aria-current={here === tab.to ? 'page' : undefined}
          onClick={(e) => {
            e.preventDefault();
            if (here === tab.to && pathname !== tab.to) navigate(tab.to);
            else if (here !== tab.to) navigate(tab.to, { replace: here !== '/m' });
          }}
        >
          <Icon name={tab.icon as IconName} />
          <span>{t(tab.label)}</span>
        </Link>
      ))}
    </nav>
  );
}

const MORE: { group: string; items: { to: string; label: string }[] }[] = [
  {
    group: 'phone.more.operations',
    items: [
      { to: '/m/plus/clients', label: 'phone.more.clients' },
      { to: '/m/plus/fournisseurs', label: 'phone.more.suppliers' },
      { to: '/m/plus/achats', label: 'phone.more.purchases' },
      { to: '/m/plus/commandes', label: 'phone.more.orders' },
      { to: '/m/produits/alertes', label: 'phone.more.watch' },
      { to: '/m/produits/inventaire', label: 'phone.more.stocktake' },
      { to: '/m/plus/devis', label: 'phone.more.quotes' },
      { to: '/m/plus/offres', label: 'phone.more.offers' },
    ],
  },
  {
    group: 'phone.more.money',
    items: [
      { to: '/m/plus/caisse', label: 'phone.more.cash' },
      { to: '/m/plus/depenses', label: 'phone.more.expenses' },
      { to: '/m/plus/rapports', label: 'phone.more.reports' },
    ],
  },
  {
    group: 'phone.more.shop',
    items: [
      { to: '/m/plus/parametres', label: 'phone.more.settings' },
      { to: '/m/plus/utilisateurs', label: 'phone.more.users' },
      { to: '/m/plus/imprimante', label: 'phone.more.printer' },
      { to: '/m/plus/import', label: 'phone.more.import' },
      { to: '/m/plus/lier-pc', label: 'phone.more.linkPc' },
    ],
  },
];

function MorePage() {
  const { t } = useT();
  const store = useUserStore();
  const link = useLink();
  const person = store.currentUser;
  const who = person?.name || link?.storeName || 'KR';
  const role = store.isOpenMode ? 'phone.more.open' : person?.role === 'manager' ? 'phone.more.manager' : 'phone.more.cashier';
  return (
    <section className="phone-page phone-more">
      <div className="phone-card phone-person">
        <span className="phone-initial">{who.slice(0, 1).toUpperCase()}</span>
        <div>
          <strong>{who}</strong>
          <small>{t(role)}</small>
        </div>
        {!store.isOpenMode && (
          <button
            type="button"
            onClick={() => {
              store.logout();
              window.location.assign('/m');
            }}
          >
            {t('phone.more.lock')}
          </button>
        )}
      </div>
      {MORE.map((g) => {
        const items = g.items.filter((i) => mayOpen(i.to, person, store.isOpenMode));
        if (items.length === 0) return null;
        return (
          <div key={g.group} className="phone-group">
            <h2>{t(g.group)}</h2>
            <ul>
              {items.map((i) => (
                <li key={i.to}>
                  <Link to={i.to}>{t(i.label)}</Link>
                </li>
              ))}
            </ul>
          </div>
        );
      })}
    </section>
  );
}

/** A path the person may not open leads home. */
function Guarded({ children }: { children: JSX.Element }) {
  const store = useUserStore();
  const { pathname } = useLocation();
  if (!mayOpen(pathname, store.currentUser, store.isOpenMode)) return <Navigate to="/m" replace />;
  return children;
}

/** The sheet of documents the PC would not take, each told once. */
function RefusalNotice() {
  const { t } = useT();
  const link = useLink();
  const entries = useOutbox();
  const money = useMoney();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [closed, setClosed] = useState(0);
  const fresh = useMemo(() => (link ? untoldRefusals(entries, link.baseUrl) : []), [entries, link, closed]);
  const onPairing = pathname.startsWith('/m/plus/lier-pc');
  // The notice waits while the person is in another sheet (a sale's payment
  // or its receipt), so that it never covers what they are doing.
  const [busyElsewhere, setBusyElsewhere] = useState(false);
  useEffect(() => {
    const look = () => setBusyElsewhere(!!document.querySelector('[aria-modal="true"]:not([data-testid="refused-notice"])'));
    look();
    const timer = setInterval(look, 500);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    if (onPairing && fresh.length > 0) {
      markTold(fresh);
      setClosed((n) => n + 1);
    }
  }, [onPairing, fresh]);
  if (fresh.length === 0 || onPairing || busyElsewhere) return null;
  const close = () => {
    markTold(fresh);
    setClosed((n) => n + 1);
  };
  return (
    <ModalDialog title={t('phone.refused.title')} className="phone-sheet" onClose={close} testId="refused-notice">
      <ul>
        {fresh.map((e) => {
          const [key, values] = documentLabel(e.document, money);
          return (
            <li key={e.id}>
              <strong>{t(key, values)}</strong>
              <small>{t(`phone.reason.${e.refusal ?? 'refused'}`)}</small>
            </li>
          );
        })}
      </ul>
      <p className="muted">{t('phone.refused.note')}</p>
      <div className="dialog-buttons">
        <button
          type="button"
          onClick={() => {
            close();
            navigate('/m/plus/lier-pc');
          }}
        >
          {t('phone.refused.see')}
        </button>
        <button type="button" className="primary" onClick={close}>
          {t('phone.close')}
        </button>
      </div>
    </ModalDialog>
  );
}

export function PhoneShell() {
  const store = useUserStore();
  const link = useLink();
  const linked = !!link && !linkEnded(link);
  const linkAddress = link?.baseUrl ?? '';
  useMorningReminder();

  useEffect(() => {
    if (!linked) return;
    return startRounds();
  }, [linked, linkAddress]);

  // A stay of more than 5 minutes in the background signs the person out.
  useEffect(() => {
    if (store.isOpenMode) return;
    let hiddenAt = 0;
    const change = () => {
      if (document.visibilityState === 'hidden') hiddenAt = Date.now();
      else if (hiddenAt && Date.now() - hiddenAt > AWAY_LOCK_MS) {
        store.logout();
        window.location.assign('/m');
      }
    };
    document.addEventListener('visibilitychange', change);
    return () => document.removeEventListener('visibilitychange', change);
  }, [store]);

  return (
    <div className="phone-app">
      <Suspense fallback={<Loading />}>
        <Routes>
          <Route path="/m" element={<HomePage />} />
          <Route path="/m/vendre" element={<PhoneSell />} />
          <Route path="/m/ventes/*" element={<Guarded><SalesPage /></Guarded>} />
          <Route path="/m/plus" element={<MorePage />} />
          <Route path="/m/plus/lier-pc" element={<PhonePairing />} />
          <Route path="/m/plus/:page/*" element={<Guarded><Later title="phone.tab.more" /></Guarded>} />
          {screenRoutes(Guarded)}
          <Route path="*" element={<Navigate to="/m" replace />} />
        </Routes>
      </Suspense>
      <TabBar />
      <RefusalNotice />
    </div>
  );
}
