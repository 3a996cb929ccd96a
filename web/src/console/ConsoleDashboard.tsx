// The console dashboard: the period's tiles, the sales per day and per
// category, the live feed of tickets and what is left to do. It reads what
// the standard dashboard reads: the sales report and the sales of the range,
// the products, the contacts, the purchases and the day's closing.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Link } from 'react-router-dom';
import { callCore } from '../data/commands';
import { subscribeLive } from '../data/live_relay';
import { PAGE_EVENTS, onPageEvent } from '../data/page_events';
import { failureMessage } from '../data/refusal';
import { saleRevenue } from '../data/sale_revenue';
import type { Sale } from '../data/sales_types';
import type { Product } from '../data/catalog_types';
import type { Contact } from '../contacts/contact_rules';
import { settle, type Read } from '../dashboard/dashboard_data';
import {
  closingState,
  owedToSuppliers,
  purchaseInRange,
  shortSaleId,
  stockAlerts,
  stockValue,
  type ClosureDraftView,
  type Range,
} from '../dashboard/dashboard_rules';
import { formatTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useViewer } from '../shell/Guards';
import { pathRule } from '../shell/guards';
import { useMoney } from '../till/TillDialog';
import { SmallCaps } from './ConsoleChrome';
import { ConsoleBars, ConsoleRange, useConsoleRange } from './ConsoleRange';
import { bigAmount, periodView, todoCount, type SalesFigures } from './console_figures';
import './console.css';

const FEED_SIZE = 8;
const ALERTS_SHOWN = 7;

interface Purchase {
  total: number;
  document_date?: string | null;
  created_at?: string | null;
}
interface Reads {
  figures?: Read<{ range: Range; figures: SalesFigures & { categories: { label: string; revenue: number }[] }; sales: Sale[] }>;
  products?: Read<Product[]>;
  contacts?: Read<Contact[]>;
  purchases?: Read<Purchase[]>;
  closure?: Read<{ closedAt?: string } | null>;
  draft?: Read<ClosureDraftView>;
}
const valueOf = <V,>(r: Read<V> | undefined): V | undefined => (r && r.ok ? r.value : undefined);

function Tile({ id, label, value, suffix, sub }: { id: string; label: string; value: string; suffix?: string; sub: string }) {
  return (
    <article className="console-tile" data-tile={id}>
      <SmallCaps>{label}</SmallCaps>
      <strong className="console-figure" data-testid="console-tile-value">
        {value}
        {suffix && <span className="console-suffix">{suffix}</span>}
      </strong>
      <span className="muted">{sub}</span>
    </article>
  );
}

