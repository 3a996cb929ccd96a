// The pay tab's rules: the month's title and paying account, the balance
// check made before money leaves, what a line explains and offers, and the
// sums the dialogs show. Every amount comes from the core; these rules only
// read it.
import { CENT, cents } from '../books/amounts';
import { daysInMonth } from '../books/dates';
import { formatDate } from '../i18n/formats';
import type { Language } from '../i18n/texts';

export type PayBasis = 'monthly' | 'daily' | 'hourly' | 'decided';
export type LineState = 'to-decide' | 'due' | 'paid';

export interface PayLine {
  periodId: string;
  periodNumber: string;
  periodStart: string;
  periodEnd: string;
  employeeId: string;
  employeeName: string;
  employeeNumber: string;
  jobTitle: string;
  payBasis: PayBasis | string;
  baseRate: number;
  units: number;
  employedDays: number;
  basePay: number;
  allowances: number;
  deductions: number;
  absenceDeductions: number;
  advances: number;
  netPay: number;
  toPay: number;
  state: LineState | string;
  frozen: boolean;
  note: string;
  paidAmount: number | null;
  paidAt: string | null;
  paymentId: string | null;
  paymentLocationId: string | null;
  cancellable: boolean;
}

export interface PayMonth {
  startDate: string;
  endDate: string;
  lines: PayLine[];
  toDecide: number;
  totalDue: number;
  totalPaid: number;
  earlierUnpaid: { month: string; people: number; total: number }[];
}

export interface CashLocation {
  id: string;
  name: string;
  kind: string;
  balance: number;
  archivedAt: string | null;
}

export interface LineFacts {
  daysPresent: number;
  openDays: number;
  hours: number;
  absences: { date: string; kind: string; note: string }[];
  usualAmount: number;
  lastAmount: number | null;
  advancesOutstanding: number;
}

/** A text of the screen: its key and the values it is filled with. */
export interface Text {
  key: string;
  values?: Record<string, string | number>;
}

/** The accounts that can pay wages: safes and bank accounts not archived. */
export function usableAccounts(locations: readonly CashLocation[]): CashLocation[] {
  return locations.filter((l) => !l.archivedAt && (l.kind === 'safe' || l.kind === 'bank'));
}

/** The chosen account while it is usable, else the first safe, else the first bank account, else none. */
export function payingAccount(chosen: string | undefined, locations: readonly CashLocation[]): CashLocation | undefined {
  const usable = usableAccounts(locations);
  return usable.find((l) => l.id === chosen) ?? usable.find((l) => l.kind === 'safe') ?? usable.find((l) => l.kind === 'bank');
}

/**
 * Whether `account` can pay `amount`: nothing to check below a cent; else an
 * account must be chosen, its balance known, and enough (to 0.0001).
 */
export function balanceCheck(amount: number, account: Pick<CashLocation, 'balance'> | undefined, format: (n: number) => string): Text | undefined {
  if (amount < CENT) return undefined;
  if (!account) return { key: 'payroll.chooseAccount' };
  if (typeof account.balance !== 'number' || !Number.isFinite(account.balance)) return { key: 'payroll.balanceUnknown' };
  if (account.balance + 0.0001 < amount) return { key: 'payroll.short', values: { amount: format(amount - account.balance) } };
  return undefined;
}

/**
 * When the pay is short and no safe or bank account holds anything (a new
 * shop), how to bring the cash to the safe; otherwise nothing.
 */
export function fundingHint(
  problem: Text | undefined,
  accounts: readonly Pick<CashLocation, 'balance'>[],
  account?: Pick<CashLocation, 'kind'>,
): Text | undefined {
  if (problem?.key !== 'payroll.short') return undefined;
  // The bank holds what the ledger's bank account holds: a shop whose bank
  // the books do not know yet records its opening balance there.
  if (account?.kind === 'bank') return { key: 'payroll.bankFromLedger' };
  return accounts.every((a) => typeof a.balance === 'number' && a.balance < CENT) ? { key: 'payroll.emptyAccounts' } : undefined;
}

