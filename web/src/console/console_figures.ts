// The figures of the console dashboard and reports, from the core's sales
// report and the contacts: big amounts, the six report tables and their
// workbook columns. Pure, so that a table of cases can check them.
import { LOCALES, stripMarks } from '../i18n/formats';
import type { Language } from '../i18n/texts';

/**
 * An amount for a tile: from a million on, in millions with at most two
 * decimals and "M"; below, without decimals. Grouping is the language's.
 */
export function bigAmount(value: number, language: Language): { value: string; suffix: '' | 'M' } {
  const n = Number.isFinite(value) ? value : 0;
  const locale = LOCALES[language];
  if (Math.abs(n) >= 1_000_000) {
    const text = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 }).format(n / 1_000_000);
    return { value: stripMarks(text), suffix: 'M' };
  }
  return { value: stripMarks(new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }).format(n)), suffix: '' };
}

/**
 * Margin as a fraction of what was sold before VAT (the margin and the cost
 * together: the margin is taken before VAT, the revenue columns keep it), or
 * null when nothing was sold.
 */
export const marginRate = (margin: number, cost: number): number | null =>
  Math.abs(margin + cost) < 0.005 ? null : margin / (margin + cost);

// ---- The reports ------------------------------------------------------------

export const REPORTS = ['daily', 'category', 'product', 'margins', 'cashiers', 'credit'] as const;
export type ReportId = (typeof REPORTS)[number];

export type CellKind = 'date' | 'text' | 'integer' | 'quantity' | 'currency' | 'percentage';
export interface ReportColumn {
  key: string;
  kind: CellKind;
}
export interface ReportTable {
  columns: ReportColumn[];
  rows: Record<string, string | number | null>[];
}

interface FigureRow {
  netRevenue: number;
  refunds: number;
  cost: number;
  margin: number;
  ticketCount: number;
}
export interface SalesFigures {
  summary: FigureRow & { marginPercent: number; averageTicket: number };
  periods: (FigureRow & { key: string })[];
  dailyPeriods?: (FigureRow & { key: string })[];
  categories: { label: string; quantity: number; revenue: number; cost: number; margin: number }[];
  productLines: { label: string; quantity: number; revenue: number; cost: number; margin: number }[];
  cashiers: (FigureRow & { id: string; name: string })[];
}
export interface CreditContact {
  name: string;
  type: string;
  phone?: string;
  balance: number;
}

const col = (key: string, kind: CellKind): ReportColumn => ({ key, kind });
const byDesc = <T>(f: (x: T) => number) => (a: T, b: T) => f(b) - f(a);

/** The rows and typed columns of one report. */
export function reportTable(id: ReportId, figures: SalesFigures | null, contacts: readonly CreditContact[]): ReportTable {
  const f = figures;
  switch (id) {
    case 'daily': {
      // Every day of the range comes back, sold or not: a range without any
      // sale or return has no data to show.
      const periods = f?.periods ?? [];
      const any = periods.some((p) => p.ticketCount !== 0 || Math.abs(p.netRevenue) > 0.004 || Math.abs(p.refunds) > 0.004);
      return {
        columns: [col('day', 'date'), col('tickets', 'integer'), col('revenue', 'currency'), col('margin', 'currency'), col('marginRate', 'percentage')],
        rows: (any ? periods : []).map((p) => ({
          day: p.key,
          tickets: p.ticketCount,
          revenue: p.netRevenue,
          margin: p.margin,
          marginRate: marginRate(p.margin, p.cost),
        })),
      };
    }
    case 'category':
    case 'product': {
      const lines = (id === 'category' ? f?.categories : f?.productLines) ?? [];
      return {
        columns: [col('name', 'text'), col('quantity', 'quantity'), col('revenue', 'currency'), col('margin', 'currency'), col('marginRate', 'percentage')],
        rows: [...lines].sort(byDesc((l) => l.revenue)).map((l) => ({
          name: l.label,
          quantity: l.quantity,
          revenue: l.revenue,
          margin: l.margin,
          marginRate: marginRate(l.margin, l.cost),
        })),
      };
    }
    case 'margins':
      return {
        columns: [col('name', 'text'), col('quantity', 'quantity'), col('revenue', 'currency'), col('cost', 'currency'), col('marginRate', 'percentage')],
        rows: [...(f?.productLines ?? [])].sort(byDesc((l) => l.margin)).map((l) => ({
          name: l.label,
          quantity: l.quantity,
          revenue: l.revenue,
          cost: l.cost,
          marginRate: marginRate(l.margin, l.cost),
        })),
      };
    case 'cashiers':
      return {
        columns: [col('name', 'text'), col('tickets', 'integer'), col('revenue', 'currency'), col('returns', 'currency'), col('margin', 'currency')],
        rows: [...(f?.cashiers ?? [])].sort(byDesc((c) => c.netRevenue)).map((c) => ({
          name: c.name,
          tickets: c.ticketCount,
          revenue: c.netRevenue,
          returns: c.refunds,
          margin: c.margin,
        })),
      };
    case 'credit':
      return {
        columns: [col('name', 'text'), col('phone', 'text'), col('debt', 'currency')],
        rows: contacts
          .filter((c) => c.type !== 'supplier' && c.balance < -0.004)
          .sort((a, b) => a.balance - b.balance)
          .map((c) => ({ name: c.name, phone: c.phone?.trim() ? c.phone : '—', debt: -c.balance })),
      };
  }
}

