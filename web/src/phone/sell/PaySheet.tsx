// The payment sheet ("Paiement"): the amount due (with the stamp duty on
// cash when the shop charges it), the method, the cash received with its
// quick amounts and the change, or the customer and the deposit of a sale on
// credit.
import { useEffect, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { useT } from '../../i18n/LanguageProvider';
import { classifyReceived, type PaymentMethod } from '../../till/payment/payment_math';
import { useMoney } from '../OutboxList';
import { checkDeposit, paymentView, type PhoneCart } from './sell_rules';

export function PaySheet({
  total,
  cart,
  busy,
  onChooseCustomer,
  onClose,
  onPay,
}: {
  total: number;
  cart: PhoneCart;
  busy: boolean;
  onChooseCustomer: () => void;
  onClose: () => void;
  /** `shownDue` is the amount the sheet asked for, so that a stamp switched on since is told. */
  onPay: (method: PaymentMethod, received: string, deposit: string, shownDue: number) => void;
}) {
  const { t } = useT();
  const money = useMoney();
  const [method, setMethod] = useState<PaymentMethod>('cash');
  const [received, setReceived] = useState('');
  const [deposit, setDeposit] = useState('');
  const [stamp, setStamp] = useState(false);
  useEffect(() => {
    void callCore<{ enableStampDuty?: boolean }>('pos_options_get').then(
      (o) => setStamp(!!o?.enableStampDuty),
      () => undefined,
    );
  }, []);
  const view = paymentView(total, method, stamp);
  const got = classifyReceived(received, total, view.due);
  const depositOk = checkDeposit(deposit, view.due);
  const missing = method === 'cash' && (got.kind === 'invalid' || got.kind === 'part' || got.kind === 'short-of-stamp');
  const needsCustomer = method === 'credit' && !cart.customer;
  return (
    <ModalDialog title={t('phone.pay.title')} className="phone-sheet" onClose={onClose} testId="pay-sheet">
      <p className="phone-due">
        {t('phone.pay.due')} <strong>{money(view.due)}</strong>
      </p>
      {view.stamp > 0 && <p className="muted">{t('phone.pay.stamp', { amount: money(view.stamp) })}</p>}
      <div className="phone-chips" role="radiogroup" aria-label={t('phone.pay.method')}>
        {(['cash', 'card', 'credit'] as const).map((m) => (
          <button key={m} type="button" role="radio" aria-checked={method === m} onClick={() => setMethod(m)}>
            {t(`phone.pay.${m}`)}
          </button>
        ))}
      </div>
      {method === 'cash' && (
        <>
          <label>
            {t('phone.pay.received')}
            <input inputMode="decimal" value={received} onChange={(e) => setReceived(e.target.value)} />
          </label>
          <div className="phone-chips">
            <button type="button" onClick={() => setReceived('')}>
              {t('phone.pay.exact')}
            </button>
            {view.quick.map((q) => (
              <button key={q} type="button" onClick={() => setReceived(String(q))}>
                {money(q)}
              </button>
            ))}
          </div>
          {got.kind === 'change' && <p>{t('phone.pay.change', { amount: money(got.change) })}</p>}
          {(got.kind === 'part' || got.kind === 'short-of-stamp') && (
            <p className="error">{t('phone.pay.missing', { amount: money(got.kind === 'part' ? view.due - got.received : got.missing) })}</p>
          )}
        </>
      )}
      {method === 'credit' && (
        <>
          <button type="button" data-testid="pay-customer" onClick={onChooseCustomer}>
            {t('phone.pay.customer')} : {cart.customer?.name ?? t('phone.pay.chooseCustomer')}
          </button>
          {needsCustomer && <p className="error">{t('phone.pay.customerRequired')}</p>}
          <label>
            {t('phone.pay.deposit')} <small className="muted">{t('phone.pay.optional')}</small>
            <input inputMode="decimal" value={deposit} onChange={(e) => setDeposit(e.target.value)} />
          </label>
          {depositOk.ok ? (
            <p className="muted">{t('phone.pay.rest', { amount: money(view.due - depositOk.value) })}</p>
          ) : (
            <p className="error" role="alert">
              {t('phone.pay.depositTooBig')}
            </p>
          )}
        </>
      )}
      <div className="dialog-buttons">
        <button
          type="button"
          className="primary"
          disabled={busy || missing || needsCustomer || (method === 'credit' && !depositOk.ok)}
          onClick={() => onPay(method, received, deposit, view.due)}
        >
          {method === 'credit' ? t('phone.pay.onCredit', { amount: money(view.due) }) : t('phone.pay.confirm', { amount: money(view.due) })}
        </button>
      </div>
    </ModalDialog>
  );
}
