// What a phone's cashier waits for on the sell screen, a large shop against a
// small one in the same run (each a program run as a phone, in a phone's
// browser):
//   paint  opening /m/vendre until its first article row shows;
//   scan   a typed code confirmed until "{name} ajouté" shows.
// Reported as the large shop's median over the small one's (targets ≤ 1.5×).
// KR_BENCH_QUICK=1: 20,000 articles against 1,000, fewer rounds.
// Usage: node bench/front_end_phone.mjs <path to kavrelo> [rounds]
// Last line: "phone: paint P; scan S".
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const e2e = join(here, '..', 'tests', 'e2e');
const require = createRequire(join(e2e, 'package.json'));
const { chromium } = require('playwright-core');
const { Program } = await import(pathToFileURL(join(e2e, 'support', 'program.mjs')).href);

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const quick = process.env.KR_BENCH_QUICK === '1';
const rounds = Number(process.argv[3] ?? (quick ? 3 : 7));
const large = quick ? 20_000 : 100_000;
const small = 1_000;
const executablePath = process.env.KR_CHROMIUM ?? '/usr/bin/chromium';
const ANDROID = 'Mozilla/5.0 (Linux; Android 14; Test Phone 7 Build/UP1A.231005.007) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 Mobile Safari/537.36';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function article(i) {
  return {
    id: `p-${i}`, productType: 'stock', barcodes: [`61300${String(i).padStart(8, '0')}`], barcodeMetadata: [], name: `Article ${String(i).padStart(6, '0')}`,
    familyId: null, category: '', brand: '', price: 100 + (i % 50), cost: 50, stock: 20, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false,
    wholesalePrice: 0, wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false, isActive: true,
    barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null, note: null, sku: null,
  };
}

/** A phone whose manager chose a code of its own (4321) and whose set-up is done, with `n` articles. */
async function phoneShop(n) {
  const phone = await Program.start({ phone: true });
  const first = await phone.call('auth_login', { passkey: '6829' });
  await phone.call('users_update', { id: first.id, patch: { passkey: '4321' }, authToken: first.token });
  const token = (await phone.call('auth_login', { passkey: '4321' })).token;
  await phone.call('users_update', { id: first.id, patch: { name: 'Bench' }, authToken: token });
  await phone.call('settings_save', { key: 'kr-phone-setup', value: { completedAt: new Date().toISOString(), mode: 'standalone' }, authToken: token });
  for (let at = 0; at < n; at += 5_000) {
    const products = [];
    for (let i = at; i < Math.min(n, at + 5_000); i += 1) products.push(article(i));
    await phone.call('bulk_import_products', { products, actorId: null, actorName: null, authToken: token });
  }
  return { phone, code: article(n - 1).barcodes[0], name: article(n - 1).name };
}

function stampMoments() {
  window.__krMoments = {};
  const frame = (name) => requestAnimationFrame(() => (window.__krMoments[name] ??= performance.timeOrigin + performance.now()));
  new MutationObserver(() => {
    const m = window.__krMoments;
    if (!m.row && document.querySelector('[data-product-id]')) {
      m.row = -1;
      frame('rowShown');
    }
    const notice = document.querySelector('[data-testid="sell-notice"]');
    if (m.wanted && !m.noticed && notice?.textContent?.includes(m.wanted)) {
      m.noticed = -1;
      frame('added');
    }
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

const moment = (page, name) =>
  page.waitForFunction((n) => (window.__krMoments?.[n] ?? 0) > 0 && window.__krMoments[n], name, { timeout: 120_000 }).then((h) => h.jsonValue());

const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

async function measure(shop) {
  const paint = [];
  const scan = [];
  for (let i = 0; i < rounds; i += 1) {
    const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, userAgent: ANDROID });
    await shop.phone.admit(context);
    await context.addInitScript(stampMoments);
    const page = await context.newPage();
    await page.goto(shop.phone.url('/m'));
    await page.getByLabel('Entrez votre code').fill('4321');
    await page.getByRole('button', { name: 'Valider' }).click();
    await page.getByRole('navigation', { name: 'Navigation' }).waitFor();
    const t0 = Date.now();
    await page.goto(shop.phone.url('/m/vendre'));
    paint.push((await moment(page, 'rowShown')) - t0);
    const search = page.getByLabel('Chercher ou taper un code');
    await search.fill(shop.code);
    await page.evaluate((name) => (window.__krMoments.wanted = `${name} ajouté`), shop.name);
    const pressed = await page.evaluate(() => performance.timeOrigin + performance.now());
    await search.press('Enter');
    scan.push((await moment(page, 'added')) - pressed);
    await context.close();
  }
  return { paint: median(paint), scan: median(scan) };
}

const shops = [];
try {
  const big = await phoneShop(large);
  shops.push(big);
  const little = await phoneShop(small);
  shops.push(little);
  const b = await measure(big);
  const s = await measure(little);
  const line = (what, x, y, target) =>
    console.log(`${what.padEnd(36)} ${x.toFixed(1).padStart(8)} ms (${large} articles)  ${y.toFixed(1).padStart(7)} ms (${small})  ratio ${(x / y).toFixed(2)}× (target ≤ ${target}×)`);
  line('first row of /m/vendre', b.paint, s.paint, 1.5);
  line('typed code to "{name} ajouté"', b.scan, s.scan, 1.5);
  console.log(`phone: paint ${(b.paint / s.paint).toFixed(2)}; scan ${(b.scan / s.scan).toFixed(2)}`);
} finally {
  await browser.close();
  for (const shop of shops) await shop.phone.stop();
}
