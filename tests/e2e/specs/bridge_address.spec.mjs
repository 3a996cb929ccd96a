import { expect, test } from '../support/fixtures.mjs';
import { expectReachable, expectUncovered } from './till_support.mjs';

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`at ${viewport.width}×${viewport.height}: opening the bridge with its secret keeps the rest of the address: a till window stays a till window`, async ({ browser, kr }) => {
    const fresh = await browser.newContext({ viewport });
    const page = await fresh.newPage();
    await page.goto(kr.url(`/?kr_secret=${kr.secret}&window=till-2`));
    await expect(page).toHaveURL(kr.url('/?window=till-2'));
    const field = page.getByPlaceholder("Clé d'accès");
    await expect(field).toBeFocused();
    await expectUncovered(field);
    await field.fill('6829');
    await field.press('Enter');
    await expect(page).toHaveURL(/\/management$/);
    // The window signed in lands whole: the dock's way to its till is on the screen.
    await expectReachable(page.getByTestId('management-dock').getByRole('button', { name: 'Vente (caisse)' }));
    const keys = await page.evaluate(() => Object.keys(localStorage));
    expect(keys).toContain('kr-desktop-auth-token@till-2');
    expect(keys).not.toContain('kr-desktop-auth-token');
    await fresh.close();
  });
}
