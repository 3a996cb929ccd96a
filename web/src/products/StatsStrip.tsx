// The figures over the filtered articles, above the list.
import { useT } from '../i18n/LanguageProvider';
import type { CatalogueStats } from './product_rules';

export function StatsStrip({ stats }: { stats: CatalogueStats }) {
  const { t, formats } = useT();
  const tile = (label: string, value: string, hint?: string, testId?: string) => (
    <div className="stat-tile" data-testid={testId}>
      <div className="stat-label">{label}</div>
      <div className="stat-value">{value}</div>
      {hint && <div className="stat-hint muted">{hint}</div>}
    </div>
  );
  return (
    <div className="stats-strip" data-tour="products-stats">
      {tile(t('products.stats.references'), String(stats.count), t('products.stats.weighed', { count: stats.weighed }), 'stat-references')}
      {tile(t('products.stats.buyValue'), formats.amount(stats.buyValue), t('products.stats.buyHint'))}
      {tile(
        t('products.stats.sellValue'),
        formats.amount(stats.sellValue),
        `${t('products.stats.sellHint')}${stats.buyRatio === null ? '' : ` · ${t('products.stats.ratio', { pct: stats.buyRatio })}`}`,
      )}
      {tile(
        t('products.stats.shelfMargin'),
        formats.amount(stats.shelfMargin),
        stats.shelfMarginPercent === null ? undefined : formats.percentText(stats.shelfMarginPercent),
      )}
      {tile(t('products.stats.out'), String(stats.out), undefined, 'stat-out')}
      {tile(t('products.stats.low'), String(stats.low), t('products.stats.noCode', { count: stats.withoutCode }), 'stat-low')}
    </div>
  );
}
