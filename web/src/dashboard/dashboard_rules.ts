// The dashboard's pure rules: the block catalogue and its layouts, the
// periods and their comparison, and the figures that the blocks derive from
// the core's answers.
import { saleRevenue } from '../data/sale_revenue';
import type { Sale } from '../data/sales_types';
import { numberFormats, type NumberFormats } from '../i18n/formats';
import { pathRule, type Viewer } from '../shell/guards';
import { getPermissions } from '../shell/permissions';

export type BlockId =
  | 'netSales'
  | 'profit'
  | 'receipts'
  | 'previousPeriod'
  | 'salesTrend'
  | 'salesByHour'
  | 'salesByCashier'
  | 'payments'
  | 'topProducts'
  | 'latestReceipts'
  | 'priorities'
  | 'todayTill'
  | 'customerCredit'
  | 'stockAttention'
  | 'stockValue'
  | 'supply'
  | 'ordersWaiting'
  | 'teamToday'
  | 'repairsReady';
export type Size = 'third' | 'twoThirds' | 'full';
export type Group = 'sales' | 'money' | 'stock' | 'team';
export type Metric = 'netRevenue' | 'margin' | 'ticketCount';

interface BlockInfo {
  id: BlockId;
  kind: 'tile' | 'panel';
  group: Group;
  size?: Size;
  opens?: string;
}

const tile = (id: BlockId, group: Group, opens?: string): BlockInfo => ({ id, kind: 'tile', group, opens });
const panel = (id: BlockId, group: Group, size: Size, opens?: string): BlockInfo => ({ id, kind: 'panel', group, size, opens });

export const BLOCKS: readonly BlockInfo[] = [
  tile('netSales', 'sales'),
  tile('profit', 'sales'),
  tile('receipts', 'sales'),
  tile('previousPeriod', 'sales'),
  panel('salesTrend', 'sales', 'twoThirds'),
  panel('salesByHour', 'sales', 'third'),
  panel('salesByCashier', 'sales', 'third', '/management/reports'),
  panel('payments', 'sales', 'third'),
  panel('topProducts', 'sales', 'third'),
  panel('latestReceipts', 'sales', 'third'),
  panel('priorities', 'money', 'third'),
  panel('todayTill', 'money', 'twoThirds', '/management/cash'),
  tile('customerCredit', 'money', '/management/contacts'),
  tile('stockAttention', 'stock'),
  tile('stockValue', 'stock'),
  panel('supply', 'stock', 'third'),
  panel('ordersWaiting', 'stock', 'third', '/management/purchases'),
  panel('teamToday', 'team', 'third'),
  panel('repairsReady', 'team', 'third', '/management/repairs'),
];
export const GROUPS: readonly Group[] = ['sales', 'money', 'stock', 'team'];
const BY_ID = new Map(BLOCKS.map((b) => [b.id, b]));
export const blockInfo = (id: BlockId): BlockInfo => BY_ID.get(id)!;

export interface Entry {
  id: BlockId;
  size?: Size;
  metric?: 'margin' | 'ticketCount';
  compare?: true;
}
export type Layout = Entry[];

const SIZES: readonly string[] = ['third', 'twoThirds', 'full'];

/** Known ids once each; sizes only on panels and only when not the default; the trend's options only on the trend. */
export function cleanLayout(raw: unknown): Layout | null {
  if (!Array.isArray(raw)) return null;
  const seen = new Set<string>();
  const out: Layout = [];
  for (const item of raw) {
    const r: Record<string, unknown> = item && typeof item === 'object' ? (item as Record<string, unknown>) : { id: item };
    const info = typeof r.id === 'string' ? BY_ID.get(r.id as BlockId) : undefined;
    if (!info || seen.has(info.id)) continue;
    seen.add(info.id);
    const entry: Entry = { id: info.id };
    if (info.kind === 'panel' && typeof r.size === 'string' && SIZES.includes(r.size) && r.size !== info.size) entry.size = r.size as Size;
    if (info.id === 'salesTrend') {
      if (r.metric === 'margin' || r.metric === 'ticketCount') entry.metric = r.metric;
      if (r.compare === true) entry.compare = true;
    }
    out.push(entry);
  }
  return out;
}

