import { expect, open, signIn, test } from '../support/fixtures.mjs';

// How light the page and a button are, 0 (black) to 255 (white).
const lightness = (page) =>
  page.evaluate(() => {
    const level = (el) => {
      const [r, g, b] = getComputedStyle(el).backgroundColor.match(/\d+(\.\d+)?/g).map(Number);
      return Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b);
    };
    const text = (el) => {
      const [r, g, b] = getComputedStyle(el).color.match(/\d+(\.\d+)?/g).map(Number);
      return Math.round(0.2126 * r + 0.7152 * g + 0.0722 * b);
    };
    const button = document.querySelector('.settings-screen button');
    return { page: level(document.getElementById('root')), button: level(button), text: text(button) };
  });

async function switchTheme(page, light, dark) {
  // The shop's default is the light theme.
  await expect(page.locator('html')).not.toHaveClass(/\bdark\b/);
  const before = await lightness(page);
  expect(before.page).toBeGreaterThan(180);
  expect(before.text).toBeLessThan(100);

  await page.getByRole('radio', { name: dark }).click();
  await expect(page.locator('html')).toHaveClass(/\bdark\b/);
  await expect.poll(async () => (await lightness(page)).page).toBeLessThan(60);
  const after = await lightness(page);
  expect(after.button).toBeLessThan(80);
  expect(after.text).toBeGreaterThan(180);

  await page.getByRole('radio', { name: light }).click();
  await expect(page.locator('html')).not.toHaveClass(/\bdark\b/);
  await expect.poll(async () => (await lightness(page)).page).toBeGreaterThan(180);
}

test.describe('the theme switch', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}, "Sombre" darkens the page and "Clair" lightens it again`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await signIn(page, kr, '6829');
      await open(page, kr, '/settings?section=interface');
      await expect(page.getByRole('heading', { name: 'Interface', level: 2 })).toBeVisible();
      await switchTheme(page, 'Clair', 'Sombre');
      // The choice outlives a reload.
      await page.getByRole('radio', { name: 'Sombre' }).click();
      await page.reload();
      await expect(page.getByRole('heading', { name: 'Interface', level: 2 })).toBeVisible();
      await expect.poll(async () => (await lightness(page)).page).toBeLessThan(60);
    });
  }

  test('in Arabic, the same switch', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/settings?section=interface');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    // The colours are read from the section's buttons: wait until it is drawn.
    await expect(page.getByRole('radio', { name: 'داكن' })).toBeVisible();
    await switchTheme(page, 'فاتح', 'داكن');
  });
});
