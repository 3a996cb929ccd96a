// The pay tab's dialogs: paying one line or the whole month, an allowance
// or deduction, an advance, deciding a hand-decided pay, and cancelling a
// payment. Each checks what it can before anything is sent.
import { useEffect, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { callCoreOnce, oneWritePerOpening } from '../data/write_once';
import { failureMessage } from '../data/refusal';
import { CENT, readAmount } from '../books/amounts';
import { ReasonDialog } from '../books/ReasonDialog';
import { TextField } from '../books/ui';
import { useT } from '../i18n/LanguageProvider';
import { DayForward, useDayForward } from '../till/protocol/DayForward';
import { formatBusinessDate } from '../i18n/formats';
import {
  adjustedNet,
  balanceCheck,
  decidedRemainder,
  dueLines,
  fundingHint,
  type CashLocation,
  type LineButton,
  type LineFacts,
  type PayLine,
  type PayMonth,
  type Text,
} from './payroll_rules';

export type Dialog = { kind: Exclude<LineButton, 'slip' | 'reopen'>; line: PayLine } | { kind: 'payAll' };

type Operate = (work: () => Promise<string | undefined>, refusedTitle: string) => Promise<void>;

interface Props {
  dialog: Dialog;
  month: string;
  pay: PayMonth;
  account: CashLocation | undefined;
  accounts: CashLocation[];
  busy: boolean;
  locationName: (id: string | null) => string;
  onClose: () => void;
  operate: Operate;
}

function Problem({ text }: { text: Text | undefined }) {
  const { t } = useT();
  if (!text) return null;
  return (
    <p className="books-note destructive" role="alert" data-testid="pay-problem">
      {t(text.key, text.values)}
    </p>
  );
}

function Hint({ text }: { text: Text | undefined }) {
  const { t } = useT();
  if (!text) return null;
  return (
    <p className="books-note" data-testid="pay-hint">
      {t(text.key, text.values)}
    </p>
  );
}

function Buttons({ busy, label, disabled, onConfirm, onClose, cancelLabel, destructive }: { busy: boolean; label: string; disabled?: boolean; onConfirm: () => void; onClose: () => void; cancelLabel?: string; destructive?: boolean }) {
  const { t } = useT();
  return (
    <div className="dialog-buttons">
      <button type="button" onClick={onClose}>
        {cancelLabel ?? t('common.cancel')}
      </button>
      <button type="button" className={destructive ? 'destructive' : 'primary'} disabled={busy || disabled} onClick={onConfirm}>
        {label}
      </button>
    </div>
  );
}

/** An amount field of these dialogs: `undefined` while the text is no number. */
function useAmountField(start: number | '') {
  const [text, setText] = useState(start === '' ? '' : String(start));
  const value = readAmount(text);
  return { text, setText, value };
}

export function PayDialogs(props: Props) {
  const d = props.dialog;
  switch (d.kind) {
    case 'pay':
    case 'close':
      return <PayOne {...props} line={d.line} />;
    case 'payAll':
      return <PayAll {...props} />;
    case 'adjust':
      return <Adjust {...props} line={d.line} />;
    case 'advance':
      return <Advance key={d.line.employeeId} {...props} line={d.line} />;
    case 'decide':
    case 'change':
      return <Decide {...props} line={d.line} />;
    case 'cancel':
      return <CancelPayment {...props} line={d.line} />;
  }
}

function PayOne({ line, account, accounts, busy, onClose, operate }: Props & { line: PayLine }) {
  const { t, formats } = useT();
  const nothing = line.toPay < CENT;
  const problem = nothing ? (account ? undefined : { key: 'payroll.chooseAccount' }) : balanceCheck(line.toPay, account, formats.amount);
  return (
    <ModalDialog title={t('payroll.pay.title', { name: line.employeeName })} className="books-dialog" onClose={onClose} testId="pay-dialog">
      {nothing ? (
        <p>{t('payroll.pay.nothing', { name: line.employeeName })}</p>
      ) : (
        <>
          <p>{t('payroll.pay.leaves', { amount: formats.amount(line.toPay), account: account?.name ?? '—' })}</p>
          <p className="muted">{t('payroll.pay.expense')}</p>
        </>
      )}
      <Problem text={problem} />
      <Hint text={fundingHint(problem, accounts, account)} />
      <Buttons
        busy={busy}
        disabled={problem !== undefined}
        label={t(nothing ? 'payroll.button.close' : 'payroll.button.pay')}
        onClose={onClose}
        onConfirm={() =>
          void operate(async () => {
            await callCore('pay_line_pay', { periodId: line.periodId, employeeId: line.employeeId, locationId: account!.id, expected: line.toPay });
            return t('payroll.pay.done', { name: line.employeeName });
          }, t('payroll.pay.refused'))
        }
      />
    </ModalDialog>
  );
}

function PayAll({ month, pay, account, accounts, busy, onClose, operate }: Props) {
  const { t, formats } = useT();
  const due = dueLines(pay.lines);
  const problem = balanceCheck(pay.totalDue, account, formats.amount) ?? (account ? undefined : { key: 'payroll.chooseAccount' });
  return (
    <ModalDialog title={t('payroll.payAll.title')} className="books-dialog" onClose={onClose} testId="pay-all-dialog">
      <p>{t('payroll.payAll.text', { count: due.length, total: formats.amount(pay.totalDue), account: account?.name ?? '—' })}</p>
      {pay.toDecide > 0 && <p className="muted">{t('payroll.payAll.undecided', { count: pay.toDecide })}</p>}
      <Problem text={problem} />
      <Hint text={fundingHint(problem, accounts, account)} />
      <Buttons
        busy={busy}
        disabled={problem !== undefined || due.length === 0}
        label={t('payroll.button.pay')}
        onClose={onClose}
        onConfirm={() =>
          void operate(async () => {
            const count = await callCore<number>('pay_month_pay_due', { month, locationId: account!.id, expected: pay.totalDue });
            return t('payroll.payAll.done', { count: typeof count === 'number' ? count : due.length });
          }, t('payroll.pay.refused'))
        }
      />
    </ModalDialog>
  );
}

function Adjust({ line, busy, onClose, operate }: Props & { line: PayLine }) {
  const { t, formats } = useT();
  const allowance = useAmountField(line.allowances);
  const extra = useAmountField(Math.max(0, Math.round((line.deductions - line.absenceDeductions) * 100) / 100));
  const [note, setNote] = useState(line.note);
  const valid = allowance.value !== undefined && allowance.value >= 0 && extra.value !== undefined && extra.value >= 0;
  const net = valid ? adjustedNet(line, allowance.value!, extra.value!) : undefined;
  return (
    <ModalDialog title={t('payroll.adjust.title', { name: line.employeeName })} className="books-dialog" onClose={onClose} testId="adjust-dialog">
      <div className="books-form">
        <TextField label={t('payroll.adjust.allowance')} value={allowance.text} onChange={allowance.setText} decimal />
        <TextField label={t('payroll.adjust.deduction')} value={extra.text} onChange={extra.setText} decimal />
        <TextField label={t('payroll.note')} value={note} onChange={setNote} wide />
      </div>
      {line.absenceDeductions > 0 && <p className="muted">{t('payroll.adjust.absences', { amount: formats.amount(line.absenceDeductions) })}</p>}
      {!valid ? (
        <Problem text={{ key: 'payroll.invalidAmount' }} />
      ) : net!.over ? (
        <Problem text={{ key: 'payroll.adjust.over' }} />
      ) : (
        <p data-testid="adjust-net">
          <strong>{t('payroll.adjust.net', { amount: formats.amount(net!.net) })}</strong>
        </p>
      )}
      <Buttons
        busy={busy}
        disabled={!valid || net!.over}
        label={t('common.save')}
        onClose={onClose}
        onConfirm={() =>
          void operate(async () => {
            await callCore('pay_line_adjust', { periodId: line.periodId, employeeId: line.employeeId, allowances: allowance.value, extraDeductions: extra.value, note: note.trim() });
            return t('payroll.adjust.done');
          }, t('payroll.adjust.refused'))
        }
      />
    </ModalDialog>
  );
}

function Advance({ line, accounts, busy, onClose, operate }: Props & { line: PayLine }) {
  const { t, formats } = useT();
  const amount = useAmountField('');
  const [source, setSource] = useState<string>('drawer');
  const [note, setNote] = useState('');
  // One advance per opening, whatever is edited between tries: sent again
  // after a lost reply, the cash is handed over once.
  const [giveOnce] = useState(() => oneWritePerOpening('staff_advance_give', newId('advance')));
  // Refused for its day, the advance says what to do and is sent again.
  const forward = useDayForward();
  const place = accounts.find((a) => a.id === source);
  const problem: Text | undefined =
    amount.value === undefined || amount.value < CENT ? { key: 'payroll.invalidAmount' } : source === 'drawer' ? undefined : balanceCheck(amount.value, place, formats.amount);
  const give = () =>
    operate(async () => {
      forward.clear();
      try {
        await giveOnce({ employeeId: line.employeeId, amount: amount.value, source, note: note.trim() });
      } catch (failure) {
        await forward.consider(failure, { drawer: source === 'drawer' });
        throw failure;
      }
      return t('payroll.advance.done');
    }, t('payroll.advance.refused'));
  return (
    <ModalDialog title={t('payroll.advance.title', { name: line.employeeName })} className="books-dialog" onClose={onClose} testId="advance-dialog">
      <p className="muted">{t('payroll.advance.text')}</p>
      <div className="books-form">
        <TextField label={t('books.amount')} value={amount.text} onChange={amount.setText} decimal />
        <label className="books-field">
          <span>{t('payroll.advance.from')}</span>
          <select
            value={source}
            onChange={(e) => {
              setSource(e.target.value);
              forward.clear();
            }}
          >
            <option value="drawer">{t('payroll.advance.drawer')}</option>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.name} · {formats.amount(a.balance)}
              </option>
            ))}
          </select>
        </label>
        <TextField label={t('payroll.note')} value={note} onChange={setNote} wide />
      </div>
      {amount.text.trim() !== '' && <Problem text={problem} />}
      <DayForward refusal={forward.refusal} clear={forward.clear} retry={give} />
      <Buttons busy={busy} disabled={problem !== undefined} label={t('common.save')} onClose={onClose} onConfirm={() => void give()} />
    </ModalDialog>
  );
}

