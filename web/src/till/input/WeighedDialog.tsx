// The weighed-article dialog: the weight, or the price asked for, each
// filling the other; the mode last used is remembered.
import { useRef, useState } from 'react';
import { useModalFocus } from '../../components/use_modal_focus';
import { useT } from '../../i18n/LanguageProvider';
import { unitLabel } from '../../i18n/formats';
import { readTypedNumber } from '../pricing/discounts';
import type { TillProduct, TillRefusal } from '../pricing/types';
import { priceForWeight, readWeighedEntry, saveWeighedEntry, weighedQuantity, weightForPrice, type WeighedEntry } from './weighed';
import './till_input.css';

export interface WeighedDialogProps {
  product: TillProduct;
  currency: string;
  /** The quantity to add, taken as given (not replaced by the multiplier). */
  onConfirm: (quantity: number) => void;
  onCancel: () => void;
}

export default function WeighedDialog({ product, currency, onConfirm, onCancel }: WeighedDialogProps) {
  const { t, dir, language } = useT();
  const focusBox = useRef<HTMLFormElement>(null);
  useModalFocus(focusBox);
  const unitPrice = product.promotionPrice ?? product.price;
  const priced = unitPrice > 0;
  const [entry, setEntry] = useState<WeighedEntry>(() => (priced ? readWeighedEntry() : 'weight'));
  const [weight, setWeight] = useState('');
  const [price, setPrice] = useState('');
  const [refusal, setRefusal] = useState<TillRefusal | null>(null);
  const unit = product.unit && product.unit.trim() !== '' && product.unit !== 'pcs' ? product.unit : 'kg';

  const typeWeight = (text: string) => {
    setWeight(text);
    setEntry('weight');
    const w = readTypedNumber(text);
    setPrice(priced && Number.isFinite(w) ? String(priceForWeight(w, unitPrice)) : '');
  };
  const typePrice = (text: string) => {
    setPrice(text);
    setEntry('price');
    const p = readTypedNumber(text);
    setWeight(Number.isFinite(p) ? String(weightForPrice(p, unitPrice)) : '');
  };
  const confirm = () => {
    const checked = weighedQuantity(entry, readTypedNumber(entry === 'weight' ? weight : price), unitPrice);
    if (!checked.ok) {
      setRefusal(checked.refusal);
      return;
    }
    if (priced) saveWeighedEntry(entry);
    onConfirm(checked.value);
  };

  return (
    <div className="overlay" onClick={onCancel}>
      <form
        role="dialog"
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        dir={dir}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            onCancel();
          }
          e.stopPropagation();
        }}
        onSubmit={(e) => {
          e.preventDefault();
          confirm();
        }}
        data-testid="weighed-dialog"
      >
        <h3>{product.name}</h3>
        <label>
          {t('tillInput.weight', { unit: unitLabel(unit, language) })}
          <input autoFocus={entry === 'weight'} inputMode="decimal" step={0.05} value={weight} onChange={(e) => typeWeight(e.target.value)} />
        </label>
        {priced && (
          <label>
            {t('tillInput.askedPrice', { currency })}
            <input autoFocus={entry === 'price'} inputMode="decimal" value={price} onChange={(e) => typePrice(e.target.value)} />
          </label>
        )}
        {refusal && (
          <p role="alert">
            {t(refusal.title, refusal.values)}
            {refusal.detail ? ` ${t(refusal.detail, refusal.values)}` : ''}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={onCancel} data-dialog-close="">
            {t('common.cancel')}
          </button>
          <button type="submit">{t('tillInput.addToCart')}</button>
        </div>
      </form>
    </div>
  );
}
