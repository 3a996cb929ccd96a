// "Ajuster le stock": an article, a signed change, a reason and a note.
import { useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { newId } from '../data/new_id';
import { isRequestReused } from '../data/write_once';
import type { Product } from '../data/catalog_types';
import { errorText } from '../products/catalogue_writes';
import { useT } from '../i18n/LanguageProvider';
import type { TextKey } from '../i18n/texts';
import { useToast } from '../shell/Toasts';
import { postAdjustment } from './stock_data';
import { ADJUST_REASONS, adjustable, isService, stockOptionText } from './stock_rules';

/** A typed number: a comma reads as a point, a leading "+" is allowed; anything else is undefined. */
export function typedNumber(text: string): number | undefined {
  const v = text.trim().replace(',', '.');
  if (v === '' || !/^[+-]?(\d+\.?\d*|\.\d+)$/.test(v)) return undefined;
  return Number(v);
}

export function AdjustDialog({ products, onClose, onSaved }: { products: readonly Product[]; onClose: () => void; onSaved: () => void }) {
  const { t, formats } = useT();
  const toast = useToast();
  const [productId, setProductId] = useState('');
  const [delta, setDelta] = useState('');
  const [reason, setReason] = useState<string>('count');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  // One correction per opening of the dialog, whatever is edited between tries.
  const [attempt] = useState(() => newId('adjust'));
  const value = typedNumber(delta);
  const ok = adjustable(productId, value) && !busy;
  const save = async () => {
    if (!ok || value === undefined) return;
    setBusy(true);
    try {
      await postAdjustment(productId, value, reason, note, attempt);
      toast({ title: t('stock.adjust.done') });
      onSaved();
    } catch (e) {
      // An earlier try of this opening was stored, its answer lost: done.
      if (isRequestReused(e)) {
        toast({ title: t('stock.adjust.already') });
        onSaved();
        return;
      }
      toast({ title: t('stock.adjust.failed'), description: errorText(e), variant: 'destructive' });
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('stock.adjust.title')} className="stock-dialog" onClose={onClose}>
      <label className="field">
        <span>{t('stock.adjust.article')}</span>
        <select value={productId} onChange={(e) => setProductId(e.target.value)}>
          <option value="">{t('stock.adjust.pick')}</option>
          {products
            .filter((p) => !isService(p))
            .map((p) => (
              <option key={p.id} value={p.id}>
                {stockOptionText(p.name, p.sku, t('stock.adjust.stockOf', { stock: formats.quantity(p.stock) }))}
              </option>
            ))}
        </select>
      </label>
      <label className="field">
        <span>{t('stock.adjust.delta')}</span>
        <input inputMode="decimal" placeholder="+5 / -2" value={delta} onChange={(e) => setDelta(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && void save()} />
        <small className="muted">{t('stock.adjust.deltaHint')}</small>
      </label>
      <label className="field">
        <span>{t('stock.adjust.reason')}</span>
        <select value={reason} onChange={(e) => setReason(e.target.value)}>
          {ADJUST_REASONS.map((r) => (
            <option key={r} value={r}>
              {t(`stock.reason.${r}` as TextKey)}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span>{t('stock.adjust.notes')}</span>
        <input placeholder={t('stock.adjust.notesPlaceholder')} value={note} onChange={(e) => setNote(e.target.value)} />
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" disabled={!ok} onClick={() => void save()}>
          {t('stock.adjust.save')}
        </button>
      </div>
    </ModalDialog>
  );
}
