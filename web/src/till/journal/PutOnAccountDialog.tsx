// Moving a cash sale to a customer's name or account: the customer, what
// was really paid, and what that does to the sale, the account and the drawer.
import { useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage, refusalCode } from '../../data/refusal';
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { TillDialog, useMoney } from '../TillDialog';
import { accountEffect, accountPlan } from './journal_rules';

export interface Customer {
  id: string;
  name: string;
  type?: string;
  balance?: number;
  creditLimit?: number;
  address?: string;
  phone?: string;
}

export function PutOnAccountDialog({
  sale,
  customers,
  canOverride,
  onDone,
  onClose,
}: {
  sale: Sale;
  customers: readonly Customer[];
  canOverride: boolean;
  onDone(sale: Sale): void;
  onClose(): void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  const [customerId, setCustomerId] = useState('');
  const [received, setReceived] = useState('0');
  const [error, setError] = useState<string | null>(null);
  const [overLimit, setOverLimit] = useState(false);
  const [busy, setBusy] = useState(false);
  const customer = customers.find((c) => c.id === customerId);
  const paid = Number(received.replace(',', '.'));
  const plan = accountPlan(sale.total, sale.stampDuty ?? 0, paid, {
    sameCustomer: Boolean(customer && sale.clientId === customer.id),
    name: customer?.name ?? '',
  });
  const planText =
    plan.kind === 'refused'
      ? t(plan.text, Object.fromEntries(Object.entries(plan.values).map(([k, v]) => [k, typeof v === 'number' ? money(v) : v])))
      : null;

  const send = async (override: boolean) => {
    if (!customer || plan.kind === 'refused' || busy) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await callCore<{ sale?: Sale } | Sale>('sales_put_on_account', {
        saleId: sale.id,
        customerId: customer.id,
        received: paid,
        creditLimitOverride: override,
      });
      const updated = (answer && 'sale' in answer && answer.sale ? answer.sale : answer) as Sale;
      onDone(updated ?? sale);
    } catch (failure) {
      if (refusalCode(failure) === 'credit.limit') {
        setOverLimit(true);
        setError(t('journal.account.limit', { name: customer.name }));
      } else if (refusalCode(failure) === 'session.ended') {
        // Why it cannot be moved now, and the way that remains.
        setError(t('journal.account.sessionEnded'));
      } else {
        const text = failureMessage(failure);
        setError(text.includes('autorisation') ? t('journal.account.denied') : text);
      }
    } finally {
      setBusy(false);
    }
  };

  return (
    <TillDialog title={t('journal.account.title')} onClose={onClose} testId="account-dialog">
      <label>
        {t('journal.account.customer')}
        <select value={customerId} onChange={(e) => setCustomerId(e.target.value)}>
          <option value="">—</option>
          {customers
            .filter((c) => !c.type || c.type === 'client')
            .map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
        </select>
      </label>
      <label>
        {t('journal.account.received')}
        <input inputMode="decimal" value={received} onChange={(e) => setReceived(e.target.value)} />
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={() => setReceived('0')}>
          {t('journal.account.nothing')}
        </button>
        <button type="button" onClick={() => setReceived(String(sale.total))}>
          {t('journal.account.all')}
        </button>
      </div>
      {plan.kind === 'credit' && (
        <div data-testid="account-breakdown">
          <h3>{t('journal.account.breakdown')}</h3>
          <h4>{t('journal.account.sale')}</h4>
          <dl className="journal-figures">
            <dt>{t('journal.account.ticketTotal')}</dt>
            <dd>{money(sale.total)}</dd>
            <dt>{t('journal.account.stampDropped')}</dt>
            <dd>{money(plan.stampDropped)}</dd>
            <dt>{t('journal.account.onAccount')}</dt>
            <dd>{money(plan.onAccount)}</dd>
            <dt>{t('journal.account.paid')}</dt>
            <dd>{money(plan.received)}</dd>
            <dt>{t('journal.account.owed')}</dt>
            <dd>{money(plan.owed)}</dd>
          </dl>
          {customer && (() => {
            const effect = accountEffect(plan, customer);
            return (
              <>
                <h4>{t('journal.account.account')}</h4>
                <dl className="journal-figures" data-testid="account-effect">
                  <dt>{t('journal.account.balance')}</dt>
                  <dd>{money(effect.balance)}</dd>
                  <dt>{t('journal.account.newBalance')}</dt>
                  <dd>{money(effect.newBalance)}</dd>
                  {effect.limit !== null && (
                    <>
                      <dt>{t('journal.account.creditLimit')}</dt>
                      <dd>{money(effect.limit)}</dd>
                      <dt>{t('journal.account.available')}</dt>
                      <dd>{money(effect.available ?? 0)}</dd>
                    </>
                  )}
                </dl>
              </>
            );
          })()}
          <h4>{t('journal.account.till')}</h4>
          <dl className="journal-figures">
            <dt>{t('journal.account.cashed')}</dt>
            <dd>{money(sale.total)}</dd>
            <dt>{t('journal.account.drawer')}</dt>
            <dd>{money(plan.drawerCorrection)}</dd>
            <dt>{t('journal.account.method')}</dt>
            <dd>
              {t('journal.method.cash')} → {t('journal.method.credit')}
            </dd>
          </dl>
        </div>
      )}
      {(planText || error) && (
        <p className="destructive" role="alert">
          {error ?? planText}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
        {overLimit && canOverride ? (
          <button type="button" className="primary" disabled={busy} onClick={() => void send(true)}>
            {t('journal.account.override')}
          </button>
        ) : (
          <button type="button" className="primary" disabled={busy || !customer || plan.kind === 'refused'} onClick={() => void send(false)}>
            {t(plan.kind === 'nameOnly' ? 'journal.account.nameOnly' : 'journal.account.confirm')}
          </button>
        )}
      </div>
    </TillDialog>
  );
}
