// A scanned code on the phone's sell screen against the same code on the
// PC's till, side by side: two programs holding the same shop (its
// articles, two years of sales), the phone in a phone's browser on
// /m/vendre, the PC's till on /register, each with its whole catalogue in.
// A round scans one new article on each, in turns, and times in the page
// from the code's Enter until the line stands in the cart, laid out: on the
// phone its cart bar counting it, on the till its cart line. The page's
// style and layout are worked out at that moment rather than waited for at
// the next frame: each page's frames fall where they fall, and that wait
// moved either side's median by whole frames from run to run.
// Reported as the phone's median over the till's (target ≤ 1.5×).
// KR_BENCH_QUICK=1: 5,000 articles, fewer rounds.
// Usage: node bench/front_end_phone_scan.mjs <path to kavrelo> [rounds]
// Last line: "phone scan: phone P ms, till T ms, ratio R".
import { PHONE_AGENT, Program, alternate, launchBrowser, phoneArticle, phoneShop, runSql, seedSales, tillOnNewDay } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const quick = process.env.KR_BENCH_QUICK === '1';
const rounds = Number(process.argv[3] ?? (quick ? 5 : 15));
const ARTICLES = quick ? 5_000 : 20_000;
const SALES = quick ? 5_000 : 40_000;

/** In the page: waits for `seen()` after a change of the document, then lays the page out; answers that moment. */
function onScreen(seen) {
  return new Promise((resolve) => {
    const done = () => {
      void document.body.getBoundingClientRect();
      resolve(performance.now());
    };
    if (seen()) return done();
    const watch = new MutationObserver(() => {
      if (!seen()) return;
      watch.disconnect();
      done();
    });
    watch.observe(document, { childList: true, subtree: true, characterData: true });
  });
}

const phoneScan = (page) => async (round) => {
  const code = phoneArticle(round).barcodes[0];
  const search = page.getByLabel('Chercher ou taper un code');
  await search.fill(code);
  return page.evaluate(
    ({ n, source }) => {
      const wait = new Function(`return (${source})`)();
      const bar = () => document.querySelector('[data-testid="cart-bar"]')?.textContent ?? '';
      const t0 = performance.now();
      const shown = wait(() => bar().startsWith(`${n} article`));
      document.querySelector('form.phone-search').requestSubmit();
      return shown.then((t1) => t1 - t0);
    },
    { n: round + 1, source: onScreen.toString() },
  );
};

const tillScan = (page) => async (round) =>
  page.evaluate(
    ({ code, name, source }) => {
      const wait = new Function(`return (${source})`)();
      const target = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
      const t0 = performance.now();
      const shown = wait(() => [...document.querySelectorAll('[data-testid="cart-line"]')].some((l) => l.textContent.includes(name)));
      for (const key of [...code, 'Enter']) target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      return shown.then((t1) => t1 - t0);
    },
    { code: phoneArticle(round).barcodes[0], name: phoneArticle(round).name, source: onScreen.toString() },
  );

const shops = [];
const browser = await launchBrowser();
try {
  // The same shop on both: the phone's articles, imported as the phone imports them, and on the PC the same rows.
  const phone = await phoneShop(ARTICLES);
  shops.push(phone.phone);
  const pc = await Program.start();
  shops.push(pc);
  const token = (await pc.call('auth_login', { passkey: '6829' })).token;
  for (let at = 0; at < ARTICLES; at += 5_000) {
    const products = [];
    for (let i = at; i < Math.min(ARTICLES, at + 5_000); i += 1) products.push(phoneArticle(i));
    await pc.call('bulk_import_products', { products, actorId: null, actorName: null, authToken: token });
  }
  // Two years of sales on each, a few a day.
  for (const program of [phone.phone, pc]) seedSales(program, SALES, `(i % 730) + 1`);
  runSql(pc, 'ANALYZE;');
  runSql(phone.phone, 'ANALYZE;');

  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, userAgent: PHONE_AGENT });
  await phone.phone.admit(context);
  const phonePage = await context.newPage();
  await phonePage.goto(phone.phone.url('/m'));
  await phonePage.getByLabel('Entrez votre code').fill('4321');
  await phonePage.getByRole('button', { name: 'Valider' }).click();
  await phonePage.getByRole('navigation', { name: 'Navigation' }).waitFor();
  await phonePage.goto(phone.phone.url('/m/vendre'));
  await phonePage.locator('ul.phone-products[aria-busy="false"]').waitFor({ timeout: 120_000 });
  const tillPage = await tillOnNewDay(browser, pc);
  // The till's whole catalogue in: a code of the last article found.
  await tillPage.waitForFunction(() => !document.querySelector('[aria-busy="true"]'), null, { timeout: 120_000 }).catch(() => undefined);

  let round = 0;
  const ph = phoneScan(phonePage);
  const tl = tillScan(tillPage);
  // Rounds in turns, each on a new article of both shops.
  const { a: p, b: t } = await alternate(
    async () => ph(round),
    async () => {
      const ms = await tl(round);
      round += 1;
      return ms;
    },
    rounds,
  );
  const ratio = p / t;
  console.log(`scanned code to the cart on screen   phone ${p.toFixed(1)} ms  till ${t.toFixed(1)} ms  ratio ${ratio.toFixed(2)}× (target ≤ 1.5×; ${ARTICLES} articles, ${SALES} sales, median of ${rounds})`);
  console.log(`phone scan: phone ${p.toFixed(1)} ms, till ${t.toFixed(1)} ms, ratio ${ratio.toFixed(2)}`);
  if (!(ratio <= 1.5)) process.exitCode = 1;
} finally {
  await browser.close();
  for (const program of shops) await program.stop();
}
