// The books screens' own work against its bare limit, timed back to back
// in each round (see paired_ratio.ts):
//   - reading and checking a bank statement of 20,000 lines (the parser and
//     the preview check) against a bare split on line ends and ";" with
//     Number on each amount (target: at most 4×);
//   - normalising a management pack of 5,000 parties of 4 documents each
//     against a bare JSON.parse of its answer (target: at most 3×).
// KR_BENCH_QUICK=1 takes a fifth of the sizes. The ratios are printed on
// one line; a ratio over its target makes the run fail.
import { bench, describe } from 'vitest';
import { pairedRatio } from './paired_ratio';
import { parseStatement } from '../src/bank/bank_csv';
import { previewCheck } from '../src/bank/bank_rules';
import { normalizePack } from '../src/pack/pack_rules';

const quick = !!process.env.KR_BENCH_QUICK;
const LINES = quick ? 4_000 : 20_000;
const PARTIES = quick ? 1_000 : 5_000;

const csv = ['Date;Référence;Libellé;Montant'];
for (let i = 0; i < LINES; i += 1) csv.push(`${String((i % 28) + 1).padStart(2, '0')}/03/2024;R${i};Paiement carte ${i % 97};-${(i % 500) + 1},${String(i % 100).padStart(2, '0')}`);
const statement = csv.join('\n');

let sink = 0;
function bareCsv(): void {
  const lines = statement.split('\n');
  for (let i = 1; i < lines.length; i += 1) sink += Number(lines[i].split(';')[3].replace(',', '.')) || 0;
}
function readStatement(): void {
  const lines = parseStatement(statement);
  sink += previewCheck(lines, '2024-03-01', '2024-03-31', 0, 0).total;
}

const buckets = (n: number) => ({ current: n, days1To30: n, days31To60: 0, days61To90: 0, over90: 0, total: 2 * n });
const aging = (prefix: string) => ({
  accountCode: '120000',
  operationalTotal: 1,
  ledgerBalance: 1,
  difference: 0,
  reconciled: true,
  buckets: buckets(10),
  parties: Array.from({ length: PARTIES }, (_, i) => ({
    id: `${prefix}-${i}`,
    name: `Tiers ${i}`,
    buckets: buckets(i),
    documents: Array.from({ length: 4 }, (_, d) => ({
      id: `sale-1797662037211-${i}-${d}`,
      reference: d === 0 ? '' : `FAC-${i}-${d}`,
      documentDate: '2026-11-01',
      dueDate: '2026-12-01',
      ageDays: 18,
      bucket: 'days1To30',
      originalAmount: 1000 + d,
      outstanding: 250 + d,
    })),
  })),
});
const answer = JSON.stringify({
  asOfDate: '2026-12-19',
  horizonDate: '2027-03-19',
  customerAging: aging('c'),
  supplierAging: { ...aging('s'), parties: [] },
  commitments: { total: 0, overdueTotal: 0, due30Total: 0, laterTotal: 0, lines: [] },
  stockValuation: { operationalValue: 0, ledgerBalance: 0, difference: 0, reconciled: true, lines: [] },
});
function barePack(): void {
  sink += (JSON.parse(answer) as { customerAging: { parties: unknown[] } }).customerAging.parties.length;
}
function readPack(): void {
  sink += normalizePack(JSON.parse(answer)).customerAging.parties.length;
}

const ROUNDS = quick ? 11 : 21;
const csvRatio = await pairedRatio(readStatement, bareCsv, ROUNDS);
const packRatio = await pairedRatio(readPack, barePack, ROUNDS);
const timing = { time: quick ? 50 : 500 };
process.stdout.write(`books: bank-csv/bare ${csvRatio.toFixed(2)}; pack/parse ${packRatio.toFixed(2)}\n`);
if (sink === Number.MIN_VALUE) process.stdout.write(String(sink));
if (csvRatio > 4) throw new Error(`over target: bank statement ${csvRatio.toFixed(2)}x (target <= 4x)`);
if (packRatio > 3) throw new Error(`over target: management pack ${packRatio.toFixed(2)}x (target <= 3x)`);

describe('bank statement', () => {
  bench('bare split on line ends and ";" with Number', bareCsv, timing);
  bench('parse and preview check', readStatement, timing);
});
describe('management pack', () => {
  bench('bare JSON.parse of the answer', barePack, timing);
  bench('JSON.parse and normalise', readPack, timing);
});
