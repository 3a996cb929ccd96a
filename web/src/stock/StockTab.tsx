// The stock tab of the article screen: the summary, then one of the stock
// tools (movements, batches, stocktakes, production, serial numbers, losses,
// alerts), and the "Ajuster le stock" dialog.
import { useMemo, useState } from 'react';
import type { Product, ProductFamily } from '../data/catalog_types';
import { preferences } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import type { TextKey } from '../i18n/texts';
import { AdjustDialog } from './AdjustDialog';
import { AlertsPanel, BatchesPanel, MovementsPanel } from './JournalPanels';
import { LossesPanel } from './LossesPanel';
import { ProductionPanel } from './ProductionPanel';
import { SerialsPanel } from './SerialsPanel';
import { StocktakesPanel } from './StocktakesPanel';
import { loadBatches, loadMovements, useLoaded } from './stock_data';
import { stockAlerts, stockSummary } from './stock_rules';
import './stock.css';

const SUBS = ['movements', 'batches', 'stocktakes', 'production', 'serials', 'losses', 'alerts'] as const;
type Sub = (typeof SUBS)[number];

export function StockTab({
  products,
  families,
  catalogueVersion,
  onShowComposites,
  onNewComposite,
}: {
  products: readonly Product[];
  families: readonly ProductFamily[];
  catalogueVersion: number;
  onShowComposites: () => void;
  onNewComposite: () => void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const [sub, setSubState] = useState<Sub>(() => {
    const v = preferences.read('articles', 'stockTab');
    return SUBS.includes(v as Sub) ? (v as Sub) : 'movements';
  });
  const setSub = (s: Sub) => {
    setSubState(s);
    preferences.write('articles', 'stockTab', s);
  };
  const [adjusting, setAdjusting] = useState(false);
  const movements = useLoaded(loadMovements, catalogueVersion, 'movements');
  const batches = useLoaded(loadBatches, catalogueVersion, 'batches');
  const reload = () => {
    movements.reload();
    batches.reload();
  };
  const summary = useMemo(() => stockSummary(products), [products]);
  const alerts = useMemo(() => stockAlerts(products, batches.items, new Date()), [products, batches.items]);
  const byId = useMemo(() => new Map(products.map((p) => [p.id, p])), [products]);

  return (
    <div className="stock-tab" data-testid="stock-tab">
      <div className="stats-strip stock-summary">
        <div className="stat-tile">
          <div className="stat-label">{t('stock.summary.articles')}</div>
          <div className="stat-value">{summary.articles}</div>
        </div>
        <div className="stat-tile">
          <div className="stat-label">{t('stock.summary.low')}</div>
          <div className="stat-value">{summary.low}</div>
        </div>
        <div className="stat-tile">
          <div className="stat-label">{t('stock.summary.value')}</div>
          <div className="stat-value">{money(summary.value)}</div>
        </div>
      </div>
      <div className="stock-bar">
        <div className="tabs" role="tablist" aria-label={t('products.tab.stock')}>
          {SUBS.map((s) => (
            <button key={s} type="button" role="tab" aria-selected={sub === s} data-tour={s === 'production' ? 'stock.subtab-assemblies' : undefined} onClick={() => setSub(s)}>
              {s === 'alerts' ? t('stock.sub.alerts', { count: alerts.count }) : t(`stock.sub.${s}` as TextKey)}
            </button>
          ))}
        </div>
        <button type="button" className="primary" onClick={() => setAdjusting(true)}>
          {t('stock.adjust.open')}
        </button>
      </div>
      {sub === 'movements' && <MovementsPanel movements={movements.items} />}
      {sub === 'batches' && <BatchesPanel batches={batches.items} onChanged={batches.reload} />}
      {sub === 'alerts' && <AlertsPanel alerts={alerts} />}
      {sub === 'stocktakes' && <StocktakesPanel products={products} byId={byId} families={families} onPosted={reload} />}
      {sub === 'production' && (
        <ProductionPanel products={products} catalogueVersion={catalogueVersion} onShowComposites={onShowComposites} onNewComposite={onNewComposite} />
      )}
      {sub === 'serials' && <SerialsPanel products={products} />}
      {sub === 'losses' && <LossesPanel movements={movements.items} products={products} byId={byId} onTaken={reload} />}
      {adjusting && (
        <AdjustDialog
          products={products}
          onClose={() => setAdjusting(false)}
          onSaved={() => {
            setAdjusting(false);
            reload();
          }}
        />
      )}
    </div>
  );
}
