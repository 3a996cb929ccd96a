// "Calculer" in the general ledger until the trial balance shows, with a
// canned gl_report_get answer of 50,000 journal lines (a fifth with
// KR_BENCH_QUICK=1), against a bare fetch of the same answer plus its
// JSON.parse in the same page, timed back to back in each round. Both are
// measured in the page itself, to the frame that shows the result.
// Target: at most 1.5x. Prints "ledger/bare L" on its last line.
// Usage: node bench/books_speed.mjs <path to kavrelo> [rounds]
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
const LINES = process.env.KR_BENCH_QUICK ? 10_000 : 50_000;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const journals = [];
for (let i = 0; i < LINES / 2; i += 1) {
  journals.push({
    id: `gl-sale-sale-${i}`,
    postingDate: `2026-12-${String((i % 28) + 1).padStart(2, '0')}`,
    reference: `T-${i}`,
    sourceId: `sale-${i}`,
    sourceKind: 'sale',
    description: `Vente ${i}`,
    actorName: 'Admin',
    lines: [
      { lineNo: 1, accountCode: '101000', accountName: 'Caisse', label: 'Encaissement', debit: 100, credit: 0 },
      { lineNo: 2, accountCode: '700000', accountName: 'Ventes de marchandises', label: 'Vente', debit: 0, credit: 100 },
    ],
  });
}
const body = (total) =>
  JSON.stringify({
    startDate: '2026-12-01',
    endDate: '2026-12-31',
    totalDebit: total,
    totalCredit: total,
    balanced: true,
    trialBalance: [
      { accountCode: '101000', accountName: 'Caisse', accountType: 'asset', debit: total, credit: 0, balance: total },
      { accountCode: '700000', accountName: 'Ventes de marchandises', accountType: 'revenue', debit: 0, credit: total, balance: -total },
    ],
    journals,
  });

const program = await Program.start();
const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await program.admit(context);
  const page = await context.newPage();
  // Each answer carries its own total, so that the page's frame showing it is known.
  let served = 0;
  await page.route('**/__kr/invoke/gl_report_get', (route) => {
    served += 1;
    return route.fulfill({ status: 200, contentType: 'application/json', body: body(served) });
  });
  await page.goto(program.url('/'));
  const key = page.getByPlaceholder("Clé d'accès");
  await key.fill('6829');
  await key.press('Enter');
  await page.waitForURL((u) => u.pathname !== '/');
  await page.goto(program.url('/management/reports'));
  await page.getByRole('tab', { name: /Comptabilité/ }).click();
  await page.getByRole('button', { name: /^Grand livre/ }).click();
  await page.getByTestId('gl-balanced').waitFor();

  const compute = () =>
    page.evaluate(async (expected) => {
      const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Calculer');
      const t0 = performance.now();
      button.click();
      await new Promise((resolve) => {
        const check = () => {
          const shown = document.querySelector('[data-testid="gl-balanced"]')?.textContent ?? '';
          if (shown.replace(/[\s\u202f\u00a0]/g, '').endsWith(`·${expected},00DA`)) resolve();
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
      await new Promise((r) => requestAnimationFrame(r));
      return performance.now() - t0;
    }, served + 1);
  const bare = () =>
    page.evaluate(async () => {
      const t0 = performance.now();
      const r = await fetch('/__kr/invoke/gl_report_get', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
      const parsed = JSON.parse(await r.text());
      await new Promise((res) => requestAnimationFrame(res));
      if (!parsed.journals) throw new Error('no answer');
      return performance.now() - t0;
    });

  for (let i = 0; i < 2; i += 1) {
    await compute();
    await bare();
  }
  const ratios = [];
  for (let i = 0; i < rounds; i += 1) {
    const own = await compute();
    const limit = await bare();
    ratios.push(own / limit);
    console.log(`round ${i + 1}: Calculer ${own.toFixed(1)} ms / bare fetch + parse ${limit.toFixed(1)} ms`);
  }
  const ratio = median(ratios);
  console.log(`ledger: "Calculer" on ${LINES} journal lines / bare fetch + JSON.parse = ${ratio.toFixed(2)}x (target <= 1.5x)`);
  console.log(`ledger/bare ${ratio.toFixed(2)}`);
  if (ratio > 1.5) process.exitCode = 1;
} finally {
  await browser.close();
  await program.stop();
}
