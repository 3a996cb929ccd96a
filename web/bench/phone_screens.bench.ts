// The phone's reports over "12 mois": 50,000 sales of 3 lines spread over
// the year (20,000 with KR_BENCH_QUICK=1), the figures, monthly bars, best
// sellers, categories and payments as the screen sums them over the
// period's counted sales, against a bare loop over the same sales summing
// revenue and margin from their lines (target: at most 3×). Counting the
// sales once when they are read is timed against the same loop and printed
// too, without a target. Both are timed back to back in each round (see
// paired_ratio.ts); the ratio is printed as "phone reports/bare R", and a
// ratio over its target fails.
import { bench, describe } from 'vitest';
import { pairedRatio, sumLines } from './paired_ratio';
import { countSales, countedReportFigures } from '../src/phone/money/money_rules';
import type { Sale } from '../src/data/sales_types';

const quick = !!process.env.KR_BENCH_QUICK;
const SALES = quick ? 20_000 : 50_000;
const pad = (n: number) => String(n).padStart(2, '0');
const sales = Array.from({ length: SALES }, (_, i) => {
  const month = i % 12;
  const day = 1 + (i % 28);
  return {
    id: `sale-${String(i).padStart(8, '0')}`,
    timestamp: new Date(2026, month, day, 8 + (i % 12), i % 60).toISOString(),
    businessDate: `2026-${pad(month + 1)}-${pad(day)}`,
    items: Array.from({ length: 3 }, (_, k) => ({ id: `p-${(i + k) % 400}`, name: `Article ${(i + k) % 400}`, quantity: 1 + (k % 2), price: 150, cost: 100, vatRate: 0 })),
    subtotal: 750,
    discount: 0,
    total: 750,
    paymentMethod: i % 7 === 0 ? 'credit' : i % 3 === 0 ? 'card' : 'cash',
    clientNumber: 1,
    cashierName: `Caissier ${i % 8}`,
    cashierId: `u-${i % 8}`,
  };
}) as unknown as Sale[];
const categories = new Map(Array.from({ length: 400 }, (_, i) => [`p-${i}`, `Famille ${i % 12}`]));
const categoryOf = (id: string) => categories.get(id);
const range = { from: '2026-01-01', to: '2026-12-31' };

const counted = countSales(sales, categoryOf);
let sink = 0;
function count(): void {
  sink += countSales(sales, categoryOf).length;
}
function figures(): void {
  const f = countedReportFigures(counted, [], range, true, '2026-12-19');
  sink += f.revenue + f.bars.length + f.best.length;
}
function bare(): void {
  sink += sumLines(sales);
}

const ratio = await pairedRatio(figures, bare, quick ? 11 : 21);
const counting = await pairedRatio(count, bare, quick ? 11 : 21);
process.stdout.write(`phone reports: counting/bare ${counting.toFixed(2)} (no target)\n`);
process.stdout.write(`phone reports/bare ${ratio.toFixed(2)}\n`);
if (sink === Number.MIN_VALUE) process.stdout.write(String(sink));
if (ratio > 3) throw new Error(`over target: the phone's 12-month reports ${ratio.toFixed(2)}x a bare loop (target <= 3x)`);

// The quick run prints the ratio only.
describe.skipIf(quick)('phone reports', () => {
  bench('counting the sales', count, { time: 500 });
  bench('12-month figures', figures, { time: 500 });
  bench('bare loop', bare, { time: 500 });
});