/** The chart of a report: the days of the daily report, else its first 10 rows with labels cut to 8 characters. */
export function reportBars(id: ReportId, table: ReportTable): { label: string; value: number }[] {
  if (id === 'daily') return table.rows.map((r) => ({ label: String(r.day).slice(5), value: Number(r.revenue) || 0 }));
  const key = id === 'credit' ? 'debt' : 'revenue';
  return table.rows.slice(0, 10).map((r) => ({ label: [...String(r.name)].slice(0, 8).join(''), value: Number(r[key]) || 0 }));
}

/** The file name of an exported report: the report's id and the range. */
export const reportFileName = (id: ReportId, from: string, to: string) => `rapport_${id}_${from}_${to}.xlsx`;

const XLSX_KIND: Record<CellKind, 'date' | 'text' | 'integer' | 'number' | 'currency' | 'percentage'> = {
  date: 'date',
  text: 'text',
  integer: 'integer',
  quantity: 'number',
  currency: 'currency',
  percentage: 'percentage',
};

/** The workbook columns of a report: typed, with sums on every numeric column except the percentages. */
export function workbookColumns(table: ReportTable, header: (key: string) => string) {
  return table.columns.map((c) => ({
    key: c.key,
    header: header(c.key),
    kind: XLSX_KIND[c.kind],
    width: c.kind === 'text' ? 30 : 16,
    ...(c.kind === 'integer' || c.kind === 'quantity' || c.kind === 'currency' ? { total: 'sum' as const } : {}),
  }));
}

// ---- The dashboard ----------------------------------------------------------

/** The 6 categories with the highest revenue. */
export const topCategories = <T extends { revenue: number }>(categories: readonly T[]): T[] =>
  [...categories].sort(byDesc((c) => c.revenue)).slice(0, 6);

/** How many things wait: the stock alerts, plus the day while it is not closed. */
export const todoCount = (alerts: number, dayClosed: boolean) => alerts + (dayClosed ? 0 : 1);

export interface FeedSale {
  id: string;
  timestamp: string;
  total: number;
  items: { id?: string; price: number; quantity: number; cost?: number }[];
  refundedItems?: string[] | null;
  fullyRefunded?: boolean | null;
}

/** What the dashboard draws from the period's two answers: the days with today's place, the top categories and the feed. */
export function periodView<S extends FeedSale>(
  figures: Pick<SalesFigures, 'periods' | 'categories'> | undefined,
  sales: readonly S[],
  today: string,
  feedSize: number,
) {
  const days = figures?.periods ?? [];
  return {
    days,
    todayIndex: days.findIndex((p) => p.key === today),
    categories: topCategories(figures?.categories ?? []),
    feed: latestFirst(sales, feedSize),
  };
}

/** The latest `n` sales, latest first, without sorting them all. */
function latestFirst<S extends { timestamp: string }>(sales: readonly S[], n: number): S[] {
  const out: S[] = [];
  for (const s of sales) {
    if (out.length === n && s.timestamp <= out[n - 1].timestamp) continue;
    let at = out.length;
    while (at > 0 && out[at - 1].timestamp < s.timestamp) at -= 1;
    out.splice(at, 0, s);
    if (out.length > n) out.pop();
  }
  return out;
}
