// How one article (with its variants) sold over a period against the period
// before, and the state of its stock.
import type { Product } from '../data/catalog_types';
import { saleRevenue } from '../data/sale_revenue';
import type { Sale } from '../data/sales_types';
import type { Batch } from '../stock/stock_rules';

export type PeriodKind = '7' | '30' | '90' | 'year' | 'custom';
export interface Range {
  start: number;
  end: number;
  days: number;
}

const DAY = 86_400_000;
const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** N days run from the start of the day N − 1 days ago to the end of today; a custom period from its first to its last day. */
export function periodRange(kind: PeriodKind, now: Date, custom?: { from: string; to: string }): Range | null {
  let start: number;
  let lastDay: number;
  if (kind === 'custom') {
    if (!custom || !/^\d{4}-\d{2}-\d{2}$/.test(custom.from) || !/^\d{4}-\d{2}-\d{2}$/.test(custom.to) || custom.from > custom.to) return null;
    start = new Date(`${custom.from}T00:00:00`).getTime();
    lastDay = new Date(`${custom.to}T00:00:00`).getTime();
  } else {
    lastDay = startOfDay(now);
    start = kind === 'year' ? new Date(now.getFullYear(), 0, 1).getTime() : startOfDay(new Date(now.getFullYear(), now.getMonth(), now.getDate() - (Number(kind) - 1)));
  }
  const end = new Date(lastDay + DAY + 3_600_000 * 2).setHours(0, 0, 0, 0) - 1;
  return { start, end, days: Math.max(1, Math.round((lastDay - start) / DAY) + 1) };
}

/** The period of the same length ending one millisecond before `r` starts. */
export function previousRange(r: Range): Range {
  const end = r.start - 1;
  const start = startOfDay(new Date(r.start - r.days * DAY + DAY / 2));
  return { start, end, days: r.days };
}

export interface Metrics {
  soldUnits: number;
  returnedUnits: number;
  netUnits: number;
  revenue: number;
  cost: number;
  grossProfit: number;
  marginPercent: number;
  invoiceCount: number;
  averageDailyUnits: number;
  lastSale: string | null;
}

/** The sums over the sales of the period for the group's articles; refunded lines are left out. */
export function metricsOf(sales: readonly Sale[], group: ReadonlySet<string>, r: Range): Metrics {
  const m: Metrics = { soldUnits: 0, returnedUnits: 0, netUnits: 0, revenue: 0, cost: 0, grossProfit: 0, marginPercent: 0, invoiceCount: 0, averageDailyUnits: 0, lastSale: null };
  for (const s of sales) {
    const at = Date.parse(s.timestamp);
    if (!(at >= r.start && at <= r.end) || s.fullyRefunded) continue;
    const refunded = s.refundedItems && s.refundedItems.length > 0 ? new Set(s.refundedItems) : null;
    // Each line at its share of what the sale took (its discount and stamp
    // duty shared out), its profit before VAT: as the reports count it.
    const money = saleRevenue(s);
    let counted = false;
    s.items.forEach((line, index) => {
      if (!group.has(line.id) || refunded?.has(line.id)) return;
      const q = line.quantity;
      if (q > 0) m.soldUnits += q;
      else m.returnedUnits += -q;
      m.netUnits += q;
      m.revenue += money.items[index].revenue;
      m.cost += money.items[index].cost;
      m.grossProfit += money.items[index].margin;
      counted = true;
    });
    if (counted) {
      m.invoiceCount += 1;
      if (!m.lastSale || s.timestamp > m.lastSale) m.lastSale = s.timestamp;
    }
  }
  // The profit's share of what was sold before VAT, the base it is taken on.
  const soldBeforeTax = m.grossProfit + m.cost;
  m.marginPercent = Math.abs(soldBeforeTax) > 0.000001 ? (m.grossProfit / soldBeforeTax) * 100 : 0;
  m.averageDailyUnits = m.soldUnits / r.days;
  return m;
}

/** The change against the previous period in percent; null when the previous was 0 and the current is not. */
export function changePercent(current: number, previous: number): number | null {
  if (Math.abs(previous) < 0.000001) return Math.abs(current) < 0.000001 ? 0 : null;
  return ((current - previous) / Math.abs(previous)) * 100;
}

/** Days the stock lasts at the period's pace; null without sales. */
export function stockCover(stock: number, averageDailyUnits: number): number | null {
  if (!(averageDailyUnits > 0)) return null;
  return Math.round(Math.max(0, stock) / averageDailyUnits);
}

export interface StockBlock {
  available: number;
  costValue: number;
  saleValue: number;
  batchesInStock: number;
  expiringSoon: number;
  expired: number;
  lastReception: string | null;
}

