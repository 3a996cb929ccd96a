// What the phone's money screens work out on their own: the figures of a
// list of sales, the sales list's chips, search, order and day groups, the
// amount a refund gives back, the day's cash check, expenses by category,
// the reports' figures and chart, and the zakat estimate.
import type { Sale } from '../../data/sales_types';
import { saleRevenue } from '../../data/sale_revenue';
import { expenseState, signedAmount, type Expense } from '../../expenses/expense_rules';
import { isRefunded, refundableShare } from '../../till/journal/journal_rules';
import { cents } from '../../purchases/purchase_rules';
import { localDayOf } from '../kit/dates';

const round2 = (n: number) => Math.round(n * 100) / 100;
const dayOfSale = (s: Pick<Sale, 'timestamp'>) => localDayOf(new Date(s.timestamp));

// ---- Figures ------------------------------------------------------------------------

export interface SaleFigures {
  revenue: number;
  tickets: number;
  collected: number;
  onCredit: number;
  margin: number;
  refunded: number;
}

/** Revenue after refunds, tickets, what was collected and what went on credit, the gross margin. */
export function saleFigures(sales: readonly Sale[]): SaleFigures {
  const f = { revenue: 0, tickets: 0, collected: 0, onCredit: 0, margin: 0, refunded: 0 };
  for (const s of sales) {
    const r = saleRevenue(s);
    f.revenue += r.revenue;
    f.tickets += r.tickets;
    f.margin += r.margin;
    f.refunded += r.refunded;
    if (s.paymentMethod === 'credit') f.onCredit += r.revenue;
    else f.collected += r.revenue;
  }
  return { revenue: round2(f.revenue), tickets: f.tickets, collected: round2(f.collected), onCredit: round2(f.onCredit), margin: round2(f.margin), refunded: round2(f.refunded) };
}

/** "#" and the last 6 characters of a sale's id. */
export const saleRef = (id: string) => `#${id.slice(-6)}`;

export type RefundMark = 'refunded' | 'partly' | null;

export function refundMark(s: Pick<Sale, 'fullyRefunded' | 'refundedItems' | 'items'>): RefundMark {
  if (s.fullyRefunded) return 'refunded';
  const back = new Set(s.refundedItems ?? []);
  if (back.size === 0) return null;
  return s.items.every((i) => back.has(i.id)) ? 'refunded' : 'partly';
}

export const latestFirst = (a: Pick<Sale, 'timestamp'>, b: Pick<Sale, 'timestamp'>) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0);

// ---- The sales list -------------------------------------------------------------------

export const SALE_CHIPS = ['all', 'cash', 'card', 'credit', 'refunded'] as const;
export type SaleChip = (typeof SALE_CHIPS)[number];

export function passesChip(s: Sale, chip: SaleChip): boolean {
  if (chip === 'all') return true;
  if (chip === 'refunded') return refundMark(s) !== null || s.total < 0;
  return s.paymentMethod === chip;
}

export function chipCounts(sales: readonly Sale[]): Record<SaleChip, number> {
  const out = { all: 0, cash: 0, card: 0, credit: 0, refunded: 0 };
  for (const s of sales) for (const c of SALE_CHIPS) if (passesChip(s, c)) out[c] += 1;
  return out;
}

