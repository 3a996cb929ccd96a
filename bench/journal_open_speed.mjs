// Opening the till's sales journal (F10 until its count shows) on a shop
// with 1,000,000 sales, against the same on a shop with 10,000, in the same
// run. Both shops hold the same sales in the last 30 days, the rest is older
// history: the journal reads its dates only, so the history must not slow it.
// Target: at most 1.2x.
// Usage: node bench/journal_open_speed.mjs <path to kavrelo> [rounds]
// KR_BENCH_QUICK=1 uses 100,000 sales for the large shop.
import { Program, alternate, launchBrowser, seedSales, tillOnNewDay } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const rounds = Number(process.argv[3] ?? 9);
const RECENT = 2000;
const SMALL = 10_000;
const LARGE = process.env.KR_BENCH_QUICK ? 100_000 : 1_000_000;

const browser = await launchBrowser();

/** The till opened on a program with `total` sales; answers a function timing one opening. */
async function tillOn(total) {
  const program = await Program.start();
  const started = Date.now();
  // `RECENT` sales in the last 29 days, the others 40 days to 8 years old.
  seedSales(program, total, `CASE WHEN i < ${RECENT} THEN i % 29 ELSE 40 + i % 2900 END`);
  console.log(`${total} sales seeded in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const page = await tillOnNewDay(browser, program);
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
  const { a, b } = await alternate(small.open, large.open, rounds);
  ratio = b / a;
  console.log(`journal open, ${SMALL} sales: ${a} ms (median of ${rounds})`);
  console.log(`journal open, ${LARGE} sales: ${b} ms (median of ${rounds})`);
  console.log(`large/small ratio: ${ratio.toFixed(2)} (target <= 1.2)`);
} finally {
  await browser.close();
  await small.program.stop();
  await large.program.stop();
}
process.exit(ratio <= 1.2 ? 0 : 1);
