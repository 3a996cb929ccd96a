// Opening the till's sales journal (F10 until its count shows) on a shop
// with 1,000,000 sales, against the same on a shop with 10,000, in the same
// run. Both shops hold the same sales in the last 30 days, the rest is older
// history: the journal reads its dates only, so the history must not slow it.
// Target: at most 1.2x.
// Usage: node bench/journal_open_speed.mjs <path to kavrelo> [rounds]
// KR_BENCH_QUICK=1 uses 100,000 sales for the large shop.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const e2e = join(here, '..', 'tests', 'e2e');
const require = createRequire(join(e2e, 'package.json'));
const { chromium } = require('playwright-core');
const { Program } = await import(pathToFileURL(join(e2e, 'support', 'program.mjs')).href);

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const rounds = Number(process.argv[3] ?? 9);
const executablePath = process.env.KR_CHROMIUM ?? '/usr/bin/chromium';
const RECENT = 2000;
const SMALL = 10_000;
const LARGE = process.env.KR_BENCH_QUICK ? 100_000 : 1_000_000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function databaseOf(program) {
  const folder = join(program.dir, 'data', 'kavrelo');
  const file = readdirSync(folder).find((f) => f.endsWith('.sqlite') || f.endsWith('.db'));
  if (!file) throw new Error(`no database in ${folder}`);
  return join(folder, file);
}

/** `total` sales: `RECENT` of them in the last 29 days, the others 40 days to 8 years old. */
function seed(program, total) {
  const sql = `
PRAGMA busy_timeout = 20000;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${total - 1})
INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, cashier_name, cashier_id)
SELECT 'bench-' || i,
       strftime('%Y-%m-%dT10:00:00.000Z', 'now', '-' || d || ' days'),
       date('now', '-' || d || ' days'),
       '[{"id":"p1","name":"Article","quantity":1,"price":10,"cost":4}]', 10, 10, 'cash', 'Ana', 'u1'
FROM (SELECT i, CASE WHEN i < ${RECENT} THEN i % 29 ELSE 40 + i % 2900 END AS d FROM n);
COMMIT;`;
  execFileSync('sqlite3', [databaseOf(program)], { input: sql });
}

const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

/** The till opened on a program with `total` sales; answers a function timing one opening. */
async function tillOn(total) {
  const program = await Program.start();
  const started = Date.now();
  seed(program, total);
  console.log(`${total} sales seeded in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await program.admit(context);
  const page = await context.newPage();
  await page.goto(program.url('/'));
  const key = page.getByPlaceholder("Clé d'accès");
  await key.fill('6829');
  await key.press('Enter');
  await page.waitForURL((u) => u.pathname !== '/');
  await page.goto(program.url('/register'));
  const day = page.getByTestId('day-dialog');
  await day.waitFor();
  await day.getByRole('textbox').fill('0');
  await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
  await page.locator('[data-testid="till"][data-blocked="false"]').waitFor();
  const summary = page.getByTestId('journal-summary');
  const open = async () => {
    const t0 = Date.now();
    await page.keyboard.press('F10');
    await page.waitForFunction((want) => document.querySelector('[data-testid="journal-summary"]')?.textContent?.startsWith(want), `${RECENT} vente`);
    const ms = Date.now() - t0;
    await page.keyboard.press('Escape');
    await summary.waitFor({ state: 'detached' });
    return ms;
  };
  return { program, open };
}

let ratio = Infinity;
const small = await tillOn(SMALL);
const large = await tillOn(LARGE);
try {
  await small.open();
  await large.open();
  const a = [];
  const b = [];
  // Alternate rounds so that neither shop gets a quieter machine.
  for (let i = 0; i < rounds; i += 1) {
    a.push(await small.open());
    b.push(await large.open());
  }
  ratio = median(b) / median(a);
  console.log(`journal open, ${SMALL} sales: ${median(a)} ms (median of ${rounds})`);
  console.log(`journal open, ${LARGE} sales: ${median(b)} ms (median of ${rounds})`);
  console.log(`large/small ratio: ${ratio.toFixed(2)} (target <= 1.2)`);
} finally {
  await browser.close();
  await small.program.stop();
  await large.program.stop();
}
process.exit(ratio <= 1.2 ? 0 : 1);
