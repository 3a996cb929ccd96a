// The activity workspace's figures, computed in the page from the sales, the
// catalogue and the expenses already loaded: the period of a preset, the
// four cards, the chart series and the nine reports with their tables.
import { beforeTax, saleRevenue, type SaleRevenue } from '../data/sale_revenue';
import type { Sale } from '../data/sales_types';
import { vatIncluded } from '../till/pricing/vat_included';
import { expenseState, signedAmount, type Expense } from '../expenses/expense_rules';

export const RANGES = ['today', 'week', 'month', '30d', 'year', 'recent'] as const;
export type RangePreset = (typeof RANGES)[number];
export const PAYMENTS = ['all', 'cash', 'card', 'credit'] as const;
export type PaymentFilter = (typeof PAYMENTS)[number];

export const REPORT_IDS = [
  'transactions',
  'top_products',
  'slow_products',
  'payment_breakdown',
  'expenses',
  'cashier_performance',
  'profitability',
  'dormant_stock',
  'sales_audit',
] as const;
export type ReportId = (typeof REPORT_IDS)[number];

/** Two instants: the start of a day and the end of a day. */
export interface Period {
  from: Date;
  to: Date;
}

const DAY_MS = 86_400_000;
export const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 0, 0, 0, 0);
export const endOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate(), 23, 59, 59, 999);
const daysBefore = (d: Date, n: number) => new Date(d.getFullYear(), d.getMonth(), d.getDate() - n);

/** The period of a preset, always ending at the end of today. */
export function presetPeriod(preset: RangePreset, now: Date): Period {
  const to = endOfDay(now);
  switch (preset) {
    case 'today':
      return { from: startOfDay(now), to };
    case 'week':
      return { from: daysBefore(now, (now.getDay() + 6) % 7), to };
    case 'month':
      return { from: new Date(now.getFullYear(), now.getMonth(), 1), to };
    case '30d':
      return { from: daysBefore(now, 30), to };
    case 'year':
      return { from: new Date(now.getFullYear(), 0, 1), to };
    default:
      return { from: daysBefore(now, 13), to };
  }
}

const pad = (n: number) => String(n).padStart(2, '0');
export const dayText = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
export const shortDay = (d: Date) => `${pad(d.getDate())}/${pad(d.getMonth() + 1)}`;
export const fullDay = (d: Date) => `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`;
export const fileDay = (d: Date) => `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()}`;
export const timeOf = (d: Date) => `${pad(d.getDate())}/${pad(d.getMonth() + 1)} ${pad(d.getHours())}:${pad(d.getMinutes())}`;

/**
 * The times to ask the core for the period's sales: a day's margin each
 * side, so that no way of writing a time loses one at the edges; the sales
 * are then kept by their exact time.
 */
export function readTimes(p: Period): { from: string; before: string } {
  return { from: new Date(startOfDay(p.from).getTime() - DAY_MS).toISOString(), before: new Date(startOfDay(p.to).getTime() + 2 * DAY_MS).toISOString() };
}

/** The days to ask the core for: a day's margin each side, so that no time zone loses a sale. */
export function readRange(p: Period): { from: string; to: string } {
  return { from: dayText(daysBefore(p.from, 1)), to: dayText(daysBefore(p.to, -1)) };
}

// ---- The period's sales --------------------------------------------------------

/** A sale with its time and effective revenue, computed once. */
export interface Counted {
  readonly sale: Sale;
  /** The sale's time in milliseconds. */
  readonly t: number;
  readonly at: Date;
  /** Net revenue and margin, as `r` gives them. */
  readonly revenue: number;
  readonly margin: number;
  readonly r: SaleRevenue;
}

class CountedSale implements Counted {
  private full: SaleRevenue | undefined;
  private date: Date | undefined;
  constructor(
    readonly sale: Sale,
    readonly t: number,
    readonly revenue: number,
    readonly margin: number,
    full: SaleRevenue | undefined,
  ) {
    this.full = full;
  }
  get at(): Date {
    return (this.date ??= new Date(this.t));
  }
  get r(): SaleRevenue {
    return (this.full ??= saleRevenue(this.sale));
  }
}

/**
 * Counts each sale. A plain sale (no refund, not a direct return) gets its
 * net revenue and margin here with the same sums, in the same order, as
 * saleRevenue, without its per-line records, which are made when a report
 * asks for them; any other sale is counted by saleRevenue at once.
 */
