// What a phone's manager waits for on the phone's screens, a large shop
// against a small one in the same run (each a program run as a phone, in a
// phone's browser, timed in alternate rounds):
//   products  the "Produits" tab tapped until the list's first row shows,
//             100,000 articles against 1,000 (target ≤ 1.5×), the catalogue
//             already in the page as the sell screen leaves it; the first
//             opening, which reads the whole catalogue, is printed too,
//             without a target;
//   sales     "7 jours" chosen on home (/m) until its tiles count the 50
//             sales of the period, and on the sales list (/m/ventes) until
//             it counts them, over 100,000 older sales against 1,000
//             (target ≤ 1.3×, the worse of the two).
// The reports' figure comes from web/bench/phone_screens.bench.ts, run by
// the wrapper beside this. KR_BENCH_QUICK=1: 20,000 against 1,000.
// Usage: node bench/front_end_phone_screens.mjs <path to kavrelo> [rounds]
// Prints "products P; sales S" last.
import { PHONE_AGENT, alternate, launchBrowser, phoneShop, seedSales } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const quick = process.env.KR_BENCH_QUICK === '1';
const rounds = Number(process.argv[3] ?? (quick ? 5 : 9));
const LARGE = quick ? 20_000 : 100_000;
const SMALL = 1_000;
const RECENT = 50;

// The moment the list's first row is in the page. Not the next animation
// frame after it, which comes before that frame's layout and paint anyway:
// the wait for it is up to a frame (16.7 ms) whatever the code does, and on
// a tap of 3 to 5 ms it made the two sides' medians differ by half
// (1.57 and 1.93 in two runs, each side's fastest tap 3.6 ms at both sizes).
function stampRows() {
  window.__krRowAt = 0;
  new MutationObserver(() => {
    if (!window.__krRowAt && document.querySelector('[data-testid="product-rows"] li'))
      window.__krRowAt = performance.timeOrigin + performance.now();
  }).observe(document, { childList: true, subtree: true });
}

const browser = await launchBrowser();

/** A phone with `n` articles and `older` sales before the last 7 days; answers its two timings. */
async function shopWith(n, older) {
  const started = Date.now();
  const shop = await phoneShop(n);
  // The period's sales 0 to 5 days old, the older ones 10 days to 8 years.
  seedSales(shop.phone, RECENT + older, `CASE WHEN i < ${RECENT} THEN i % 6 ELSE 10 + i % 2900 END`);
  console.log(`${n} articles and ${RECENT + older} sales seeded in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT });
  await shop.phone.admit(context);
  await context.addInitScript(stampRows);
  const page = await context.newPage();
  await page.goto(shop.phone.url('/m'));
  await page.getByLabel('Entrez votre code').fill('4321');
  await page.getByRole('button', { name: 'Valider' }).click();
  await page.getByRole('navigation', { name: 'Navigation' }).waitFor();

  const firstRow = () => page.waitForFunction(() => window.__krRowAt > 0 && window.__krRowAt, null, { timeout: 120_000 }).then((h) => h.jsonValue());
  const t0 = Date.now();
  await page.goto(shop.phone.url('/m/produits'));
  const cold = (await firstRow()) - t0;
  const products = async () => {
    await page.getByRole('link', { name: 'Accueil' }).click();
    await page.getByTestId('product-rows').waitFor({ state: 'detached' });
    const tapped = await page.evaluate(() => {
      window.__krRowAt = 0;
      const link = [...document.querySelectorAll('nav a')].find((a) => a.getAttribute('href') === '/m/produits');
      const at = performance.timeOrigin + performance.now();
      link.click();
      return at;
    });
    return (await firstRow()) - tapped;
  };
  // "7 jours" chosen until the screen counts the period's sales; then back to today, untimed.
  const week = async (path, shows) => {
    if (new URL(page.url()).pathname !== path) {
      await page.goto(shop.phone.url(path));
      await page.getByRole('radio', { name: "Aujourd'hui" }).waitFor();
    }
    const ms = await page.evaluate(async ({ selector, pattern }) => {
      const shown = () => new RegExp(pattern).test(document.querySelector(selector)?.textContent ?? '');
      const choice = (label) => [...document.querySelectorAll('[role="radio"]')].find((b) => b.textContent.trim() === label);
      const until = (ok) => new Promise((resolve) => {
        const check = () => (ok() ? resolve() : requestAnimationFrame(check));
        requestAnimationFrame(check);
      });
      const t0 = performance.now();
      choice('7 jours').click();
      await until(shown);
      await new Promise((r) => requestAnimationFrame(r));
      const ms = performance.now() - t0;
      choice("Aujourd'hui").click();
      await until(() => !shown());
      return ms;
    }, shows);
    return ms;
  };
  const homeWeek = () => week('/m', { selector: '[data-testid="home-tiles"]', pattern: `Ventes${RECENT}(?!\\d)` });
  const salesWeek = () => week('/m/ventes', { selector: '[data-testid="sales-count"]', pattern: `^${RECENT} ventes` });
  return { phone: shop.phone, cold, products, homeWeek, salesWeek };
}

let worst = Infinity;
const made = await Promise.allSettled([shopWith(SMALL, SMALL), shopWith(LARGE, LARGE)]);
const shops = made.filter((m) => m.status === 'fulfilled').map((m) => m.value);
try {
  const failed = made.find((m) => m.status === 'rejected');
  if (failed) throw failed.reason;
  const [small, large] = shops;
  const p = await alternate(small.products, large.products, rounds);
  // Changes of tens of milliseconds: more rounds.
  const weekRounds = rounds * (quick ? 2 : 3);
  const h = await alternate(small.homeWeek, large.homeWeek, weekRounds);
  const v = await alternate(small.salesWeek, large.salesWeek, weekRounds);
  const line = (what, a, b, target) =>
    console.log(`${what.padEnd(44)} ${b.toFixed(1).padStart(8)} ms (${LARGE})  ${a.toFixed(1).padStart(7)} ms (${SMALL})  ratio ${(b / a).toFixed(2)}× (target ≤ ${target}×)`);
  console.log(`${'first opening of /m/produits (whole catalogue)'.padEnd(44)} ${large.cold.toFixed(1).padStart(8)} ms (${LARGE})  ${small.cold.toFixed(1).padStart(7)} ms (${SMALL})  ratio ${(large.cold / small.cold).toFixed(2)}× (no target)`);
  line('"Produits" tapped to the first row', p.a, p.b, 1.5);
  line('/m, "7 jours" to its 50 sales', h.a, h.b, 1.3);
  line('/m/ventes, "7 jours" to its 50 sales', v.a, v.b, 1.3);
  const products = p.b / p.a;
  const sales = Math.max(h.b / h.a, v.b / v.a);
  worst = Math.max(products / 1.5, sales / 1.3);
  console.log(`products ${products.toFixed(2)}; sales ${sales.toFixed(2)}`);
} finally {
  await browser.close();
  for (const shop of shops) await shop.phone.stop();
}
process.exit(worst <= 1 ? 0 : 1);