const ids = (...list: BlockId[]): Layout => list.map((id) => ({ id }));
export const TEMPLATES: Record<'standard' | 'owner' | 'cashLead' | 'stock' | 'repairs', Layout> = {
  standard: ids('netSales', 'profit', 'receipts', 'stockAttention', 'salesTrend', 'priorities', 'latestReceipts', 'topProducts', 'supply'),
  owner: [
    ...ids('netSales', 'profit', 'customerCredit', 'previousPeriod'),
    { id: 'salesTrend', compare: true },
    ...ids('priorities', 'topProducts', 'salesByCashier', 'payments'),
  ],
  cashLead: ids('netSales', 'receipts', 'customerCredit', 'stockAttention', 'todayTill', 'teamToday', 'salesByCashier', 'salesByHour', 'latestReceipts'),
  stock: [...ids('stockAttention', 'stockValue', 'netSales', 'profit', 'priorities', 'ordersWaiting', 'supply'), { id: 'topProducts', size: 'full' }],
  repairs: [
    ...ids('netSales', 'receipts', 'customerCredit', 'stockAttention'),
    { id: 'repairsReady', size: 'twoThirds' },
    { id: 'priorities' },
    { id: 'latestReceipts', size: 'full' },
  ],
};
export type TemplateId = keyof typeof TEMPLATES;

export type Period = 'today' | '7d' | '30d' | 'month';
export type OpenOn = 'last' | Period;
const PERIODS: readonly string[] = ['today', '7d', '30d', 'month'];
export const isPeriod = (v: unknown): v is Period => typeof v === 'string' && PERIODS.includes(v);
export const openOnOf = (v: unknown): OpenOn | undefined => (v === 'last' || isPeriod(v) ? v : undefined);

export interface ShopDashboard {
  layout: Layout;
  openOn: OpenOn;
}

/** The shared "dashboard.shop": none without a valid layout; any other openOn is "last". */
export function shopDashboard(raw: unknown): ShopDashboard | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  const layout = cleanLayout(r.layout);
  return layout ? { layout, openOn: openOnOf(r.openOn) ?? 'last' } : null;
}

/** The account's own layout, else the shop's, else the standard template. */
export const baseLayout = (own: unknown, shop: ShopDashboard | null): Layout => cleanLayout(own) ?? shop?.layout ?? TEMPLATES.standard;

/** What "Terminé" stores: nothing when the layout is the one the account would get anyway. */
export function layoutToStore(layout: Layout, shop: ShopDashboard | null): Layout | undefined {
  const fallback = shop?.layout ?? TEMPLATES.standard;
  return JSON.stringify(cleanLayout(layout)) === JSON.stringify(fallback) ? undefined : cleanLayout(layout)!;
}

/** The period the dashboard opens on: the account's choice, else the shop's, and "last" means the stored one. */
export function openingPeriod(ownOpenOn: unknown, shop: ShopDashboard | null, storedPeriod: unknown): Period {
  const openOn = openOnOf(ownOpenOn) ?? shop?.openOn ?? 'last';
  if (openOn !== 'last') return openOn;
  return isPeriod(storedPeriod) ? storedPeriod : 'today';
}

/**
 * The blocks of a layout the viewer may see: paths it may open, the team only
 * for those who manage it, and the supply (the purchases' totals) only for
 * those who may see the purchases.
 */
export function blockAllowed(v: Viewer, id: BlockId): boolean {
  const info = blockInfo(id);
  if (info.opens && !pathRule(v, info.opens)) return false;
  if (id === 'supply') return pathRule(v, '/management/purchases');
  if (id === 'teamToday') return v.openMode || v.account?.role === 'manager' || (!!v.account && getPermissions(v.account).canManageAttendance);
  return true;
}
export const visibleLayout = (layout: Layout, v: Viewer): Layout => layout.filter((e) => blockAllowed(v, e.id));

