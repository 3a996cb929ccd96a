// The ticket's discount ("Remise sur le ticket"): a percentage (with its
// quick values) or an amount, held to the cart lines' own limits.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import { cartTotals, checkTicketDiscount } from '../../till/pricing';
import { useMoney } from '../OutboxList';
import { discountRefusalKey, type PhoneCart } from './sell_rules';

export function DiscountSheet({ cart, onClose, onSave }: { cart: PhoneCart; onClose: () => void; onSave: (d: { type: 'percent' | 'fixed'; value: number }) => void }) {
  const { t } = useT();
  const money = useMoney();
  const [type, setType] = useState<'percent' | 'fixed'>(cart.discount.type);
  const [value, setValue] = useState(cart.discount.value ? String(cart.discount.value) : '');
  const checked = checkTicketDiscount(cart.items, { type, value: value === '' ? 0 : value });
  const problem = checked.ok ? undefined : t(...discountRefusalKey(checked.refusal));
  const after = checked.ok ? cartTotals(cart.items, checked.value, cart.customer?.vatRate).total : undefined;
  return (
    <ModalDialog title={t('phone.discount.title')} className="phone-sheet" onClose={onClose}>
      <div className="phone-chips">
        <button type="button" aria-pressed={type === 'percent'} onClick={() => setType('percent')}>
          {t('phone.discount.percent')}
        </button>
        <button type="button" aria-pressed={type === 'fixed'} onClick={() => setType('fixed')}>
          {t('phone.discount.amount')}
        </button>
      </div>
      <input inputMode="decimal" value={value} aria-label={t('phone.discount.title')} onChange={(e) => setValue(e.target.value)} />
      {type === 'percent' && (
        <div className="phone-chips">
          {[5, 10, 15, 20].map((v) => (
            <button key={v} type="button" onClick={() => setValue(String(v))}>
              {v} %
            </button>
          ))}
        </div>
      )}
      {problem ? (
        <p className="error" role="alert">
          {problem}
        </p>
      ) : (
        after !== undefined && <p className="muted">{t('phone.discount.newTotal', { amount: money(after) })}</p>
      )}
      <div className="dialog-buttons">
        <button type="button" className="primary" disabled={!checked.ok} onClick={() => checked.ok && onSave(checked.value)}>
          {t('phone.save')}
        </button>
      </div>
    </ModalDialog>
  );
}
