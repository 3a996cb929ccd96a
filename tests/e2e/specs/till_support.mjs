// Shared steps of the till's browser tests: a product in the catalogue, a
// day opened on the bound register, and the till on "/register".
import { expect, open, signIn } from '../support/fixtures.mjs';

export const MILK = '6130000000012';
/** The local date of the run: the core opens no day but its own clock's. */
export function localToday() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Today's local date, read again while the run goes on: a run that crosses midnight
 *  opens its later walks on the day the core is then in, not the day the file loaded. */
export let TODAY = localToday();
/** The year the core numbers its documents in ("FAC-2027-…"): the calendar year of their issue, in UTC. */
export let YEAR = String(new Date().getUTCFullYear());
setInterval(() => {
  TODAY = localToday();
  YEAR = String(new Date().getUTCFullYear());
}, 1000).unref();

const BLANK_PRODUCT = {
  barcodes: [],
  category: '',
  brand: '',
  cost: 0,
  minStock: 0,
  unit: '',
  plu: '',
  wholesaleEnabled: false,
  wholesalePrice: 0,
  wholesaleMinQty: 0,
  vatRate: 0,
  supplier: '',
  image: '',
  shortLabel: '',
  buttonColor: '',
  allowPriceOverride: false,
  isActive: true,
  packSize: 1,
};

export async function addProduct(kr, product) {
  const authToken = await kr.managerToken();
  return kr.call('upsert_product', { product: { ...BLANK_PRODUCT, ...product }, authToken });
}

export async function productStock(kr, id) {
  const products = await kr.call('get_products');
  return products.find((p) => p.id === id)?.stock;
}

export async function setSetting(kr, key, value) {
  const authToken = await kr.managerToken();
  await kr.call('settings_save', { key, value, authToken });
}

/** Fixes the page's clock on the test day (time keeps flowing from there). */
export async function onTestDay(page) {
  await page.clock.install({ time: new Date(`${TODAY}T09:00:00`) });
}

/** Signs in with `key` and opens the till; `float` answers the day dialog when it shows. */
export async function openTill(page, kr, key = '6829', float) {
  await signIn(page, kr, key);
  await open(page, kr, '/register');
  const till = page.getByTestId('till');
  await expect(till).toBeVisible();
  if (float !== undefined) await openDay(page, float);
  await expect(till).toHaveAttribute('data-blocked', 'false');
  return till;
}

/** Answers the day dialog of a till with `float` in the drawer; `button` is its label in the window's language. */
export async function openDay(page, float, button = 'Ouvrir la caisse') {
  const day = page.getByTestId('day-dialog');
  await expect(day).toBeVisible();
  await day.getByRole('textbox').fill(String(float));
  await day.getByRole('button', { name: button }).click();
}

/** Signs in on "/" with `key` in a window shown in `language` ('fr' or 'ar'). */
export async function signInAs(page, kr, key, language = 'fr') {
  await open(page, kr, '/');
  const field = page.getByPlaceholder(language === 'ar' ? 'مفتاح الدخول' : "Clé d'accès");
  await expect(field).toBeFocused();
  await field.fill(key);
  await field.press('Enter');
  await expect(page).not.toHaveURL(/\/(\?.*)?$/);
  if (language === 'ar') await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
}

/** The cash movements of the sales recorded so far. */
export async function cashSales(kr) {
  const authToken = await kr.managerToken();
  const movements = await kr.call('cash_list', { authToken });
  return movements.filter((m) => m.type === 'sale');
}

/** Scans `codes` into an empty cart and pays it in cash, in any language: the cart empties. */
export async function sellAtTill(page, codes) {
  for (const code of codes) await scan(page, code);
  await expect(page.getByTestId('cart-line')).toHaveCount(codes.length);
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('cart-line')).toHaveCount(0);
}

/** Pays the till's cart in cash, the amount as it stands, and waits for the sale. */
export async function payCashAtTill(page) {
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
}

/**
 * Sends a code as a scanner does: every key within a few milliseconds, then
 * Enter. The keys are sent from the page in one go, so a busy test machine
 * cannot stretch the burst past the gap that tells a scanner from a hand.
 */
export async function scan(page, code) {
  await page.evaluate((text) => {
    const target = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
    for (const key of [...text, 'Enter']) {
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
    }
  }, code);
}

/** The page's calls of one command, with their arguments. */
export function recordCalls(page, name) {
  const calls = [];
  page.on('request', (r) => {
    if (r.url().endsWith(`/__kr/invoke/${name}`)) calls.push(JSON.parse(r.postData() ?? '{}'));
  });
  return calls;
}

/**
 * The chosen tab of `tablist` stands out from the others: its border is not
 * the colour of theirs (a screen opened first, before the styles of another
 * screen, still marks it).
 */
export async function expectChosenTabMarked(tablist) {
  const border = (l) => l.evaluate((e) => getComputedStyle(e).borderTopColor);
  const chosen = tablist.locator('[role=tab][aria-selected=true]');
  const other = tablist.locator('[role=tab][aria-selected=false]').first();
  await expect(chosen).toHaveCount(1);
  expect(await border(chosen)).not.toBe(await border(other));
}

/** Every command the page called, in order. */
export function commandLog(page) {
  const names = [];
  page.on('request', (r) => {
    const m = /\/__kr\/invoke\/([a-z0-9_]+)$/.exec(r.url());
    if (m) names.push(m[1]);
  });
  return names;
}

