// The manager's part of a person's sheet: the pay of the shown month, the
// access to the till and the contract. Every amount comes from the core,
// which answers them to managers only.
import { useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { failureMessage } from '../data/refusal';
import { formatBusinessRange } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import type { Account } from '../shell/permissions';
import type { PayLine, PayMonth } from '../payroll/payroll_rules';
import type { EmployeeFile } from './account_rules';
import { personLines } from './member_pay';

export interface SheetActions {
  onPayroll: () => void;
  onEditFile: (file: EmployeeFile) => void;
  onGiveAccess: (file: EmployeeFile) => void;
  onEditAccess: (account: Account) => void;
  onAccess: (account: Account, open: boolean) => void;
}

/** "Paie du mois": the person's lines of the shown month, with their dates and advances. */
export function SheetPay({ employeeId, month, reloadKey, onPayroll }: { employeeId: string; month: string; reloadKey: number; onPayroll: () => void }) {
  const { t, language, formats } = useT();
  const [lines, setLines] = useState<PayLine[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    callCore<PayMonth>('pay_month_open', { month, prepare: false }).then(
      (pay) => {
        if (!live) return;
        setLines(personLines(Array.isArray(pay?.lines) ? pay.lines : [], employeeId));
        setError(null);
      },
      (failure) => live && setError(failureMessage(failure)),
    );
    return () => {
      live = false;
    };
  }, [employeeId, month, reloadKey]);
  return (
    <div data-testid="sheet-pay" data-tour="team.pay">
      <h3>{t('team.sheet.pay')}</h3>
      {error && <p className="muted">{error}</p>}
      {lines && lines.length === 0 && <p className="muted">{t('team.sheet.payNone')}</p>}
      {lines?.map((l) => (
        <p key={`${l.periodId}-${l.employeeId}`} data-testid="sheet-pay-line">
          {formatBusinessRange(l.periodStart, l.periodEnd, language)}
          {' · '}
          {l.state === 'to-decide'
            ? t('payroll.amountToDecide')
            : l.state === 'paid'
              ? t('team.pay.paidAmount', { amount: formats.amount(l.paidAmount ?? l.netPay) })
              : t('team.pay.toPay', { amount: formats.amount(l.toPay) })}
          {l.advances > 0 && ` · ${t('team.sheet.advances', { amount: formats.amount(l.advances) })}`}
        </p>
      ))}
      <button type="button" onClick={onPayroll}>
        {t('team.sheet.toPayroll')}
      </button>
    </div>
  );
}

/** "Accès à la caisse": the linked account, its role or its closing, and the ways to give, edit, withdraw or reopen it. */
export function SheetAccess({ file, account, busy, actions }: { file: EmployeeFile | undefined; account: Account | undefined; busy: boolean; actions: SheetActions }) {
  const { t } = useT();
  const open = account && account.active !== false;
  return (
    <div data-testid="sheet-access">
      <h3>{t('team.sheet.access')}</h3>
      {!account ? (
        <p>
          {t('team.access.none')}{' '}
          {file && (
            <button type="button" disabled={busy} onClick={() => actions.onGiveAccess(file)}>
              {t('team.access.give')}
            </button>
          )}
        </p>
      ) : (
        <p>
          {open ? t('team.access.as', { role: t(account.role === 'manager' ? 'team.role.manager' : 'team.role.cashier') }) : t('team.access.closed')}{' '}
          <button type="button" disabled={busy} onClick={() => actions.onEditAccess(account)}>
            {t('team.edit')}
          </button>
          <button type="button" disabled={busy} onClick={() => actions.onAccess(account, !open)}>
            {t(open ? 'team.access.withdraw' : 'team.access.reopen')}
          </button>
        </p>
      )}
    </div>
  );
}

/** "Contrat et salaire": the pay basis and amount, the arrivals, and the way to the employee form. */
export function SheetContract({ file, busy, onEdit }: { file: EmployeeFile | undefined; busy: boolean; onEdit: (file: EmployeeFile) => void }) {
  const { t, formats } = useT();
  if (!file) return null;
  const amount = formats.amount(file.baseRate);
  const basis = file.payDecided ? 'decided' : file.payBasis;
  return (
    <div data-testid="sheet-file">
      <h3>{t('team.sheet.contract')}</h3>
      <p data-testid="sheet-salary">
        {file.payDecided ? t('team.contract.decided', { amount }) : t('team.contract.basis', { basis: t(`team.pay.${basis}`), amount })}
      </p>
      <p className="muted">
        {!file.trackArrivals ? t('team.contract.untracked') : file.expectedArrival ? t('team.contract.trackedAt', { time: file.expectedArrival }) : t('team.contract.tracked')}
      </p>
      <button type="button" disabled={busy} onClick={() => onEdit(file)}>
        {t('team.contract.edit')}
      </button>
    </div>
  );
}

