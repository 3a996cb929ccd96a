// Reading and writing the expenses and recurring charges: the shared lists
// under their cache keys, and each write followed by the reloads it needs.
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { callCoreOnce, oneWritePerOpening } from '../data/write_once';
import { cachedValue, refreshCached } from '../data/use_cached';
import type { LiveDomain } from '../data/live_relay';
import type { Attachment, Expense, Obligation, RecurringCharge } from './expense_rules';

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const EXPENSE_DOMAINS: readonly LiveDomain[] = ['cash', 'accounting', 'other'];

export const expensesValue = () => cachedValue(['expenses'], async () => list<Expense>(await callCore('expenses_list')), [] as Expense[]);
export const attachmentsValue = () =>
  cachedValue(['expense-attachments'], async () => list<Attachment>(await callCore('expense_attachments_list', { expenseId: null })), [] as Attachment[]);
export const chargesValue = () =>
  cachedValue(['recurring-charges'], async () => list<RecurringCharge>(await callCore('recurring_charges_list')), [] as RecurringCharge[]);
export const obligationsValue = () =>
  cachedValue(['recurring-obligations'], async () => list<Obligation>(await callCore('recurring_obligations_list')), [] as Obligation[]);

function afterExpense(): void {
  refreshCached('expenses');
  refreshCached('cash-movements');
}

function afterObligation(): void {
  refreshCached('recurring-charges');
  refreshCached('recurring-obligations');
  afterExpense();
  refreshCached('notifications');
}

export interface ExpenseDraft {
  category: string;
  amount: number;
  paymentMethod: string;
  note: string;
  supplierId?: string;
  supplierName?: string;
  businessDate: string;
}

/**
 * The one expense of a dialog's opening: sent again after a lost reply,
 * edited meanwhile or not, it is stored once, and the try the core finds
 * already stored is answered with the expense it stored.
 */
export function expenseOfOpening(): (draft: ExpenseDraft) => Promise<Expense> {
  const send = oneWritePerOpening<Expense>('expense_create', newId('expense'));
  return async (draft) => {
    const stored = await send({ draft });
    afterExpense();
    return stored;
  };
}

export async function reverseExpense(expenseId: string, reason: string): Promise<Expense> {
  const reversal = await callCoreOnce<Expense>('expense_reverse', { expenseId, reason });
  afterExpense();
  return reversal;
}

export async function attachToExpense(expenseId: string, file: { name: string; type: string; bytes: Uint8Array }): Promise<Attachment> {
  // Sent again after a lost reply, the same file is stored once; keyed by
  // its digest, not by its bytes (another file of the same name and size is
  // another receipt).
  const digest = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', new Uint8Array(file.bytes))), (b) => b.toString(16).padStart(2, '0')).join('');
  const stored = await callCoreOnce<Attachment>(
    'expense_attachment_add',
    { expenseId, fileName: file.name, mimeType: file.type, content: Array.from(file.bytes) },
    JSON.stringify([expenseId, file.name, file.type, digest]),
  );
  refreshCached('expense-attachments');
  return stored;
}

/**
 * Saves a charge. A new one goes under `requestId`, one per opening of its
 * dialog: saved again after a lost reply, edited or not, it is the first
 * one's, not a twin whose every due date would be owed twice.
 */
export async function saveCharge(draft: RecurringCharge, requestId?: string): Promise<RecurringCharge> {
  const stored = await callCore<RecurringCharge>('recurring_charge_save', { draft, ...(!draft.id && requestId ? { requestId } : {}) });
  refreshCached('recurring-charges');
  refreshCached('recurring-obligations');
  return stored;
}

/**
 * The one payment of a dialog's opening: cash leaves the drawer, so sent
 * again after a lost reply, its amount edited or not, it is paid once, and
 * answered with the payment's expense as the core stored it.
 */
export function obligationPaymentOfOpening(): (occurrenceId: string, amount: number) => Promise<Expense> {
  const send = oneWritePerOpening<Expense>('recurring_obligation_pay', newId('rcpay'));
  return async (occurrenceId, amount) => {
    const stored = await send({ occurrenceId, amount });
    afterObligation();
    return stored;
  };
}

export async function cancelObligation(occurrenceId: string, reason: string): Promise<void> {
  await callCore('recurring_obligation_cancel', { occurrenceId, reason });
  afterObligation();
}
