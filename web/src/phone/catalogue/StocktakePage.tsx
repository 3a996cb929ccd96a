// "Inventaire rapide": an article found by scan or search, its counted
// quantity, and the gap recorded as a stocktake adjustment; today's counts
// below. A phone linked to a PC counts on the PC.
import { useMemo, useRef, useState } from 'react';
import type { Product } from '../../data/catalog_types';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { Icon } from '../../components/Icon';
import { catalogueCache } from '../../products/catalogue_cache';
import { useCatalogue } from '../../products/use_catalogue';
import { useToast } from '../../shell/Toasts';
import { findArticles, localDay, type Movement } from '../../stock/stock_rules';
import { loadMovements } from '../../stock/stock_data';
import { ScanSheet } from '../kit/ScanSheet';
import { useLinked, ON_PC_KEY } from '../kit/linked';
import { Field, LoadFailed, PhonePage, useLoaded } from '../kit/ui';
import { MovementRow } from './ProductCard';
import { adjustmentDelta, productForCode } from './catalogue_rules';
import { timeText } from '../kit/dates';

export default function StocktakePage() {
  const { t, formats, language } = useT();
  const toast = useToast();
  const linked = useLinked();
  const { products } = useCatalogue();
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<Product | undefined>();
  const [counted, setCounted] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [scanning, setScanning] = useState(false);
  const [round, setRound] = useState(0);
  // One count at a time: a second tap while the first is recorded would
  // post the same difference again.
  const saving = useRef(false);
  const [busy, setBusy] = useState(false);
  const today = localDay(new Date());
  const counts = useLoaded(async () => (await loadMovements()).filter((m: Movement) => m.reason === 'count' && localDay(new Date(m.created_at)) === today), [round], 'the counts');
  const found = useMemo(() => findArticles(products, search, 8), [products, search]);

  if (linked) {
    return (
      <PhonePage title={t('pcat.count.title')} parent="/m/plus">
        <p className="ps-note">{t(ON_PC_KEY)}</p>
      </PhonePage>
    );
  }

  const pick = (p: Product) => {
    setChosen(p);
    setSearch('');
    setCounted('');
    setProblem(undefined);
  };
  const onCode = (code: string) => {
    setScanning(false);
    const p = productForCode(products, code);
    if (p) pick(p);
    else setProblem(t('pcat.unknownCode', { code }));
  };
  const save = async () => {
    if (!chosen || saving.current) return;
    saving.current = true;
    setBusy(true);
    try {
      // The difference is taken from the stock as it stands now: the
      // catalogue on screen may not yet hold the last count's.
      const fresh = (await callCore<({ id: string; stock: number } | null)[]>('products_by_ids', { ids: [chosen.id] }))[0];
      const current = fresh?.stock ?? products.find((p) => p.id === chosen.id)?.stock ?? chosen.stock;
      const delta = adjustmentDelta('count', counted, current, 'count');
      if (delta === undefined) {
        setProblem(counted.trim() !== '' && Number(counted.replace(',', '.')) === current ? t('pcat.count.same') : t('pcat.adjust.check'));
        return;
      }
      await callCore('stock_adjust', { productId: chosen.id, delta, reason: 'count', note: null });
      toast({ title: t('pcat.adjust.done') });
      setChosen(undefined);
      setRound((n) => n + 1);
      void catalogueCache().reload();
    } catch (error) {
      logEntry('warn', '[phone] a count failed', { error: String(error) });
      setProblem(t('pcat.adjust.failed'));
    } finally {
      saving.current = false;
      setBusy(false);
    }
  };

  return (
    <PhonePage title={t('pcat.count.title')} parent="/m/plus" testId="stocktake-page">
      <p className="muted">{t('pcat.count.intro')}</p>
      <div className="phone-search">
        <input type="search" aria-label={t('pcat.search')} placeholder={t('pcat.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <button type="button" aria-label={t('pcat.scan')} title={t('pcat.scan')} onClick={() => setScanning(true)}>
          <Icon name="scan" />
        </button>
      </div>
      {found.length > 0 && (
        <ul className="ps-list">
          {found.map((p) => (
            <li key={p.id}>
              <button type="button" onClick={() => pick(p)}>
                <strong>{p.name}</strong>
                <span className="ps-side">{t('pcat.state.stock', { n: formats.quantity(p.stock) })}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {problem && !chosen && (
        <p className="ps-error" role="alert">
          {problem}
        </p>
      )}
      {chosen && (
        <form className="phone-card" onSubmit={(e) => { e.preventDefault(); void save(); }}>
          <strong>{chosen.name}</strong>
          <span className="muted">{t('pcat.adjust.now', { n: formats.quantity(chosen.stock) })}</span>
          <Field label={t('pcat.adjust.counted')} error={problem}>
            <input inputMode="decimal" autoFocus value={counted} onChange={(e) => { setCounted(e.target.value); setProblem(undefined); }} />
          </Field>
          <button type="submit" className="primary" disabled={busy}>
            {t('ps.save')}
          </button>
        </form>
      )}
      <h2>{t('pcat.count.today')}</h2>
      {counts.failed && <LoadFailed onRetry={counts.reload} />}
      {counts.data && counts.data.length === 0 && <p className="muted">{t('pcat.count.none')}</p>}
      <ul className="ps-list">
        {(counts.data ?? []).map((m) => (
          <MovementRow key={m.id} delta={m.delta}>
            {timeText(m.created_at, language)} · {m.product_name}
          </MovementRow>
        ))}
      </ul>
      {scanning && <ScanSheet title={t('pcat.scan')} onCode={onCode} onClose={() => setScanning(false)} />}
    </PhonePage>
  );
}