/** The month a page opens on (the PC's current month), "YYYY-MM". */
export const currentMonth = (now: Date = new Date()): string => `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}`;

const units = (n: number) => String(Math.round(n * 100) / 100);

/** How a line's base pay was reached. */
export function lineExplanation(line: PayLine, month: Pick<PayMonth, 'startDate' | 'endDate'>, rate: (n: number) => string): Text[] {
  const out: Text[] = [];
  const days = units(line.units);
  switch (line.payBasis) {
    case 'decided':
      out.push({ key: line.state === 'to-decide' ? 'payroll.explain.decidedAtPay' : 'payroll.explain.decided', values: { days } });
      break;
    case 'daily':
      out.push({ key: 'payroll.explain.daily', values: { days, rate: rate(line.baseRate) } });
      break;
    case 'hourly':
      out.push({ key: 'payroll.explain.hourly', values: { hours: days, rate: rate(line.baseRate) } });
      break;
    default: {
      const y = Number(line.periodStart.slice(0, 4));
      const m = Number(line.periodStart.slice(5, 7));
      const of = daysInMonth(y, m);
      out.push(
        line.employedDays >= of
          ? { key: 'payroll.explain.fullMonth', values: { rate: rate(line.baseRate) } }
          : { key: 'payroll.explain.partMonth', values: { days: units(line.employedDays), of, rate: rate(line.baseRate) } },
      );
    }
  }
  if (line.periodStart !== month.startDate || line.periodEnd !== month.endDate) out.push({ key: 'payroll.explain.dates', values: { from: line.periodStart, to: line.periodEnd } });
  return out;
}

/**
 * The advance kept back from a line. A period paid as a whole pays each net
 * in full (its lines have no payment of their own), so the advance set aside
 * on such a line is still owed and kept back from a later pay.
 */
export function advanceKeptBack(line: Pick<PayLine, 'advances' | 'state' | 'paymentId'>): number {
  return line.state === 'paid' && !line.paymentId ? 0 : line.advances;
}

export type LineButton = 'pay' | 'close' | 'decide' | 'change' | 'adjust' | 'advance' | 'reopen' | 'slip' | 'cancel';

/** The buttons of a line, in the order they show. */
export function lineButtons(line: PayLine): LineButton[] {
  const out: LineButton[] = [];
  const due = line.state === 'due';
  const paid = line.state === 'paid';
  if (due) out.push(line.toPay < CENT ? 'close' : 'pay');
  if (line.state === 'to-decide' && !line.frozen) out.push('decide');
  if (due && line.payBasis === 'decided' && !line.frozen) out.push('change');
  if (due && line.payBasis !== 'decided' && !line.frozen) out.push('adjust');
  out.push('advance');
  if (line.frozen && !paid) out.push('reopen');
  if (line.state !== 'to-decide') out.push('slip');
  if (paid && line.cancellable) out.push('cancel');
  return out;
}

/** The net of an allowance or deduction, rounded to cents; `over` when the deductions exceed the pay. */
export function adjustedNet(line: Pick<PayLine, 'basePay' | 'absenceDeductions'>, allowance: number, extraDeduction: number): { net: number; over: boolean } {
  const net = cents(line.basePay + allowance - line.absenceDeductions - extraDeduction);
  return { net: Math.max(0, net), over: net < -CENT };
}

/** What a decided amount leaves to hand over once the advances received are kept back. */
export function decidedRemainder(amount: number, advancesOutstanding: number): { kept: number; rest: number } {
  const kept = Math.max(0, Math.min(advancesOutstanding, amount));
  return { kept, rest: cents(amount - kept) };
}

/** The month's lines that can be paid now. */
export const dueLines = (lines: readonly PayLine[]) => lines.filter((l) => l.state === 'due');

/** "Décembre 2026": the month's name and year, first letter in capitals. */
export function monthTitle(month: string, language: Language): string {
  const text = formatDate(new Date(Number(month.slice(0, 4)), Number(month.slice(5, 7)) - 1, 15), language, { month: 'long', year: 'numeric' });
  return text.charAt(0).toLocaleUpperCase() + text.slice(1);
}
