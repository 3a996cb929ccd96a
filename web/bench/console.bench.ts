// The console screens against their bare limits, measured in the same run:
//   1. a keystroke in the console products among 100,000 articles (search,
//      chip, name order, the first 250 rows) vs a bare loop testing
//      `includes` on the same names and codes (target: at most 2×);
//   2. the console dashboard built from its two answers (the period's sales
//      report and its sales: the tiles' figures, the days, the categories and
//      the live feed) vs receiving and parsing those answers (target: at most 2×).
// Both are timed back to back in each round (see paired_ratio.ts).
// KR_BENCH_QUICK=1 runs fewer rounds. The last line prints both ratios; a
// ratio over its target makes the run fail.
import { bench, describe } from 'vitest';
import { pairedRatio, pairedRatioAsync } from './paired_ratio';
import type { Product } from '../src/data/catalog_types';
import { saleRevenue } from '../src/data/sale_revenue';
import { bigAmount, periodView, type SalesFigures } from '../src/console/console_figures';
import { chipPasses, MAX_ROWS } from '../src/console/console_products';
import { normalizeProduct } from '../src/products/catalogue_cache';
import { prepareCatalogue, sortedPositions, visibleRows } from '../src/products/list_engine';
import { makeQuery } from '../src/products/product_rules';

const quick = process.env.KR_BENCH_QUICK === '1';
const ROUNDS = quick ? 9 : 31;

// ---- Products ---------------------------------------------------------------------
const N = 100_000;
const words = ['lait', 'café', 'thé', 'sucre', 'huile', 'savon', 'pâtes', 'riz', 'farine', 'eau', 'jus', 'biscuit'];
const catalogue: Product[] = Array.from({ length: N }, (_, i) =>
  normalizeProduct({
    id: `prod-${i}`,
    name: `${words[i % words.length]} ${words[(i * 7) % words.length]} n°${i}`,
    category: `Famille ${i % 40}`,
    barcodes: [String(6130000000000 + i * 17)],
    price: (i % 500) + 10,
    cost: (i % 400) + 5,
    stock: (i % 50) - 5,
    minStock: 5,
  }),
);
const prepared = prepareCatalogue(catalogue);
const order = sortedPositions(catalogue, { column: 'name', dir: 'asc' });
const all = chipPasses({ kind: 'all' });
const typed = 'sucre huile';
let sink = 0;

function consoleKeystroke(): void {
  const matched = visibleRows(prepared, order, typed, all);
  sink += (matched.length > MAX_ROWS ? matched.slice(0, MAX_ROWS) : matched).length;
}
function bareIncludes(): void {
  const q = makeQuery(typed);
  let n = 0;
  for (let i = 0; i < N; i += 1) if (prepared.folded[i].includes(q.folded) || prepared.raw[i].includes(q.raw)) n += 1;
  sink += n;
}

// ---- Dashboard --------------------------------------------------------------------
const DAYS = Array.from({ length: 7 }, (_, i) => `2026-03-0${i + 1}`);
const summary = (n: number) => ({ grossRevenue: n, netRevenue: n, recognizedRevenue: n, refunds: 0, cost: n * 0.7, margin: n * 0.3, profit: n * 0.3, ticketCount: Math.round(n / 500), averageTicket: 500, marginPercent: 30 });
const figures = {
  summary: summary(7_000_000),
  periods: DAYS.map((key) => ({ key, ...summary(1_000_000) })),
  dailyPeriods: DAYS.map((key) => ({ key, ...summary(1_000_000) })),
  categories: Array.from({ length: 40 }, (_, i) => ({ label: `Famille ${i}`, quantity: i, revenue: 1000 + ((i * 37) % 900), cost: 50, margin: 50 })),
  productLines: Array.from({ length: 400 }, (_, i) => ({ label: `Article ${i}`, quantity: (i % 17) + 1, revenue: 100 + ((i * 37) % 900), cost: 50, margin: 50 })),
  cashiers: Array.from({ length: 8 }, (_, i) => ({ id: `u-${i}`, name: `Caissier ${i}`, ...summary(125_000) })),
  payments: ['cash', 'card', 'credit'].map((paymentMethod) => ({ paymentMethod, ...summary(333_000) })),
};
const sales = Array.from({ length: 2_000 }, (_, i) => ({
  id: `sale-${String(i).padStart(8, '0')}`,
  timestamp: `${DAYS[i % 7]}T${String(8 + (i % 12)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}:00.000Z`,
  items: Array.from({ length: 3 }, (_, k) => ({ id: `l-${k}`, productId: `p-${(i + k) % 400}`, name: `Article ${(i + k) % 400}`, quantity: 1, price: 150, cost: 100, total: 150 })),
  subtotal: 450,
  discount: 0,
  total: 450,
  paymentMethod: i % 3 === 0 ? 'card' : 'cash',
  clientNumber: 1,
  cashierName: `Caissier ${i % 8}`,
  cashierId: `u-${i % 8}`,
}));
const answers: Record<string, string> = { reports_sales_figures: JSON.stringify(figures), sales_between: JSON.stringify(sales) };
const receive = async <T>(name: string) => JSON.parse(answers[name]) as T;

async function bareAnswers(): Promise<void> {
  const [f, s] = await Promise.all([receive<typeof figures>('reports_sales_figures'), receive<unknown[]>('sales_between')]);
  sink += f.productLines.length + s.length;
}
async function consoleDashboard(): Promise<void> {
  const [f, s] = await Promise.all([receive<SalesFigures>('reports_sales_figures'), receive<typeof sales>('sales_between')]);
  const v = periodView(f, s, DAYS[6], 8);
  const tiles = [bigAmount(f.summary.netRevenue, 'fr'), bigAmount(f.summary.margin, 'fr')];
  for (const sale of v.feed) sink += saleRevenue(sale as never).revenue;
  sink += tiles.length + v.days.length + v.categories.length;
}

const products = await pairedRatio(consoleKeystroke, bareIncludes, ROUNDS);
const dashboard = await pairedRatioAsync(consoleDashboard, bareAnswers, ROUNDS);
if (sink < 0) process.stdout.write(String(sink));
process.stdout.write(`console: products ${products.toFixed(2)}; dashboard ${dashboard.toFixed(2)}\n`);
if (products > 2) throw new Error(`over target: console products keystroke ${products.toFixed(2)}x`);
if (dashboard > 2) throw new Error(`over target: console dashboard ${dashboard.toFixed(2)}x`);

describe('console screens', () => {
  bench('bare includes over 100,000 names and codes', bareIncludes);
  bench('console products keystroke', consoleKeystroke);
  bench('bare receipt of the two answers', bareAnswers);
  bench('console dashboard from its two answers', consoleDashboard);
});
