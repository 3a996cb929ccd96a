// Expenses (/m/plus/depenses): the period's total and categories, the list
// by day with reversals marked; a new expense (cash ones leave the prepared
// till's drawer on its business day) and an expense reversed with a reason.
import { useMemo, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { logEntry } from '../../data/log';
import { NOTE_CHARS } from '../../data/text_bounds';
import { expenseOfOpening, reverseExpense } from '../../expenses/expense_data';
import { PAYMENT_METHODS, STANDARD_CATEGORIES, expenseState, expensesBetween, signedAmount, type Expense, type PaymentMethod } from '../../expenses/expense_rules';
import { readAmount } from '../../purchases/purchase_rules';
import { useT } from '../../i18n/LanguageProvider';
import { useMoney } from '../../shell/money';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { mayDo } from '../routes';
import { localDayOf, relativeDay, shortDayText, timeText } from '../kit/dates';
import { periodRange, type Period } from '../kit/periods';
import { ON_PC_KEY, useLinked } from '../kit/linked';
import { preparedTill, useTillPrep } from '../kit/TillPrep';
import { Amount, Chips, Field, LoadFailed, PeriodChoice, PhonePage, Row, useLoaded } from '../kit/ui';
import { loadExpenses } from './money_data';
import { canReverse, expenseTotals, expensesByDay } from './money_rules';
import { METHOD_KEYS } from './SaleRow';

export default function ExpensesPage() {
  const { t, language } = useT();
  const store = useUserStore();
  const [period, setPeriod] = useState<Period>('month');
  const [adding, setAdding] = useState(false);
  const [openId, setOpenId] = useState<string | undefined>();
  const expenses = useLoaded(loadExpenses, [], 'the expenses');
  const range = periodRange(period);
  const shown = useMemo(() => expensesBetween(expenses.data ?? [], range.from, range.to), [expenses.data, range.from, range.to]);
  const totals = expenseTotals(shown);
  const groups = expensesByDay(shown);
  const open = (expenses.data ?? []).find((e) => e.id === openId);
  const dayLabel = (day: string) => {
    const rel = relativeDay(`${day}T12:00:00`, new Date());
    return rel === 'today' ? t('ps.today') : rel === 'yesterday' ? t('ps.yesterday') : shortDayText(`${day}T12:00:00`, language);
  };
  // A linked phone's expenses are the PC's: written here, one would reach
  // no PC, and the next copy of the shop would drop it.
  const linked = useLinked();
  const mayAdd = !linked && mayDo('canPerformCashOut', store.currentUser, store.isOpenMode);

  return (
    <PhonePage
      title={t('pm.exp.title')}
      parent="/m/plus"
      testId="expenses-page"
      actions={
        mayAdd && !expenses.failed ? (
          <button type="button" className="primary" onClick={() => setAdding(true)}>
            {t('pm.exp.new')}
          </button>
        ) : undefined
      }
    >
      {linked && <p className="muted">{t(ON_PC_KEY)}</p>}
      <PeriodChoice value={period} onChange={setPeriod} />
      {expenses.failed ? (
        <LoadFailed onRetry={expenses.reload} />
      ) : (
        <>
          <Row label={t('pm.exp.total')} testId="expenses-total">
            <Amount value={totals.total} />
          </Row>
          {totals.byCategory.length > 0 && (
            <section>
              <h2>{t('pm.exp.byCategory')}</h2>
              {totals.byCategory.map((c) => (
                <Row key={c.category} label={c.category}>
                  <Amount value={c.total} />
                </Row>
              ))}
            </section>
          )}
          {expenses.data && shown.length === 0 && <p className="ps-empty">{t('pm.exp.none')}</p>}
          {groups.map((g) => (
            <section key={g.day}>
              <h2>{dayLabel(g.day)}</h2>
              <ul className="ps-list" data-testid="expense-rows">
                {g.expenses.map((e) => {
                  const state = expenseState(e);
                  return (
                    <li key={e.id}>
                      <button type="button" onClick={() => setOpenId(e.id)}>
                        <strong>{e.category}</strong>
                        <span className="ps-side">
                          <Amount value={signedAmount(e)} />
                        </span>
                        <small>
                          {timeText(e.timestamp, language)} · {METHOD_KEYS[e.paymentMethod] ? t(METHOD_KEYS[e.paymentMethod]) : e.paymentMethod}
                          {e.note ? ` · ${e.note}` : ''}
                          {state === 'reversal' && ` · ${t('pm.exp.reversal')}`}
                          {state === 'reversed' && ` · ${t('pm.exp.reversed')}`}
                        </small>
                      </button>
                    </li>
                  );
                })}
              </ul>
            </section>
          ))}
        </>
      )}
      {adding && (
        <ExpenseSheet
          onClose={() => setAdding(false)}
          onDone={() => {
            setAdding(false);
            expenses.reload();
          }}
        />
      )}
      {open && (
        <ExpenseCard
          expense={open}
          onClose={() => setOpenId(undefined)}
          onDone={() => {
            setOpenId(undefined);
            expenses.reload();
          }}
        />
      )}
    </PhonePage>
  );
}

export function ExpenseSheet({ onClose, onDone }: { onClose: () => void; onDone: () => void }) {
  const { t } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const { prepare, dialogs } = useTillPrep();
  const [amountText, setAmountText] = useState('');
  const [category, setCategory] = useState<string>(STANDARD_CATEGORIES[0]);
  const [method, setMethod] = useState<PaymentMethod>('cash');
  const [note, setNote] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // One expense per opening of the sheet: sent again after a lost reply,
  // edited or not, it is stored once and answered with the stored one.
  const [writeExpense] = useState(expenseOfOpening);

  const save = async () => {
    if (busy) return;
    const amount = readAmount(amountText);
    if (amount === undefined || !(amount > 0)) return setProblem(t('pm.cash.badAmount'));
    setProblem(undefined);
    setBusy(true);
    try {
      const ctx = method === 'cash' ? await preparedTill(prepare, setProblem, t('pm.exp.failed')) : undefined;
      if (method === 'cash' && !ctx) return;
      const draft = { category, amount, paymentMethod: method, note: note.trim(), businessDate: ctx?.businessDate ?? localDayOf(new Date()) };
      const stored = await writeExpense(draft);
      toast({ title: t('pm.exp.saved', { amount: money(stored.amount) }) });
      onDone();
    } catch (error) {
      logEntry('warn', '[phone] an expense failed', { error: String(error) });
      setProblem(t('pm.exp.failed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={t('pm.exp.new')} className="phone-sheet" onClose={onClose} testId="expense-sheet">
      <div className="ps-sheet-form">
        <Field label={t('pm.exp.amount')}>
          <input inputMode="decimal" autoFocus value={amountText} onChange={(e) => setAmountText(e.target.value)} />
        </Field>
        <Chips label={t('pm.exp.category')} value={category} onChange={setCategory} chips={STANDARD_CATEGORIES.map((c) => ({ key: c, label: c }))} />
        <Chips label={t('pm.exp.paidBy')} value={method} onChange={setMethod} chips={PAYMENT_METHODS.map((m) => ({ key: m, label: t(METHOD_KEYS[m]) }))} />
        {method === 'cash' && <p className="muted">{t('pm.exp.cashNote')}</p>}
        <Field label={t('pm.exp.detail')}>
          <input value={note} maxLength={NOTE_CHARS} onChange={(e) => setNote(e.target.value)} />
        </Field>
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
        <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
          {t('ps.save')}
        </button>
      </div>
      {dialogs}
    </ModalDialog>
  );
}

export function ExpenseCard({ expense, onClose, onDone }: { expense: Expense; onClose: () => void; onDone: () => void }) {
  const { t, language } = useT();
  const toast = useToast();
  const store = useUserStore();
  const linked = useLinked();
  const [asking, setAsking] = useState(false);
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const by = (expense as Expense & { userName?: string }).userName;

  const reverse = async () => {
    if (busy) return;
    if (reason.trim().length < 3) return setProblem(t('pm.docs.reasonShort'));
    setBusy(true);
    setProblem(undefined);
    try {
      await reverseExpense(expense.id, reason.trim());
      toast({ title: t('pm.exp.reversedDone') });
      onDone();
    } catch (error) {
      logEntry('warn', '[phone] reversing an expense failed', { error: String(error) });
      setProblem(t('pm.exp.reverseFailed'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <ModalDialog title={expense.category} className="phone-sheet" onClose={onClose} testId="expense-card">
      <div className="ps-sheet-form">
        <Row label={t('pm.exp.amount')}>
          <Amount value={signedAmount(expense)} />
        </Row>
        <Row label={t('pm.exp.paidBy')}>{METHOD_KEYS[expense.paymentMethod] ? t(METHOD_KEYS[expense.paymentMethod]) : expense.paymentMethod}</Row>
        <Row label={t('pm.sale.date')}>
          {shortDayText(`${expense.businessDate.slice(0, 10)}T12:00:00`, language)} · {timeText(expense.timestamp, language)}
        </Row>
        {by && <Row label={t('pm.exp.by')}>{by}</Row>}
        {expense.note && <p>{expense.note}</p>}
        {expense.reversalReason && <p className="muted">{expense.reversalReason}</p>}
        {canReverse(expense) && !linked && mayDo('canReverseExpense', store.currentUser, store.isOpenMode) && !asking && (
          <button type="button" className="destructive" onClick={() => setAsking(true)}>
            {t('pm.exp.reverse')}
          </button>
        )}
        {asking && (
          <>
            <p className="muted">{t('pm.exp.reverseText')}</p>
            <Field label={t('pm.exp.why')}>
              <input autoFocus value={reason} maxLength={NOTE_CHARS} onChange={(e) => setReason(e.target.value)} />
            </Field>
            <button type="button" className="destructive" disabled={busy} onClick={() => void reverse()}>
              {t('pm.exp.reverse')}
            </button>
          </>
        )}
        {problem && (
          <p className="ps-error" role="alert">
            {problem}
          </p>
        )}
      </div>
    </ModalDialog>
  );
}
