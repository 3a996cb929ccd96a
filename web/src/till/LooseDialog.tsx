// Opening a pack (or units) to sell loose: the value of one unit, remembered
// per product when the cashier may change it.
import { useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import type { CartItem } from './cart/cart_types';
import { looseLine, looseUnits, readTypedNumber } from './pricing';
import { TillDialog } from './TillDialog';

export function LooseDialog({
  line,
  productName,
  initialValue,
  canEdit,
  onDone,
  onClose,
}: {
  line: CartItem;
  productName: string;
  initialValue: number;
  canEdit: boolean;
  onDone(loose: CartItem, value: number, edited: boolean): void;
  onClose(): void;
}) {
  const { t } = useT();
  const [text, setText] = useState(String(initialValue));
  const [error, setError] = useState<{ title: string; detail?: string } | null>(null);
  const submit = () => {
    const value = readTypedNumber(text);
    const r = looseLine(line, productName, value);
    if (!r.ok) {
      setError({ title: t(r.refusal.title, r.refusal.values), detail: r.refusal.detail && t(r.refusal.detail, r.refusal.values) });
      return;
    }
    onDone(r.value, value, Math.abs(value - initialValue) > 0.0001);
  };
  return (
    <TillDialog title={t('till.loose.title')} onClose={onClose} testId="loose-dialog">
      <p>{t('till.loose.explain', { units: looseUnits(line), name: productName })}</p>
      <label>
        {t('till.loose.value')}
        <input
          autoFocus
          inputMode="decimal"
          value={text}
          readOnly={!canEdit}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') submit();
          }}
        />
      </label>
      {!canEdit && <p className="muted">{t('till.loose.fixed')}</p>}
      {error && (
        <p className="destructive" role="alert">
          <strong>{error.title}</strong> {error.detail}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="primary" onClick={submit}>
          {t('till.ok')}
        </button>
      </div>
    </TillDialog>
  );
}
