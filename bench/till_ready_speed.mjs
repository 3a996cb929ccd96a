// How soon a till sells on a shop of 100,000 articles: the till page opened
// afresh (its catalogue not yet in the window), timed from the navigation
// until a scanned article stands in the cart, the scan sent as soon as the
// till shows unblocked. Also printed: when the whole catalogue had arrived.
// Target: ready to sell within 2 s.
// Usage: node bench/till_ready_speed.mjs <path to kavrelo> [rounds]
import { launchBrowser, median, Program, runSql, tillOnNewDay } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const rounds = Number(process.argv[3] ?? 5);
const ARTICLES = 100_000;
/** The code of an article near the end of the catalogue, another each round. */
const codeOf = (round) => `613${String(ARTICLES - 1 - round).padStart(9, '0')}`;
const nameOf = (round) => `Article de rayon n° ${ARTICLES - 1 - round}`;

const program = await Program.start();
runSql(
  program,
  `BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${ARTICLES - 1})
INSERT INTO products (id, name, category, brand, price, cost, stock, unit, barcodes, barcode, supplier, vat_rate)
SELECT 'art-' || i, 'Article de rayon n° ' || i, 'Famille ' || (i % 40), 'Marque ' || (i % 300), 10 + i % 7, 6, 1000,
       'pcs', '["613' || printf('%09d', i) || '"]', '613' || printf('%09d', i), 'Fournisseur ' || (i % 30), 0
FROM n;
COMMIT;`,
);
const browser = await launchBrowser();
const results = { ready: [], catalogue: [] };
try {
  const page = await tillOnNewDay(browser, program);
  for (let round = 0; round < rounds; round += 1) {
    let catalogueAt = null;
    const seen = (r) => {
      if (r.url().endsWith('/__kr/invoke/get_products')) catalogueAt = Date.now();
    };
    page.on('requestfinished', seen);
    const t0 = Date.now();
    await page.goto(program.url('/register'));
    await page.locator('[data-testid="till"][data-blocked="false"]').waitFor();
    // A scanner's keys: all at once, then Enter.
    await page.evaluate((text) => {
      const target = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
      for (const k of [...text, 'Enter']) target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
    }, codeOf(round));
    // This round's article in the cart (earlier rounds' lines may or may not
    // have been saved before the reload).
    await page.waitForFunction(
      (name) => [...document.querySelectorAll('[data-testid="cart-line"]')].some((l) => l.textContent.includes(name)),
      nameOf(round),
    );
    results.ready.push(Date.now() - t0);
    while (catalogueAt === null) await new Promise((r) => setTimeout(r, 50));
    results.catalogue.push(catalogueAt - t0);
    page.off('requestfinished', seen);
  }
} finally {
  await browser.close();
  await program.stop();
}
console.log(`till on ${ARTICLES} articles: ready to sell in ${median(results.ready)} ms (median of ${rounds}; target <= 2000), whole catalogue arrived after ${median(results.catalogue)} ms`);
process.exit(median(results.ready) <= 2000 ? 0 : 1);
