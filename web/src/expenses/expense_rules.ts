// The rules of the expenses and recurring charges: what an answer holds,
// how a period's expenses add up, how due dates are grouped, and the checks
// made before anything is sent.
import { CENT, positiveAmount, readAmount } from '../books/amounts';
import { isDateText } from '../books/dates';

export type PaymentMethod = 'cash' | 'card' | 'bank';
export const PAYMENT_METHODS: readonly PaymentMethod[] = ['cash', 'card', 'bank'];

export interface Expense {
  id: string;
  category: string;
  amount: number;
  paymentMethod: string;
  note: string;
  supplierId: string | null;
  supplierName: string | null;
  businessDate: string;
  timestamp: string;
  reversalOf: string | null;
  reversedBy: string | null;
  reversalReason: string | null;
}

export interface Attachment {
  id: string;
  expenseId: string;
  fileName: string;
  byteSize: number;
  sha256: string;
}

export type Frequency = 'weekly' | 'monthly' | 'quarterly' | 'yearly';
export const FREQUENCIES: readonly Frequency[] = ['weekly', 'monthly', 'quarterly', 'yearly'];

export interface RecurringCharge {
  id?: string;
  label: string;
  category: string;
  supplierId: string | null;
  supplierName: string | null;
  amount: number;
  paymentMethod: PaymentMethod;
  frequency: Frequency;
  intervalCount: number;
  startDate: string;
  endDate: string | null;
  note: string;
  active: boolean;
}

export type ObligationStatus = 'pending' | 'partial' | 'paid' | 'cancelled';

export interface Obligation {
  id: string;
  label: string;
  category: string;
  supplierName: string | null;
  /** How the charge is paid: "cash" leaves the drawer of the open day. */
  paymentMethod?: string;
  dueDate: string;
  status: ObligationStatus;
  overdue: boolean;
  amountDue: number;
  amountPaid: number;
  outstanding: number;
  payments: { reversed?: boolean }[];
  cancelledReason: string | null;
}

/** The standard categories, stored under their French names. */
export const STANDARD_CATEGORIES = ['Loyer', 'Électricité', 'Transport', 'Entretien', 'Fournitures', 'Salaires', 'Taxes', 'Autre'] as const;

/** The categories a rule's field suggests. */
export const RULE_CATEGORY_SUGGESTIONS = ['Loyer', 'Électricité', 'Eau', 'Internet', 'Téléphone', 'Assurance', 'Abonnement', 'Entretien'] as const;

/** The text key of a standard category, or nothing for another one (shown as stored). */
export function categoryKey(category: string): string | undefined {
  const i = (STANDARD_CATEGORIES as readonly string[]).indexOf(category);
  return i < 0 ? undefined : `expense.category.${i}`;
}

/** A reversal counts against the period: its amount is taken off. */
export const signedAmount = (e: Pick<Expense, 'amount' | 'reversalOf'>): number => (e.reversalOf ? -e.amount : e.amount);

/** The expenses whose business date lies between two days (both included). */
export function expensesBetween<T extends Pick<Expense, 'businessDate'>>(expenses: readonly T[], from: string, to: string): T[] {
  return expenses.filter((e) => e.businessDate.slice(0, 10) >= from && e.businessDate.slice(0, 10) <= to);
}

export const expensesTotal = (expenses: readonly Pick<Expense, 'amount' | 'reversalOf'>[]): number =>
  expenses.reduce((sum, e) => sum + signedAmount(e), 0);

/** The state an expense shows: a reversal, a reversed expense, or neither. */
export function expenseState(e: Pick<Expense, 'reversalOf' | 'reversedBy'>): 'reversal' | 'reversed' | 'valid' {
  if (e.reversalOf) return 'reversal';
  if (e.reversedBy) return 'reversed';
  return 'valid';
}

// ---- Attachments -------------------------------------------------------------

export const ATTACHMENT_MAX_BYTES = 8 * 1024 * 1024;
export const ATTACHMENT_TYPES = ['image/jpeg', 'image/png', 'image/webp', 'image/heic', 'image/tiff', 'application/pdf'] as const;

/** The core's refusal of a file it would not take, checked before sending it. */
export function attachmentRefusal(byteSize: number): string | undefined {
  if (byteSize <= 0) return 'Le justificatif est vide';
  if (byteSize > ATTACHMENT_MAX_BYTES) return 'Le justificatif dépasse 8 Mo';
  return undefined;
}

/** The size shown on an attachment's chip, in kilobytes. */
export const kilobytes = (byteSize: number): number => Math.round(byteSize / 1024);

// ---- Checks before sending ---------------------------------------------------------

export interface Refusal {
  title: string;
  text: string;
}

const INVALID_AMOUNT: Refusal = { title: 'expense.invalidAmount', text: 'expense.invalidAmount.text' };

/** A new expense's amount, or its refusal. */
export function expenseAmount(text: string): number | Refusal {
  return positiveAmount(text) ?? INVALID_AMOUNT;
}

