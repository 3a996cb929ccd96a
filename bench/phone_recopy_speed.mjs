// A phone's first screen once it has copied its shop again after the shop
// moved into PostgreSQL, against its first screen after a first pairing,
// the same shop on both phones, side by side in one run:
//   first pairing  a phone paired with a PC that keeps its shop in SQLite
//                  (the copy is that file's own pages);
//   after the move a phone paired with a PC that then hosts the shop in
//                  PostgreSQL: it copies the shop again by itself (the copy
//                  is made from the server's rows).
// The first screen is /m/vendre opened afresh until its first article row
// shows, then until the whole catalogue is in; the two phones open it in
// turns, medians of the rounds. The shop is a real one's: articles,
// customers who owe and pay, and two years of sales with their drawer
// movements. Target ≤ 2× for both. The time each phone took to copy the
// shop is printed beside.
// KR_BENCH_QUICK=1: a smaller shop and fewer rounds. Skipped (77) without
// chromium, the browser-test packages or a PostgreSQL server to host with.
// Usage: node bench/phone_recopy_speed.mjs <path to kavrelo> [rounds]
// Last line: "phone_recopy: first row R; catalogue C".
import { execFileSync } from 'node:child_process';
import { chmodSync } from 'node:fs';
import { PHONE_AGENT, Program, databaseOf, launchBrowser, median, phoneArticle, phoneMoment, stampPhoneMoments } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const quick = process.env.KR_BENCH_QUICK === '1';
const rounds = Number(process.argv[3] ?? (quick ? 3 : 7));
const articles = quick ? 3_000 : 20_000;
const customers = quick ? 200 : 1_500;
const sales = quick ? 10_000 : 80_000;

const { freePort } = await import(new URL('../tests/e2e/support/program.mjs', import.meta.url).href);
const { serverAccountHere, serverPrograms, stopShopServer } = await import(new URL('../tests/e2e/support/shop.mjs', import.meta.url).href);
if (!serverPrograms() || !serverAccountHere()) {
  console.log('phone_recopy: no PostgreSQL server to host the shop with here, skipped');
  process.exit(77);
}

const sqlite = (program, sql) => execFileSync('sqlite3', [databaseOf(program)], { input: `PRAGMA busy_timeout = 20000;\n${sql}`, maxBuffer: 1 << 24 });

/** The same shop on `pc`: articles, customers who owe, sales over two years with their drawer movements and payments. */
async function seed(pc) {
  const authToken = await pc.managerToken();
  for (let at = 0; at < articles; at += 5_000) {
    const products = [];
    for (let i = at; i < Math.min(articles, at + 5_000); i += 1) products.push(phoneArticle(i));
    await pc.call('bulk_import_products', { products, actorId: null, actorName: null, authToken });
  }
  sqlite(
    pc,
    `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${customers - 1})
INSERT INTO contacts (id, type, name, phone, balance, credit_limit) SELECT 'ct-' || i, 'client', 'Client ' || i, '0555' || i, -(i % 7) * 150, 5000 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${sales - 1})
INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, client_id, cashier_name, cashier_id)
SELECT 'old-' || i, strftime('%Y-%m-%dT10:00:00.000Z', 'now', '-' || (i % 730) || ' days'), date('now', '-' || (i % 730) || ' days'),
       '[{"id":"p-' || (i % ${articles}) || '","name":"Article","quantity":1,"price":' || (100 + i % 50) || ',"cost":50}]',
       100 + i % 50, 100 + i % 50, CASE WHEN i % 5 = 0 THEN 'credit' ELSE 'cash' END,
       CASE WHEN i % 5 = 0 THEN 'ct-' || (i % ${customers}) END, 'Ana', 'manager-1'
FROM n;
INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, source_id)
SELECT 'cash-for-' || id, 'sale', total, timestamp, 'kr:note.quick-sale', 'manager-1', 'Ana', 'register-main', business_date, id FROM sales WHERE payment_method = 'cash';
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${Math.floor(customers / 2) - 1})
INSERT INTO cash_movements (id, type, amount, timestamp, note, user_id, user_name, register_id, business_date, source_id)
SELECT 'pay-' || i, 'add', 150, strftime('%Y-%m-%dT11:00:00.000Z', 'now', '-' || (i % 300) || ' days'), 'Versement', 'manager-1', 'Ana', 'register-main',
       date('now', '-' || (i % 300) || ' days'), 'ct-' || i FROM n;
COMMIT;`,
  );
}

const moment = (page, name) => phoneMoment(page, name, 300_000);

const readLink = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('kr-phone-pc-link-v1') ?? 'null'));