/** The grid's column span on a 12-column row. */
export function span(e: Entry): 3 | 4 | 8 | 12 {
  const info = blockInfo(e.id);
  if (info.kind === 'tile') return 3;
  const size = e.size ?? info.size;
  return size === 'full' ? 12 : size === 'twoThirds' ? 8 : 4;
}

/** Swaps a block with its neighbour among the blocks `visible` keeps; hidden ones stay where they are. */
export function moveEntry(layout: Layout, id: BlockId, step: -1 | 1, visible: (id: BlockId) => boolean = () => true): Layout {
  const at = layout.findIndex((e) => e.id === id);
  if (at < 0) return layout;
  let to = at + step;
  while (to >= 0 && to < layout.length && !visible(layout[to].id)) to += step;
  if (to < 0 || to >= layout.length) return layout;
  const out = [...layout];
  [out[at], out[to]] = [out[to], out[at]];
  return out;
}

// ---- Dates ------------------------------------------------------------------------

export interface Range {
  from: string;
  to: string;
}

const toDay = (date: string) => Date.UTC(+date.slice(0, 4), +date.slice(5, 7) - 1, +date.slice(8, 10)) / 86_400_000;
const fromDay = (n: number) => new Date(n * 86_400_000).toISOString().slice(0, 10);
export const addDays = (date: string, n: number) => fromDay(toDay(date) + n);
const lastOfMonth = (year: number, month0: number) => new Date(Date.UTC(year, month0 + 1, 0)).getUTCDate();

export function periodRange(period: Period, today: string): Range {
  if (period === '7d') return { from: addDays(today, -6), to: today };
  if (period === '30d') return { from: addDays(today, -29), to: today };
  if (period === 'month') return { from: `${today.slice(0, 7)}-01`, to: today };
  return { from: today, to: today };
}

/** Two typed dates, in order. */
export const customRange = (a: string, b: string): Range => (a <= b ? { from: a, to: b } : { from: b, to: a });

/**
 * The period compared with: for "month", the previous month from its 1st to
 * the same day as the range's end (capped at that month's last day);
 * otherwise as many days as the range, ending the day before it.
 */
export function previousRange(range: Range, period: Period | 'custom'): Range {
  if (period === 'month') {
    const year = +range.to.slice(0, 4);
    const month0 = +range.to.slice(5, 7) - 1;
    const py = month0 === 0 ? year - 1 : year;
    const pm = month0 === 0 ? 11 : month0 - 1;
    const day = Math.min(+range.to.slice(8, 10), lastOfMonth(py, pm));
    const mm = String(pm + 1).padStart(2, '0');
    return { from: `${py}-${mm}-01`, to: `${py}-${mm}-${String(day).padStart(2, '0')}` };
  }
  const days = toDay(range.to) - toDay(range.from) + 1;
  return { from: addDays(range.from, -days), to: addDays(range.from, -1) };
}

/** "+12,5 %", "-3,0 %" in the language's form, or "—" when there is nothing to compare with. */
export function comparison(now: number, before: number | null | undefined, formats: NumberFormats = numberFormats('fr')): { text: string; negative: boolean } {
  if (before === null || before === undefined || !Number.isFinite(before) || before === 0) return { text: '—', negative: false };
  const value = ((now - before) / Math.abs(before)) * 100;
  return { text: formats.percentText(value, 1, true), negative: value < 0 };
}

// ---- Figures of the blocks --------------------------------------------------------

export interface CreditContact {
  type: string;
  balance: number;
  creditLimit?: number;
}