export default function ConsoleDashboard() {
  const { t, dir, language, formats } = useT();
  const { amount, currency } = useMoney();
  const period = useConsoleRange();
  const { range, today } = period;
  const [reads, setReads] = useState<Reads>({});
  const latestRead = useRef(0);
  // The purchases (the received tile) are read only by those who may see them.
  const viewer = useViewer();
  const seesPurchases = pathRule(viewer, '/management/purchases');

  const loadFigures = useCallback(() => {
    const mine = ++latestRead.current;
    const load = Promise.all([
      callCore<SalesFigures>('reports_sales_figures', { from: range.from, to: range.to, aggregation: 'day' }),
      callCore<Sale[]>('sales_between', { from: range.from, to: range.to }),
    ]).then(([figures, sales]) => ({ range, figures: figures as never, sales: Array.isArray(sales) ? sales : [] }));
    void settle(load, failureMessage).then((read) => {
      if (mine === latestRead.current) setReads((r) => ({ ...r, figures: read }));
    });
  }, [range]);

  const loadOthers = useCallback(
    (only?: (keyof Reads)[]) => {
      const calls: Partial<Record<keyof Reads, () => Promise<unknown>>> = {
        products: () => callCore('get_products'),
        contacts: () => callCore('get_contacts'),
        ...(seesPurchases ? { purchases: () => callCore('purchases_list') } : {}),
        closure: () => callCore('closure_get', { businessDate: today }),
        draft: () => callCore('closure_draft_get', { businessDate: today }),
      };
      for (const [name, call] of Object.entries(calls) as [keyof Reads, () => Promise<unknown>][]) {
        if (only && !only.includes(name)) continue;
        void settle(call(), failureMessage).then((read) => setReads((r) => ({ ...r, [name]: read })));
      }
    },
    [today, seesPurchases],
  );

  useEffect(loadFigures, [loadFigures]);
  useEffect(() => loadOthers(), [loadOthers]);
  useEffect(() => {
    const stops = [
      onPageEvent(PAGE_EVENTS.salesUpdated, loadFigures),
      subscribeLive(['sales'], () => {
        loadFigures();
        loadOthers(['products', 'draft']);
      }),
      subscribeLive(['purchases'], () => loadOthers(['purchases', 'products', 'contacts'])),
      subscribeLive(['cash'], () => loadOthers(['closure', 'draft'])),
      subscribeLive(['contacts'], () => loadOthers(['contacts'])),
      subscribeLive(['products'], () => loadOthers(['products'])),
    ];
    return () => stops.forEach((s) => s());
  }, [loadFigures, loadOthers]);

  const data = valueOf(reads.figures);
  const figures = data?.figures;
  const products = valueOf(reads.products);
  const contacts = valueOf(reads.contacts);
  const purchases = valueOf(reads.purchases);
  const big = (n: number) => bigAmount(n, language);
  const pending = '…';
  const failed = (r: Read<unknown> | undefined) => (r && !r.ok ? t('cs.readFailed') : pending);

  const alerts = products ? stockAlerts(products) : [];
  const closed = valueOf(reads.closure);
  const closing = closingState(closed, valueOf(reads.draft));
  const owed = contacts ? owedToSuppliers(contacts) : 0;
  const received = purchases ? purchases.filter((p) => purchaseInRange(p, range)) : [];
  const time = (iso: string) => {
    const d = new Date(iso);
    return Number.isNaN(d.getTime()) ? '' : formatTime(d, language);
  };
  const method = (m: string) => (m === 'cash' || m === 'card' || m === 'credit' ? t(`journal.method.${m}`) : m);

  const s = figures?.summary;
  const tiles = [
    s
      ? { id: 'sales', label: t('cs.tile.sales'), ...big(s.netRevenue), sub: s.refunds > 0.004 ? t('cs.tile.returns', { amount: amount(s.refunds) }) : t('cs.tile.noReturns') }
      : { id: 'sales', label: t('cs.tile.sales'), value: failed(reads.figures), sub: '' },
    s
      ? { id: 'profit', label: t('cs.tile.profit'), ...big(s.margin), sub: t('cs.tile.marginPct', { pct: formats.percent(s.marginPercent, 1) }) }
      : { id: 'profit', label: t('cs.tile.profit'), value: failed(reads.figures), sub: '' },
    s
      ? { id: 'tickets', label: t('cs.tile.tickets'), value: String(s.ticketCount), sub: t('cs.tile.basket', { amount: amount(s.averageTicket), currency }) }
      : { id: 'tickets', label: t('cs.tile.tickets'), value: failed(reads.figures), sub: '' },
    products
      ? { id: 'alerts', label: t('cs.tile.alerts'), value: String(alerts.length), sub: t('cs.tile.outs', { count: alerts.filter((a) => a.out).length }) }
      : { id: 'alerts', label: t('cs.tile.alerts'), value: failed(reads.products), sub: '' },
    contacts
      ? { id: 'suppliers', label: t('cs.tile.supplierDebt'), ...big(owed), sub: owed > 0.004 ? t('cs.tile.due') : t('cs.tile.nothingDue') }
      : { id: 'suppliers', label: t('cs.tile.supplierDebt'), value: failed(reads.contacts), sub: '' },
    !seesPurchases
      ? null
      : purchases
      ? { id: 'received', label: t('cs.tile.received'), ...big(received.reduce((a, p) => a + (p.total || 0), 0)), sub: t('cs.tile.orders', { count: received.length }) }
      : { id: 'received', label: t('cs.tile.received'), value: failed(reads.purchases), sub: '' },
    products
      ? { id: 'stock', label: t('cs.tile.stockValue'), ...big(stockValue(products)), sub: t('cs.tile.atCost') }
      : { id: 'stock', label: t('cs.tile.stockValue'), value: failed(reads.products), sub: '' },
  ].filter((tile) => tile !== null);

  const { days, todayIndex, categories, feed } = periodView(figures, data?.sales ?? [], today, FEED_SIZE);
  const dayClosed = closing.kind === 'closed';

  return (
    <section className="console-screen console-dashboard" dir={dir} data-screen="console-dashboard">
      <div className="console-toolbar">
        <ConsoleRange state={period} />
      </div>
      <div className="console-tiles">
        {tiles.map((tile) => (
          <Tile key={tile.id} {...tile} />
        ))}
      </div>
      <div className="console-panels">
        <article className="console-panel">
          <SmallCaps>{t('cs.report.daily')}</SmallCaps>
          <ConsoleBars
            label={t('cs.report.daily')}
            marked={todayIndex >= 0 ? todayIndex : undefined}
            bars={days.map((p) => ({ label: p.key.slice(8), value: p.netRevenue, title: `${p.key} · ${amount(p.netRevenue)}` }))}
          />
        </article>
        <article className="console-panel">
          <SmallCaps>{t('cs.chart.categories')}</SmallCaps>
          <ul className="console-rows">
            {categories.map((c) => (
              <li key={c.label}>
                <span>{c.label}</span>
                <span className="console-num">{amount(c.revenue)}</span>
              </li>
            ))}
          </ul>
        </article>
        <article className="console-panel" data-testid="console-feed">
          <SmallCaps>{t('cs.feed')}</SmallCaps>
          <ul className="console-rows">
            {feed.map((sale) => {
              const r = saleRevenue(sale);
              return (
                <li key={sale.id} data-testid="console-feed-row">
                  <span className="console-num">{time(sale.timestamp)}</span>
                  <span className="console-num" dir="ltr">{shortSaleId(sale.id)}</span>
                  <span> —</span>
                  <span className="console-num">{amount(r.revenue)}</span>
                  {sale.total > 0 && r.refunded > 0.004 && <span className="destructive">{t('cs.feed.returned', { amount: amount(r.refunded) })}</span>}
                  <span className="muted">
                    {method(sale.paymentMethod)} · {sale.cashierName}
                  </span>
                </li>
              );
            })}
          </ul>
        </article>
        <article className="console-panel" data-testid="console-todo">
          <SmallCaps>
            {t('cs.todo')} <span data-testid="console-todo-count">{todoCount(alerts.length, dayClosed)}</span>
          </SmallCaps>
          <ul className="console-rows">
            <li>
              <Link to="/management/cash">
                {closing.kind === 'closed'
                  ? `${t('cs.todo.closed')} ${closing.at ? time(closing.at) : ''}`
                  : closing.kind === 'ready'
                    ? t('cs.todo.ready')
                    : t('cs.todo.prepare')}
              </Link>
              {closing.kind === 'open' && <span className="muted">{t('cs.todo.open', { count: closing.count })}</span>}
            </li>
            {products && alerts.length === 0 && <li className="muted">{t('cs.todo.healthy')}</li>}
            {alerts.slice(0, ALERTS_SHOWN).map(({ product, out }) => (
              <li key={product.id} data-testid="console-alert">
                <span className={out ? 'console-tag bad' : 'console-tag warn'}>{out ? t('cs.todo.out') : t('cs.todo.low')}</span>
                <span>{product.name}</span>
                {!out && <span className="muted">{t('cs.todo.left', { count: formats.quantity(product.stock) })}</span>}
              </li>
            ))}
            <li>
              <Link to="/management/purchases">{t('cs.todo.order')}</Link>
            </li>
            <li>{contacts ? t('cs.todo.suppliers', { amount: amount(owed), currency }) : failed(reads.contacts)}</li>
          </ul>
        </article>
      </div>
    </section>
  );
}