export function stockBlock(group: readonly Product[], batches: readonly Batch[], now: Date): StockBlock {
  const ids = new Set(group.map((p) => p.id));
  const mine = batches.filter((b) => ids.has(b.productId));
  const today = startOfDay(now);
  const in30 = today + 30 * DAY;
  let expiringSoon = 0;
  let expired = 0;
  let lastReception: string | null = null;
  for (const b of mine) {
    if (!lastReception || b.createdAt > lastReception) lastReception = b.createdAt;
    if (!(b.remainingQuantity > 0) || !b.expiryDate) continue;
    const exp = new Date(`${b.expiryDate}T00:00:00`).getTime();
    if (exp < today) expired += b.remainingQuantity;
    else if (exp <= in30) expiringSoon += b.remainingQuantity;
  }
  return {
    available: group.reduce((s, p) => s + p.stock, 0),
    costValue: group.reduce((s, p) => s + p.stock * p.cost, 0),
    saleValue: group.reduce((s, p) => s + p.stock * p.price, 0),
    batchesInStock: mine.filter((b) => b.remainingQuantity > 0).length,
    expiringSoon,
    expired,
    lastReception,
  };
}

// ---- Trend, customers and variants --------------------------------------------------------------

export interface DayPoint {
  /** "YYYY-MM-DD", local. */
  date: string;
  revenue: number;
  profit: number;
}
export interface ArticleSums {
  soldUnits: number;
  netUnits: number;
  revenue: number;
}
export interface CustomerSums {
  key: string;
  /** null: a customer known only by its id ("Client sans nom"). */
  name: string | null;
  revenue: number;
  tickets: number;
}
export interface Breakdown {
  trend: DayPoint[];
  perArticle: Map<string, ArticleSums>;
  customers: CustomerSums[];
}

const dayOf = (t: number) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

/**
 * The period's sums per day (sorted by date), per article of the group, and
 * the five customers who brought the most revenue; lines left out as in
 * `metricsOf`.
 */
export function breakdownOf(sales: readonly Sale[], group: ReadonlySet<string>, r: Range, top = 5): Breakdown {
  const days = new Map<string, DayPoint>();
  const perArticle = new Map<string, ArticleSums>();
  const customers = new Map<string, CustomerSums>();
  for (const s of sales) {
    const at = Date.parse(s.timestamp);
    if (!(at >= r.start && at <= r.end) || s.fullyRefunded) continue;
    const refunded = s.refundedItems && s.refundedItems.length > 0 ? new Set(s.refundedItems) : null;
    const money = saleRevenue(s);
    let revenue = 0;
    let counted = false;
    let day: string | null = null;
    for (const [index, line] of s.items.entries()) {
      if (!group.has(line.id) || refunded?.has(line.id)) continue;
      const rev = money.items[index].revenue;
      day ??= dayOf(at);
      const p = days.get(day) ?? { date: day, revenue: 0, profit: 0 };
      p.revenue += rev;
      p.profit += money.items[index].margin;
      days.set(day, p);
      const a = perArticle.get(line.id) ?? { soldUnits: 0, netUnits: 0, revenue: 0 };
      if (line.quantity > 0) a.soldUnits += line.quantity;
      a.netUnits += line.quantity;
      a.revenue += rev;
      perArticle.set(line.id, a);
      revenue += rev;
      counted = true;
    }
    const id = (s.clientId ?? '').trim();
    const name = (s.clientName ?? '').trim();
    if (!counted || (id === '' && name === '')) continue;
    const key = id !== '' ? `id:${id}` : `name:${name.toLowerCase()}`;
    const c = customers.get(key) ?? { key, name: name || null, revenue: 0, tickets: 0 };
    c.revenue += revenue;
    c.tickets += 1;
    if (!c.name && name) c.name = name;
    customers.set(key, c);
  }
  return {
    trend: [...days.values()].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0)),
    perArticle,
    customers: [...customers.values()].sort((a, b) => b.revenue - a.revenue || a.key.localeCompare(b.key)).slice(0, top),
  };
}

export interface VariantLink {
  productId: string;
  parentId: string | null;
  label?: string;
  attributes?: Record<string, string>;
}

export interface VariantRow {
  id: string;
  label: string;
  attributes: string;
  netUnits: number;
  revenue: number;
  stock: number;
  cover: number | null;
}

/** One row per variant of the group, by revenue (highest first) then label. */
export function variantRows(group: readonly Product[], links: readonly VariantLink[], perArticle: ReadonlyMap<string, ArticleSums>, days: number): VariantRow[] {
  const byId = new Map(links.map((l) => [l.productId, l]));
  return group
    .filter((p) => byId.get(p.id)?.parentId)
    .map((p) => {
      const link = byId.get(p.id);
      const sums = perArticle.get(p.id) ?? { soldUnits: 0, netUnits: 0, revenue: 0 };
      return {
        id: p.id,
        label: link?.label?.trim() || p.name,
        attributes: Object.entries(link?.attributes ?? {}).map(([k, v]) => `${k} : ${v}`).join(' · '),
        netUnits: sums.netUnits,
        revenue: sums.revenue,
        stock: p.stock,
        // The variant's own pace: its positive sales only.
        cover: stockCover(p.stock, sums.soldUnits / Math.max(1, days)),
      };
    })
    .sort((a, b) => b.revenue - a.revenue || a.label.localeCompare(b.label));
}