/** Customers owing money (balance below −0.004): the total owed, how many, how many above their limit. */
export function customerCredit(contacts: readonly CreditContact[]) {
  let total = 0;
  let count = 0;
  let over = 0;
  for (const c of contacts) {
    if (c.type === 'supplier' || !(c.balance < -0.004)) continue;
    total += -c.balance;
    count += 1;
    if ((c.creditLimit ?? 0) > 0 && -c.balance > (c.creditLimit ?? 0)) over += 1;
  }
  return { total, count, over };
}

/** Σ |balance| of the suppliers the shop owes. */
export const owedToSuppliers = (contacts: readonly CreditContact[]) =>
  contacts.reduce((s, c) => (c.type === 'supplier' && c.balance < 0 ? s - c.balance : s), 0);

/** A register's gap: "juste" within half a cent, else signed with 2 decimals and its tone. */
export function gapView(
  gap: number | null | undefined,
  formats: NumberFormats = numberFormats('fr'),
): { kind: 'uncounted' } | { kind: 'exact' } | { kind: 'gap'; text: string; tone: 'warn' | 'bad' } {
  if (gap === null || gap === undefined || !Number.isFinite(gap)) return { kind: 'uncounted' };
  if (Math.abs(gap) < 0.005) return { kind: 'exact' };
  return { kind: 'gap', text: `${gap > 0 ? '+' : '-'}${formats.amount(Math.abs(gap))}`, tone: gap > 0 ? 'warn' : 'bad' };
}

export interface StockProduct {
  name: string;
  productType: string;
  stock: number;
  minStock: number;
  cost?: number;
  isActive: boolean;
}

/** Active products out (≤ 0) or low (≤ the minimum), out first, then by name; services never. */
export function stockAlerts<T extends StockProduct>(products: readonly T[]): { product: T; out: boolean }[] {
  return products
    .filter((p) => p.isActive && p.productType !== 'service' && (p.stock <= 0 || p.stock <= p.minStock))
    .map((product) => ({ product, out: product.stock <= 0 }))
    .sort((a, b) => Number(b.out) - Number(a.out) || a.product.name.localeCompare(b.product.name));
}

export const stockValue = (products: readonly StockProduct[]) => products.reduce((s, p) => s + p.stock * (p.cost ?? 0), 0);

export type HourSale = Pick<Sale, 'timestamp' | 'items' | 'total' | 'refundedItems' | 'fullyRefunded' | 'stampDuty'>;

/**
 * Net revenue and tickets per hour, from the first hour with sales to the last, empty hours at 0:
 * each sale at what it earned once its refunds are taken off, as the tiles beside it count.
 */
export function salesByHour(sales: readonly HourSale[]): { hour: number; amount: number; tickets: number }[] {
  const amount = new Array<number>(24).fill(0);
  const tickets = new Array<number>(24).fill(0);
  let first = 24;
  let last = -1;
  for (const s of sales) {
    const d = new Date(s.timestamp);
    if (Number.isNaN(d.getTime())) continue;
    const h = d.getHours();
    const earned = saleRevenue(s);
    amount[h] += earned.revenue;
    tickets[h] += earned.tickets;
    first = Math.min(first, h);
    last = Math.max(last, h);
  }
  const out = [];
  for (let h = first; h <= last; h += 1) out.push({ hour: h, amount: amount[h], tickets: tickets[h] });
  return out;
}

/** Payment methods whose net revenue is not within 0.004 of zero, largest first, each with its bar (at least 2 %). */
export function paymentBars(rows: readonly { paymentMethod: string; netRevenue: number }[]) {
  const kept = rows.filter((r) => Math.abs(r.netRevenue) > 0.004).sort((a, b) => b.netRevenue - a.netRevenue);
  const top = Math.max(...kept.map((r) => Math.abs(r.netRevenue)), 0);
  return kept.map((r) => ({ ...r, percent: top > 0 ? Math.max(2, (Math.abs(r.netRevenue) / top) * 100) : 2 }));
}

/** The latest sales first, at most `n`. */
export const latestSales = <T extends { timestamp: string }>(sales: readonly T[], n = 4): T[] =>
  [...sales].sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0)).slice(0, n);

