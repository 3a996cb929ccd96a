// Accounting periods as the panel shows them: what stops an opening or a
// closing now, in words, the figures of a period, and the names of its
// snapshot and source rows.
import { num, shortReference } from '../books/amounts';
import { monthEnd } from '../books/dates';

export interface Period {
  id: string;
  name: string;
  state: 'open' | 'final';
  startDate: string;
  endDate: string;
  openedByName: string;
  closedByName?: string | null;
  openingInventoryValue: number;
  closingInventoryValue?: number | null;
  openingCustomerReceivables: number;
  closingCustomerReceivables?: number | null;
  openingSupplierPayables: number;
  closingSupplierPayables?: number | null;
  openingCashTotal: number;
  closingCashTotal?: number | null;
  salesRevenue?: number | null;
  costOfGoodsSold?: number | null;
  grossProfit?: number | null;
  expenses?: number | null;
  netProfit?: number | null;
}

export interface InventoryLine {
  phase: 'opening' | 'closing';
  productId: string;
  productName: string;
  quantity: number;
  unitCost: number;
  value: number;
}

export interface BalanceLine {
  phase: 'opening' | 'closing';
  kind: string;
  subkind?: string | null;
  entityId: string;
  entityName: string;
  amount: number;
}

export interface SourceLine {
  kind: 'sale' | 'expense';
  sourceId: string;
  postingDay: string;
  label: string;
  amount: number;
  cost: number;
  net: number;
}

export interface PeriodDetail {
  period: Period;
  inventory: InventoryLine[];
  balances: BalanceLine[];
  sources: SourceLine[];
}

export interface Availability {
  today: string;
  openReason?: string | null;
  closeReason?: string | null;
  unclosedPostings: number;
}

/** A message of the panel: a text key and what fills it. */
export interface Message {
  key: string;
  values?: Record<string, unknown>;
}

const OPEN_REASONS = ['start_date', 'invalid_dates', 'overlap'];
const CLOSE_REASONS = ['before_end', 'final', 'unclosed_days', 'last_day_open', 'utc_day'];

/** What the availability says while it is read or could not be. */
export function checkMessage(a: { loaded: boolean; loading: boolean; error: unknown }): Message | undefined {
  if (a.loading && !a.loaded) return { key: 'periods.checking' };
  if (a.error !== undefined) return { key: 'periods.checkFailed' };
  if (a.loading) return { key: 'periods.checking' };
  return undefined;
}

/** Why a period can't be opened now, or nothing. `date` is the core's day. */
export function openMessage(name: string, a: Availability | null): Message | undefined {
  if (name.trim() === '') return { key: 'periods.nameRequired' };
  const reason = a?.openReason;
  if (!reason) return undefined;
  return { key: OPEN_REASONS.includes(reason) ? `periods.open.${reason}` : 'periods.checkFailed', values: { date: a!.today } };
}

/** Why the period can't be closed now: one or two messages, or none. */
export function closeMessages(period: Pick<Period, 'endDate'>, a: Availability | null): Message[] {
  const reason = a?.closeReason;
  if (!reason) return [];
  const count = num(a!.unclosedPostings);
  const one = (r: string): Message => ({ key: CLOSE_REASONS.includes(r) ? `periods.close.${r}` : 'periods.checkFailed', values: { date: period.endDate, count } });
  const out = [one(reason)];
  if (reason === 'before_end' && count > 0) out.push(one('unclosed_days'));
  return out;
}

/** The form's defaults: this month as "MM/yyyy" (for the name) and its last day. */
export function newPeriodForm(today: string): { month: string; endDate: string } {
  return { month: `${today.slice(5, 7)}/${today.slice(0, 4)}`, endDate: monthEnd(today) };
}

export const hasOpenPeriod = (list: readonly Period[]) => list.some((p) => p.state === 'open');

/** The four position figures: the closing value once known, else the opening one. */
export function positionFigures(p: Period): { key: string; shown: number; opening: number }[] {
  const pick = (opening: unknown, closing: unknown) => ({ shown: p.state === 'final' && closing !== null && closing !== undefined ? num(closing) : num(opening), opening: num(opening) });
  return [
    { key: 'periods.stock', ...pick(p.openingInventoryValue, p.closingInventoryValue) },
    { key: 'periods.receivables', ...pick(p.openingCustomerReceivables, p.closingCustomerReceivables) },
    { key: 'periods.payables', ...pick(p.openingSupplierPayables, p.closingSupplierPayables) },
    { key: 'periods.cash', ...pick(p.openingCashTotal, p.closingCashTotal) },
  ];
}

/** The five result figures of a final period. */
export function resultFigures(p: Period): { key: string; value: number; strong?: boolean }[] {
  if (p.state !== 'final') return [];
  return [
    { key: 'periods.sales', value: num(p.salesRevenue) },
    { key: 'periods.cogs', value: num(p.costOfGoodsSold) },
    { key: 'periods.gross', value: num(p.grossProfit) },
    { key: 'periods.expenses', value: num(p.expenses) },
    { key: 'periods.net', value: num(p.netProfit), strong: true },
  ];
}

/** The count of the inventory section: opening lines, then " + " and closing ones when there are any. */
export function inventoryCount(lines: readonly InventoryLine[]): string {
  const opening = lines.filter((l) => l.phase === 'opening').length;
  const closing = lines.length - opening;
  return closing > 0 ? `${opening} + ${closing}` : String(opening);
}

/** The type of a position row: a customer's debt, a supplier's, or the kind of cash place. */
export function balanceType(b: Pick<BalanceLine, 'kind' | 'subkind'>): string {
  if (b.kind === 'customer') return 'periods.type.customer';
  if (b.kind === 'supplier') return 'periods.type.supplier';
  const place = b.subkind ?? b.kind;
  return place === 'register' ? 'periods.type.register' : place === 'safe' ? 'periods.type.safe' : 'periods.type.bank';
}

export const sourceReference = (s: Pick<SourceLine, 'sourceId'>) => shortReference('', s.sourceId);
