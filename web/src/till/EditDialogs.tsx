// The small dialogs of line edits: quantity, discount, free price, and the
// confirmation of a direct return with its reason.
import { useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import type { CartItem, DiscountType } from './cart/cart_types';
import type { Checked } from './pricing/types';
import { validRefundReason } from './checkout/checkout_payload';
import { TillDialog, useMoney } from './TillDialog';

/** One number, checked on "Valider" or Enter; a refusal keeps the dialog open and sends nothing. */
export function NumberDialog<T>({
  title,
  initial,
  check,
  onDone,
  onClose,
  children,
  testId,
  tour,
  label,
}: {
  title: string;
  /** The field's own label; the dialog's title names it when there is none. */
  label?: string;
  initial?: string;
  check(text: string): Checked<T>;
  onDone(value: T): void;
  onClose(): void;
  children?: React.ReactNode;
  testId?: string;
  /** The guided tutorial's marker of this dialog. */
  tour?: string;
}) {
  const { t } = useT();
  const [text, setText] = useState(initial ?? '');
  const [error, setError] = useState<{ title: string; detail?: string } | null>(null);
  const submit = () => {
    const r = check(text);
    if (r.ok) onDone(r.value);
    else {
      const { title: head, detail, values } = r.refusal;
      setError({ title: t(head, values), detail: detail ? t(detail, values) : undefined });
    }
  };
  return (
    <TillDialog title={title} onClose={onClose} testId={testId} tour={tour}>
      {children}
      <label className="field">
        {label && <span>{label}</span>}
        <input
          autoFocus
          inputMode="decimal"
          aria-label={label ?? title}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') submit();
          }}
        />
      </label>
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

export function DiscountTypeSwitch({ type, onChange }: { type: DiscountType; onChange(t: DiscountType): void }) {
  const { t } = useT();
  return (
    <div className="till-quick">
      <button type="button" className={type === 'percent' ? 'primary' : ''} onClick={() => onChange('percent')}>
        {t('till.discount.percent')}
      </button>
      <button type="button" className={type === 'fixed' ? 'primary' : ''} onClick={() => onChange('fixed')}>
        {t('till.discount.fixed')}
      </button>
    </div>
  );
}

export function ReturnDialog({
  lines,
  wholeCart,
  busy,
  onConfirm,
  onClose,
}: {
  lines: readonly CartItem[];
  wholeCart: boolean;
  busy: boolean;
  onConfirm(reason: string): void;
  onClose(): void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const [reason, setReason] = useState('');
  const amount = lines.reduce((s, l) => s + l.quantity * l.price, 0);
  const ok = validRefundReason(reason);
  return (
    <TillDialog title={t('till.return.title')} onClose={onClose} testId="return-dialog" tour="refund.dialog">
      <p>{t(wholeCart ? 'till.return.cart' : 'till.return.line')}</p>
      <p>
        {t('till.return.amount')} <strong>{money(amount)}</strong>
      </p>
      <label>
        {t('till.return.reason')}
        <textarea autoFocus maxLength={500} value={reason} onChange={(e) => setReason(e.target.value)} />
      </label>
      <p className="muted">{t('till.return.reasonHint')}</p>
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        <button type="button" className="destructive" disabled={busy || !ok} onClick={() => onConfirm(reason.trim())}>
          {t('till.return.confirm')}
        </button>
      </div>
    </TillDialog>
  );
}
