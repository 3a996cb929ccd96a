// Serial-numbered units: the in-stock and sold lists with a search, entering
// numbers into stock, and the articles whose numbers and stock disagree.
import { useEffect, useMemo, useState } from 'react';
import type { Product } from '../data/catalog_types';
import { formatShortDate, instantDay } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { errorText } from '../products/catalogue_writes';
import { loadTrackedIds } from '../products/form/product_settings';
import { useQuestions } from '../shell/QuestionDialog';
import { useToast } from '../shell/Toasts';
import { addUnits, loadUnits, removeUnit, useLoaded } from './stock_data';
import { isService, localDay, normalizeSerial, splitSerials, warrantyActive } from './stock_rules';

/** The articles followed by number: the form's « IMEI / n° de série » switch is on. */
function trackedArticles(products: readonly Product[], tracked: ReadonlySet<string>): Product[] {
  return products.filter((p) => !isService(p) && tracked.has(p.id));
}

export function SerialsPanel({ products }: { products: readonly Product[] }) {
  const { t, formats, language } = useT();
  const toast = useToast();
  const ask = useQuestions();
  const units = useLoaded(loadUnits, 0, 'serial units');
  const [status, setStatus] = useState<'in_stock' | 'sold'>('in_stock');
  const [query, setQuery] = useState('');
  const [productId, setProductId] = useState('');
  const [typed, setTyped] = useState('');
  const today = localDay(new Date());
  const [trackedIds, setTrackedIds] = useState<Set<string>>(new Set());
  useEffect(() => {
    loadTrackedIds().then(setTrackedIds, () => setTrackedIds(new Set()));
  }, []);
  const tracked = useMemo(() => trackedArticles(products, trackedIds), [products, trackedIds]);
  const q = normalizeSerial(query);
  const shown = units.items.filter((u) => (q !== '' ? u.serial.includes(q) : u.status === status));
  const counts = { in_stock: units.items.filter((u) => u.status === 'in_stock').length, sold: units.items.filter((u) => u.status === 'sold').length };
  const serials = splitSerials(typed);
  const mismatched = tracked
    .map((p) => ({ p, numbers: units.items.filter((u) => u.productId === p.id && u.status === 'in_stock').length }))
    .filter(({ p, numbers }) => Math.abs(p.stock - numbers) > 1e-9);

  const enter = async () => {
    try {
      await addUnits(productId, serials);
      setTyped('');
      units.reload();
    } catch (e) {
      toast({ title: t('stock.serial.saveFailed'), description: errorText(e), variant: 'destructive' });
    }
  };

  return (
    <section className="stock-panel">
      <h3>{t('stock.serial.title')}</h3>
      <p className="muted">{t('stock.serial.intro')}</p>
      <div className="stock-row">
        <div className="tabs" role="tablist">
          <button type="button" role="tab" aria-selected={status === 'in_stock'} onClick={() => setStatus('in_stock')}>{t('stock.serial.inStock', { count: counts.in_stock })}</button>
          <button type="button" role="tab" aria-selected={status === 'sold'} onClick={() => setStatus('sold')}>{t('stock.serial.sold', { count: counts.sold })}</button>
        </div>
        <input type="search" className="grow" aria-label={t('stock.serial.search')} placeholder={t('stock.serial.search')} value={query} onChange={(e) => setQuery(e.target.value)} />
      </div>
      {shown.length === 0 && q !== '' ? (
        <p className="muted">{t('stock.serial.noMatch')}</p>
      ) : (
        <table className="stock-table" data-testid="serials">
          <thead>
            <tr>
              <th>{t('stock.serial.number')}</th>
              <th>{t('stock.col.article')}</th>
              <th>{t('stock.serial.receivedAt')}</th>
              <th>{t('stock.serial.sale')}</th>
              <th>{t('stock.serial.warranty')}</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {shown.map((u) => (
              <tr key={`${u.productId}/${u.serial}`} data-serial={u.serial}>
                <td className="num">{u.serial}</td>
                <td>{u.productName}</td>
                <td>{formatShortDate(instantDay(u.receivedAt), language)}</td>
                <td>{u.saleId ? `${formatShortDate(instantDay(u.soldAt ?? ''), language)} · ${u.saleId}${u.customerName ? ` · ${u.customerName}` : ''}` : '—'}</td>
                <td>
                  {u.warrantyUntil
                    ? t(warrantyActive(u.warrantyUntil, today) ? 'stock.serial.warrantyUntil' : 'stock.serial.warrantyOver', { date: formatShortDate(u.warrantyUntil.slice(0, 10), language) })
                    : '—'}
                </td>
                <td>
                  {u.status === 'in_stock' && (
                    <button
                      type="button"
                      className="quiet"
                      onClick={async () => {
                        if (!(await ask.confirm({ title: t('stock.serial.removeQuestion', { serial: u.serial }), confirmLabel: t('stock.serial.remove'), destructive: true }))) return;
                        try {
                          await removeUnit(u.productId, u.serial);
                          units.reload();
                        } catch (e) {
                          toast({ title: t('stock.serial.saveFailed'), description: errorText(e), variant: 'destructive' });
                        }
                      }}
                    >
                      {t('stock.serial.remove')}
                    </button>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {units.error && <p className="error" role="alert">{t('stock.serial.failed')} {units.error}</p>}
      <h4>{t('stock.serial.enter')}</h4>
      <div className="stock-row">
        <select aria-label={t('stock.col.article')} value={productId} onChange={(e) => setProductId(e.target.value)}>
          <option value="">{t('stock.adjust.pick')}</option>
          {tracked.map((p) => (
            <option key={p.id} value={p.id}>{p.name}</option>
          ))}
        </select>
        <textarea aria-label={t('stock.serial.numbers')} placeholder={t('stock.serial.numbers')} rows={3} value={typed} onChange={(e) => setTyped(e.target.value)} />
        <button type="button" className="primary" disabled={productId === '' || serials.length === 0} onClick={() => void enter()}>
          {t('stock.serial.save', { count: serials.length })}
        </button>
      </div>
      {tracked.length === 0 && <p className="muted">{t('stock.serial.noTracked')}</p>}
      {mismatched.length > 0 && (
        <>
          <h4>{t('stock.serial.mismatch')}</h4>
          <p className="muted">{t('stock.serial.mismatchIntro')}</p>
          <ul>
            {mismatched.map(({ p, numbers }) => (
              <li key={p.id}>
                {p.name} <span className="muted">{t('stock.serial.mismatchLine', { stock: formats.quantity(p.stock), numbers })}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