export function countSales(sales: readonly Sale[]): Counted[] {
  const out: Counted[] = new Array(sales.length);
  for (let k = 0; k < sales.length; k += 1) {
    const sale = sales[k];
    const t = Date.parse(sale.timestamp);
    const T = sale.total;
    if (T < 0 || sale.fullyRefunded || (sale.refundedItems !== undefined && sale.refundedItems !== null && sale.refundedItems.length > 0)) {
      const full = saleRevenue(sale);
      out[k] = new CountedSale(sale, t, full.revenue, full.margin, full);
      continue;
    }
    const items = sale.items;
    let sum = 0;
    for (let i = 0; i < items.length; i += 1) sum += Math.max(0, items[i].price * items[i].quantity);
    let revenue = 0;
    let margin = 0;
    for (let i = 0; i < items.length; i += 1) {
      const it = items[i];
      const line = sum > 0 ? (Math.max(0, it.price * it.quantity) * T) / sum : 0;
      revenue += line;
      margin += beforeTax(sale, it, line) - (Number.isFinite(it.cost) ? it.cost : 0) * it.quantity;
    }
    out[k] = new CountedSale(sale, t, revenue, margin, undefined);
  }
  return out;
}

/** The sales whose time lies in the period and whose payment method passes the filter. */
export function salesOfPeriod(sales: readonly Counted[], p: Period, payment: PaymentFilter): Counted[] {
  const a = p.from.getTime();
  const b = p.to.getTime();
  const out: Counted[] = [];
  for (const s of sales) if (s.t >= a && s.t <= b && (payment === 'all' || s.sale.paymentMethod === payment)) out.push(s);
  return out;
}

/** The expenses whose business date, read at noon, lies in the period. */
export function expensesOfPeriod<T extends Pick<Expense, 'businessDate'>>(expenses: readonly T[], p: Period): T[] {
  const a = p.from.getTime();
  const b = p.to.getTime();
  return expenses.filter((e) => {
    const t = new Date(`${e.businessDate.slice(0, 10)}T12:00:00`).getTime();
    return t >= a && t <= b;
  });
}

// ---- The four cards -------------------------------------------------------------

export interface Cards {
  revenue: number;
  /** Collected and owed, or nothing while the statements are read (or failed). */
  collected?: number;
  owed?: number;
  result: number;
  notYetCollected?: number;
  count: number;
  averageTicket: number;
}

/**
 * The cards of the period. `outstanding` holds each credit sale's amount
 * still owed as the customers' statements give it (nothing while unknown);
 * a credit sale missing from the statements counts as fully owed.
 */
export function cards(sales: readonly Counted[], expenses: readonly Pick<Expense, 'amount' | 'reversalOf'>[], outstanding: ReadonlyMap<string, number> | undefined): Cards {
  let revenue = 0;
  let margin = 0;
  let kept = 0;
  let owed = 0;
  for (const s of sales) {
    const R = s.revenue;
    revenue += R;
    margin += s.margin;
    if (!s.sale.fullyRefunded) kept += 1;
    if (outstanding && s.sale.paymentMethod === 'credit' && R > 0) owed += Math.min(Math.max(outstanding.get(s.sale.id) ?? R, 0), R);
  }
  const spent = expenses.reduce((sum, e) => sum + signedAmount(e), 0);
  const result = margin - spent;
  return {
    revenue,
    collected: outstanding ? revenue - owed : undefined,
    owed: outstanding ? owed : undefined,
    result,
    notYetCollected: outstanding ? Math.min(Math.max(result, 0), owed) : undefined,
    count: sales.length,
    averageTicket: kept > 0 ? revenue / kept : 0,
  };
}

/** The customers whose statements the cards need: those of the period's credit sales. */
export const creditCustomers = (sales: readonly Counted[]): string[] =>
  [...new Set(sales.filter((s) => s.sale.paymentMethod === 'credit' && s.sale.clientId).map((s) => s.sale.clientId as string))].sort();

// ---- Chart series ---------------------------------------------------------------

export interface Bucket {
  label: string;
  revenue: number;
  margin: number;
}

