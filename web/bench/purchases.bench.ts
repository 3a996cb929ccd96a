// The purchases screen, each against its bare limit measured in the same run:
//   1. matching 50 delivery-note lines by name against 20,000 articles (pairs
//      built once per catalogue) vs a bare Dice loop over the same pair sets
//      (target: at most 2×);
//   2. 20,000 purchases and 2,000 drafts: received drafts dropped and one
//      search keystroke over the index built at load, vs a bare `includes`
//      loop (target: at most 3×); the index build is printed beside it.
// The ratios are printed; a ratio over its target makes the run fail.
import { bench, describe } from 'vitest';
import { pairedRatio, yieldToRunner } from './paired_ratio';
import { LineMatcher, dice, prepare, type MatchArticle } from '../src/purchases/line_matcher';
import { openDrafts, searchIndex, searchPositions, type Purchase, type PurchaseDraft } from '../src/purchases/purchase_rules';

const words = ['lait', 'café', 'thé', 'sucre', 'huile', 'savon', 'pâtes', 'riz', 'farine', 'eau', 'jus', 'biscuit', 'tomate', 'semoule'];
const sizes = ['1 l', '500 g', '1 kg', '33 cl', '1.5 l', '250 g'];
const name = (i: number) => `${words[i % words.length]} ${words[(i * 7) % words.length]} ${sizes[i % sizes.length]} ${i % 97}`;

const articles: MatchArticle[] = Array.from({ length: 20_000 }, (_, i) => ({ id: `p-${i}`, name: name(i), barcodes: [] }));
const matcher = new LineMatcher(articles);
const pairSets = articles.map((a) => prepare(a.name));
const lines = Array.from({ length: 50 }, (_, k) => ({ name: name(k * 389 + 3).toUpperCase() }));
const linePairs = lines.map((l) => prepare(l.name));

const purchases: Purchase[] = Array.from({ length: 20_000 }, (_, i) => ({
  id: `purch-${i}`,
  supplier_name: `Fournisseur ${i % 300}`,
  document_date: '2026-03-01',
  created_at: '2026-03-01T10:00:00Z',
  note: i % 5 === 0 ? `Livraison ${i}` : null,
  total: 100,
  discount: 0,
  amount_paid: 0,
  allocated_paid: 0,
  allocated_credit: 0,
  returned_total: 0,
  refunded_total: 0,
  status: 'received',
  user_name: 'Admin',
  items: [{ product_id: 'p', name: name(i), quantity: 1, unit_cost: 1, total: 1, cases: 0, units_per_case: 1, loose_units: 1 }],
  terms: { invoice_number: `F-${i}`, request_id: `bc-${i}` },
}));
// Ten of the drafts were received on another PC since the last load.
const drafts = Array.from({ length: 2_000 }, (_, i) => ({ id: i < 10 ? `bc-${i * 20}` : `bc-open-${i}`, items: { lines: [], terms: {}, productCreation: null } }) as unknown as PurchaseDraft);
const index = searchIndex(purchases); // built once per load, as the screen does
const haystacks = purchases.map((p) => [p.terms.invoice_number, p.supplier_name, p.note, p.id, ...p.items.map((x) => x.name)].join(' ').toLowerCase());

let sink = 0;

function bareDice(): void {
  let best = 0;
  for (const l of linePairs) for (const a of pairSets) best = Math.max(best, dice(l.pairs, a.pairs, l.size, a.size));
  sink += best;
}
function matchLines(): void {
  for (const l of lines) {
    const m = matcher.match(l);
    sink += m.sure ? 1 : m.proposals.length;
  }
}
function bareIncludes(): void {
  let n = 0;
  for (let i = 0; i < haystacks.length; i += 1) if (haystacks[i].includes('sucre')) n += 1;
  sink += n;
}
function loadAndSearch(): void {
  sink += openDrafts(drafts, purchases).length;
  sink += searchPositions(index, 'sucre').length;
}

async function median(fn: () => void, rounds: number): Promise<number> {
  for (let i = 0; i < 3; i += 1) fn();
  const times: number[] = [];
  for (let i = 0; i < rounds; i += 1) {
    await yieldToRunner();
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Every path compiled before it is timed, so that no side of a ratio still
// runs unoptimised code while the other runs optimised.
for (let i = 0; i < 20; i += 1) {
  await yieldToRunner();
  loadAndSearch();
  bareIncludes();
}
const ratios = [
  ['matching 50 lines against 20,000 articles / bare Dice loop', await pairedRatio(matchLines, bareDice, 11), 2],
  ['20,000 purchases + 2,000 drafts loaded and searched / bare includes', await pairedRatio(loadAndSearch, bareIncludes, 41), 3],
] as const;
process.stdout.write(`[purchases bench] search index of 20,000 purchases built at load: ${(await median(() => void (sink += searchIndex(purchases).length), 11)).toFixed(1)} ms\n`);
const over: string[] = [];
for (const [label, ratio, limit] of ratios) {
  process.stdout.write(`[purchases bench] ${label}: ${ratio.toFixed(2)}x (target <= ${limit}x)\n`);
  if (ratio > limit) over.push(label);
}
if (sink < 0) process.stdout.write(String(sink));
if (over.length) throw new Error(`over target: ${over.join(', ')}`);

// A call of these two takes seconds on a loaded machine, and a bench's calls
// run without a pause in the worker: three of them, not the runner's ten,
// keep that stretch well under the minute the runner waits for the worker.
const fewCalls = { iterations: 3, warmupIterations: 1 };

describe('purchases screen', () => {
  bench('bare Dice loop over 50 × 20,000 pair sets', bareDice, fewCalls);
  bench('match 50 lines against 20,000 articles', matchLines, fewCalls);
  bench('bare includes over 20,000 purchases', bareIncludes);
  bench('load 20,000 purchases + 2,000 drafts and search', loadAndSearch);
});