function Decide({ line, busy, onClose, operate }: Props & { line: PayLine }) {
  const { t, formats, language } = useT();
  const [facts, setFacts] = useState<LineFacts | null>(null);
  const [factsError, setFactsError] = useState<string | null>(null);
  const amount = useAmountField(line.state === 'to-decide' ? '' : line.basePay);
  const [remark, setRemark] = useState(line.note);
  useEffect(() => {
    let live = true;
    callCore<LineFacts>('pay_line_facts', { periodId: line.periodId, employeeId: line.employeeId }).then(
      (f) => live && setFacts(f),
      (e) => live && setFactsError(failureMessage(e)),
    );
    return () => {
      live = false;
    };
  }, [line.periodId, line.employeeId]);
  const value = amount.value;
  const invalid = value === undefined || value < 0;
  const needsRemark = value !== undefined && Math.abs(value) < CENT && remark.trim().length < 3;
  const remainder = facts && value !== undefined && !invalid ? decidedRemainder(value, facts.advancesOutstanding) : undefined;
  return (
    <ModalDialog title={t('payroll.decide.title', { name: line.employeeName })} className="books-dialog" onClose={onClose} testId="decide-dialog">
      {factsError && <p className="destructive">{factsError}</p>}
      {!facts ? (
        !factsError && <p className="muted">{t('common.loading')}</p>
      ) : (
        <>
          <p>{t('payroll.decide.present', { days: facts.daysPresent, open: facts.openDays, hours: Math.round(facts.hours * 100) / 100 })}</p>
          {facts.absences.length === 0 ? (
            <p className="muted">{t('payroll.decide.noAbsence')}</p>
          ) : (
            <ul className="small">
              {facts.absences.map((a, i) => (
                <li key={i}>
                  {formatBusinessDate(a.date, language)} · {a.kind}
                  {a.note ? ` · ${a.note}` : ''}
                </li>
              ))}
            </ul>
          )}
          <p>
            {t('payroll.decide.usual', { amount: formats.amount(facts.usualAmount) })}{' '}
            <button type="button" className="link" onClick={() => amount.setText(String(facts.usualAmount))}>
              {t('payroll.decide.take')}
            </button>
          </p>
          {facts.lastAmount !== null && facts.lastAmount !== undefined && <p className="muted">{t('payroll.decide.last', { amount: formats.amount(facts.lastAmount) })}</p>}
          <div className="books-form">
            <TextField label={t('payroll.decide.amount')} value={amount.text} onChange={amount.setText} decimal />
            <TextField label={t('payroll.decide.remark')} value={remark} onChange={setRemark} />
          </div>
          {remainder && (
            <div data-testid="decide-remainder">
              {facts!.advancesOutstanding > 0 && <p>{t('payroll.decide.advances', { amount: formats.amount(remainder.kept) })}</p>}
              <p>
                <strong>{t('payroll.decide.rest', { amount: formats.amount(remainder.rest) })}</strong>
              </p>
            </div>
          )}
          {amount.text.trim() !== '' && invalid && <Problem text={{ key: 'payroll.invalidAmount' }} />}
          {needsRemark && <Problem text={{ key: 'payroll.decide.zero' }} />}
        </>
      )}
      <Buttons
        busy={busy}
        disabled={!facts || invalid || needsRemark}
        label={t('payroll.decide.fix', { amount: formats.amount(invalid ? 0 : value!) })}
        onClose={onClose}
        onConfirm={() =>
          void operate(async () => {
            await callCore('pay_line_decide', { periodId: line.periodId, employeeId: line.employeeId, amount: value, note: remark.trim() });
            return t('payroll.decide.done');
          }, t('payroll.decide.refused'))
        }
      />
    </ModalDialog>
  );
}

function CancelPayment({ line, busy, locationName, onClose, operate }: Props & { line: PayLine }) {
  const { t, formats } = useT();
  const paid = line.paidAmount ?? 0;
  return (
    <ReasonDialog
      title={t('payroll.cancel.title', { name: line.employeeName })}
      confirmLabel={t('payroll.cancel.confirm')}
      backLabel={t('payroll.cancel.keep')}
      busy={busy}
      testId="cancel-payment-dialog"
      onClose={onClose}
      send={(reason) =>
        operate(async () => {
          await callCoreOnce('staff_payment_cancel', { paymentId: line.paymentId, reason });
          return t('payroll.cancel.done');
        }, t('payroll.cancel.refused'))
      }
    >
      <p>{paid < CENT ? t('payroll.cancel.nothing') : t('payroll.cancel.back', { amount: formats.amount(paid), account: locationName(line.paymentLocationId) })}</p>
    </ReasonDialog>
  );
}
