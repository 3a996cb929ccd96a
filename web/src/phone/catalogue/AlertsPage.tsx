// "À surveiller": what is out, what is under its threshold and which batches
// expire within 30 days, soonest first.
import { useMemo } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../../i18n/LanguageProvider';
import { useCatalogue } from '../../products/use_catalogue';
import { loadBatches } from '../../stock/stock_data';
import { localDay } from '../../stock/stock_rules';
import { LoadFailed, PhonePage, Whole, useLoaded } from '../kit/ui';
import { phoneAlerts } from './catalogue_rules';

export function expiryText(t: (k: string, v?: Record<string, unknown>) => string, daysLeft: number): string {
  if (daysLeft < 0) return t('pcat.alerts.expired', { n: -daysLeft });
  if (daysLeft === 0) return t('pcat.alerts.today');
  return t('pcat.alerts.in', { n: daysLeft });
}

export default function AlertsPage() {
  const { t, formats } = useT();
  const navigate = useNavigate();
  const { products } = useCatalogue();
  const batches = useLoaded(loadBatches, [], 'the batches');
  const alerts = useMemo(() => phoneAlerts(products, batches.data ?? [], localDay(new Date())), [products, batches.data]);
  const open = (id: string) => navigate(`/m/produits/${encodeURIComponent(id)}`);
  const nothing = alerts.out.length + alerts.low.length + alerts.expiring.length === 0;
  return (
    <PhonePage title={t('phone.more.watch')} parent="/m/plus" testId="alerts-page">
      {batches.failed && <LoadFailed onRetry={batches.reload} />}
      {nothing && batches.data && <p className="ps-empty">{t('pcat.alerts.none')}</p>}
      {alerts.out.length > 0 && (
        <section>
          <h2>{t('pcat.alerts.out')}</h2>
          <ul className="ps-list">
            {alerts.out.map((p) => (
              <li key={p.id}>
                <button type="button" onClick={() => open(p.id)}>
                  <strong>{p.name}</strong>
                  <span className="ps-side ps-state-out">{t('pcat.state.out')}</span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {alerts.low.length > 0 && (
        <section>
          <h2>{t('pcat.alerts.low')}</h2>
          <ul className="ps-list">
            {alerts.low.map((p) => (
              <li key={p.id}>
                <button type="button" onClick={() => open(p.id)}>
                  <strong>{p.name}</strong>
                  <span className="ps-side ps-state-low">
                    <Whole>{t('pcat.alerts.lowText', { n: formats.quantity(p.stock), min: formats.quantity(p.minStock) })}</Whole>
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
      {alerts.expiring.length > 0 && (
        <section>
          <h2>{t('pcat.alerts.expiry')}</h2>
          <ul className="ps-list">
            {alerts.expiring.map(({ batch, daysLeft }, i) => (
              <li key={batch.id ?? i}>
                <button type="button" onClick={() => open(batch.productId)}>
                  <strong>{batch.productName ?? batch.productId}</strong>
                  <span className="ps-side">{expiryText(t, daysLeft)}</span>
                  <small>{t('pcat.alerts.left', { n: formats.quantity(batch.remainingQuantity) })}</small>
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </PhonePage>
  );
}
