// What the dashboard reads from the core. The figures of a period come from
// the same report the reports screen uses; the sales of the range give the
// hours and the latest receipts. The other reads are independent: one that
// fails leaves its block with its own message and the rest of the board.
import type { Args } from '../data/commands';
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

/** The figures and sales of a range, and the previous period's figures when wanted. */
export async function loadPeriod(call: Call, range: Range, period: Period | 'custom', withPrevious: boolean): Promise<PeriodData> {
  const before = previousRange(range, period);
  const [figures, sales, previous] = await Promise.all([
    call<Figures>('reports_sales_figures', { from: range.from, to: range.to }),
    call<Sale[]>('sales_between', { from: range.from, to: range.to }),
    withPrevious ? call<Figures>('reports_sales_figures', { from: before.from, to: before.to }) : Promise.resolve(null),
  ]);
  return { range, figures, sales: Array.isArray(sales) ? sales : [], previous };
}

/** One read that may fail on its own. */
export type Read<T> = { ok: true; value: T } | { ok: false; error: string } | undefined;

export async function settle<T>(p: Promise<T>, message: (e: unknown) => string): Promise<Read<T>> {
  try {
    return { ok: true, value: await p };
  } catch (e) {
    return { ok: false, error: message(e) };
  }
}
