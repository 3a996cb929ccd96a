// What the browser benchmarks share: the browser driver and the program of
// the browser tests, chromium launched quietly, the sqlite database of a
// started program (to seed large shops), the manager's sign-in, a phone's
// shop with its articles, and two openings timed in alternate rounds so
// that neither gets a quieter machine.
import { execFileSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const e2e = join(here, '..', 'tests', 'e2e');
const require = createRequire(join(e2e, 'package.json'));
export const { chromium } = require('playwright-core');
export const { Program } = await import(pathToFileURL(join(e2e, 'support', 'program.mjs')).href);

export const PHONE_AGENT = 'Mozilla/5.0 (Linux; Android 14; Test Phone 7 Build/UP1A.231005.007) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36';

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.KR_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
}

export function databaseOf(program) {
  const folder = join(program.dir, 'data', program.phone ? 'kavrelo-phone' : 'kavrelo');
  const file = readdirSync(folder).find((f) => f.endsWith('.sqlite') || f.endsWith('.db'));
  if (!file) throw new Error(`no database in ${folder}`);
  return join(folder, file);
}

/** A page of a new context signed in with the built-in manager's key. */
export async function signedIn(browser, program) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await program.admit(context);
  const page = await context.newPage();
  await page.goto(program.url('/'));
  const key = page.getByPlaceholder("Clé d'accès");
  await key.fill('6829');
  await key.press('Enter');
  await page.waitForURL((u) => u.pathname !== '/');
  return page;
}

/** A page of a new signed-in context on the till, its day opened with a float of 0. */
export async function tillOnNewDay(browser, program) {
  const page = await signedIn(browser, program);
  await page.goto(program.url('/register'));
  const day = page.getByTestId('day-dialog');
  await day.waitFor();
  await day.getByRole('textbox').fill('0');
  await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
  await page.locator('[data-testid="till"][data-blocked="false"]').waitFor();
  return page;
}

/** Runs `sql` on the started program's database through the sqlite3 shell. */
export function runSql(program, sql) {
  execFileSync('sqlite3', [databaseOf(program)], { input: `PRAGMA busy_timeout = 20000;\n${sql}`, maxBuffer: 1 << 24 });
}

/** Times `a` and `b` once each to warm up, then in alternate rounds; their medians. */
export async function alternate(a, b, rounds) {
  await a();
  await b();
  const as = [];
  const bs = [];
  for (let i = 0; i < rounds; i += 1) {
    as.push(await a());
    bs.push(await b());
  }
  return { a: median(as), b: median(bs) };
}

/**
 * `total` sales of one 10 DA article written straight into the program's
 * database, sale i made `daysAgo` days ago (an SQL expression of i).
 */
export function seedSales(program, total, daysAgo) {
  runSql(
    program,
    `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${total - 1})
INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, cashier_name, cashier_id)
SELECT 'bench-' || i,
       strftime('%Y-%m-%dT10:00:00.000Z', 'now', '-' || d || ' days'),
       date('now', '-' || d || ' days'),
       '[{"id":"p1","name":"Article","quantity":1,"price":10,"cost":4}]', 10, 10, 'cash', 'Ana', 'u1'
FROM (SELECT i, ${daysAgo} AS d FROM n);
COMMIT;`,
  );
}

/** Article i of a benchmark's phone shop: its own code and name, 20 in stock. */
export function phoneArticle(i) {
  return {
    id: `p-${i}`, productType: 'stock', barcodes: [`61300${String(i).padStart(8, '0')}`], barcodeMetadata: [], name: `Article ${String(i).padStart(6, '0')}`,
    familyId: null, category: '', brand: '', price: 100 + (i % 50), cost: 50, stock: 20, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false,
    wholesalePrice: 0, wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false, isActive: true,
    barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null, note: null, sku: null,
  };
}

/** A phone whose manager chose a code of its own (4321) and whose set-up is done, with `n` articles. */
export async function phoneShop(n) {
  const phone = await Program.start({ phone: true });
  const first = await phone.call('auth_login', { passkey: '6829' });
  await phone.call('users_update', { id: first.id, patch: { passkey: '4321' }, authToken: first.token });
  const token = (await phone.call('auth_login', { passkey: '4321' })).token;
  await phone.call('users_update', { id: first.id, patch: { name: 'Bench' }, authToken: token });
  await phone.call('settings_save', { key: 'kr-phone-setup', value: { completedAt: new Date().toISOString(), mode: 'standalone' }, authToken: token });
  for (let at = 0; at < n; at += 5_000) {
    const products = [];
    for (let i = at; i < Math.min(n, at + 5_000); i += 1) products.push(phoneArticle(i));
    await phone.call('bulk_import_products', { products, actorId: null, actorName: null, authToken: token });
  }
  return { phone, token, code: phoneArticle(n - 1).barcodes[0], name: phoneArticle(n - 1).name };
}

/**
 * Run in a phone's page before its scripts (addInitScript): stamps, in
 * window.__krMoments, the frame in which the sell screen's first article row
 * shows ("rowShown"), its whole catalogue is in ("allIn"), and the notice
 * holding `__krMoments.wanted` shows ("added").
 */
export function stampPhoneMoments() {
  window.__krMoments = {};
  const frame = (name) => requestAnimationFrame(() => (window.__krMoments[name] ??= performance.timeOrigin + performance.now()));
  new MutationObserver(() => {
    const m = window.__krMoments;
    if (!m.row && document.querySelector('[data-product-id]')) {
      m.row = -1;
      frame('rowShown');
    }
    if (!m.all && document.querySelector('ul.phone-products[aria-busy="false"]')) {
      m.all = -1;
      frame('allIn');
    }
    const notice = document.querySelector('[data-testid="sell-notice"]');
    if (m.wanted && !m.noticed && notice?.textContent?.includes(m.wanted)) {
      m.noticed = -1;
      frame('added');
    }
  }).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
}

/** The time stamped as `name` by stampPhoneMoments, once it is. */
export const phoneMoment = (page, name, timeout = 120_000) =>
  page.waitForFunction((n) => (window.__krMoments?.[n] ?? 0) > 0 && window.__krMoments[n], name, { timeout }).then((h) => h.jsonValue());