/** Week number of a Monday: weeks counted from Sunday, week 1 holding 1 January. */
export function weekNumber(d: Date): number {
  const firstSundayOf = (year: number) => {
    const jan1 = new Date(year, 0, 1);
    return daysBefore(jan1, jan1.getDay());
  };
  const day = startOfDay(d).getTime();
  // The last days of December may already lie in the week of next 1 January.
  if (day >= firstSundayOf(d.getFullYear() + 1).getTime()) return 1;
  return Math.floor((day - firstSundayOf(d.getFullYear()).getTime() + 3_600_000) / (7 * DAY_MS)) + 1;
}

/** The chart buckets of a period: hours, days, weeks or months with sales. */
export function series(sales: readonly Counted[], p: Period, monthLabel: (d: Date) => string): Bucket[] {
  const span = Math.round((p.to.getTime() - p.from.getTime()) / DAY_MS);
  const from = p.from.getTime();
  const to = p.to.getTime();
  // Each bucket is a stretch of local time from its start to the next one's,
  // the last ending at `end`; a sale is placed by a binary search of the starts.
  const labels: string[] = [];
  const starts: number[] = [];
  let end: number;
  let monthsWithSales = false;
  if (span <= 1) {
    const day = startOfDay(p.from);
    for (let h = 0; h < 24; h += 1) {
      labels.push(`${pad(h)}h`);
      starts.push(new Date(day.getFullYear(), day.getMonth(), day.getDate(), h).getTime());
    }
    end = daysBefore(day, -1).getTime();
  } else if (span <= 45) {
    let d = startOfDay(p.from);
    for (; d.getTime() <= to; d = daysBefore(d, -1)) {
      labels.push(shortDay(d));
      starts.push(d.getTime());
    }
    end = d.getTime();
  } else if (span <= 180) {
    let d = daysBefore(p.from, (p.from.getDay() + 6) % 7);
    for (; d.getTime() <= to; d = daysBefore(d, -7)) {
      labels.push(`S${pad(weekNumber(d))}`);
      starts.push(d.getTime());
    }
    end = d.getTime();
  } else {
    let d = new Date(p.from.getFullYear(), p.from.getMonth(), 1);
    for (; d.getTime() <= to; d = new Date(d.getFullYear(), d.getMonth() + 1, 1)) {
      labels.push(monthLabel(d));
      starts.push(d.getTime());
    }
    end = d.getTime();
    monthsWithSales = true;
  }
  const revenue = new Float64Array(starts.length);
  const margin = new Float64Array(starts.length);
  const count = new Uint32Array(starts.length);
  const hourly = span <= 1;
  for (const s of sales) {
    const t = s.t;
    // Months count only the period's sales; the other scales place any sale of their stretch.
    if (monthsWithSales && (t < from || t > to)) continue;
    let i: number;
    if (t >= starts[0] && t < end) {
      let lo = 0;
      let hi = starts.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (starts[mid] <= t) lo = mid;
        else hi = mid - 1;
      }
      i = lo;
    } else if (hourly) {
      // A sale of another day still has its hour.
      i = new Date(t).getHours();
    } else continue;
    revenue[i] += s.revenue;
    margin[i] += s.margin;
    count[i] += 1;
  }
  const out: Bucket[] = [];
  for (let i = 0; i < starts.length; i += 1) {
    if (monthsWithSales && count[i] === 0) continue;
    out.push({ label: labels[i], revenue: Math.round(revenue[i]), margin: Math.round(margin[i]) });
  }
  return out;
}

// ---- Items ------------------------------------------------------------------------

interface ItemFigure {
  name: string;
  quantity: number;
  revenue: number;
  cost: number;
  margin: number;
  last: number;
}

/** Every line that was not refunded, with its effective figures. */
function* liveItems(sales: readonly Counted[]) {
  for (const s of sales) {
    for (const it of s.r.items) {
      if (it.refunded) continue;
      const item = s.sale.items[it.index];
      yield { sale: s, item, figures: it };
    }
  }
}

export function byItemName(sales: readonly Counted[]): ItemFigure[] {
  const map = new Map<string, ItemFigure>();
  for (const { sale, item, figures } of liveItems(sales)) {
    const name = item.name;
    const f = map.get(name) ?? { name, quantity: 0, revenue: 0, cost: 0, margin: 0, last: 0 };
    f.quantity += item.quantity;
    f.revenue += figures.revenue;
    f.cost += figures.cost;
    f.margin += figures.margin;
    f.last = Math.max(f.last, sale.at.getTime());
    map.set(name, f);
  }
  return [...map.values()].sort((a, b) => b.quantity - a.quantity);
}

