// The filters above the article list: brand, aisle, supplier, state and the
// three switches, each with the count it would give.
import { useMemo } from 'react';
import type { Product } from '../data/catalog_types';
import { useT } from '../i18n/LanguageProvider';
import {
  EMPTY_FILTERS,
  NONE_KEY,
  STATE_FILTERS,
  compileFilters,
  isService,
  keysOf,
  passesState,
  unitKind,
  type Filters,
} from './product_rules';

export interface RefOption {
  key: string;
  label: string;
  count: number;
}

/** Each key with its first-seen label and count, by label, "__none" last. */
export function refOptions(products: readonly Product[], pick: (p: Product) => string | null | undefined, key: (p: Product) => string, locale = 'fr'): RefOption[] {
  const byKey = new Map<string, RefOption>();
  for (const p of products) {
    const k = key(p);
    const o = byKey.get(k);
    if (o) o.count += 1;
    else byKey.set(k, { key: k, label: (pick(p) ?? '').trim(), count: 1 });
  }
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  return [...byKey.values()].sort((a, b) => (a.key === NONE_KEY ? 1 : 0) - (b.key === NONE_KEY ? 1 : 0) || collator.compare(a.label, b.label));
}

interface Props {
  products: readonly Product[];
  filters: Filters;
  onChange(f: Filters): void;
  branch(id: string): ReadonlySet<string>;
}

export function FiltersBar({ products, filters, onChange, branch }: Props) {
  const { t, locale } = useT();
  const brands = useMemo(() => refOptions(products, (p) => p.brand, (p) => keysOf(p, locale).brand, locale), [products, locale]);
  const aisles = useMemo(() => refOptions(products, (p) => p.shelf, (p) => keysOf(p, locale).aisle, locale), [products, locale]);
  const suppliers = useMemo(() => refOptions(products, (p) => p.supplier, (p) => keysOf(p, locale).supplier, locale), [products, locale]);
  const stateCounts = useMemo(() => {
    const pass = compileFilters({ ...filters, state: 'all' }, branch);
    const base = products.filter(pass);
    return Object.fromEntries(STATE_FILTERS.map((s) => [s, base.filter((p) => passesState(p, s)).length]));
  }, [products, filters, branch]);
  const services = useMemo(() => products.filter(isService).length, [products]);
  const weighed = useMemo(() => products.filter((p) => unitKind(p.unit) === 'weight').length, [products]);

  const menu = (field: 'brand' | 'aisle' | 'supplier', options: RefOption[], allKey: string, noneKey: string) => (
    <select aria-label={t(allKey)} value={filters[field]} onChange={(e) => onChange({ ...filters, [field]: e.target.value })}>
      <option value="all">{t(allKey)}</option>
      {options.map((o) => (
        <option key={o.key} value={o.key}>
          {o.key === NONE_KEY ? t(noneKey) : o.label} ({o.count})
        </option>
      ))}
    </select>
  );
  const hasSupplier = suppliers.some((o) => o.key !== NONE_KEY);

  return (
    <div className="filters-bar" data-tour="products-filters">
      {menu('brand', brands, 'products.filter.allBrands', 'products.filter.noBrand')}
      {menu('aisle', aisles, 'products.filter.allAisles', 'products.filter.noAisle')}
      {(hasSupplier || filters.supplier !== 'all') && menu('supplier', suppliers, 'products.filter.allSuppliers', 'products.filter.noSupplier')}
      <select
        aria-label={t('products.filter.state.all')}
        value={filters.state}
        onChange={(e) => onChange({ ...filters, state: e.target.value as Filters['state'] })}
      >
        {STATE_FILTERS.map((s) => (
          <option key={s} value={s}>
            {t(`products.filter.state.${s}`)} ({stateCounts[s]})
          </option>
        ))}
      </select>
      {(services > 0 || filters.serviceOnly) && (
        <label className="switch">
          <input type="checkbox" checked={filters.serviceOnly} onChange={(e) => onChange({ ...filters, serviceOnly: e.target.checked })} />
          {t('products.filter.service', { count: services })}
        </label>
      )}
      {(weighed > 0 || filters.weightOnly) && (
        <label className="switch">
          <input type="checkbox" checked={filters.weightOnly} onChange={(e) => onChange({ ...filters, weightOnly: e.target.checked })} />
          {t('products.filter.weight', { count: weighed })}
        </label>
      )}
      <button type="button" className="quiet" onClick={() => onChange({ ...EMPTY_FILTERS, family: filters.family })}>
        {t('products.filter.clear')}
      </button>
    </div>
  );
}