/**
 * Sends codes as a scanner does, each key carrying the time it was pressed:
 * `gapMs` apart, with one stall of `pause` ms after key `pauseAfter` (waited
 * for real as well, so the till's own timers run meanwhile). With `busyMs` the page is
 * kept busy that long between two keys of every code, as a loaded page
 * handles keys late while their press times stay close.
 */
export async function scanTimed(page, codes, { gapMs = 2, pauseAfter = -1, pause = 0, busyMs = 0 } = {}) {
  await page.evaluate(
    async ({ codes, gapMs, pauseAfter, pause, busyMs }) => {
      const press = (key, stamp) => {
        const target = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
        const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
        Object.defineProperty(e, 'timeStamp', { value: stamp });
        target.dispatchEvent(e);
      };
      for (const code of codes) {
        let stamp = performance.now();
        const keys = [...code, 'Enter'];
        for (let i = 0; i < keys.length; i += 1) {
          press(keys[i], stamp);
          stamp += i === pauseAfter ? pause : gapMs;
          if (i === pauseAfter) await new Promise((resolve) => setTimeout(resolve, pause));
          if (busyMs > 0 && i === 2) {
            const until = performance.now() + busyMs;
            while (performance.now() < until);
          }
        }
        // The page renders between two codes, as it does between two articles.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    },
    { codes, gapMs, pauseAfter, pause, busyMs },
  );
}

/** Counts, from now on, the notices whose text holds `text`. */
export async function watchNotices(page, text) {
  await page.evaluate((text) => {
    window.__krNoticeHits = 0;
    new MutationObserver((changes) => {
      for (const c of changes)
        for (const n of c.addedNodes)
          if (n instanceof HTMLElement && (n.matches('[data-testid="toast"]') ? n : n.querySelector('[data-testid="toast"]'))?.textContent?.includes(text))
            window.__krNoticeHits += 1;
    }).observe(document.body, { childList: true, subtree: true });
  }, text);
  return () => page.evaluate(() => window.__krNoticeHits);
}

// The first call that `pattern` matches reaches the core, but its answer
// never comes back; later calls go through.
export async function loseFirstAnswer(page, pattern) {
  let first = true;
  await page.route(pattern, async (route) => {
    if (!first) return route.continue();
    first = false;
    await route.fetch();
    await route.abort('connectionreset');
  });
}

// The milk ('p-milk') at 10 % off until `minutes` after `start`, the end
// written in the shop's local time as the rules screen writes it.
export async function milkPromotionEnding(kr, start, minutes) {
  const ends = new Date(start.getTime() + minutes * 60_000);
  const pad = (n) => String(n).padStart(2, '0');
  const endsAt = `${ends.getFullYear()}-${pad(ends.getMonth() + 1)}-${pad(ends.getDate())}T${pad(ends.getHours())}:${pad(ends.getMinutes())}:00`;
  await setSetting(kr, 'sales-rules-v1', {
    campaigns: [],
    promotions: [{ id: 'pr-milk', name: 'Lait -10', productId: 'p-milk', mode: 'percent', value: 10, active: true, endsAt }],
    bundles: [],
  });
}

/** The control is whole on the screen once scrolled to: nothing cuts it off. */
export async function expectReachable(locator) {
  await locator.scrollIntoViewIfNeeded();
  await expect(locator).toBeInViewport({ ratio: 1 });
}

/** Scrolled to the middle of its pane, the control is whole on the screen and nothing lies over it. */
export async function expectUncovered(locator) {
  await locator.evaluate((e) => e.scrollIntoView({ block: 'center', inline: 'center' }));
  await expect(locator).toBeInViewport({ ratio: 1 });
  const covered = await locator.evaluate((e) => {
    const r = e.getBoundingClientRect();
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return top !== null && top !== e && !e.contains(top) ? top.textContent : null;
  });
  expect(covered).toBeNull();
}

/**
 * No word of Latin letters is left in an Arabic view, but the names the shop
 * gave, the tickets' numbers (the sale id's last hexadecimal digits, "#8dec8f")
 * and the documents' ("RET-2027-000001").
 */
export async function expectNoFrench(locator, names) {
  await expect
    .poll(async () => {
      let text = await locator.innerText();
      for (const name of names) text = text.split(name).join(' ');
      // A ticket's number runs into the date beside it in a row's text ("#721ffb03/01/2027").
      text = text.replace(/#[0-9a-f]{6}/g, ' ').replace(/\b[A-Z]{2,4}-\d{4}-\d+/g, ' ');
      return text.match(/[A-Za-zÀ-ÿ]{3,}/g) ?? [];
    })
    .toEqual([]);
}

/**
 * The manager signs in (in a window shown in `language`), goes to the till
 * from the dock as someone new does, and opens the day with `float`.
 */
export async function openTillFromDock(page, kr, language, float) {
  await signInAs(page, kr, '6829', language);
  const dock = page.getByTestId('management-dock').getByRole('button', { name: language === 'ar' ? 'البيع (الصندوق)' : 'Vente (caisse)' });
  await expectReachable(dock);
  await dock.click();
  await expect(page).toHaveURL(/\/register$/);
  await openDay(page, float, language === 'ar' ? 'فتح الصندوق' : 'Ouvrir la caisse');
  const till = page.getByTestId('till');
  await expect(till).toHaveAttribute('data-blocked', 'false');
  return till;
}
