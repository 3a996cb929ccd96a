// What a phone's cashier waits for on the sell screen, a large shop against a
// small one in the same run (each a program run as a phone, in a phone's
// browser):
//   paint  opening /m/vendre until its first article row shows;
//   scan   a typed code confirmed until "{name} ajouté" shows, the whole
//          catalogue in.
// Reported as the large shop's median over the small one's (targets ≤ 1.5×).
// KR_BENCH_QUICK=1: 20,000 articles against 1,000, fewer rounds.
// Usage: node bench/front_end_phone.mjs <path to kavrelo> [rounds]
// Last line: "phone: paint P; scan S".
import { PHONE_AGENT as ANDROID, chromium, median, phoneMoment as moment, phoneShop, stampPhoneMoments as stampMoments } from './browser_bench.mjs';

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const quick = process.env.KR_BENCH_QUICK === '1';
const rounds = Number(process.argv[3] ?? (quick ? 3 : 7));
const large = quick ? 20_000 : 100_000;
const small = 1_000;
const executablePath = process.env.KR_CHROMIUM ?? '/usr/bin/chromium';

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
    // The scan is timed on the settled screen, once the whole catalogue is in.
    await page.locator('ul.phone-products[aria-busy="false"]').waitFor({ timeout: 120_000 });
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
  const line = (what, x, y, target) => {
    console.log(`${what.padEnd(36)} ${x.toFixed(1).padStart(8)} ms (${large} articles)  ${y.toFixed(1).padStart(7)} ms (${small})  ratio ${(x / y).toFixed(2)}× (target ≤ ${target}×)`);
    if (!(x / y <= target)) process.exitCode = 1;
  };
  line('first row of /m/vendre', b.paint, s.paint, 1.5);
  line('typed code to "{name} ajouté"', b.scan, s.scan, 1.5);
  console.log(`phone: paint ${(b.paint / s.paint).toFixed(2)}; scan ${(b.scan / s.scan).toFixed(2)}`);
} finally {
  await browser.close();
  for (const shop of shops) await shop.phone.stop();
}
