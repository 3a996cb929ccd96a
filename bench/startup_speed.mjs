// Start-up to ready on a shop with 1,000,000 sales, against the same on a
// shop with 10,000, in the same run: the program stopped cleanly (a stop
// signal) and started again, timed from its launch until its bridge answers.
// Each shop holds its sales with their cash movements and events, the
// change journal's rows included, as tills wrote them. Target: at most 1.5x.
// Usage: node bench/startup_speed.mjs <path to kavrelo> [rounds]
// KR_BENCH_QUICK=1 uses 100,000 sales for the large shop.
import { median, Program, runSql } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const rounds = Number(process.argv[3] ?? 9);
const SMALL = 10_000;
const LARGE = process.env.KR_BENCH_QUICK ? 100_000 : 1_000_000;

/** Ends the program as a stop signal does, leaving its folder. */
async function stop(program) {
  const gone = new Promise((resolve) => program.child.once('exit', resolve));
  program.child.kill('SIGTERM');
  await gone;
}

/** `total` past sales with their cash and their two events, over eight years. */
function seed(program, total) {
  runSql(
    program,
    `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${total - 1})
INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, cashier_name, cashier_id)
SELECT 'past-' || i, strftime('%Y-%m-%dT10:00:00.000Z', 'now', '-' || (1 + i % 2900) || ' days'),
       date('now', '-' || (1 + i % 2900) || ' days'),
       '[{"id":"p1","name":"Article","quantity":1,"price":10,"cost":4}]', 10, 10, 'cash', 'Ana', 'u1'
FROM n;
INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, source_id)
SELECT 'cash-for-' || id, 'sale', 10, timestamp, '', 'u1', 'Ana', id FROM sales WHERE id LIKE 'past-%';
INSERT INTO domain_events (domain, action, entity_id, actor_id, occurred_at)
SELECT 'sales', 'created', id, 'u1', timestamp FROM sales WHERE id LIKE 'past-%';
COMMIT;`,
  );
}

/** A program on a shop with `total` sales; answers a function timing one start. */
async function shopOf(total) {
  const program = await Program.start();
  await stop(program);
  const seeding = Date.now();
  seed(program, total);
  console.log(`${total} sales seeded in ${((Date.now() - seeding) / 1000).toFixed(1)} s`);
  // The first start after the seeding meets the journal's new rows and the
  // back-fills of rows written by hand once (a minute or more on the large
  // shop): it gets the longest wait the program helper allows.
  const slowness = process.env.KR_E2E_SLOWNESS;
  process.env.KR_E2E_SLOWNESS = '6';
  const first = Date.now();
  const started = await program.launch();
  if (slowness === undefined) delete process.env.KR_E2E_SLOWNESS;
  else process.env.KR_E2E_SLOWNESS = slowness;
  if (!started) throw new Error(`the program did not start:\n${program.output}`);
  console.log(`first start after the seeding: ${((Date.now() - first) / 1000).toFixed(1)} s`);
  // Asked every 5 ms: at the helper's 100 ms a start read as about 106 or
  // 207 ms, whichever side of a poll it fell, and the ratio of two such
  // steps said nothing of the shops.
  const start = async () => {
    await stop(program);
    const t0 = Date.now();
    if (!(await program.launch({ pollMs: 5 }))) throw new Error(`the program did not start:\n${program.output}`);
    return Date.now() - t0;
  };
  return { program, start };
}

let ratio = Infinity;
const small = await shopOf(SMALL);
const large = await shopOf(LARGE);
try {
  const a = [];
  const b = [];
  // Alternate rounds so that neither shop gets a quieter machine, the shop
  // that starts a round changing each round.
  for (let i = 0; i < rounds; i += 1) {
    if (i % 2 === 0) {
      a.push(await small.start());
      b.push(await large.start());
    } else {
      b.push(await large.start());
      a.push(await small.start());
    }
  }
  // Each round's own ratio: a stretch of load on the machine weighs on the
  // round it falls on, not on one shop's median (a whole run read the large
  // shop's median 1.48x the small one's, where three other runs read 0.98
  // to 1.00).
  ratio = median(b.map((t, i) => t / a[i]));
  console.log(`start-up, ${SMALL} sales: ${median(a)} ms (median of ${rounds}: ${a.join(' ')})`);
  console.log(`start-up, ${LARGE} sales: ${median(b)} ms (median of ${rounds}: ${b.join(' ')})`);
  console.log(`large/small ratio: ${ratio.toFixed(2)} (target <= 1.5)`);
} finally {
  await small.program.stop();
  await large.program.stop();
}
process.exit(ratio <= 1.5 ? 0 : 1);
