// The phone's home (/m): the period's figures (the PC's shop view on a
// linked phone when it has one for the period, else this phone's own
// sales), where they come from, the day's till as the PC sees it, what needs
// attention and the latest sales.
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { useCatalogue } from '../../products/use_catalogue';
import { loadBatches } from '../../stock/stock_data';
import { useUserStore } from '../../signin/UserStoreProvider';
import { phoneAlerts } from '../catalogue/catalogue_rules';
import { SYNC_CHANGED_EVENT } from '../link';
import { LinkStatus } from '../LinkStatus';
import { useLink } from '../link_state';
import { mayDo, mayOpen } from '../routes';
import { localDayOf, longDayText, dayText, timeText } from '../kit/dates';
import { periodRange, type Period } from '../kit/periods';
import { useShopName } from '../kit/shop';
import { Amount, PeriodChoice, Row, useLoaded, useWindowEvents } from '../kit/ui';
import { loadContacts, loadSalesBetween, namesOf, useHiddenAmounts } from './money_data';
import { latestFirst, saleFigures } from './money_rules';
import { SaleRow } from './SaleRow';
import { readShopView, type ViewState } from './shop_view';

const POLL_MS = 10_000;
const NUDGE_MS = 1_500;

/** The shop view of the period, read now, every 10 s while visible and when the outbox or the network changes. */
function useShopView(period: Period, on: boolean): ViewState | undefined {
  const link = useLink();
  const [state, setState] = useState<ViewState | undefined>();
  const [round, setRound] = useState(0);
  const [last, setLast] = useState(0);
  const nudge = () => {
    const now = Date.now();
    if (now - last < NUDGE_MS) return;
    setLast(now);
    setRound((n) => n + 1);
  };
  useWindowEvents([SYNC_CHANGED_EVENT, 'online'], nudge);
  useEffect(() => {
    const seen = () => document.visibilityState === 'visible' && setRound((n) => n + 1);
    document.addEventListener('visibilitychange', seen);
    const timer = setInterval(() => document.visibilityState === 'visible' && setRound((n) => n + 1), POLL_MS);
    return () => {
      document.removeEventListener('visibilitychange', seen);
      clearInterval(timer);
    };
  }, []);
  useEffect(() => setState(on && link ? { kind: 'loading' } : undefined), [period, on, link?.baseUrl]);
  useEffect(() => {
    if (!on || !link) return;
    let live = true;
    void readShopView(link, period).then((s) => live && setState(s));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [period, on, link?.baseUrl, link?.linkedAt, round]);
  return state;
}

function ViewLine({ state }: { state: ViewState | undefined }) {
  const { t, language } = useT();
  if (!state || state.kind === 'unsupported') return null;
  let text: string;
  if (state.kind === 'ready') {
    const at = state.view.checkedAt;
    const otherDay = state.view.today !== '' && state.view.today !== localDayOf(new Date());
    const values = { time: timeText(at, language), day: dayText(otherDay ? `${state.view.today}T12:00:00` : at, language) };
    text = state.reachable ? t(otherDay ? 'pm.view.readyDay' : 'pm.view.ready', values) : t(otherDay ? 'pm.view.staleDay' : 'pm.view.stale', values);
  } else text = t(`pm.view.${state.kind}`);
  return (
    <p className="muted" data-testid="view-line" role="status">
      {text}
    </p>
  );
}

export default function HomePage() {
  const { t, language, dir } = useT();
  const navigate = useNavigate();
  const store = useUserStore();
  const link = useLink();
  const person = store.currentUser;
  const shop = useShopName();
  const [period, setPeriod] = useState<Period>('today');
  const [hide, setHide] = useHiddenAmounts();
  const [allLatest, setAllLatest] = useState(false);
  const dashboard = store.isOpenMode || person?.role === 'manager' || mayDo('canViewDashboard', person, false);
  const salesOpen = mayOpen('/m/ventes', person, store.isOpenMode);
  const view = useShopView(period, !!link && (dashboard || salesOpen));
  const range = periodRange(period);
  const own = useLoaded(() => loadSalesBetween(range), [range.from, range.to], 'the sales of the period');
  const contacts = useLoaded(loadContacts, [], 'the customers');
  // The batches carry costs: read only by those the core lets read them,
  // so a cashier's home asks nothing it would be refused.
  const seesBatches = store.isOpenMode || person?.role === 'manager' || mayDo('canViewProducts', person, false);
  const batches = useLoaded(() => (seesBatches ? loadBatches() : Promise.resolve([])), [seesBatches], 'the batches');
  const { products, status } = useCatalogue();
  const pcSales = view?.kind === 'ready' ? view.view.sales : undefined;
  const sales: Sale[] = pcSales ?? own.data ?? [];
  const figures = useMemo(() => saleFigures(sales), [sales]);
  const names = useMemo(() => namesOf(contacts.data), [contacts.data]);
  const alerts = useMemo(() => phoneAlerts(products, batches.data ?? [], localDayOf(new Date())), [products, batches.data]);
  const credit = (contacts.data ?? []).filter((c) => c.type !== 'supplier' && c.balance < -0.005).length;
  const latest = [...sales].sort(latestFirst);
  const shownLatest = pcSales && allLatest ? latest : latest.slice(0, 3);
  const treasury = period === 'today' && view?.kind === 'ready' ? view.view.treasury : null;
  const watch = mayOpen('/m/produits/alertes', person, store.isOpenMode) || mayOpen('/m/plus/clients', person, store.isOpenMode);
  const who = person?.name || shop || 'KR';
  const tiles: [string, number, boolean][] = [
    ['pm.tile.revenue', figures.revenue, true],
    ['pm.tile.tickets', figures.tickets, false],
    ['pm.tile.collected', figures.collected, true],
    ['pm.tile.credit', figures.onCredit, true],
    ...(link ? ([['pm.tile.margin', figures.margin, true]] as [string, number, boolean][]) : []),
  ];
  const openSale = (s: Sale) => navigate(`/m/ventes?vente=${encodeURIComponent(s.id)}`);
  const money = (v: number) => <Amount value={v} hide={hide} />;

  return (
    <section className="phone-page ps-page" data-testid="home" dir={dir}>
      <header className="ps-head">
        <div style={{ flex: 1, minWidth: 0 }}>
          <h1>{shop || 'KR'}</h1>
          <small className="muted">{longDayText(new Date(), language)}</small>
        </div>
        {link ? <LinkStatus link={link} /> : <span className="ps-tag">{t('pm.home.alone')}</span>}
        <button type="button" className="phone-initial" aria-label={who} onClick={() => navigate('/m/plus')}>
          {who.slice(0, 1).toUpperCase()}
        </button>
      </header>
      {(dashboard || salesOpen) && (
        <div className="ps-actions">
          <PeriodChoice value={period} onChange={setPeriod} />
          <button type="button" className="ghost" aria-pressed={hide} onClick={() => setHide(!hide)}>
            {t(hide ? 'pm.home.show' : 'pm.home.hide')}
          </button>
        </div>
      )}
      {dashboard && (
        <div className="ps-tiles" data-testid="home-tiles">
          {tiles.map(([key, value, isMoney]) => (
            <div key={key} className="ps-tile" data-testid="tile">
              <small>{t(key)}</small>
              <strong>{isMoney ? money(value) : value}</strong>
            </div>
          ))}
        </div>
      )}
      {link && (dashboard || salesOpen) && <ViewLine state={view} />}
      <div className="ps-actions">
        <button type="button" className="primary" onClick={() => navigate('/m/vendre')}>
          {t('pm.home.sell')}
        </button>
        <button type="button" onClick={() => navigate('/m/vendre?scan=1')}>
          {t('pm.home.scan')}
        </button>
      </div>
      {dashboard && treasury && (
        <section className="phone-card" data-testid="home-till">
          <h2>{t('pm.till.title')}</h2>
          <Row label={t('pm.till.float')}>{money(Number(treasury.openingFloat ?? 0))}</Row>
          <Row label={t('pm.till.cashSales')}>{money(Number(treasury.cashSalesIn ?? 0))}</Row>
          {Number(treasury.deposits ?? 0) !== 0 && <Row label={t('pm.till.in')}>{money(Number(treasury.deposits))}</Row>}
          {Number(treasury.withdrawals ?? 0) !== 0 && <Row label={t('pm.till.out')}>{money(Number(treasury.withdrawals))}</Row>}
          {Number(treasury.returns ?? 0) !== 0 && <Row label={t('pm.till.refunded')}>{money(Number(treasury.returns))}</Row>}
          <Row label={t('pm.till.expected')}>{money(Number(treasury.custodyExpected ?? treasury.theoreticalExpected ?? 0))}</Row>
        </section>
      )}
      {status === 'ready' && products.length === 0 ? (
        <div className="ps-empty" data-testid="home-empty">
          <strong>{t('pm.home.emptyTitle')}</strong>
          {t('pm.home.emptyText')}
          {mayDo('canCreateProducts', person, store.isOpenMode) && (
            <button type="button" className="primary" onClick={() => navigate('/m/produits/nouveau')}>
              {t('pm.home.addProduct')}
            </button>
          )}
        </div>
      ) : (
        watch && (
          <section data-testid="home-watch">
            <h2>{t('pm.watch.title')}</h2>
            {alerts.out.length + alerts.low.length + alerts.expiring.length + credit === 0 ? (
              <p className="muted">{t('pm.watch.none')}</p>
            ) : (
              <ul className="ps-list">
                {alerts.out.length + alerts.low.length > 0 && (
                  <li>
                    <button type="button" onClick={() => navigate('/m/produits/alertes')}>
                      <strong>{t('pm.watch.low')}</strong>
                      <span className="ps-side">{t('pm.watch.products', { n: alerts.out.length + alerts.low.length })}</span>
                    </button>
                  </li>
                )}
                {alerts.expiring.length > 0 && (
                  <li>
                    <button type="button" onClick={() => navigate('/m/produits/alertes')}>
                      <strong>{t('pm.watch.expiry')}</strong>
                      <span className="ps-side">{alerts.expiring.length}</span>
                    </button>
                  </li>
                )}
                {credit > 0 && (
                  <li>
                    <button type="button" onClick={() => navigate('/m/plus/clients?filtre=credit')}>
                      <strong>{t('pm.watch.credit')}</strong>
                      <span className="ps-side">{t('pm.watch.clients', { n: credit })}</span>
                    </button>
                  </li>
                )}
              </ul>
            )}
          </section>
        )
      )}
      {salesOpen && (
        <section data-testid="home-latest">
          <div className="ps-head">
            <h2 style={{ flex: 1 }}>{t('pm.latest.title')}</h2>
            <button type="button" className="ghost" onClick={() => navigate('/m/ventes')}>
              {t('pm.latest.all')}
            </button>
          </div>
          {latest.length === 0 ? (
            <p className="muted">{t('pm.sales.none')}</p>
          ) : (
            <ul className="ps-list">
              {shownLatest.map((s) => (
                <SaleRow key={s.id} sale={s} customer={s.clientId ? names.get(s.clientId) ?? s.clientName ?? undefined : s.clientName ?? undefined} hide={hide} onOpen={() => openSale(s)} />
              ))}
            </ul>
          )}
          {pcSales && latest.length > 3 && (
            <button type="button" className="ghost" onClick={() => setAllLatest(!allLatest)}>
              {allLatest ? t('pm.latest.less') : t('pm.latest.more', { n: latest.length })}
            </button>
          )}
        </section>
      )}
    </section>
  );
}