/** Ticket (its id or receipt reference), customer or a product's name. */
export function saleMatches(s: Sale, search: string, customerName?: string): boolean {
  const q = search.trim().toLowerCase().replace(/^#/, '');
  if (q === '') return true;
  return (
    s.id.toLowerCase().includes(q) ||
    (customerName ?? s.clientName ?? '').toLowerCase().includes(q) ||
    s.items.some((i) => i.name.toLowerCase().includes(q) || (i.barcode ?? '').toLowerCase().includes(q))
  );
}

export type SaleOrder = 'recent' | 'amount';

export interface DayGroup {
  day: string;
  sales: Sale[];
}

/** Newest first, one group per day (newest day first); by amount, one list. */
export function groupSales(sales: readonly Sale[], order: SaleOrder, oneList: boolean): DayGroup[] {
  if (order === 'amount') return [{ day: '', sales: [...sales].sort((a, b) => b.total - a.total) }];
  const sorted = [...sales].sort(latestFirst);
  if (oneList) return [{ day: '', sales: sorted }];
  const groups: DayGroup[] = [];
  for (const s of sorted) {
    const day = dayOfSale(s);
    if (groups.length === 0 || groups[groups.length - 1].day !== day) groups.push({ day, sales: [] });
    groups[groups.length - 1].sales.push(s);
  }
  return groups;
}

// ---- Refunds ----------------------------------------------------------------------------

/** Lines not refunded yet (each line once). */
export function remainingLines(s: Sale): Sale['items'] {
  const seen = new Set<string>();
  return s.items.filter((i) => {
    if (isRefunded(s, i.id) || seen.has(i.id)) return false;
    seen.add(i.id);
    return true;
  });
}

/**
 * What ticking `itemIds` gives back: what the core pays for them (the till's
 * own figure), the amount the footer tells the cashier to hand over.
 */
export function refundAmount(s: Pick<Sale, 'items' | 'total' | 'stampDuty'>, itemIds: readonly string[]): number {
  return refundableShare(s, itemIds);
}

// ---- Cash ---------------------------------------------------------------------------------

/** A withdrawal may take at most what the drawer should hold, one cent of slack. */
export const withdrawalFits = (amount: number, expected: number) => cents(amount) - cents(expected) <= 1;

// ---- Expenses -----------------------------------------------------------------------------

export function expenseTotals(expenses: readonly Expense[]): { total: number; byCategory: { category: string; total: number }[] } {
  const map = new Map<string, number>();
  let total = 0;
  for (const e of expenses) {
    const v = signedAmount(e);
    total += v;
    map.set(e.category, (map.get(e.category) ?? 0) + v);
  }
  const byCategory = [...map.entries()]
    .map(([category, t]) => ({ category, total: round2(t) }))
    .filter((c) => Math.abs(c.total) >= 0.005)
    .sort((a, b) => b.total - a.total);
  return { total: round2(total), byCategory };
}

export function expensesByDay(expenses: readonly Expense[]): { day: string; expenses: Expense[] }[] {
  const sorted = [...expenses].sort((a, b) => (a.businessDate === b.businessDate ? (a.timestamp < b.timestamp ? 1 : -1) : a.businessDate < b.businessDate ? 1 : -1));
  const groups: { day: string; expenses: Expense[] }[] = [];
  for (const e of sorted) {
    const day = e.businessDate.slice(0, 10);
    if (groups.length === 0 || groups[groups.length - 1].day !== day) groups.push({ day, expenses: [] });
    groups[groups.length - 1].expenses.push(e);
  }
  return groups;
}

export const canReverse = (e: Expense) => expenseState(e) === 'valid';

// ---- Reports --------------------------------------------------------------------------------

export interface Bar {
  key: string;
  revenue: number;
  /** Height in percent of the tallest bar (at least 4 when the revenue is positive). */
  height: number;
  current: boolean;
}

export interface ReportFigures extends SaleFigures {
  averageBasket: number;
  expenses: number;
  result: number;
  bars: Bar[];
  byMonth: boolean;
  best: { name: string; quantity: number; revenue: number }[];
  categories: { name: string; revenue: number }[];
  payments: { method: string; revenue: number }[];
}

export const MAX_DAY_BARS = 400;

/**
 * The sales of a period counted once, when they are read: each sale's
 * revenue after refunds, margin and local day, and each line it still
 * earns on, with the names, categories and payment methods numbered in
 * the order they first appear. The figures of the period are then sums
 * over plain arrays, as cheap as the reading of the lines themselves.
 */
export interface CountedSales {
  length: number;
  revenue: Float64Array;
  margin: Float64Array;
  refunded: Float64Array;
  tickets: Uint8Array;
  /** 1 for a sale neither fully refunded nor a return: it counts in the average basket. */
  kept: Uint8Array;
  /** Days since 1970-01-01 of the sale's local day. */
  day: Int32Array;
  /** Year × 12 + month (from 0) of the sale's local day. */
  month: Int32Array;
  method: Uint32Array;
  methods: string[];
  /** The lines of sale i are from lineStart[i] to lineStart[i + 1]. */
  lineStart: Uint32Array;
  lineName: Uint32Array;
  lineCategory: Uint32Array;
  lineQuantity: Float64Array;
  lineRevenue: Float64Array;
  names: string[];
  categories: string[];
}

const DAY_MS = 86_400_000;
const dayNumber = (y: number, m: number, d: number) => Math.round(Date.UTC(y, m, d) / DAY_MS);
const dayText = (n: number) => new Date(n * DAY_MS).toISOString().slice(0, 10);

function numbering(): { ids: Map<string, number>; list: string[]; id: (key: string) => number } {
  const ids = new Map<string, number>();
  const list: string[] = [];
  return {
    ids,
    list,
    id(key) {
      let n = ids.get(key);
      if (n === undefined) {
        n = list.length;
        ids.set(key, n);
        list.push(key);
      }
      return n;
    },
  };
}

export function countSales(sales: readonly Sale[], categoryOf: (productId: string) => string | undefined): CountedSales {
  const n = sales.length;
  const c = {
    length: n,
    revenue: new Float64Array(n),
    margin: new Float64Array(n),
    refunded: new Float64Array(n),
    tickets: new Uint8Array(n),
    kept: new Uint8Array(n),
    day: new Int32Array(n),
    month: new Int32Array(n),
    method: new Uint32Array(n),
    lineStart: new Uint32Array(n + 1),
  };
  const names = numbering();
  const categories = numbering();
  const methods = numbering();
  const lineName: number[] = [];
  const lineCategory: number[] = [];
  const lineQuantity: number[] = [];
  const lineRevenue: number[] = [];
  const dayOf = new Map<string, number>();
  for (let i = 0; i < n; i += 1) {
    const s = sales[i];
    const r = saleRevenue(s);
    c.revenue[i] = r.revenue;
    c.margin[i] = r.margin;
    c.refunded[i] = r.refunded;
    c.tickets[i] = r.tickets;
    c.kept[i] = !s.fullyRefunded && s.total >= 0 ? 1 : 0;
    c.method[i] = methods.id(s.paymentMethod);
    const local = dayOfSale(s);
    let day = dayOf.get(local);
    if (day === undefined) {
      day = dayNumber(Number(local.slice(0, 4)), Number(local.slice(5, 7)) - 1, Number(local.slice(8, 10)));
      dayOf.set(local, day);
    }
    c.day[i] = day;
    c.month[i] = Number(local.slice(0, 4)) * 12 + Number(local.slice(5, 7)) - 1;
    c.lineStart[i] = lineName.length;
    for (const it of r.items) {
      if (it.refunded) continue;
      const line = s.items[it.index];
      lineName.push(names.id(line.name));
      lineCategory.push(categories.id(categoryOf(line.id) || ''));
      lineQuantity.push(line.quantity);
      lineRevenue.push(it.revenue);
    }
  }
  c.lineStart[n] = lineName.length;
  return {
    ...c,
    methods: methods.list,
    lineName: Uint32Array.from(lineName),
    lineCategory: Uint32Array.from(lineCategory),
    lineQuantity: Float64Array.from(lineQuantity),
    lineRevenue: Float64Array.from(lineRevenue),
    names: names.list,
    categories: categories.list,
  };
}

/**
 * Everything the reports screen shows for a period, over its counted sales:
 * per day up to 400 days, per month for a longer period or when asked (the
 * "12 mois" period).
 */
export function countedReportFigures(
  c: CountedSales,
  expenses: readonly Expense[],
  range: { from: string; to: string },
  byMonth: boolean,
  today: string,
): ReportFigures {
  let revenue = 0;
  let margin = 0;
  let tickets = 0;
  let collected = 0;
  let onCredit = 0;
  let refunded = 0;
  let kept = 0;
  const keys: string[] = [];
  const fromDay = dayNumber(Number(range.from.slice(0, 4)), Number(range.from.slice(5, 7)) - 1, Number(range.from.slice(8, 10)));
  const fromMonth = Number(range.from.slice(0, 4)) * 12 + Number(range.from.slice(5, 7)) - 1;
  if (byMonth) {
    const last = Number(range.to.slice(0, 4)) * 12 + Number(range.to.slice(5, 7)) - 1;
    for (let m = fromMonth; m <= last; m += 1) keys.push(`${Math.floor(m / 12)}-${String((m % 12) + 1).padStart(2, '0')}`);
  } else {
    for (let d = fromDay; keys.length < MAX_DAY_BARS; d += 1) {
      const key = dayText(d);
      if (key > range.to) break;
      keys.push(key);
    }
  }
  const perBar = new Float64Array(keys.length);
  const credit = c.methods.indexOf('credit');
  const perMethod = new Float64Array(c.methods.length);
  const quantity = new Float64Array(c.names.length);
  const itemRevenue = new Float64Array(c.names.length);
  const perCategory = new Float64Array(c.categories.length);
  const { lineStart, lineName, lineCategory, lineQuantity, lineRevenue } = c;
  for (let i = 0; i < c.length; i += 1) {
    const r = c.revenue[i];
    revenue += r;
    margin += c.margin[i];
    tickets += c.tickets[i];
    refunded += c.refunded[i];
    kept += c.kept[i];
    const m = c.method[i];
    if (m === credit) onCredit += r;
    else collected += r;
    perMethod[m] += r;
    const bar = byMonth ? c.month[i] - fromMonth : c.day[i] - fromDay;
    if (bar >= 0 && bar < keys.length) perBar[bar] += r;
    for (let l = lineStart[i], end = lineStart[i + 1]; l < end; l += 1) {
      const name = lineName[l];
      quantity[name] += lineQuantity[l];
      itemRevenue[name] += lineRevenue[l];
      perCategory[lineCategory[l]] += lineRevenue[l];
    }
  }
  const spent = expenses.reduce((sum, e) => sum + signedAmount(e), 0);
  let top = 0;
  for (const v of perBar) if (v > top) top = v;
  const current = byMonth ? today.slice(0, 7) : today;
  const bars = keys.map((key, i) => {
    const v = round2(perBar[i]);
    return { key, revenue: v, height: v > 0 && top > 0 ? Math.max(4, (v / top) * 100) : 0, current: key === current };
  });
  // Names and categories are numbered in the order they first sold: the sort keeps it between equals.
  const best = c.names
    .map((name, i) => ({ name, quantity: quantity[i], revenue: itemRevenue[i] }))
    .sort((a, b) => b.quantity - a.quantity)
    .slice(0, 5)
    .map((b) => ({ ...b, revenue: round2(b.revenue) }));
  return {
    revenue: round2(revenue),
    tickets,
    collected: round2(collected),
    onCredit: round2(onCredit),
    margin: round2(margin),
    refunded: round2(refunded),
    averageBasket: kept > 0 ? round2(revenue / kept) : 0,
    expenses: round2(spent),
    result: round2(margin - spent),
    bars,
    byMonth,
    best,
    categories: c.categories.map((name, i) => ({ name, revenue: round2(perCategory[i]) })).sort((a, b) => b.revenue - a.revenue),
    payments: c.methods.map((method, i) => ({ method, revenue: round2(perMethod[i]) })).filter((p) => p.revenue > 0).sort((a, b) => b.revenue - a.revenue),
  };
}

/** The reports' figures straight from the period's sales (counted, then summed). */
export function reportFigures(
  sales: readonly Sale[],
  expenses: readonly Expense[],
  categoryOf: (productId: string) => string | undefined,
  range: { from: string; to: string },
  byMonth: boolean,
  today: string,
): ReportFigures {
  return countedReportFigures(countSales(sales, categoryOf), expenses, range, byMonth, today);
}

/** The first `n` categories, the rest gathered as one (`other`). */
export function topWithOthers(list: readonly { name: string; revenue: number }[], n: number, other: string): { name: string; revenue: number }[] {
  if (list.length <= n) return [...list];
  const rest = list.slice(n).reduce((s, c) => s + c.revenue, 0);
  return [...list.slice(0, n), { name: other, revenue: round2(rest) }];
}

// ---- Zakat ----------------------------------------------------------------------------------

export interface Zakat {
  base: number;
  belowNisab: boolean;
  due: number;
}

/** max(0, stock + cash + receivables − payables); below a positive nisab nothing is due, else 2.5 %. */
export function zakatOf(stock: number, cash: number, receivables: number, payables: number, nisab: number): Zakat {
  const base = round2(Math.max(0, stock + cash + receivables - payables));
  if (nisab > 0 && base < nisab) return { base, belowNisab: true, due: 0 };
  return { base, belowNisab: false, due: round2(base * 0.025) };
}
