// Nothing hides under the dock: on every management screen and each of its
// tabs, scrolled to its end as a user would, the last row of a list and the
// last button are in sight and take a click; at the two window sizes a
// shop's PC has, and once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { article } from '../support/labels.mjs';
import { scaled } from '../support/slowness.mjs';

const SCREENS = [
  '/management',
  '/management/products',
  '/management/purchases',
  '/management/cash',
  '/management/reports',
  '/management/users',
  '/management/store',
  '/management/contacts',
  '/management/repairs',
  '/management/scales',
  '/settings',
];

/** Enough of everything that the lists run past the window. */
async function busyShop(kr) {
  const authToken = await kr.managerToken();
  for (let i = 1; i <= 40; i += 1) {
    const n = String(i).padStart(2, '0');
    await kr.call('upsert_product', { product: article(`p-${n}`, { name: `Article ${n}`, stock: i % 7, minStock: 3, barcodes: [`61300000${n}000`] }), authToken });
    await kr.call('upsert_contact', {
      contact: { id: `ct-${n}`, type: i % 4 === 0 ? 'supplier' : 'client', name: `Contact ${n}`, phone: `0550${n}0000`, email: '', address: '', notes: '', balance: i % 3 === 0 ? -100 * i : 0 },
      authToken,
    });
  }
}

/**
 * Scrolls every scroll box of the page to its end as a user would, then
 * looks at the last visible button outside the dock and the last row of
 * the last list: each must be in the window with nothing over its middle.
 * Answers, for each, where it sits and whether it is on top.
 */
function endsInSight() {
  for (const el of document.querySelectorAll('*')) {
    if (el.scrollHeight > el.clientHeight + 1 && /(auto|scroll)/.test(getComputedStyle(el).overflowY)) el.scrollTop = el.scrollHeight;
  }
  const dock = document.querySelector('[data-testid="management-dock"]');
  const shown = (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && el.checkVisibility({ visibilityProperty: true }) && !el.closest('details:not([open]) > :not(summary), [aria-hidden="true"]');
  };
  const outside = (el) => !dock || !dock.contains(el);
  const look = (el) => {
    if (!el) return null;
    el.scrollIntoView({ block: 'nearest' });
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const hit = document.elementFromPoint(x, y);
    return { x, y, onTop: r.bottom <= window.innerHeight && !!hit && el.contains(hit), text: (el.textContent ?? '').trim().slice(0, 40) };
  };
  const buttons = [...document.querySelectorAll('button')].filter((b) => outside(b) && shown(b) && !b.disabled);
  const rows = [...document.querySelectorAll('tbody tr, [role="row"], ul > li')].filter((r) => outside(r) && shown(r));
  return { button: look(buttons.at(-1)), row: look(rows.at(-1)) };
}

async function reachEnd(page, where) {
  let ends;
  await expect
    .poll(
      async () => {
        ends = await page.evaluate(endsInSight);
        return { button: ends.button?.onTop ?? 'none', row: ends.row?.onTop ?? true, lastButton: ends.button?.text, lastRow: ends.row?.text };
      },
      { message: `${where}: its last row and last button must be in sight` },
    )
    .toMatchObject({ button: true, row: true });
  // The click itself, where the user's finger lands, whatever it then opens.
  await page.mouse.click(ends.button.x, ends.button.y);
  await page.keyboard.press('Escape');
}

/** The screen drawn and done loading: its frame holds more than a loading line. */
async function settled(page) {
  await expect
    .poll(() =>
      page.evaluate(() => {
        const frame = document.querySelector('.management-frame, .management, .settings-screen');
        const text = frame?.textContent ?? '';
        return text.length > 80 && !/Chargement…|جارٍ التحميل…/.test(text);
      }),
    )
    .toBe(true);
}

async function openSettled(page, kr, path) {
  await open(page, kr, path);
  await settled(page);
}

/** Each screen, then each of its tabs, scrolled to its end. */
async function walkScreens(page, kr, screens, withTabs) {
  for (const path of screens) {
    await openSettled(page, kr, path);
    await reachEnd(page, path);
    if (!withTabs) continue;
    await openSettled(page, kr, path);
    const tabs = page.locator('[role="tab"]:not([data-testid="management-dock"] *), .settings-nav button');
    const names = (await tabs.allInnerTexts()).map((n) => n.trim().split('\n')[0]);
    for (const [i, name] of names.entries()) {
      await openSettled(page, kr, path);
      await tabs.nth(i).click();
      await settled(page);
      await reachEnd(page, `${path} › ${name}`);
    }
  }
}

test.describe('the management screens above the dock', () => {
  for (const viewport of [
    { width: 1280, height: 800 },
    { width: 1024, height: 768 },
  ]) {
    test(`at ${viewport.width}×${viewport.height}: every screen and tab, scrolled to its end, shows its last row and button`, async ({ page, kr }) => {
      test.setTimeout(scaled(300_000));
      await page.setViewportSize(viewport);
      await page.addInitScript(() => {
        window.print = () => undefined;
      });
      await busyShop(kr);
      await signIn(page, kr, '6829');
      await walkScreens(page, kr, SCREENS, true);
    });
  }

  test('in Arabic at 1024×768: every screen, scrolled to its end, shows its last row and button', async ({ page, kr }) => {
    test.setTimeout(scaled(120_000));
    await page.setViewportSize({ width: 1024, height: 768 });
    await page.addInitScript(() => {
      window.print = () => undefined;
    });
    await busyShop(kr);
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await walkScreens(page, kr, SCREENS, false);
  });
});
