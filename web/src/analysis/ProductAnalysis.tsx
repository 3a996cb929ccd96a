// "Analyse de l’article": one article with its variants over a period against
// the period before, and its stock as it stands.
import { useEffect, useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { callCore } from '../data/commands';
import type { Sale } from '../data/sales_types';
import { formatShortDate, instantDay } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import type { TextKey } from '../i18n/texts';
import { loadBatches } from '../stock/stock_data';
import { localDay, type Batch } from '../stock/stock_rules';
import { breakdownOf, changePercent, metricsOf, periodRange, previousRange, stockBlock, stockCover, variantRows, type PeriodKind, type VariantLink } from './analysis_rules';
import { TrendChart } from './TrendChart';

/** The article's group: a variant's parent and all its variants, else the article and its own variants. */
function groupOf(p: Product, links: readonly VariantLink[], byId: ReadonlyMap<string, Product>): Product[] {
  const parent = links.find((l) => l.productId === p.id)?.parentId ?? p.id;
  const ids = new Set([parent, ...links.filter((l) => l.parentId === parent).map((l) => l.productId)]);
  return [...ids].map((id) => byId.get(id)).filter((x): x is Product => !!x);
}

export function ProductAnalysis({ product, products, onClose, onEdit }: { product: Product; products: readonly Product[]; onClose: () => void; onEdit: () => void }) {
  const { t, formats, language } = useT();
  const { money } = useMoney();
  const [kind, setKind] = useState<PeriodKind>('30');
  const [custom, setCustom] = useState({ from: '', to: '' });
  const [links, setLinks] = useState<VariantLink[]>([]);
  const [sales, setSales] = useState<Sale[]>([]);
  const [batches, setBatches] = useState<Batch[]>([]);
  const byId = useMemo(() => new Map(products.map((p) => [p.id, p])), [products]);
  const group = useMemo(() => groupOf(product, links, byId), [product, links, byId]);
  const range = periodRange(kind, new Date(), custom);
  const previous = range ? previousRange(range) : null;

  useEffect(() => {
    callCore<VariantLink[]>('purchase_variants_list').then((l) => setLinks(Array.isArray(l) ? l : []), () => setLinks([]));
    loadBatches().then(setBatches, () => setBatches([]));
  }, []);
  useEffect(() => {
    if (!range || !previous) return;
    let live = true;
    // The core reads business dates; a day more on each side covers a till
    // whose business day differs from the sale's clock time. The periods
    // themselves are cut by timestamp.
    const from = localDay(new Date(previous.start - 86_400_000));
    const to = localDay(new Date(range.end + 86_400_000));
    void Promise.all(group.map((p) => callCore<Sale[]>('sales_with_product', { productId: p.id, from, to }).catch(() => [] as Sale[]))).then((all) => {
      if (!live) return;
      const seen = new Map<string, Sale>();
      for (const s of all.flat()) seen.set(s.id, s);
      setSales([...seen.values()]);
    });
    return () => {
      live = false;
    };
  }, [group, range?.start, range?.end]); // eslint-disable-line react-hooks/exhaustive-deps

  const ids = useMemo(() => new Set(group.map((p) => p.id)), [group]);
  const now = range ? metricsOf(sales, ids, range) : null;
  const before = previous ? metricsOf(sales, ids, previous) : null;
  const parts = range ? breakdownOf(sales, ids, range) : null;
  const variants = parts && range ? variantRows(group, links, parts.perArticle, range.days) : [];
  const stock = stockBlock(group, batches, new Date());
  const cover = now ? stockCover(stock.available, now.averageDailyUnits) : null;
  const delta = (a: number, b: number) => {
    const c = changePercent(a, b);
    return c === null ? null : <span className={c >= 0 ? 'up' : 'down'}> ({formats.percentText(c, 1, true)})</span>;
  };
  const card = (label: TextKey, value: string, extra?: React.ReactNode, note?: string) => (
    <div className="stat-tile">
      <div className="stat-label">{t(label)}</div>
      <div className="stat-value">{value}{extra}</div>
      {note && <div className="muted small">{note}</div>}
    </div>
  );

  return (
    <ModalDialog title={t('analysis.title')} className="stock-dialog analysis-sheet" onClose={onClose} testId="analysis">
      <h3>{product.name}</h3>
      <div className="stock-row">
        <select aria-label={t('analysis.period')} value={kind} onChange={(e) => setKind(e.target.value as PeriodKind)}>
          {(['7', '30', '90', 'year', 'custom'] as const).map((k) => (
            <option key={k} value={k}>{t(`analysis.period.${k}` as TextKey)}</option>
          ))}
        </select>
        {kind === 'custom' && (
          <>
            <input type="date" aria-label={t('offers.list.from')} value={custom.from} onChange={(e) => setCustom({ ...custom, from: e.target.value })} />
            <input type="date" aria-label={t('offers.list.to')} value={custom.to} onChange={(e) => setCustom({ ...custom, to: e.target.value })} />
          </>
        )}
        <button type="button" onClick={onEdit}>{t('analysis.edit')}</button>
        <a className="button" href={`/management/purchases?product=${encodeURIComponent(product.id)}`}>{t('analysis.addToPurchase')}</a>
      </div>
      <p className="muted small">{t('analysis.note')}</p>
      {now && before && (
        <div className="stats-strip stock-summary" data-testid="analysis-cards">
          {card('analysis.netUnits', formats.quantity(now.netUnits), delta(now.netUnits, before.netUnits), t('analysis.soldReturned', { sold: formats.quantity(now.soldUnits), returned: formats.quantity(now.returnedUnits) }))}
          {card('analysis.revenue', `${money(now.revenue)}`, delta(now.revenue, before.revenue), t('analysis.tickets', { count: now.invoiceCount }))}
          {card('analysis.profit', `${money(now.grossProfit)}`, delta(now.grossProfit, before.grossProfit), t('analysis.profitNote'))}
          {card('analysis.margin', `${formats.percent(now.marginPercent, 1)} %`, undefined, t('analysis.marginNote'))}
          {card('analysis.pace', `${formats.quantity(Math.round(now.averageDailyUnits * 100) / 100)} / ${t('analysis.day')}`)}
          {card('analysis.cover', cover === null ? '—' : `${cover} ${t('analysis.daysShort')}`, undefined, cover === null ? t('analysis.noForecast') : undefined)}
        </div>
      )}
      {now && now.invoiceCount === 0 ? (
        <p className="muted">{t('analysis.noSales')}</p>
      ) : (
        parts && <TrendChart points={parts.trend} label={t('analysis.trend')} revenueLabel={t('analysis.revenue')} profitLabel={t('analysis.profit')} amount={(n) => `${money(n)}`} />
      )}
      {parts && (
        <section data-testid="analysis-customers">
          <h4>{t('analysis.customers')}</h4>
          {parts.customers.length === 0 ? (
            <p className="muted small">{t('analysis.noCustomers')}</p>
          ) : (
            <ol className="composite-list">
              {parts.customers.map((c) => (
                <li key={c.key}>
                  {c.name ?? t('analysis.unnamedCustomer')} <span className="muted">· {money(c.revenue)} · {t('analysis.tickets', { count: c.tickets })}</span>
                </li>
              ))}
            </ol>
          )}
        </section>
      )}
      <div className="stats-strip stock-summary" data-testid="analysis-stock">
        {card('analysis.available', formats.quantity(stock.available))}
        {card('analysis.costValue', `${money(stock.costValue)}`)}
        {card('analysis.saleValue', `${money(stock.saleValue)}`)}
        {card('analysis.batches', String(stock.batchesInStock))}
        {card('analysis.expiring', formats.quantity(stock.expiringSoon))}
        {card('analysis.expired', formats.quantity(stock.expired))}
        {card('analysis.lastSale', now?.lastSale ? formatShortDate(instantDay(now.lastSale), language) : t('analysis.never'))}
        {card('analysis.lastReception', stock.lastReception ? formatShortDate(instantDay(stock.lastReception), language) : t('analysis.never'))}
      </div>
      {variants.length > 0 && (
        <table className="stock-table" data-testid="analysis-variants">
          <thead>
            <tr>
              <th>{t('analysis.variant')}</th>
              <th>{t('analysis.attributes')}</th>
              <th className="right">{t('analysis.netUnits')}</th>
              <th className="right">{t('analysis.revenue')}</th>
              <th className="right">{t('analysis.available')}</th>
              <th className="right">{t('analysis.cover')}</th>
            </tr>
          </thead>
          <tbody>
            {variants.map((v) => (
              <tr key={v.id}>
                <td>{v.label}</td>
                <td className="muted">{v.attributes}</td>
                <td className="right num">{formats.quantity(v.netUnits)}</td>
                <td className="right num">{money(v.revenue)}</td>
                <td className="right num">{formats.quantity(v.stock)}</td>
                <td className="right num">{v.cover === null ? '—' : `${v.cover} ${t('analysis.daysShort')}`}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </ModalDialog>
  );
}
