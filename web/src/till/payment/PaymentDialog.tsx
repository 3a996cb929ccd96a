// "Paiement": the amount received, the stamp, the customer strip with the
// credit and limit, and the three ways to pay. Enter presses the first.
import { useState } from 'react';
import { useT } from '../../i18n/LanguageProvider';
import type { CartCustomer } from '../cart/cart_types';
import { TillDialog, useMoney } from '../TillDialog';
import { balanceNote, quickAmounts } from './payment_math';
import { paymentPlan } from './payment_plan';

export interface PaymentChoice {
  method: 'cash' | 'card' | 'credit';
  /** Cash typed, for the receipt's change. */
  received?: number;
  deposit?: number;
  /** Customer credit the sale uses, for the receipt. */
  creditUsed?: number;
  /** On a credit sale: what stays owed, and the cash handed back. */
  remainder?: number;
  change?: number;
  override?: boolean;
}

export function PaymentDialog({
  total,
  stampEnabled,
  customer,
  creditFirst,
  canOverrideLimit,
  busy,
  initialText,
  onPay,
  onChooseCustomer,
  onClose,
}: {
  total: number;
  stampEnabled: boolean;
  customer?: CartCustomer;
  /** The cart came from a repair: the credit toggle starts on. */
  creditFirst: boolean;
  canOverrideLimit: boolean;
  busy: boolean;
  initialText?: string;
  onPay(choice: PaymentChoice): void;
  onChooseCustomer(typed: string): void;
  onClose(): void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const hasCredit = !!customer && (customer.balance ?? 0) > 0.005;
  const [useCredit, setUseCredit] = useState(creditFirst && hasCredit);
  const [text, setText] = useState(initialText ?? '');
  const plan = paymentPlan({ total, text, stampEnabled, customer, useCredit: useCredit && hasCredit, canOverrideLimit });
  const note = customer ? balanceNote(customer.balance ?? 0) : undefined;
  const g = plan.green;

  const green = () => {
    if (busy) return;
    if (g.kind === 'cash') onPay({ method: 'cash', received: g.received });
    else if (g.kind === 'deposit')
      onPay({
        method: 'credit',
        deposit: g.deposit,
        creditUsed: g.split.creditUsed,
        remainder: g.split.remainder,
        change: g.split.change,
        override: plan.account.override,
      });
  };
  const greenLabel =
    g.kind === 'cash'
      ? t('till.pay.cash')
      : g.kind === 'deposit'
        ? g.deposit > 0.005
          ? t('till.pay.collect', { amount: money(g.deposit) })
          : useCredit
            ? t('till.pay.paidByCredit')
            : t('till.pay.onAccount')
        : t('till.pay.chooseCustomer');

  const r = plan.received;
  return (
    <TillDialog title={t('till.pay.title')} onClose={onClose} testId="payment-dialog" tour="payment.dialog">
      <div className="till-pay-total">
        <span>{t('till.pay.totalDue')}</span> <strong data-testid="pay-total">{money(total)}</strong>
      </div>
      {plan.stamp > 0 && (
        <p className="muted">{t('till.pay.stampNote', { stamp: money(plan.stamp), total: money(plan.due) })}</p>
      )}
      <label>
        {t('till.pay.received')}
        <input
          autoFocus
          inputMode="decimal"
          value={text}
          placeholder={String(plan.placeholder)}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              green();
            }
          }}
          data-testid="pay-received"
        />
      </label>
      <div className="till-quick">
        <button type="button" onClick={() => setText(String(plan.due))}>
          {t('till.pay.exact')}
        </button>
        {quickAmounts(plan.due).map((a) => (
          <button key={a} type="button" onClick={() => setText(String(a))}>
            {money(a)}
          </button>
        ))}
      </div>
      <div className="till-pay-status" data-testid="pay-status">
        {r.kind === 'invalid' && <p className="destructive">{t('till.pay.invalid')}</p>}
        {r.kind === 'change' && !plan.creditSplit && (
          <p className="till-pay-change" data-testid="pay-change">
            {t('till.pay.change')} <strong>{money(r.change)}</strong>
          </p>
        )}
        {r.kind === 'part' && (
          <p>
            {t('till.pay.restDue')} <strong>{money(r.rest)}</strong>
          </p>
        )}
        {r.kind === 'short-of-stamp' && <p className="destructive">{t('till.pay.missingStamp', { amount: money(r.missing) })}</p>}
        {plan.creditSplit && (
          <p>
            {t('till.pay.creditUsed')} {money(plan.creditSplit.creditUsed)} · {t('till.pay.toCollect')}{' '}
            {money(plan.creditSplit.deposit)} · {t('till.pay.change')} {money(plan.creditSplit.change)}
            {plan.creditSplit.remainder > 0.005 &&
              ` · ${t('till.pay.leftOnAccount', { amount: money(plan.creditSplit.remainder), name: customer?.name ?? '' })}`}
          </p>
        )}
      </div>
      <div className="till-customer-strip">
        <span>{customer ? customer.name : t('till.pay.noCustomer')}</span>
        {note && (
          <span className="muted">
            {' '}
            {note.kind === 'owes' ? t('till.pay.owes', { amount: money(note.amount) }) : t('till.pay.hasCredit', { amount: money(note.amount) })}
          </span>
        )}
        <button type="button" onClick={() => onChooseCustomer(text)}>
          {customer ? t('till.pay.changeCustomer') : t('till.pay.chooseCustomer')}
        </button>
        {hasCredit && (
          <label>
            <input
              type="checkbox"
              checked={useCredit}
              onChange={(e) => {
                setUseCredit(e.target.checked);
                setText('');
              }}
            />
            {t('till.pay.useCredit')}
          </label>
        )}
        {g.kind === 'choose-customer' && <p className="muted">{t('till.pay.chooseCustomerHint')}</p>}
        {g.kind === 'deposit' && r.kind === 'part' && customer && (
          <p className="muted">
            {t('till.pay.onAccountOf', { name: customer.name })} · {t('till.pay.depositToDrawer')}
          </p>
        )}
        {plan.limit.applies && (
          <p className={plan.limit.exceeded ? 'destructive' : 'muted'}>
            {t('till.pay.limitLine', { outstanding: money(plan.limit.outstanding), available: money(plan.limit.available) })}
            {plan.limit.exceeded && ` · ${canOverrideLimit ? t('till.pay.limitOverride') : t('till.pay.limitReached')}`}
          </p>
        )}
        {g.kind === 'blocked' && g.reason === 'limit' && <p className="destructive">{t('till.pay.limitBlocked')}</p>}
      </div>
      <div className="dialog-buttons" data-tour="payment.methods">
        <button type="button" onClick={onClose} disabled={busy}>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="primary"
          disabled={busy || g.kind === 'blocked' || g.kind === 'choose-customer'}
          onClick={green}
          data-testid="pay-green"
        >
          {greenLabel}
        </button>
        <button type="button" disabled={busy || !plan.cardEnabled} onClick={() => onPay({ method: 'card' })}>
          {t('till.pay.card')}
        </button>
        <button
          type="button"
          className="till-orange"
          data-tour="payment.credit"
          disabled={busy || !plan.account.enabled}
          title={t('till.pay.allOnAccount')}
          onClick={() =>
            plan.account.needsCustomer ? onChooseCustomer(text) : onPay({ method: 'credit', override: plan.account.override })
          }
        >
          {plan.account.override ? t('till.pay.override') : t('till.pay.credit')}
        </button>
      </div>
    </TillDialog>
  );
}
