// Opening the till's sales journal (F10 until today's summary shows) with
// 1,000,000 earlier sales in the database, against the same with 10,000, in
// the same run (target: at most 1.2×). The journal reads today's sales by
// date, so the whole history must not count.
// Usage: node bench/front_end_journal.mjs <path to kavrelo> [rounds]
// KR_BENCH_QUICK=1 compares 10,000 with 100,000.
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const e2e = join(here, '..', 'tests', 'e2e');
const require = createRequire(join(e2e, 'package.json'));
const { chromium } = require('playwright-core');
const { Program } = await import(pathToFileURL(join(e2e, 'support', 'program.mjs')).href);

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const rounds = Number(process.argv[3] ?? 7);
const quick = process.env.KR_BENCH_QUICK === '1';
const executablePath = process.env.KR_CHROMIUM ?? '/usr/bin/chromium';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Writes `count` sales of 2020 straight into the program's database (the program keeps running: WAL). */
function seedHistory(program, count) {
  const db = join(program.dir, 'data', 'kavrelo', 'pos.sqlite');
  const items = JSON.stringify([{ id: 'p-old', name: 'Ancien article', quantity: 1, price: 100, cost: 60, vatRate: 0 }]);
  const sql = `
    PRAGMA busy_timeout = 60000;
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
    INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, cashier_name, cashier_id)
    SELECT printf('old-%07d', i),
           strftime('%Y-%m-%dT%H:%M:%fZ', '2020-01-01', '+' || (i * 20) || ' seconds'),
           date('2020-01-01', '+' || (i * 20 / 86400) || ' days'),
           '${items}', 100, 100, 'cash', 'Admin', 'admin'
    FROM n;
    COMMIT;`;
  execFileSync('sqlite3', [db], { input: sql, stdio: ['pipe', 'ignore', 'inherit'] });
}

const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

/** The milliseconds from F10 to today's summary, `rounds` times, on a program holding `count` earlier sales. */
async function journalTimes(count) {
  const program = await Program.start();
  try {
    seedHistory(program, count);
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await program.admit(context);
    const page = await context.newPage();
    await page.goto(program.url('/'));
    const field = page.getByPlaceholder("Clé d'accès");
    await field.waitFor();
    await field.fill('6829');
    await field.press('Enter');
    await page.waitForURL((url) => url.pathname !== '/');
    await page.goto(program.url('/register'));
    const day = page.getByTestId('day-dialog');
    await day.waitFor();
    await day.getByRole('textbox').fill('5000');
    await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
    await page.locator('[data-testid="till"][data-blocked="false"]').waitFor();
    const times = [];
    for (let i = 0; i < rounds + 1; i += 1) {
      const t0 = Date.now();
      await page.keyboard.press('F10');
      await page.getByTestId('journal-summary').waitFor();
      if (i > 0) times.push(Date.now() - t0); // the first opening loads the journal's file
      await page.keyboard.press('Escape');
      await page.getByTestId('sales-journal').waitFor({ state: 'detached' });
    }
    await context.close();
    return times;
  } finally {
    await program.stop();
  }
}

try {
  const small = 10_000;
  const large = quick ? 100_000 : 1_000_000;
  const base = median(await journalTimes(small));
  const big = median(await journalTimes(large));
  const ratio = big / base;
  console.log(`journal opening: ${large} earlier sales ${big.toFixed(1)} ms, ${small} ${base.toFixed(1)} ms`);
  console.log(`journal: ${large}/${small} ${ratio.toFixed(2)}× (target ≤ 1.2×)`);
} finally {
  await browser.close();
}
