// The activity workspace's figures over 50,000 sales of 3 lines in 30 days
// (a tenth with KR_BENCH_QUICK=1): the period's sales, the four cards and
// the chart series, as the screen computes them again on every change of
// period or filter, against a bare loop over the same sales summing revenue
// and margin from their lines (target: at most 3×). Counting the sales when
// they are read (their time and effective revenue) is timed against the
// same loop and printed too, without a target.
// Both are timed back to back in each round (see paired_ratio.ts); the ratio
// is printed, and a ratio over its target makes the run fail.
import { bench, describe } from 'vitest';
import { pairedRatio, sumLines } from './paired_ratio';
import { cards, countSales, salesOfPeriod, series, type Period } from '../src/reports/activity_rules';
import type { Sale } from '../src/data/sales_types';

const quick = !!process.env.KR_BENCH_QUICK;
const SALES = quick ? 5_000 : 50_000;
const pad = (n: number) => String(n).padStart(2, '0');
const sales = Array.from({ length: SALES }, (_, i) => {
  const day = 1 + (i % 30);
  return {
    id: `sale-${String(i).padStart(8, '0')}`,
    timestamp: new Date(2026, 10, day, 8 + (i % 12), i % 60).toISOString(),
    businessDate: `2026-11-${pad(day)}`,
    items: Array.from({ length: 3 }, (_, k) => ({ id: `p-${(i + k) % 400}`, name: `Article ${(i + k) % 400}`, quantity: 1 + (k % 2), price: 150, cost: 100, vatRate: 0 })),
    subtotal: 750,
    discount: 0,
    total: 750,
    paymentMethod: i % 7 === 0 ? 'credit' : i % 3 === 0 ? 'card' : 'cash',
    clientId: i % 7 === 0 ? `c-${i % 50}` : undefined,
    clientNumber: 1,
    cashierName: `Caissier ${i % 8}`,
    cashierId: `u-${i % 8}`,
  };
}) as unknown as Sale[];
const period: Period = { from: new Date(2026, 10, 1), to: new Date(2026, 10, 30, 23, 59, 59, 999) };
const outstanding = new Map(sales.filter((s) => s.paymentMethod === 'credit').map((s) => [s.id, 100]));
const monthLabel = (d: Date) => `${d.getMonth() + 1}/${d.getFullYear()}`;

const counted = countSales(sales);
let sink = 0;
function count(): void {
  sink += countSales(sales).length;
}
function figures(): void {
  const inPeriod = salesOfPeriod(counted, period, 'all');
  const c = cards(inPeriod, [], outstanding);
  const s = series(inPeriod, period, monthLabel);
  sink += c.revenue + s.length;
}
function bare(): void {
  sink += sumLines(sales);
}

const ratio = await pairedRatio(figures, bare, quick ? 11 : 21);
const counting = await pairedRatio(count, bare, quick ? 11 : 21);
process.stdout.write(`reports: counting/bare ${counting.toFixed(2)} (no target)\n`);
process.stdout.write(`reports: activity/bare ${ratio.toFixed(2)}\n`);
if (sink === Number.MIN_VALUE) process.stdout.write(String(sink));
if (ratio > 3) throw new Error(`over target: activity figures ${ratio.toFixed(2)}x a bare loop (target <= 3x)`);

// The quick run prints the ratios only.
describe.skipIf(quick)('reports', () => {
  bench('counting the sales', count, { time: 500 });
  bench('activity figures', figures, { time: 500 });
  bench('bare loop', bare, { time: 500 });
});
