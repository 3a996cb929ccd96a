// The stock sheets of an article's card: an adjustment (add, remove or
// count, with its reason) and the expiry date of a batch. Both are written
// by this phone's core; a phone linked to a PC never opens them.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import type { Product } from '../../data/catalog_types';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { useToast } from '../../shell/Toasts';
import { expiryInput, type Batch } from '../../stock/stock_rules';
import { adjustmentOfOpening, setBatchExpiry } from '../../stock/stock_data';
import { Field, Whole } from '../kit/ui';
import { OP_REASONS, adjustmentDelta, readQuantity, type AdjustOp } from './catalogue_rules';

const OPS: AdjustOp[] = ['add', 'remove', 'count'];

export function AdjustSheet({ product, onClose, onDone }: { product: Product; onClose: () => void; onDone: () => void }) {
  const { t, formats } = useT();
  const toast = useToast();
  const [op, setOp] = useState<AdjustOp>('add');
  const [quantity, setQuantity] = useState('');
  const [reason, setReason] = useState(OP_REASONS.add[0]);
  const [note, setNote] = useState('');
  const [refused, setRefused] = useState(false);
  const [busy, setBusy] = useState(false);
  // One correction per opening of the sheet, whatever is edited between tries.
  const [adjust] = useState(() => adjustmentOfOpening());
  const delta = adjustmentDelta(op, quantity, product.stock, reason);
  const typed = readQuantity(quantity);
  const after = delta !== undefined ? product.stock + delta : typed !== undefined ? (op === 'count' ? typed : product.stock + (op === 'add' ? typed : -typed)) : undefined;

  const choose = (next: AdjustOp) => {
    setOp(next);
    setReason(OP_REASONS[next][0]);
    setRefused(false);
  };
  const save = async () => {
    if (delta === undefined) {
      setRefused(true);
      return;
    }
    setBusy(true);
    try {
      await adjust(product.id, delta, reason, note);
      toast({ title: t('pcat.adjust.done') });
      onDone();
      onClose();
    } catch (error) {
      logEntry('warn', '[phone] a stock adjustment failed', { error: String(error) });
      toast({ title: t('pcat.adjust.failed'), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('pcat.adjust')} className="phone-sheet" onClose={onClose} testId="adjust-sheet">
      <div className="ps-sheet-form">
        <div className="phone-chips" role="radiogroup" aria-label={t('pcat.adjust.op')}>
          {OPS.map((o) => (
            <button key={o} type="button" role="radio" aria-checked={op === o} onClick={() => choose(o)}>
              {t(`pcat.adjust.${o}`)}
            </button>
          ))}
        </div>
        <Field label={op === 'count' ? t('pcat.adjust.counted') : t('pcat.adjust.quantity')}>
          <input inputMode="decimal" value={quantity} onChange={(e) => { setQuantity(e.target.value); setRefused(false); }} />
        </Field>
        <Field label={t('pcat.adjust.reason')}>
          <select value={reason} onChange={(e) => { setReason(e.target.value); setRefused(false); }}>
            {OP_REASONS[op].map((r) => (
              <option key={r} value={r}>
                {t(r === 'count' && op === 'count' ? 'pcat.adjust.stocktake' : `stock.reason.${r}`)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t('pcat.adjust.note')}>
          <input value={note} onChange={(e) => setNote(e.target.value)} />
        </Field>
        <p className="muted">
          {t('pcat.adjust.now', { n: formats.quantity(product.stock) })}
          {after !== undefined && (
            <>
              {' · '}
              <Whole>{t('pcat.adjust.after', { n: formats.quantity(after) })}</Whole>
            </>
          )}
        </p>
        {refused && (
          <p className="ps-error" role="alert">
            {t('pcat.adjust.check')}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {t('ps.save')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}

/** A typed day: "AAAA-MM-JJ" or "JJ/MM/AAAA". */
export function typedDay(text: string): string {
  const m = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/.exec(text.trim());
  return m ? `${m[3]}-${m[2].padStart(2, '0')}-${m[1].padStart(2, '0')}` : text.trim();
}

export function ExpirySheet({ batch, onClose, onDone, onPurchase }: { batch: Batch; onClose: () => void; onDone: () => void; onPurchase?: (id: string) => void }) {
  const { t } = useT();
  const toast = useToast();
  const [text, setText] = useState(batch.expiryDate ?? '');
  const [bad, setBad] = useState(false);
  const [busy, setBusy] = useState(false);
  const save = async (value: string) => {
    const read = expiryInput(typedDay(value));
    if (!read.ok) {
      setBad(true);
      return;
    }
    if (batch.id === null) return;
    setBusy(true);
    try {
      await setBatchExpiry(batch.id, read.value);
      toast({ title: t('pcat.expiry.done') });
      onDone();
      onClose();
    } catch (error) {
      logEntry('warn', '[phone] correcting a batch date failed', { error: String(error) });
      toast({ title: t('pcat.expiry.failed'), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('pcat.expiry.title')} className="phone-sheet" onClose={onClose} testId="expiry-sheet">
      <div className="ps-sheet-form">
        <Field label={t('pcat.expiry.title')} error={bad ? t('pcat.expiry.bad') : undefined} hint={t('pcat.expiry.hint')}>
          <input placeholder="AAAA-MM-JJ" value={text} onChange={(e) => { setText(e.target.value); setBad(false); }} />
        </Field>
        <div className="ps-actions">
          <button type="button" disabled={busy} onClick={() => void save('')}>
            {t('pcat.expiry.none')}
          </button>
          {batch.purchaseId && onPurchase && (
            <button type="button" onClick={() => onPurchase(batch.purchaseId as string)}>
              {t('pcat.expiry.purchase')}
            </button>
          )}
        </div>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void save(text)}>
            {t('ps.save')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
