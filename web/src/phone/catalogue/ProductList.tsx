// "Produits": the catalogue sorted by name, its chips and search, the stock
// value at cost, rows 30 at a time, and a scanned code that opens its article
// or offers to create one with that code.
import { useDeferredValue, useMemo, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../../i18n/LanguageProvider';
import { Icon } from '../../components/Icon';
import { useCatalogue } from '../../products/use_catalogue';
import { Amount, Chips, LoadFailed, PhonePage } from '../kit/ui';
import { ScanSheet } from '../kit/ScanSheet';
import { catalogueCache } from '../../products/catalogue_cache';
import { LIST_FILTERS, PAGE_MAX, PAGE_STEP, filterCounts, productForCode, productList, stockState, stockValueAtCost, type ListFilter } from './catalogue_rules';
import type { Product } from '../../data/catalog_types';

const FILTER_KEYS: Record<ListFilter, string> = {
  all: 'pcat.filter.all',
  low: 'pcat.filter.low',
  out: 'pcat.filter.out',
  services: 'pcat.filter.services',
  inactive: 'pcat.filter.inactive',
};

export function StockText({ p }: { p: Product }) {
  const { t, formats } = useT();
  if (p.productType === 'service') return <span>{t('pcat.state.service')}</span>;
  const state = stockState(p);
  if (state === 'out') return <span className="ps-state-out">{t('pcat.state.out')}</span>;
  return <span className={state === 'low' ? 'ps-state-low' : ''}>{t('pcat.state.stock', { n: formats.quantity(p.stock) })}</span>;
}

export default function ProductList() {
  const { t } = useT();
  const navigate = useNavigate();
  const { products, status } = useCatalogue();
  const [filter, setFilter] = useState<ListFilter>('all');
  const [search, setSearch] = useState('');
  const typed = useDeferredValue(search);
  const [shown, setShown] = useState(PAGE_STEP);
  const [scanning, setScanning] = useState(false);
  const [unknown, setUnknown] = useState<string | undefined>();
  const counts = useMemo(() => filterCounts(products, typed), [products, typed]);
  const rows = useMemo(() => productList(products, filter, typed, shown), [products, filter, typed, shown]);
  const total = counts[filter];
  const value = useMemo(() => (filter === 'all' && typed.trim() === '' ? stockValueAtCost(products) : undefined), [products, filter, typed]);
  // Whoever may open the catalogue may add to it.
  const mayCreate = true;

  const onCode = (code: string) => {
    setScanning(false);
    const found = productForCode(products, code);
    if (found) navigate(`/m/produits/${encodeURIComponent(found.id)}`);
    else setUnknown(code);
  };

  return (
    <PhonePage
      title={t('pcat.title')}
      testId="phone-products"
      actions={
        mayCreate && (
          <button type="button" className="primary" onClick={() => navigate('/m/produits/nouveau')}>
            {t('pcat.new')}
          </button>
        )
      }
    >
      <div className="phone-search">
        <input type="search" aria-label={t('pcat.search')} placeholder={t('pcat.search')} value={search} onChange={(e) => { setSearch(e.target.value); setShown(PAGE_STEP); }} />
        <button type="button" aria-label={t('pcat.scan')} title={t('pcat.scan')} onClick={() => setScanning(true)}>
          <Icon name="scan" />
        </button>
      </div>
      {unknown !== undefined && (
        <p className="phone-notice bad" role="alert">
          <span>{t('pcat.unknownCode', { code: unknown })}</span>
          {mayCreate && (
            <button type="button" onClick={() => navigate(`/m/produits/nouveau?code=${encodeURIComponent(unknown)}`)}>
              {t('pcat.create')}
            </button>
          )}
        </p>
      )}
      <Chips
        label={t('pcat.filters')}
        value={filter}
        onChange={(f) => { setFilter(f); setShown(PAGE_STEP); }}
        chips={LIST_FILTERS.map((f) => ({ key: f, label: t(FILTER_KEYS[f]), count: counts[f] }))}
      />
      {status === 'error' && <LoadFailed onRetry={() => void catalogueCache().reload()} />}
      <p className="muted" data-testid="product-count">
        {t('pcat.count', { n: total })}
        {value !== undefined && (
          <>
            {' · '}
            {t('pcat.stockValue')} <Amount value={value} />
          </>
        )}
      </p>
      <ul className="ps-list" data-testid="product-rows">
        {rows.map((p) => (
          <li key={p.id}>
            <button type="button" onClick={() => navigate(`/m/produits/${encodeURIComponent(p.id)}`)}>
              <strong>{p.name}</strong>
              <span className="ps-side">
                <StockText p={p} />
              </span>
              <small>{p.category || '—'}</small>
            </button>
          </li>
        ))}
      </ul>
      {status === 'ready' && total === 0 && <p className="ps-empty">{t('pcat.none')}</p>}
      {rows.length < total && shown < PAGE_MAX && (
        <button type="button" onClick={() => setShown((n) => Math.min(PAGE_MAX, n + PAGE_STEP))}>
          {t('pcat.more')}
        </button>
      )}
      {scanning && <ScanSheet title={t('pcat.scan')} onCode={onCode} onClose={() => setScanning(false)} />}
    </PhonePage>
  );
}
