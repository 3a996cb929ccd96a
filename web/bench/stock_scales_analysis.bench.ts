// The stock tab, the scales screen and the product analysis on large data,
// each against its bare limit measured in the same run:
//   1. PLU file and readiness checks for 5,000 scale articles vs a bare join
//      of the same fields (target: at most 3×);
//   2. the analysis of one article (metrics, daily trend, customers) over
//      1,000,000 sales vs over 10,000, per sale (target: at most 1.2×);
//   3. one month's losses from 500,000 journal lines vs a bare filter of the
//      same lines (target: at most 2×).
// The ratios are printed; a ratio over its target makes the run fail.
import { bench, describe } from 'vitest';
import type { Product } from '../src/data/catalog_types';
import type { Sale } from '../src/data/sales_types';
import { breakdownOf, metricsOf, periodRange } from '../src/analysis/analysis_rules';
import { scaleChecks } from '../src/shell/scales/scale_checks';
import { DEFAULT_LABEL_LAYOUT, PLU_FIELDS, buildPluFile, type ScaleDevice } from '../src/shell/scales/scale_file';
import { monthLosses, type Movement } from '../src/stock/stock_rules';
import { pairedRatio, yieldToRunner } from './paired_ratio';

const device: ScaleDevice = { id: 'd', name: 'Balance 1', ip: '10.0.0.2', port: 5002, departmentId: 20, groupId: 1, enabled: true };
const scaleArticles = Array.from({ length: 5_000 }, (_, i) => ({ id: `p${i}`, name: `Fromage affiné n°${i}`, plu: String(i + 1), scaleEnabled: true, isActive: true, price: 1000 + i, tareWeight: 0.01, shortLabel: '' }) as unknown as Product);

const now = new Date(2024, 4, 30, 12);
const range = periodRange('30', now)!;
const group = new Set(['a']);
const saleAt = (i: number, n: number): Sale =>
  ({ id: `s${i}`, timestamp: new Date(range.start + ((range.end - range.start) * i) / n).toISOString(), items: [{ id: i % 3 === 0 ? 'a' : 'b', name: 'x', quantity: i % 17 === 0 ? -1 : 2, price: 100, cost: 60, vatRate: 0 }] }) as Sale;
const small = Array.from({ length: 10_000 }, (_, i) => saleAt(i, 10_000));
const large = Array.from({ length: 1_000_000 }, (_, i) => saleAt(i, 1_000_000));

const byId = new Map([['p', { id: 'p', cost: 10, category: 'Frais' } as Product]]);
const journal: Movement[] = Array.from({ length: 500_000 }, (_, i) => ({
  id: `m${i}`,
  created_at: new Date(2024, i % 12, (i % 28) + 1, 10).toISOString(),
  product_id: 'p',
  product_name: 'P',
  delta: i % 3 === 0 ? -1 : 1,
  reason: 'damage',
  note: null,
  user_name: 'u',
  source_type: i % 5 === 0 ? 'sale' : 'adjustment',
}));
const monthStart = new Date(2024, 4, 1).toISOString();
const monthEnd = new Date(2024, 5, 1).toISOString();

// The same 59 fields per record, names already folded: the file without its rules.
const plainNames = scaleArticles.map((p) => p.name.normalize('NFD').replace(/[\u0300-\u036f]/g, ''));
const zeros = Array.from({ length: 51 }, () => '0');
let sink = 0;
const bareJoin = () => {
  const lines = [PLU_FIELDS.join('\t')];
  for (let i = 0; i < scaleArticles.length; i += 1) {
    const p = scaleArticles[i];
    lines.push([p.plu, p.plu, '20', '1', plainNames[i], '', '', String(p.price), ...zeros].join('\t'));
  }
  sink += lines.join('\r\n').length;
};
const pluAndChecks = () => {
  sink += buildPluFile(scaleArticles, device).pluFile.length + scaleChecks([device], scaleArticles, DEFAULT_LABEL_LAYOUT).length;
};
const analysisSmall = () => {
  sink += metricsOf(small, group, range).netUnits + breakdownOf(small, group, range).trend.length;
};
const analysisLarge = () => {
  sink += metricsOf(large, group, range).netUnits + breakdownOf(large, group, range).trend.length;
};
// As many sales as the large analysis reads: a hundred analyses of 10,000.
const analysisSmallTimesHundred = () => {
  for (let i = 0; i < 100; i += 1) analysisSmall();
};
const bareFilter = () => {
  let n = 0;
  for (const m of journal) if (m.delta < 0 && m.created_at >= monthStart && m.created_at < monthEnd) n += 1;
  sink += n;
};
const losses = () => {
  sink += monthLosses(journal, byId, '2024-05').length;
};

// The best of several rounds: on a shared machine the other loads only ever
// add time, so the fastest round is the steadiest measure of the code itself.
async function best(fn: () => void, rounds: number): Promise<number> {
  for (let i = 0; i < 3; i += 1) fn();
  let fastest = Infinity;
  for (let i = 0; i < rounds; i += 1) {
    await yieldToRunner();
    const t0 = performance.now();
    fn();
    fastest = Math.min(fastest, performance.now() - t0);
  }
  return fastest;
}

const ratios = [
  ['PLU file + checks, 5,000 articles / bare join', (await best(pluAndChecks, 21)) / (await best(bareJoin, 21)), 3],
  // The two sides in turns, each round the same count of sales on each, so
  // that both last as long and a moment of load falls on both alike: the
  // fastest of seven long calls against the fastest of 41 short ones
  // compared a window that cannot miss the neighbours with one that can
  // (1.25 at load 15, 0.53 to 1.08 otherwise, with the same code).
  ['analysis per sale, 1,000,000 / 10,000 sales', await pairedRatio(analysisLarge, analysisSmallTimesHundred, 9), 1.2],
  ["a month's losses, 500,000 lines / bare filter", (await best(losses, 21)) / (await best(bareFilter, 21)), 2],
] as const;
const over: string[] = [];
for (const [name, ratio, limit] of ratios) {
  process.stdout.write(`[stock bench] ${name}: ${ratio.toFixed(2)}x (target <= ${limit}x)\n`);
  if (ratio > limit) over.push(name);
}
if (sink < 0) process.stdout.write(String(sink));
if (over.length) throw new Error(`over target: ${over.join(', ')}`);

describe('stock, scales and analysis', () => {
  bench('bare join of the PLU fields', bareJoin);
  bench('PLU file and checks', pluAndChecks);
  bench('analysis over 10,000 sales', analysisSmall);
  bench("a month's losses", losses);
});
