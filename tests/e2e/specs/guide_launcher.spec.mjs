import { expect, signIn, test } from '../support/fixtures.mjs';

test('the dock carries the guide launcher, which asks the tours to open', async ({ page, kr }) => {
  await signIn(page, kr, '6829');
  const launcher = page.getByTestId('management-dock').getByRole('button', { name: 'Guide (Maj+F1)' });
  await expect(launcher).toBeVisible();
  await expect(launcher).toHaveAttribute('title', 'Guide (Maj+F1)');
  const box = await launcher.boundingBox();
  expect([Math.round(box.width), Math.round(box.height)]).toEqual([48, 48]);
  await page.evaluate(() => {
    window.__guideAsked = 0;
    window.addEventListener('kr:guide', () => (window.__guideAsked += 1));
  });
  await launcher.click();
  expect(await page.evaluate(() => window.__guideAsked)).toBe(1);
});
