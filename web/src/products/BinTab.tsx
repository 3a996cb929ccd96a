// The recycle bin: deleted articles, restored as they were or purged for good.
import { familyLabel } from './family_rules';
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import { useToast } from '../shell/Toasts';
import { binDate, binMatches, normalizeArchived, purgeClick, PURGE_ARM_MS, type ArchivedEntry } from './bin_rules';
import { errorText, purgeArchived, restoreArchived } from './catalogue_writes';

export function BinTab({ query }: { query: string }) {
  const { t, formats } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const [entries, setEntries] = useState<ArchivedEntry[]>([]);
  const [armed, setArmed] = useState<{ id: string; at: number } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();

  const load = useCallback(async () => {
    try {
      setEntries(normalizeArchived(await callCore('archived_products_list')));
    } catch (e) {
      logEntry('error', '[archive] Failed to load the recycle bin', { error: String(e) });
      setEntries([]);
    }
  }, []);
  useEffect(() => {
    void load();
    return () => clearTimeout(timer.current);
  }, [load]);

  const restore = async (e: ArchivedEntry) => {
    try {
      await restoreArchived(e.id);
      toast({ title: t('products.bin.restored'), description: t('products.bin.restoredText', { name: e.name }) });
    } catch (err) {
      toast({ title: t('products.bin.restoreFailed'), description: errorText(err), variant: 'destructive' });
    }
    await load();
  };

  const purge = async (e: ArchivedEntry) => {
    const now = Date.now();
    if (purgeClick(armed?.id === e.id ? armed.at : undefined, now) === 'arm') {
      setArmed({ id: e.id, at: now });
      clearTimeout(timer.current);
      timer.current = setTimeout(() => setArmed(null), PURGE_ARM_MS);
      return;
    }
    setArmed(null);
    try {
      await purgeArchived(e.id);
    } catch (err) {
      toast({ title: t('products.error'), description: errorText(err), variant: 'destructive' });
    }
    await load();
  };

  const shown = entries.filter((e) => binMatches(e, query));
  if (entries.length === 0) {
    return (
      <div className="bin-empty centred">
        <p>{t('products.bin.empty')}</p>
        <p className="muted">{t('products.bin.emptyHint')}</p>
      </div>
    );
  }
  return (
    <div className="bin-tab">
      <ul className="bin-list">
        {shown.map((e) => (
          <li key={e.id} className="bin-entry" data-bin-id={e.id}>
            <div className="bin-main">
              <strong>{e.name}</strong>
              <span className="muted">{familyLabel(e.category, t)}</span>
              {e.barcode && <span className="mono">{e.barcode}</span>}
              <span>{money(e.price)}</span>
              <span className="muted">{t('products.bin.stock', { count: formats.quantity(e.stock) })}</span>
            </div>
            <div className="muted small bin-when">
              {t('products.bin.deletedOn', { date: binDate(e.archivedAt) })}
              {e.archivedBy && ` ${t('products.bin.by', { name: e.archivedBy })}`}
            </div>
            <div className="bin-actions">
              <button type="button" onClick={() => void restore(e)}>
                {t('products.bin.restore')}
              </button>
              <button type="button" className={armed?.id === e.id ? 'destructive' : ''} onClick={() => void purge(e)}>
                {armed?.id === e.id ? t('products.bin.confirm') : t('products.bin.purge')}
              </button>
            </div>
          </li>
        ))}
      </ul>
      <p className="muted small">{t('products.bin.footer', { count: entries.length })}</p>
    </div>
  );
}
