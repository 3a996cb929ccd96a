// The movement journal, the batches with their expiry correction, and the alerts.
import { useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { logEntry } from '../data/log';
import { formatShortDate } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import { errorText } from '../products/catalogue_writes';
import { useToast } from '../shell/Toasts';
import { setBatchExpiry } from './stock_data';
import { BEFORE_JOURNAL, daysUntil, expiryEditable, expiryInput, type Alerts, type Batch, type Movement } from './stock_rules';
import { useReasonText, useStamp } from './journal_texts';

export function MovementsPanel({ movements }: { movements: readonly Movement[] }) {
  const { t, formats } = useT();
  const reasonText = useReasonText();
  const stamp = useStamp();
  return (
    <section className="stock-panel">
      <h3>
        {t('stock.movements.title')} <span className="muted small">{t('stock.movements.count', { count: movements.length })}</span>
      </h3>
      {movements.length === 0 ? (
        <p className="muted">{t('stock.movements.empty')}</p>
      ) : (
        <div className="stock-scroll">
          <table className="stock-table" data-testid="movements">
            <thead>
              <tr>
                <th>{t('stock.col.date')}</th>
                <th>{t('stock.col.article')}</th>
                <th>{t('stock.col.type')}</th>
                <th className="right">{t('stock.col.quantity')}</th>
                <th>{t('stock.col.reason')}</th>
                <th>{t('stock.col.user')}</th>
              </tr>
            </thead>
            <tbody>
              {movements.map((m) => (
                <tr key={m.id} data-movement-id={m.id}>
                  <td>{m.created_at === BEFORE_JOURNAL ? t('stock.movements.beforeJournal') : stamp(m.created_at)}</td>
                  <td>{m.product_name}</td>
                  <td>{m.delta > 0 ? t('stock.type.in') : t('stock.type.out')}</td>
                  <td className="right num">{m.delta > 0 ? `+${formats.quantity(m.delta)}` : formats.quantity(m.delta)}</td>
                  <td>
                    {reasonText(m.reason)}
                    {m.note ? <span className="muted small"> · {m.note}</span> : null}
                  </td>
                  <td>{m.user_name || '—'}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

function ExpiryDialog({ batch, onClose, onSaved }: { batch: Batch; onClose: () => void; onSaved: () => void }) {
  const { t } = useT();
  const toast = useToast();
  const [text, setText] = useState(batch.expiryDate ?? '');
  const [problem, setProblem] = useState<string | null>(null);
  const save = async () => {
    const v = expiryInput(text);
    if (!v.ok) return setProblem(t('stock.expiry.notADate'));
    try {
      await setBatchExpiry(batch.id as number, v.value);
      toast({ title: t('stock.expiry.done') });
      onSaved();
    } catch (e) {
      logEntry('error', "[stock] correcting a lot's expiry failed", { error: String(e) });
      setProblem(`${t('stock.expiry.failed')} ${errorText(e)}`);
    }
  };
  return (
    <ModalDialog title={t('stock.expiry.title', { name: batch.productName ?? batch.productId })} className="stock-dialog" onClose={onClose}>
      <p className="muted">{t('stock.expiry.hint')}</p>
      <label className="field">
        <span>{t('stock.expiry.field')}</span>
        <input placeholder="AAAA-MM-JJ" value={text} onChange={(e) => { setText(e.target.value); setProblem(null); }} onKeyDown={(e) => e.key === 'Enter' && void save()} />
      </label>
      {problem && <p className="error" role="alert">{problem}</p>}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>{t('common.cancel')}</button>
        <button type="button" className="primary" onClick={() => void save()}>{t('stock.adjust.save')}</button>
      </div>
    </ModalDialog>
  );
}

export function BatchesPanel({ batches, onChanged }: { batches: readonly Batch[]; onChanged: () => void }) {
  const { t, formats, language } = useT();
  const { money } = useMoney();
  const [editing, setEditing] = useState<Batch | null>(null);
  const stamp = useStamp();
  return (
    <section className="stock-panel">
      <h3>{t('stock.batches.title')}</h3>
      <p className="muted">{t('stock.batches.intro')}</p>
      {batches.length === 0 ? (
        <p className="muted">{t('stock.batches.empty')}</p>
      ) : (
        <div className="stock-scroll">
          <table className="stock-table" data-testid="batches">
            <thead>
              <tr>
                <th>{t('stock.col.article')}</th>
                <th>{t('stock.batches.received')}</th>
                <th className="right">{t('stock.batches.remaining')}</th>
                <th className="right">{t('stock.batches.unitCost')}</th>
                <th>{t('stock.batches.supplier')}</th>
                <th>{t('stock.batches.expiry')}</th>
                <th>{t('stock.batches.source')}</th>
              </tr>
            </thead>
            <tbody>
              {batches.map((b, i) => (
                <tr key={b.id ?? `n${i}`} data-batch-id={b.id ?? ''}>
                  <td>{b.productName ?? b.productId}</td>
                  <td>{stamp(b.createdAt)}</td>
                  <td className="right num">{formats.quantity(b.remainingQuantity)} / {formats.quantity(b.initialQuantity)}</td>
                  <td className="right num">{money(b.unitCost)}</td>
                  <td>{b.supplierName || '—'}</td>
                  <td>
                    {formatShortDate(b.expiryDate, language)}
                    {expiryEditable(b) && (
                      <button type="button" className="quiet small" aria-label={t('stock.expiry.title', { name: b.productName ?? b.productId })} onClick={() => setEditing(b)}>
                        {t('stock.batches.correct')}
                      </button>
                    )}
                  </td>
                  <td>{b.purchaseId || t('stock.batches.manual')}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {editing && (
        <ExpiryDialog
          batch={editing}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            onChanged();
          }}
        />
      )}
    </section>
  );
}

export function AlertsPanel({ alerts }: { alerts: Alerts }) {
  const { t, formats, language } = useT();
  if (alerts.count === 0) return <p className="muted stock-panel">{t('stock.alerts.none')}</p>;
  const now = new Date();
  return (
    <section className="stock-panel stock-alerts" data-testid="alerts">
      {alerts.out.length > 0 && (
        <>
          <h3>{t('stock.alerts.out')}</h3>
          <ul>
            {alerts.out.map((p) => (
              <li key={p.id}>
                {p.name} <span className="pill destructive">{t('stock.alerts.outTag')}</span>
              </li>
            ))}
          </ul>
        </>
      )}
      {alerts.low.length > 0 && (
        <>
          <h3>{t('stock.alerts.low')}</h3>
          <ul>
            {alerts.low.map((p) => (
              <li key={p.id}>
                {p.name} <span className="muted">{t('stock.alerts.lowLine', { stock: formats.quantity(p.stock), min: formats.quantity(p.minStock) })}</span>{' '}
                <span className="pill warning">{t('stock.alerts.lowTag')}</span>
              </li>
            ))}
          </ul>
        </>
      )}
      {alerts.expiring.length > 0 && (
        <>
          <h3>{t('stock.alerts.expiring')}</h3>
          <ul>
            {alerts.expiring.map((b, i) => (
              <li key={b.id ?? i}>
                {b.productName ?? b.productId}{' '}
                <span className="muted">
                  {t('stock.alerts.expiringLine', { quantity: formats.quantity(b.remainingQuantity), date: formatShortDate(b.expiryDate, language), days: daysUntil(b.expiryDate ?? '', now) })}
                </span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
