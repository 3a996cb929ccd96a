// The small phone pages: the home tiles, contacts, today's figures, the
// shop's card and the PC's address check.
import { useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router-dom';
import { Icon, type IconName } from '../components/Icon';
import type { Product } from '../data/catalog_types';
import { lanClient } from '../data/runtime';
import { useCachedValue } from '../data/use_cached';
import { useT } from '../i18n/LanguageProvider';
import { formatDateTime } from '../i18n/formats';
import { mobileContacts, mobileProducts, mobileSales, mobileStore } from './mobile_data';
import { todayFigures } from './mobile_rules';
import { failureText } from './MobileSell';
import './mobile.css';

const TILES: { to: string; icon: IconName; label: string; tone: string }[] = [
  { to: '/m/sell', icon: 'till', label: 'm.nav.sell', tone: 'a' },
  { to: '/m/stock', icon: 'articles', label: 'm.nav.stock', tone: 'b' },
  { to: '/m/purchase', icon: 'purchases', label: 'm.nav.purchase', tone: 'c' },
  { to: '/m/reports', icon: 'reports', label: 'm.nav.reports', tone: 'd' },
  { to: '/m/store', icon: 'store', label: 'm.nav.store', tone: 'e' },
  { to: '/m/contacts', icon: 'contacts', label: 'm.nav.contacts', tone: 'f' },
];

export function MobileHome() {
  const { t } = useT();
  return (
    <section className="m-home">
      <div className="m-card">
        <small className="muted">{t('m.home.today')}</small>
        <h1>{t('m.home.welcome')}</h1>
        <p className="muted">{t('m.home.choose')}</p>
      </div>
      <div className="m-tiles">
        {TILES.map((tile) => (
          <Link key={tile.to} to={tile.to} className={`m-tile tone-${tile.tone}`}>
            <Icon name={tile.icon} size={28} />
            <span>{t(tile.label)}</span>
          </Link>
        ))}
      </div>
    </section>
  );
}

const CONTACT_TABS = [
  { type: 'supplier', label: 'm.contacts.suppliers' },
  { type: 'client', label: 'm.contacts.clients' },
  { type: 'reseller', label: 'm.contacts.resellers' },
] as const;

export function MobileContacts() {
  const { t } = useT();
  const contacts = useCachedValue(mobileContacts, ['contacts']);
  const [tab, setTab] = useState<(typeof CONTACT_TABS)[number]['type']>('supplier');
  const [search, setSearch] = useState('');
  const shown = useMemo(() => {
    const q = search.trim().toLowerCase();
    return contacts.data.filter(
      (c) => c.type === tab && (q === '' || c.name.toLowerCase().includes(q) || (c.phone ?? '').toLowerCase().includes(q)),
    );
  }, [contacts.data, tab, search]);
  return (
    <section className="m-contacts">
      <div className="m-tabs" role="tablist">
        {CONTACT_TABS.map((c) => (
          <button key={c.type} type="button" role="tab" aria-selected={tab === c.type} onClick={() => setTab(c.type)}>
            {t(c.label)}
          </button>
        ))}
      </div>
      <input type="search" value={search} placeholder={t('m.contacts.search')} aria-label={t('m.contacts.search')} onChange={(e) => setSearch(e.target.value)} />
      {shown.length === 0 ? (
        <p className="muted">{t('m.contacts.none')}</p>
      ) : (
        <ul className="m-list">
          {shown.map((c) => (
            <li key={c.id} className="m-contact">
              <span className="name">{c.name}</span>
              <small className="muted">{c.phone || c.email || '—'}</small>
              {c.phone && (
                <a href={`tel:${c.phone}`} aria-label={t('m.contacts.call', { name: c.name })}>
                  <Icon name="phone" />
                </a>
              )}
              {c.email && (
                <a href={`mailto:${c.email}`} aria-label={t('m.contacts.mail', { name: c.name })}>
                  <Icon name="mail" />
                </a>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function MobileReports() {
  const { t, formats, language } = useT();
  const sales = useCachedValue(mobileSales, ['sales']);
  const products = useCachedValue(mobileProducts, ['products']);
  const figures = todayFigures(sales.data, products.data as Product[], new Date());
  return (
    <section className="m-reports">
      <div className="m-figures">
        <div>
          <small>{t('m.reports.revenue')}</small>
          <strong data-testid="m-revenue">{formats.amount(figures.revenue)}</strong>
        </div>
        <div>
          <small>{t('m.reports.count')}</small>
          <strong data-testid="m-count">{figures.count}</strong>
        </div>
        <div>
          <small>{t('m.reports.low')}</small>
          <strong>{figures.lowStock}</strong>
        </div>
      </div>
      <h2>{t('m.reports.latest')}</h2>
      {sales.data.length === 0 ? (
        <p className="muted">{t('m.reports.none')}</p>
      ) : (
        <ul className="m-list">
          {sales.data.slice(0, 10).map((s) => (
            <li key={s.id}>
              <span className="name">{s.cashierName ?? ''}</span>
              <small className="muted">{formatDateTime(new Date(s.timestamp), language)}</small>
              <strong>{formats.amount(s.total)}</strong>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function MobileStore() {
  const { t } = useT();
  const store = useCachedValue(mobileStore, ['settings']);
  const s = store.data ?? {};
  const rows: [string, unknown][] = [
    ['m.store.address', s.address],
    ['m.store.phone', s.phone],
    ['m.store.email', s.email],
    ['m.store.taxId', s.tax_id],
    ['m.store.currency', s.currency],
  ];
  const shown = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : '—');
  return (
    <section className="m-store m-card">
      <small className="muted">{t('m.store.title')}</small>
      <h1>{shown(s.name)}</h1>
      <dl>
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{t(label)}</dt>
            <dd>{shown(value)}</dd>
          </div>
        ))}
      </dl>
    </section>
  );
}

/** "/m/pair": is the PC there, and whose is it. */
export function MobilePair() {
  const { t, dir } = useT();
  const [state, setState] = useState<{ kind: 'looking' } | { kind: 'ok'; name: string } | { kind: 'failed'; text: string }>({ kind: 'looking' });
  useEffect(() => {
    let live = true;
    // The shop's name needs a signed-in phone; before the sign-in the PC's
    // open health check tells that it is there.
    lanClient
      .get<{ store_name?: string }>('/server/info')
      .catch(() => lanClient.get('/server/health').then(() => ({ store_name: '' })))
      .then(
        (info) => live && setState({ kind: 'ok', name: info?.store_name || t('m.pair.theTill') }),
        (error: unknown) => live && setState({ kind: 'failed', text: failureText(error) || t('m.pair.failed') }),
      );
    return () => {
      live = false;
    };
    // Asked once per visit.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <main className="mobile m-pair" dir={dir}>
      <h1>{t('m.pair.title')}</h1>
      <p role="status">
        {state.kind === 'looking' ? t('m.pair.looking') : state.kind === 'ok' ? t('m.pair.connected', { name: state.name }) : state.text}
      </p>
      <Link to="/m/login" className="button primary">
        {t('m.pair.signIn')}
      </Link>
    </main>
  );
}