/** A phone set up alone, paired by code with `pc` and opened by the cashier; answers its page and the pairing's copy time. */
async function pairedPhone(browser, pc) {
  const phone = await Program.start({ phone: true });
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT });
  await phone.admit(context);
  await context.addInitScript(stampPhoneMoments);
  const page = await context.newPage();
  await page.goto(phone.url('/m'));
  await page.getByRole('button', { name: 'Suivant' }).click();
  await page.getByLabel('Nom de la boutique').fill('Épicerie Nour');
  await page.getByRole('button', { name: 'Suivant' }).click();
  await page.getByLabel('Votre nom').fill('Nour');
  await page.getByLabel('Votre code', { exact: true }).fill('4321');
  await page.getByLabel('Confirmez le code').fill('4321');
  await page.getByRole('button', { name: 'Terminer' }).click();
  await page.getByRole('navigation', { name: 'Navigation' }).waitFor();
  await page.goto(phone.url('/m/plus/lier-pc'));
  const { code } = await pc.call('phone_pairing_open', { authToken: await pc.managerToken() });
  await page.getByLabel('Adresse du PC').fill(`127.0.0.1:${pc.lanPort}`);
  await page.getByLabel('Code affiché sur le PC').fill(code);
  const started = Date.now();
  await page.getByRole('button', { name: 'Lier ce téléphone' }).click();
  await page.getByLabel('Entrez votre code').waitFor({ timeout: 300_000 });
  const copy = Date.now() - started;
  await page.getByLabel('Entrez votre code').fill('9473');
  await Promise.all([page.waitForEvent('load', { timeout: 60_000 }), page.getByRole('button', { name: 'Valider' }).click()]);
  await page.getByRole('navigation', { name: 'Navigation' }).waitFor();
  return { phone, context, page, copy };
}

async function waitUntil(what, test, ms = 300_000) {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error(`phone_recopy: ${what} did not happen`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** The PC hosts its shop in PostgreSQL and restarts into it. */
async function hostAndRestart(pc) {
  const authToken = await pc.managerToken();
  await pc.call('shop_host', { authToken });
  await pc.call('shop_restart', { authToken }).catch(() => {});
  await waitUntil('the restart into the hosted shop', async () => (await pc.ping()) && (await pc.call('shop_link_status', { authToken: await pc.managerToken().catch(() => '') }).then((s) => s?.role === 'host', () => false)));
  await pc.lanServerReady();
}

/** /m/vendre opened afresh: until its first row, until the whole catalogue. */
async function firstScreen(page, phone) {
  const t0 = Date.now();
  await page.goto(phone.url('/m/vendre'));
  const row = (await moment(page, 'rowShown')) - t0;
  const all = (await moment(page, 'allIn')) - t0;
  return { row, all };
}

const browser = await launchBrowser();
const programs = [];
let hosted;
let bin;
try {
  const plain = await Program.start();
  programs.push(plain);
  const moving = await Program.start({ env: { KR_SHOP_DB_PORT: String(await freePort()) } });
  programs.push(moving);
  hosted = moving;
  bin = serverPrograms();
  chmodSync(moving.dir, 0o711);
  await seed(plain);
  await seed(moving);

  const first = await pairedPhone(browser, plain);
  programs.push(first.phone);
  const moved = await pairedPhone(browser, moving);
  programs.push(moved.phone);
  const before = await readLink(moved.page);
  const started = Date.now();
  await hostAndRestart(moving);
  // The phone copies the shop again by itself, from the new database.
  await waitUntil('the new copy', async () => {
    const link = await readLink(moved.page);
    return link && link.syncJournal && link.syncJournal !== before.syncJournal && !link.copyAgainAt;
  });
  const recopy = Date.now() - started;

  // Once each to warm up, then in turns.
  await firstScreen(first.page, first.phone);
  await firstScreen(moved.page, moved.phone);
  const a = { row: [], all: [] };
  const b = { row: [], all: [] };
  for (let i = 0; i < rounds; i += 1) {
    const x = await firstScreen(moved.page, moved.phone);
    const y = await firstScreen(first.page, first.phone);
    a.row.push(x.row);
    a.all.push(x.all);
    b.row.push(y.row);
    b.all.push(y.all);
  }
  const line = (what, x, y, target) => {
    console.log(`${what.padEnd(34)} ${x.toFixed(0).padStart(7)} ms after the move  ${y.toFixed(0).padStart(7)} ms after a first pairing  ratio ${(x / y).toFixed(2)}× (target ≤ ${target}×)`);
    if (!(x / y <= target)) process.exitCode = 1;
  };
  console.log(`shop: ${articles} articles, ${customers} customers, ${sales} sales over two years; ${rounds} rounds in turns`);
  console.log(`copy of the shop: first pairing ${first.copy} ms; after the move, host, restart and new copy ${recopy} ms`);
  const ra = median(a.row);
  const rb = median(b.row);
  const ca = median(a.all);
  const cb = median(b.all);
  line('/m/vendre to its first row', ra, rb, 2);
  line('/m/vendre to its whole catalogue', ca, cb, 2);
  console.log(`phone_recopy: first row ${(ra / rb).toFixed(2)}; catalogue ${(ca / cb).toFixed(2)}`);
} finally {
  await browser.close();
  for (const p of programs.reverse()) {
    if (p === hosted && bin) stopShopServer(p, bin);
    await p.stop();
  }
}
