// Opening the reports screen until its first card shows the period's
// revenue, on a shop with 200,000 older sales against one with 2,000 (a
// tenth of each with KR_BENCH_QUICK=1), in the same run. Both shops hold the
// same 500 sales in the last 13 days: the activity workspace reads its
// period only, so the history must not slow it. The screen is opened from
// the dock of the store screen, as a user does, and timed to the frame that
// shows the card. Target: at most 1.2x. Prints "open big/small O" last.
// Usage: node bench/reports_speed.mjs <path to kavrelo> [rounds]
import { Program, alternate, launchBrowser, seedSales, signedIn } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const rounds = Number(process.argv[3] ?? 9);
const quick = !!process.env.KR_BENCH_QUICK;
const RECENT = 500;
const SMALL = quick ? 200 : 2_000;
const BIG = quick ? 20_000 : 200_000;

const browser = await launchBrowser();

/** A manager on the store screen of a program with `older` old sales; answers a function timing one opening. */
async function shopWith(older) {
  const program = await Program.start();
  const started = Date.now();
  // The recent sales 1 to 12 days old, the older ones 20 days to 8 years.
  seedSales(program, RECENT + older, `CASE WHEN i < ${RECENT} THEN 1 + i % 12 ELSE 20 + i % 2900 END`);
  console.log(`${RECENT + older} sales seeded in ${((Date.now() - started) / 1000).toFixed(1)} s`);
  const page = await signedIn(browser, program);
  await page.goto(program.url('/management/store'));
  const dock = (path) => page.locator(`button[data-dock-area="${path}"]`);
  await dock('/management/store').waitFor();
  // The card prints amounts with their cents ("5 000,00 DA").
  const want = `${(RECENT * 10).toLocaleString('fr-FR', { minimumFractionDigits: 2 }).replace(/\s/g, ' ')} DA`;
  const open = async () => {
    const ms = await page.evaluate(async (want) => {
      const button = document.querySelector('button[data-dock-area="/management/reports"]');
      const t0 = performance.now();
      button.click();
      // A card that never shows the figure ends the run with what it shows
      // instead of waiting for ever.
      await new Promise((resolve, reject) => {
        const check = () => {
          const shown = (document.querySelector('[data-testid="card-revenue"]')?.textContent ?? '').replace(/[\s\u202f\u00a0]/g, ' ');
          if (shown.includes(want)) resolve();
          else if (performance.now() - t0 > 120_000) reject(new Error(`the revenue card shows "${shown}", not "${want}"`));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
      await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - t0;
    }, want);
    await dock('/management/store').click();
    await page.waitForURL((u) => u.pathname === '/management/store');
    await page.getByTestId('card-revenue').waitFor({ state: 'detached' });
    return ms;
  };
  return { program, open };
}

let ratio = Infinity;
const [small, big] = await Promise.all([shopWith(SMALL), shopWith(BIG)]);
try {
  const { a, b } = await alternate(small.open, big.open, rounds);
  ratio = b / a;
  console.log(`reports open, ${SMALL} older sales: ${a.toFixed(1)} ms (median of ${rounds})`);
  console.log(`reports open, ${BIG} older sales: ${b.toFixed(1)} ms (median of ${rounds})`);
  console.log(`reports open: big/small ${ratio.toFixed(2)} (target <= 1.2)`);
  console.log(`open big/small ${ratio.toFixed(2)}`);
} finally {
  await browser.close();
  await small.program.stop();
  await big.program.stop();
}
process.exit(ratio <= 1.2 ? 0 : 1);
