// "Nouvelle dépense": a one-off expense. A cash expense leaves the drawer of
// the open day (the core records that movement); one request id serves the
// whole opening, so a retry after a lost answer, a field edited or not,
// records it once and shows it saved. Refused for its day, the dialog offers the way forward
// (DayForward) and sends the expense again.
import { useEffect, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { localToday } from '../books/dates';
import { SupplierPicker, type SupplierChoice } from '../books/SupplierPicker';
import { useBooksToasts, useMoney } from '../books/ui';
import { useT } from '../i18n/LanguageProvider';
import { DayForward, useDayForward } from '../till/protocol/DayForward';
import { expenseOfOpening } from './expense_data';
import { PAYMENT_METHODS, STANDARD_CATEGORIES, categoryKey, expenseAmount, isRefusal, type PaymentMethod } from './expense_rules';

export function ExpenseDialog({ onClose }: { onClose: () => void }) {
  const { t } = useT();
  const money = useMoney();
  const toasts = useBooksToasts();
  const [category, setCategory] = useState<string>(STANDARD_CATEGORIES[0]);
  const [amount, setAmount] = useState('');
  const [method, setMethod] = useState<PaymentMethod>('cash');
  const [date, setDate] = useState(localToday);
  const [supplier, setSupplier] = useState<SupplierChoice | null>(null);
  const [note, setNote] = useState('');
  const [saving, setSaving] = useState(false);
  const [writeExpense] = useState(expenseOfOpening);
  const amountField = useRef<HTMLInputElement>(null);
  useEffect(() => amountField.current?.focus(), []);
  const forward = useDayForward();

  /** Saves the expense, dated `on` when the way forward chose the date. */
  const save = async (on: string = date) => {
    if (saving) return;
    if (on !== date) setDate(on);
    forward.clear();
    const value = expenseAmount(amount);
    if (isRefusal(value)) {
      toasts.refused(t(value.title), t(value.text));
      return;
    }
    setSaving(true);
    try {
      // The expense the core stored: after a lost reply, the first try's.
      const stored = await writeExpense({
        category,
        amount: value,
        paymentMethod: method,
        note: note.trim(),
        ...(supplier ? { supplierId: supplier.id, supplierName: supplier.name } : {}),
        businessDate: on,
      });
      const kept = stored.category;
      toasts.ok(t('expense.saved'), `${money.amount(stored.amount)} · ${categoryKey(kept) ? t(categoryKey(kept)!) : kept}`);
      setAmount('');
      setNote('');
      setSupplier(null);
      onClose();
    } catch (failure) {
      toasts.refused(t('expense.notSaved'), failure);
      await forward.consider(failure, { drawer: method === 'cash', dated: method === 'cash' ? undefined : on });
    } finally {
      setSaving(false);
    }
  };

  return (
    <ModalDialog title={t('expense.new')} className="books-dialog" onClose={onClose} testId="expense-dialog">
      <form
        noValidate
        className="books-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label className="books-field">
          <span>{t('expense.category')}</span>
          <select value={category} onChange={(e) => setCategory(e.target.value)}>
            {STANDARD_CATEGORIES.map((c) => (
              <option key={c} value={c}>
                {t(categoryKey(c)!)}
              </option>
            ))}
          </select>
        </label>
        <label className="books-field">
          <span>{t('expense.amount', { currency: money.currency })}</span>
          <input ref={amountField} inputMode="decimal" placeholder="0,00" value={amount} onChange={(e) => setAmount(e.target.value)} />
        </label>
        <label className="books-field">
          <span>{t('expense.payment')}</span>
          <select value={method} onChange={(e) => {
              setMethod(e.target.value as PaymentMethod);
              forward.clear();
            }}>
            {PAYMENT_METHODS.map((m) => (
              <option key={m} value={m}>
                {t(`expense.method.${m}${m === 'bank' ? '.transfer' : ''}`)}
              </option>
            ))}
          </select>
        </label>
        <label className="books-field">
          <span>{t('expense.date')}</span>
          <input
            type="date"
            value={date}
            onChange={(e) => {
              setDate(e.target.value);
              forward.clear();
            }}
          />
        </label>
        <SupplierPicker label={t('expense.supplier')} noneLabel={t('expense.noSupplier')} value={supplier} onChange={setSupplier} />
        <label className="books-field wide">
          <span>{t('expense.note')}</span>
          <textarea rows={2} placeholder={t('expense.notePlaceholder')} value={note} onChange={(e) => setNote(e.target.value)} />
        </label>
        {method === 'cash' && <p className="muted wide">{t('expense.cashHint')}</p>}
        <div className="wide">
          <DayForward refusal={forward.refusal} clear={forward.clear} retry={(day) => save(day)} />
        </div>
        <div className="dialog-buttons wide">
          <button type="button" onClick={onClose}>
            {t('common.cancel')}
          </button>
          <button type="submit" className="primary" disabled={saving}>
            {saving ? t('books.saving') : t('common.save')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
