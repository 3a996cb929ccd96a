// "/m/stock": the articles lowest in stock first, and a count corrected from
// the phone.
import { useMemo, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import type { Product } from '../data/catalog_types';
import { randomUuid } from '../data/new_id';
import { lanClient } from '../data/runtime';
import { useCachedValue } from '../data/use_cached';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { useLanSession } from '../signin/useLanSession';
import { mobileProducts, refreshKinds } from './mobile_data';
import { belowThreshold } from './mobile_rules';
import { failureText } from './MobileSell';

export default function MobileStock() {
  const { t, formats } = useT();
  const toast = useToast();
  const session = useLanSession();
  const products = useCachedValue(mobileProducts, ['products']);
  const [search, setSearch] = useState('');
  const [open, setOpen] = useState<Product | undefined>();
  const [delta, setDelta] = useState(0);
  const [busy, setBusy] = useState(false);
  const attempt = useRef<{ what: string; id: string } | null>(null);

  const shown = useMemo(() => {
    const q = search.trim().toLowerCase();
    return products.data
      .filter((p) => q === '' || p.name.toLowerCase().includes(q) || p.barcodes.some((b) => b.includes(q)) || (p.barcode ?? '').includes(q))
      .sort((a, b) => a.stock - b.stock)
      .slice(0, 50);
  }, [products.data, search]);
  const low = belowThreshold(products.data);

  const apply = async () => {
    if (!open || delta === 0 || busy) return;
    setBusy(true);
    // The same correction tapped again after a lost reply keeps its id, so
    // the PC moves the stock once.
    const what = `${open.id}:${delta}`;
    if (attempt.current?.what !== what) attempt.current = { what, id: `phone-stock-${randomUuid()}` };
    try {
      await lanClient.post('/stock', {
        product_id: open.id,
        product_name: open.name,
        delta,
        reason: 'count',
        user_id: session.user?.id ?? '',
        request_id: attempt.current.id,
      });
      attempt.current = null;
      toast({ title: t('m.stock.done', { delta: delta > 0 ? `+${delta}` : String(delta) }) });
      setOpen(undefined);
      refreshKinds(['stock', 'products']);
    } catch (error) {
      toast({ title: t('m.stock.failed'), description: failureText(error), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="m-stock">
      <input
        type="search"
        value={search}
        placeholder={t('m.stock.search')}
        aria-label={t('m.stock.search')}
        onChange={(e) => setSearch(e.target.value)}
      />
      {low > 0 && (
        <p className="m-banner" role="status" data-testid="m-low">
          {t('m.stock.low', { count: low })}
        </p>
      )}
      <ul className="m-list">
        {shown.map((p) => (
          <li key={p.id}>
            <button
              type="button"
              onClick={() => {
                setOpen(p);
                setDelta(0);
              }}
            >
              <span className="name">{p.name}</span>
              <strong>{formats.quantity(p.stock)}</strong>
            </button>
          </li>
        ))}
      </ul>
      {open && (
        <ModalDialog title={t('m.stock.article')} className="m-sheet" onClose={() => setOpen(undefined)}>
          <p>
            <strong>{open.name}</strong>
          </p>
          <p>{t('m.stock.current', { stock: formats.quantity(open.stock) })}</p>
          <div className="m-stepper big">
            <button type="button" aria-label={t('m.less')} onClick={() => setDelta((d) => d - 1)}>
              −
            </button>
            <output data-testid="m-delta">{delta > 0 ? `+${delta}` : delta}</output>
            <button type="button" aria-label={t('m.more')} onClick={() => setDelta((d) => d + 1)}>
              +
            </button>
          </div>
          <div className="dialog-buttons">
            <button type="button" className="primary" disabled={delta === 0 || busy} onClick={() => void apply()}>
              {t('m.stock.apply')}
            </button>
          </div>
        </ModalDialog>
      )}
    </section>
  );
}
