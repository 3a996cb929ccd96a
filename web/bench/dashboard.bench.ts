// The dashboard's "Aujourd'hui" on a busy day (2,000 sales of 3 lines, 400
// articles sold, 8 cashiers), against its bare limit measured in the same
// run: the two answers it needs (reports_sales_figures and the day's one
// page of sales_page_between, 2,000 sales being one page) received and
// parsed, as the bridge hands them over. The dashboard's own
// case receives the same two answers through its loader and builds every
// block of the starting board from them (target: at most 2×).
// Both are timed back to back in each round (see paired_ratio.ts). The ratio
// is printed; a ratio over its target makes the run fail.
import { bench, describe } from 'vitest';
import { pairedRatioAsync } from './paired_ratio';
import { renderBlock, type Reads } from '../src/dashboard/blocks';
import { loadPeriod, type Call } from '../src/dashboard/dashboard_data';
import { TEMPLATES, periodRange } from '../src/dashboard/dashboard_rules';
import { numberFormats } from '../src/i18n/formats';

const DAY = '2026-03-02';
const summary = (n: number) => ({
  grossRevenue: n,
  netRevenue: n,
  recognizedRevenue: n,
  refunds: 0,
  cost: n * 0.7,
  margin: n * 0.3,
  profit: n * 0.3,
  ticketCount: Math.round(n / 500),
  averageTicket: 500,
  marginPercent: 30,
});
const figures = {
  summary: summary(1_000_000),
  periods: [{ key: DAY, ...summary(1_000_000) }],
  dailyPeriods: [{ key: DAY, ...summary(1_000_000) }],
  categories: [],
  productLines: Array.from({ length: 400 }, (_, i) => ({ label: `Article ${i}`, quantity: (i % 17) + 1, revenue: 100 + ((i * 37) % 900), cost: 50, margin: 50 })),
  cashiers: Array.from({ length: 8 }, (_, i) => ({ id: `u-${i}`, name: `Caissier ${i}`, ...summary(125_000) })),
  payments: ['cash', 'card', 'credit'].map((paymentMethod) => ({ paymentMethod, ...summary(333_000) })),
};
const sales = Array.from({ length: 2_000 }, (_, i) => ({
  id: `sale-${String(i).padStart(8, '0')}`,
  timestamp: `${DAY}T${String(8 + (i % 12)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}:00.000Z`,
  registerId: 'register-main',
  businessDate: DAY,
  items: Array.from({ length: 3 }, (_, k) => ({ productId: `p-${(i + k) % 400}`, name: `Article ${(i + k) % 400}`, quantity: 1, price: 150, cost: 100, total: 150 })),
  subtotal: 450,
  discount: 0,
  total: 450,
  paymentMethod: i % 3 === 0 ? 'card' : 'cash',
  clientNumber: 1,
  cashierName: `Caissier ${i % 8}`,
  cashierId: `u-${i % 8}`,
}));
// What the bridge hands over: the answers' text.
const answers: Record<string, string> = { reports_sales_figures: JSON.stringify(figures), sales_page_between: JSON.stringify({ sales }) };
const call: Call = async <T,>(name: string) => JSON.parse(answers[name]) as T;
const range = periodRange('today', DAY);

let sink = 0;

async function bare(): Promise<void> {
  const [f, s] = await Promise.all([call<typeof figures>('reports_sales_figures', range), call<{ sales: unknown[] }>('sales_page_between', range)]);
  sink += f.productLines.length + s.sales.length;
}

const context = { t: (k: string) => k, money: (n: number) => n.toFixed(2), formats: numberFormats('fr'), time: (iso: string) => iso.slice(11, 16), date: (day: string) => day, today: DAY, linksOn: true, canOpenTeam: true };
async function dashboardToday(): Promise<void> {
  const period = await loadPeriod(call, range, 'today', false);
  const reads = { period: { ok: true, value: period } } as Reads;
  for (const entry of TEMPLATES.standard) if (renderBlock(entry, { ...context, reads })) sink += 1;
}

const ratio = await pairedRatioAsync(dashboardToday, bare, 31);
const limit = 2;
process.stdout.write(`[dashboard bench] "Aujourd'hui" with 2,000 sales / bare reports_sales_figures + sales_page_between: ${ratio.toFixed(2)}x (target <= ${limit}x)\n`);
if (sink < 0) process.stdout.write(String(sink));
if (ratio > limit) throw new Error(`over target: dashboard "Aujourd'hui" ${ratio.toFixed(2)}x`);

describe('dashboard today', () => {
  bench('bare reports_sales_figures + sales_page_between answers', bare);
  bench('dashboard "Aujourd\'hui": loader and every block of the starting board', dashboardToday);
});