export interface RuleForm {
  id?: string;
  label: string;
  amount: string;
  category: string;
  supplierId: string | null;
  supplierName: string | null;
  paymentMethod: PaymentMethod;
  frequency: Frequency;
  interval: string;
  startDate: string;
  endDate: string;
  note: string;
  active: boolean;
}

export function newRuleForm(today: string): RuleForm {
  return {
    label: '',
    amount: '',
    category: '',
    supplierId: null,
    supplierName: null,
    paymentMethod: 'bank',
    frequency: 'monthly',
    interval: '1',
    startDate: today,
    endDate: '',
    note: '',
    active: true,
  };
}

export function ruleForm(rule: RecurringCharge): RuleForm {
  return {
    id: rule.id,
    label: rule.label,
    amount: String(rule.amount),
    category: rule.category,
    supplierId: rule.supplierId,
    supplierName: rule.supplierName,
    paymentMethod: PAYMENT_METHODS.includes(rule.paymentMethod) ? rule.paymentMethod : 'bank',
    frequency: FREQUENCIES.includes(rule.frequency) ? rule.frequency : 'monthly',
    interval: String(rule.intervalCount),
    startDate: rule.startDate,
    endDate: rule.endDate ?? '',
    note: rule.note,
    active: rule.active,
  };
}

/** The interval read as a whole number from its leading digits (0 when there are none). */
export function intervalOf(text: string): number {
  const m = /^\s*(\d+)/.exec(text);
  return m ? Number(m[1]) : 0;
}

/** The rule to send, or the first refusal in the order the form checks. */
export function ruleDraft(form: RuleForm): RecurringCharge | Refusal {
  const label = form.label.trim();
  const category = form.category.trim();
  if (label === '' || category === '' || !isDateText(form.startDate)) return { title: 'recurring.missing', text: 'recurring.missing.text' };
  const amount = positiveAmount(form.amount);
  if (amount === undefined) return INVALID_AMOUNT;
  const interval = intervalOf(form.interval);
  const end = form.endDate.trim();
  if (interval < 1 || (end !== '' && (!isDateText(end) || end < form.startDate))) return { title: 'recurring.badCalendar', text: 'recurring.badCalendar.text' };
  const draft: RecurringCharge = {
    label,
    category,
    supplierId: form.supplierId,
    supplierName: form.supplierName,
    amount,
    paymentMethod: form.paymentMethod,
    frequency: form.frequency,
    intervalCount: interval,
    startDate: form.startDate,
    endDate: end === '' ? null : end,
    note: form.note.trim(),
    active: form.active,
  };
  if (form.id) draft.id = form.id;
  return draft;
}

/** A payment of a due date, or its refusal. */
export function paymentAmount(text: string, outstanding: number): number | Refusal {
  const n = readAmount(text);
  if (n === undefined || !(n > 0)) return INVALID_AMOUNT;
  if (n > outstanding + CENT) return { title: 'expense.invalidAmount', text: 'recurring.overOutstanding' };
  return n;
}

export const isRefusal = (v: unknown): v is Refusal => !!v && typeof v === 'object' && 'title' in v && 'text' in v;

// ---- Repetition -----------------------------------------------------------------------

/** The text key and count of a rule's repetition ("Chaque mois", "Tous les 3 mois"). */
export function repetition(frequency: Frequency, interval: number): { key: string; count: number } {
  const n = Math.max(1, Math.floor(interval));
  return { key: `recurring.every.${frequency}${n > 1 ? '.n' : ''}`, count: n };
}

// ---- Due dates ------------------------------------------------------------------------------

export const isOpen = (o: Pick<Obligation, 'status'>) => o.status === 'pending' || o.status === 'partial';

export interface ObligationGroups<T> {
  open: T[];
  history: T[];
  overdue: T[];
  dueNow: T[];
  upcoming: T[];
}

/** The due dates sorted into the screen's groups, `today` being the local date. */
export function groupObligations<T extends Pick<Obligation, 'status' | 'overdue' | 'dueDate'>>(list: readonly T[], today: string): ObligationGroups<T> {
  const open = list
    .filter(isOpen)
    .sort((a, b) => Number(b.overdue) - Number(a.overdue) || a.dueDate.localeCompare(b.dueDate));
  const history = list.filter((o) => !isOpen(o)).sort((a, b) => b.dueDate.localeCompare(a.dueDate));
  return {
    open,
    history,
    overdue: open.filter((o) => o.overdue),
    dueNow: open.filter((o) => !o.overdue && o.dueDate <= today),
    upcoming: open.filter((o) => o.dueDate > today),
  };
}

export const outstandingOf = (list: readonly Pick<Obligation, 'outstanding'>[]): number => list.reduce((s, o) => s + o.outstanding, 0);

/** The payments that still count (a reversed payment does not). */
export const livePayments = (o: Pick<Obligation, 'payments'>): number => (o.payments ?? []).filter((p) => !p.reversed).length;

/** The status's text key; an overdue open due date reads "En retard". */
export function statusKey(o: Pick<Obligation, 'status' | 'overdue'>): string {
  if (isOpen(o) && o.overdue) return 'recurring.status.overdue';
  return `recurring.status.${o.status}`;
}
