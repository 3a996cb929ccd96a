// Every change of an article's buying or selling price, newest first.
import { useEffect, useState } from 'react';
import type { PriceChange } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { useT } from '../i18n/LanguageProvider';
import { binDate, changePercent } from './bin_rules';

export function PriceJournalTab({ reloadKey }: { reloadKey: number }) {
  const { t, formats } = useT();
  const [entries, setEntries] = useState<PriceChange[]>([]);
  useEffect(() => {
    let live = true;
    callCore<unknown>('price_changes_list', { productId: null })
      .then((raw) => live && setEntries(Array.isArray(raw) ? (raw as PriceChange[]) : []))
      .catch((e) => {
        logEntry('error', '[priceChanges] Failed to load price history', { error: String(e) });
        if (live) setEntries([]);
      });
    return () => {
      live = false;
    };
  }, [reloadKey]);

  const line = (label: string, from: number, to: number) => {
    const pct = changePercent(from, to);
    return (
      <span className="journal-change">
        {label} {formats.amount(from)} → {formats.amount(to)}
        {pct !== null && <span className={to >= from ? 'up' : 'down'}> ({formats.percentText(pct, 1, true)})</span>}
      </span>
    );
  };

  return (
    <div className="journal-tab">
      <p className="muted">{t('products.journal.intro')}</p>
      {entries.length === 0 ? (
        <p>{t('products.journal.empty')}</p>
      ) : (
        <ul className="journal-list">
          {entries.map((e) => (
            <li key={e.id} className="journal-entry">
              <strong>{e.productName}</strong>
              <span className="muted">{e.userName || t('products.journal.unknownUser')}</span>
              {e.source === 'import' && <span className="pill">{t('products.journal.import')}</span>}
              <span className="muted">{binDate(e.timestamp)}</span>
              {(e.field === 'cost' || e.field === 'both') && line(t('products.journal.cost'), e.oldCost, e.newCost)}
              {(e.field === 'price' || e.field === 'both') && line(t('products.journal.price'), e.oldPrice, e.newPrice)}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