export const topProducts = (sales: readonly Counted[]) => byItemName(sales).slice(0, 20);
export const slowProducts = (sales: readonly Counted[]) => byItemName(sales).slice(-5).reverse();

// ---- Payments -----------------------------------------------------------------------

export const PAYMENT_ROWS = ['cash', 'card', 'credit'] as const;

export function paymentBreakdown(sales: readonly Counted[]): { method: (typeof PAYMENT_ROWS)[number]; total: number; count: number }[] {
  return PAYMENT_ROWS.map((method) => {
    let total = 0;
    let count = 0;
    for (const s of sales) {
      if (s.sale.paymentMethod !== method) continue;
      total += s.r.revenue;
      if (Math.abs(s.r.revenue) > 0.000001) count += 1;
    }
    return { method, total, count };
  }).filter((row) => row.total > 0);
}

/** The ring's slices: start and end angles (radians, from the top, clockwise) and the whole percentage. */
export function ringSlices(totals: readonly number[]): { start: number; end: number; percent: number }[] {
  const sum = totals.reduce((a, b) => a + b, 0);
  let at = 0;
  return totals.map((v) => {
    const share = sum > 0 ? v / sum : 0;
    const slice = { start: at * 2 * Math.PI, end: (at + share) * 2 * Math.PI, percent: Math.round(share * 100) };
    at += share;
    return slice;
  });
}

// ---- Cashiers ------------------------------------------------------------------------

export function cashierPerformance(sales: readonly Counted[], displayName: (s: Sale) => string) {
  const map = new Map<string, { name: string; tickets: number; revenue: number; margin: number }>();
  for (const s of sales) {
    const key = s.sale.cashierId || s.sale.cashierName || 'unknown';
    const row = map.get(key) ?? { name: displayName(s.sale), tickets: 0, revenue: 0, margin: 0 };
    row.tickets += s.r.tickets;
    row.revenue += s.r.revenue;
    row.margin += s.r.margin;
    map.set(key, row);
  }
  return [...map.values()].map((r) => ({ ...r, average: r.tickets > 0 ? r.revenue / r.tickets : 0 })).sort((a, b) => b.revenue - a.revenue);
}

// ---- Profitability ------------------------------------------------------------------------

export interface ProfitRow {
  level: 'category' | 'item';
  name: string;
  quantity: number;
  /** Sales before VAT and stamp duty: the base the margin is taken from. */
  revenue: number;
  cost: number;
  /** revenue − cost. */
  margin: number;
  /** margin ÷ revenue × 100. */
  rate: number;
}

const fold = (s: string) => s.trim().toLowerCase();

export function profitability(sales: readonly Counted[], products: readonly { name: string; category: string }[], words: { unknownItem: string; noCategory: string }): ProfitRow[] {
  const categoryOf = new Map<string, string>();
  for (const p of products) if (!categoryOf.has(fold(p.name))) categoryOf.set(fold(p.name), p.category?.trim() || '');
  const items = new Map<string, ProfitRow>();
  const categories = new Map<string, ProfitRow>();
  // The columns add up on one base: a line's margin is its share of the
  // sale before VAT and stamp duty, less its cost, so its sales before VAT
  // are margin + cost; the sales with VAT would set a margin taken from one
  // amount beside another and a rate too low by the VAT.
  const add = (map: Map<string, ProfitRow>, level: ProfitRow['level'], name: string, q: number, f: { cost: number; margin: number }) => {
    const row = map.get(name) ?? { level, name, quantity: 0, revenue: 0, cost: 0, margin: 0, rate: 0 };
    row.quantity += q;
    row.revenue += f.margin + f.cost;
    row.cost += f.cost;
    row.margin += f.margin;
    map.set(name, row);
  };
  for (const { item, figures } of liveItems(sales)) {
    const name = item.name?.trim() ? item.name : words.unknownItem;
    const category = categoryOf.get(fold(item.name ?? '')) || words.noCategory;
    add(items, 'item', name, item.quantity, figures);
    add(categories, 'category', category, item.quantity, figures);
  }
  const rated = (rows: ProfitRow[]) => rows.map((r) => ({ ...r, rate: r.revenue !== 0 ? (r.margin / r.revenue) * 100 : 0 })).sort((a, b) => b.margin - a.margin);
  return [...rated([...categories.values()]), ...rated([...items.values()])];
}

