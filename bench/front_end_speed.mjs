// What a cashier waits for in the browser, against its physical limit
// measured in the same run:
//   1. cold load of "/" until the key field has the focus, vs a document
//      load from the bridge plus the page's three start calls made bare
//      (users_list, auth_get_mode, profile_get_active);
//   2. Enter on a valid key, typed on the settled sign-in screen, until the
//      start screen shows, vs a bare auth_login plus the read of the
//      account's preferences.
// The moments are stamped in the page itself, at the first frame that shows
// them: the browser driver's own polling (its script injected into every new
// page, then a check per frame) would add tens of milliseconds that no
// cashier waits for, and hide what the page does. Each limit ends the same
// way, at the first frame after its last answer: no screen can show an
// answer before the frame that follows it.
// Usage: node bench/front_end_speed.mjs <path to kavrelo> [rounds]
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const e2e = join(here, '..', 'tests', 'e2e');
const require = createRequire(join(e2e, 'package.json'));
const { chromium } = require('playwright-core');
const { Program } = await import(pathToFileURL(join(e2e, 'support', 'program.mjs')).href);

process.env.KR_BINARY = process.argv[2] ?? process.env.KR_BINARY;
const rounds = Number(process.argv[3] ?? 15);
const executablePath = process.env.KR_CHROMIUM ?? '/usr/bin/chromium';

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

const program = await Program.start();
const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});

// Wall-clock moments (the same clock as Date.now() here), each taken at the
// animation frame after the event: the frame that shows it.
function stampMoments() {
  const stamp = (name) =>
    requestAnimationFrame(() => {
      window.__krMoments[name] ??= performance.timeOrigin + performance.now();
    });
  window.__krMoments = {};
  document.addEventListener(
    'focusin',
    (event) => {
      if (event.target?.getAttribute?.('placeholder') === "Clé d'accès") stamp('keyField');
    },
    true,
  );
  document.addEventListener(
    'keydown',
    (event) => {
      if (event.key === 'Enter') window.__krMoments.enter ??= performance.timeOrigin + performance.now();
    },
    true,
  );
  new MutationObserver(() => {
    if (!window.__krMoments.dock && document.querySelector('[data-testid="management-dock"]')) {
      window.__krMoments.dock = -1;
      requestAnimationFrame(() => (window.__krMoments.dock = performance.timeOrigin + performance.now()));
    }
  }).observe(document, { childList: true, subtree: true });
}

async function freshPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await program.admit(context);
  await context.addInitScript(stampMoments);
  return { context, page: await context.newPage() };
}

// Waited for inside the page: the driver's own waiting would first inject its
// script into the new page, a task that lands before the first frame and
// delays the moment it waits for.
const moment = (page, name) =>
  page.evaluate(
    (n) =>
      new Promise((resolve) => {
        const check = () => ((window.__krMoments?.[n] ?? 0) > 0 ? resolve(window.__krMoments[n]) : requestAnimationFrame(check));
        check();
      }),
    name,
  );

// A person types a key after the screen has settled: its start-up calls
// answered and its background loading done, so that neither the key's
// timing nor its limit shares the main thread with them.
const settled = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        let quiet = 0;
        const check = (deadline) => {
          quiet = deadline.timeRemaining() >= 40 ? quiet + 1 : 0;
          if (quiet >= 3) resolve();
          else requestIdleCallback(check);
        };
        requestIdleCallback(check);
      }),
  );

const bareStart = async (page) =>
  page.evaluate(async () => {
    const call = (name, args) =>
      fetch(`/__kr/invoke/${name}`, { method: 'POST', credentials: 'same-origin', body: JSON.stringify(args) }).then((r) => r.text());
    await Promise.all([call('users_list', { authToken: null }), call('auth_get_mode', {}), call('profile_get_active', {})]);
    return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())));
  });

try {
  const load = [];
  const loadLimit = [];
  const enter = [];
  const enterLimit = [];
  for (let i = 0; i < rounds; i += 1) {
    // The limit: a small document from the bridge, then the three calls.
    {
      const { context, page } = await freshPage();
      const t0 = Date.now();
      await page.goto(program.url('/favicon.svg'));
      loadLimit.push((await bareStart(page)) - t0);
      await context.close();
    }
    // The page.
    {
      const { context, page } = await freshPage();
      const t0 = Date.now();
      await page.goto(program.url('/'));
      load.push((await moment(page, 'keyField')) - t0);
      await settled(page);

      const limit = await page.evaluate(async () => {
        const call = (name, args) =>
          fetch(`/__kr/invoke/${name}`, { method: 'POST', credentials: 'same-origin', body: JSON.stringify(args) }).then((r) => r.json());
        const t0 = performance.now();
        const who = await call('auth_login', { passkey: '6829' });
        await call('settings_get', { key: `kr-screen-prefs:${who.id}` });
        return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now() - t0)));
      });
      enterLimit.push(limit);

      const field = page.getByPlaceholder("Clé d'accès");
      await field.fill('6829');
      // The key itself, without the driver's checks of the field run in the page
      // around it: the field has the focus.
      await page.keyboard.press('Enter');
      enter.push((await moment(page, 'dock')) - (await moment(page, 'enter')));
      await context.close();
    }
  }
  const report = (name, value, limit, most) => {
    const ratio = value / limit;
    console.log(
      `${name.padEnd(34)} ${value.toFixed(1).padStart(7)} ms   limit ${limit.toFixed(1).padStart(6)} ms   ratio ${ratio.toFixed(2)}× (target ≤ ${most}×)`,
    );
    if (!(ratio <= most)) process.exitCode = 1;
  };
  report('cold load of "/" to the key field', median(load), median(loadLimit), 3);
  report('Enter on a key to the start screen', median(enter), median(enterLimit), 2);
} finally {
  await browser.close();
  await program.stop();
}
