// What the dashboard reads from the core. The figures of a period come from
// the same report the reports screen uses; the sales of the range give the
// hours and the latest receipts. The other reads are independent: one that
// fails leaves its block with its own message and the rest of the board.
import type { Args } from '../data/commands';
import { eachSalesPage } from '../data/sales_pages';
import type { Sale } from '../data/sales_types';
import { previousRange, type Period, type Range } from './dashboard_rules';

export interface Summary {
  netRevenue: number;
  refunds: number;
  margin: number;
  marginPercent: number;
  ticketCount: number;
  averageTicket: number;
}
export interface Figures {
  summary: Summary;
  periods: (Summary & { key: string })[];
  productLines: { label: string; quantity: number; revenue: number }[];
  cashiers: (Summary & { id: string; name: string })[];
  payments: (Summary & { paymentMethod: string })[];
}

export type Call = <T>(name: string, args?: Args) => Promise<T>;

export interface PeriodData {
  range: Range;
  figures: Figures;
  sales: Sale[];
  /** The previous period's figures, read only when a block shows them. */
  previous: Figures | null;
}

/**
 * The sales of a range as the figures count them, by their business date
 * (else their day): read page by page, a day's margin each side, so that a
 * year never sits in one reply.
 */
export async function salesOfRange(call: Call, range: Range): Promise<Sale[]> {
  const day = (d: string, by: number) => {
    const t = new Date(`${d}T00:00:00Z`);
    t.setUTCDate(t.getUTCDate() + by);
    return t.toISOString().slice(0, 10);
  };
  const out: Sale[] = [];
  await eachSalesPage(call, { from: day(range.from, -1), to: day(range.to, 1) }, (page) => {
    for (const s of page) {
      const date = (s.businessDate || s.timestamp || '').slice(0, 10);
      if (date >= range.from && date <= range.to) out.push(s);
    }
  });
  return out;
}

/** The figures and sales of a range, and the previous period's figures when wanted. */
export async function loadPeriod(call: Call, range: Range, period: Period | 'custom', withPrevious: boolean): Promise<PeriodData> {
  const before = previousRange(range, period);
  const [figures, sales, previous] = await Promise.all([
    call<Figures>('reports_sales_figures', { from: range.from, to: range.to }),
    salesOfRange(call, range),
    withPrevious ? call<Figures>('reports_sales_figures', { from: before.from, to: before.to }) : Promise.resolve(null),
  ]);
  return { range, figures, sales, previous };
}

/** The reads of the board besides the period's figures. */
export type OtherReadName = 'products' | 'contacts' | 'closure' | 'draft' | 'sessions' | 'purchases' | 'orders' | 'repairs' | 'team';

/**
 * The reads each live domain makes stale (the period's figures follow
 * "sales" on their own). A sale moves the drawer's expected cash, which the
 * day's closing draft holds, as much as a cash movement does.
 */
export const RELOAD_ON: Record<'sales' | 'purchases' | 'cash' | 'contacts' | 'products' | 'staff', OtherReadName[]> = {
  sales: ['sessions', 'draft', 'repairs'],
  purchases: ['purchases', 'orders', 'closure', 'draft'],
  cash: ['purchases', 'closure', 'draft', 'sessions'],
  contacts: ['contacts', 'repairs'],
  products: ['products'],
  staff: ['team'],
};

/** One read that may fail on its own. */
export type Read<T> = { ok: true; value: T } | { ok: false; error: string } | undefined;

export async function settle<T>(p: Promise<T>, message: (e: unknown) => string): Promise<Read<T>> {
  try {
    return { ok: true, value: await p };
  } catch (e) {
    return { ok: false, error: message(e) };
  }
}