// ---- Dormant stock -------------------------------------------------------------------------

export interface DormantRow {
  name: string;
  category: string;
  stock: number;
  value: number;
  lastSale: Date | null;
  days: number | null;
}

/** When an article last sold, as the core gives it: the name on its sale lines and the newest sale time. */
export interface LastSale {
  name: string;
  lastSaleAt: string;
}

/**
 * Articles in stock that did not sell for more than 90 days before the end of
 * the period (or never), from when each name last sold up to that end,
 * whatever the filters.
 */
export function dormantStock(
  lastSales: readonly LastSale[],
  products: readonly { name: string; category: string; stock: number; cost: number; isActive: boolean }[],
  end: Date,
): DormantRow[] {
  const endMs = endOfDay(end).getTime();
  const latest = new Map<string, number>();
  for (const s of lastSales) {
    const t = new Date(s.lastSaleAt).getTime();
    if (!(t <= endMs)) continue;
    const key = fold(s.name ?? '');
    if ((latest.get(key) ?? -Infinity) < t) latest.set(key, t);
  }
  const rows: DormantRow[] = [];
  for (const p of products) {
    if (!(p.stock > 0) || p.isActive === false) continue;
    const last = latest.get(fold(p.name));
    const days = last === undefined ? null : Math.max(0, Math.floor((endMs - last) / DAY_MS));
    if (days !== null && days <= 90) continue;
    rows.push({ name: p.name, category: p.category, stock: p.stock, value: p.stock * p.cost, lastSale: last === undefined ? null : new Date(last), days });
  }
  return rows.sort((a, b) => (a.days === null ? (b.days === null ? 0 : -1) : b.days === null ? 1 : b.days - a.days));
}

// ---- Discounts and refunds ---------------------------------------------------------------------

/** The ticket discount's amount: a fixed value, or a rate of the subtotal. */
export function discountAmount(sale: Pick<Sale, 'discount' | 'discountType' | 'subtotal'>): number {
  const d = Number(sale.discount);
  if (!(d > 0)) return 0;
  if (sale.discountType === 'fixed') return d;
  return (Math.max(0, sale.subtotal) * d) / 100;
}

export type AuditOperation = 'directReturn' | 'fullRefund' | 'discountRefund' | 'partialRefund' | 'discount';

export function salesAudit(sales: readonly Counted[]): { sale: Counted; discount: number; refunded: number; operation: AuditOperation }[] {
  const out: { sale: Counted; discount: number; refunded: number; operation: AuditOperation }[] = [];
  for (const s of sales) {
    const discount = discountAmount(s.sale);
    const refunded = s.r.refunded;
    if (!(discount > 0) && !(refunded > 0)) continue;
    const operation: AuditOperation =
      s.sale.total < 0 ? 'directReturn' : s.sale.fullyRefunded ? 'fullRefund' : refunded > 0 && discount > 0 ? 'discountRefund' : refunded > 0 ? 'partialRefund' : 'discount';
    out.push({ sale: s, discount, refunded, operation });
  }
  return out;
}

// ---- A sale unfolded in the transactions report -----------------------------------------------------

export function saleLines(s: Counted) {
  const lines = s.sale.items.map((item, i) => {
    // Before tax, as every margin of the reports.
    const rate = Number.isFinite(item.vatRate) ? item.vatRate : 0;
    const unitMargin = item.price - vatIncluded(item.price, rate) - (Number.isFinite(item.cost) ? item.cost : 0);
    return { name: item.name, quantity: item.quantity, price: item.price, cost: item.cost, unitMargin, profit: unitMargin * item.quantity, refunded: s.r.items[i]?.refunded ?? false };
  });
  const d = Number(s.sale.discount);
  const discount =
    d > 0 ? (s.sale.discountType === 'fixed' ? { rate: null as number | null, amount: d } : { rate: d, amount: Math.round((s.sale.subtotal * d) / 100) }) : null;
  return { lines, discount };
}

export const shortSaleRef = (id: string) => `#${id.slice(-6)}`;

export { expenseState };