/** "#" and the last 6 characters of the sale id. */
export const shortSaleId = (id: string) => `#${id.slice(-6)}`;

/** Whether a purchase document falls in the range by its document date, else its creation date. */
export const purchaseInRange = (p: { document_date?: string | null; created_at?: string | null }, r: Range) => {
  const date = (p.document_date || p.created_at || '').slice(0, 10);
  return date >= r.from && date <= r.to;
};

/** The closing row of the priorities. */
export type ClosingState =
  | { kind: 'closed'; at: string }
  | { kind: 'ready' }
  | { kind: 'open'; count: number }
  | { kind: 'checks'; count: number }
  | { kind: 'unknown' };

export interface DraftRegisterView {
  registerId: string;
  registerName: string;
  custodyExpected?: number;
  counted?: number | null;
  variance?: number | null;
  countedAssumed?: boolean;
  activeSessionCount?: number;
  uncountedSessionCount?: number;
  unresolvedHandoverCount?: number;
}
export interface ClosureDraftView {
  canFinalize?: boolean;
  registers?: DraftRegisterView[];
}

export function closingState(closure: { closedAt?: string } | null | undefined, draft: ClosureDraftView | null | undefined): ClosingState {
  if (closure) return { kind: 'closed', at: closure.closedAt ?? '' };
  if (!draft) return { kind: 'unknown' };
  if (draft.canFinalize) return { kind: 'ready' };
  const sum = (f: (r: DraftRegisterView) => number | undefined) => (draft.registers ?? []).reduce((s, r) => s + (f(r) ?? 0), 0);
  const open = sum((r) => r.activeSessionCount);
  if (open > 0) return { kind: 'open', count: open };
  const checks = sum((r) => r.uncountedSessionCount) + sum((r) => r.unresolvedHandoverCount);
  if (checks > 0) return { kind: 'checks', count: checks };
  return { kind: 'unknown' };
}

/** Members of the team sorted by state then name. */
const STATE_ORDER = ['present', 'expected', 'absent', 'assumed', 'left', 'off'];
export function teamOrder<T extends { name: string; today: { state: string } }>(members: readonly T[]): T[] {
  const rank = (s: string) => (STATE_ORDER.indexOf(s) < 0 ? STATE_ORDER.length : STATE_ORDER.indexOf(s));
  return [...members].sort((a, b) => rank(a.today.state) - rank(b.today.state) || a.name.localeCompare(b.name));
}

export interface WaitingOrder {
  status: string;
  orderDate: string;
  expectedDate: string | null;
  lines: { orderedQuantity: number; orderedUnitCost: number; receivedQuantity?: number }[];
}

/** Orders approved, sent or partial, by expected date (else order date), each with what is still to receive at order cost. */
export function ordersWaiting<T extends WaitingOrder>(orders: readonly T[], today: string) {
  const rows = orders
    .filter((o) => o.status === 'approved' || o.status === 'sent' || o.status === 'partial')
    .map((order) => {
      const due = order.lines.reduce((s, l) => s + l.orderedQuantity * l.orderedUnitCost - (l.receivedQuantity ?? 0) * l.orderedUnitCost, 0);
      const when = order.expectedDate || order.orderDate;
      return { order, amount: Math.max(0, due), late: !!order.expectedDate && order.expectedDate < today, partial: order.status === 'partial', when };
    })
    .sort((a, b) => (a.when < b.when ? -1 : a.when > b.when ? 1 : 0));
  return { rows, total: rows.reduce((s, r) => s + r.amount, 0) };
}

/** How many customers owe money, in the singular for one. */
export function owingText(t: (key: string, values?: Record<string, string | number>) => string, count: number, over: number): string {
  const form = count === 1 ? 'one' : 'many';
  return over > 0 ? t(`dash.owingOver.${form}`, { count, over }) : t(`dash.owing.${form}`, { count });
}
