import { expect, open, signIn, test } from '../support/fixtures.mjs';

// The phones block: a pairing code with its QR and the address the server
// really listens on, a phone that redeems it over the LAN meanwhile appears
// in the list, and is removed from there.
const FR = { title: 'Téléphone', show: 'Afficher un code', none: 'Aucun téléphone lié.', remove: 'Retirer' };
const AR = { title: 'الهاتف', show: 'عرض رمز', none: 'لا يوجد هاتف مربوط.', remove: 'إزالة' };

async function walk(page, kr, texts) {
  const block = page.locator('.settings-card', { has: page.getByRole('heading', { name: texts.title, exact: true }) });
  await expect(block.getByText(texts.none)).toBeVisible();
  await block.getByRole('button', { name: texts.show }).click();
  const pairing = block.getByTestId('phone-pairing');
  await expect(pairing.locator('svg, canvas').first()).toBeVisible();
  const code = (await pairing.locator('.pairing-code').textContent()).trim();
  expect(code).toMatch(/^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/);
  await expect(pairing).toBeInViewport({ ratio: 0.5 });
  // The tests' PC listens on loopback only: the card names that address
  // alone and says no phone of the shop can reach it.
  await expect(pairing).toContainText(`${code} · 127.0.0.1:${kr.lanPort}`);
  await expect(pairing.getByTestId('phones-loopback')).toBeVisible();

  // A phone on the LAN redeems the code, typed in small letters.
  const r = await fetch(`http://127.0.0.1:${kr.lanPort}/pair/redeem`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ code: code.toLowerCase(), name: 'Pixel de la réserve' }),
  });
  expect(r.status).toBe(200);
  const { token } = await r.json();
  expect(token).toMatch(/^krd1\.[0-9a-f]{64}$/);

  const row = block.locator('li', { hasText: 'Pixel de la réserve' });
  await expect(row).toBeVisible({ timeout: 15_000 });
  await expect(pairing).toHaveCount(0);
  await row.getByRole('button', { name: texts.remove }).click();
  await page.locator('.dialog-buttons button.destructive').click();
  await expect(row).toHaveCount(0);
  await expect(block.getByText(texts.none)).toBeVisible();
  await expect(block.getByTestId('phones-failure')).toHaveCount(0);
  // The firewall read on this PC: its verdict, and no word of another system.
  await expect(block.getByTestId('phones-verdict')).toBeVisible();
  await expect(block).not.toContainText('Windows');

  // The removed phone is told so.
  const after = await fetch(`http://127.0.0.1:${kr.lanPort}/auth/me`, { headers: { Authorization: `Bearer ${token}` } });
  expect(after.status).toBe(401);
  expect(await after.text()).toBe('device:removed');
}

test.describe('the phones block', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a code, a phone paired meanwhile, removed`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await signIn(page, kr, '6829');
      await open(page, kr, '/settings?section=tills');
      await walk(page, kr, FR);
    });
  }

  // A phone paired with a code acts for whoever opened it: a cashier sees
  // no code a manager opened, and may open one of their own.
  test("a cashier is not shown the manager's code, and opens one of their own", async ({ page, kr }) => {
    const managers = await kr.call('phone_pairing_open', { authToken: await kr.managerToken() });
    await signIn(page, kr, '9473');
    await open(page, kr, '/settings?section=tills');
    const block = page.locator('.settings-card', { has: page.getByRole('heading', { name: FR.title, exact: true }) });
    await expect(block.getByRole('button', { name: FR.show })).toBeVisible();
    await expect(block.getByTestId('phone-pairing')).toHaveCount(0);
    await expect(block).not.toContainText(managers.code);
    await block.getByRole('button', { name: FR.show }).click();
    const own = (await block.getByTestId('phone-pairing').locator('.pairing-code').textContent()).trim();
    expect(own).not.toBe(managers.code);
  });

  test('in Arabic: the same walk, right to left', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/settings?section=tills');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await walk(page, kr, AR);
  });
});
