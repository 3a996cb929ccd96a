// "Ouvrir pour la vente au détail": the selected pack or units leave the
// stock as sold today, each unit worth the value asked here.
import { useRef, useState } from 'react';
import { useModalFocus } from '../../components/use_modal_focus';
import { useT } from '../../i18n/LanguageProvider';
import { readTypedNumber } from './discounts';
import { looseLine, looseUnits, productIdOfLine } from './lines';
import type { CartLine, TillRefusal } from './types';
import '../input/till_input.css';

export interface LooseSaleDialogProps {
  line: CartLine;
  productName: string;
  /** The product's price, offered when no value is remembered. */
  productPrice: number;
  /** "loose-sale-values-v1" as read (product id → value). */
  rememberedValues: Readonly<Record<string, number>>;
  /** `canUsePrixLibre`: without it the value is shown but fixed. */
  canEdit: boolean;
  currency: string;
  /**
   * The loose line replacing `line`; `edited` is true when the value differs
   * from the remembered one, and the caller then saves it for the product.
   */
  onConfirm: (loose: CartLine, value: number, edited: boolean) => void;
  onCancel: () => void;
}

export default function LooseSaleDialog(props: LooseSaleDialogProps) {
  const { t, dir } = useT();
  const focusBox = useRef<HTMLFormElement>(null);
  useModalFocus(focusBox);
  const productId = productIdOfLine(props.line);
  const remembered = props.rememberedValues[productId];
  const initial = remembered ?? props.productPrice;
  const [text, setText] = useState(String(initial));
  const [refusal, setRefusal] = useState<TillRefusal | null>(null);
  const units = looseUnits(props.line);

  const confirm = () => {
    const value = props.canEdit ? readTypedNumber(text) : initial;
    const made = looseLine(props.line, props.productName, value);
    if (!made.ok) {
      setRefusal(made.refusal);
      return;
    }
    props.onConfirm(made.value, value, value !== remembered);
  };

  return (
    <div className="overlay" onClick={props.onCancel}>
      <form
        role="dialog"
        ref={focusBox}
        aria-modal="true"
        className="dialog"
        dir={dir}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key === 'Escape') props.onCancel();
          e.stopPropagation();
        }}
        onSubmit={(e) => {
          e.preventDefault();
          confirm();
        }}
        data-testid="loose-sale-dialog"
      >
        <h2>{t('tillInput.looseTitle')}</h2>
        <p>{t('tillInput.looseExplain', { units, name: props.productName })}</p>
        <label>
          {t('tillInput.looseValue')} ({props.currency})
          <input autoFocus inputMode="decimal" value={text} readOnly={!props.canEdit} onChange={(e) => setText(e.target.value)} />
        </label>
        {!props.canEdit && <p className="ti-row-sub">{t('tillInput.looseFixed')}</p>}
        {refusal && (
          <p role="alert">
            {t(refusal.title, refusal.values)}
            {refusal.detail ? ` ${t(refusal.detail, refusal.values)}` : ''}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="button" onClick={props.onCancel} data-dialog-close="">
            {t('common.cancel')}
          </button>
          <button type="submit">{t('tillInput.looseConfirm')}</button>
        </div>
      </form>
    </div>
  );
}
