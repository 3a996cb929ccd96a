// Rights applied before a cashier acts: the cost column, "Mon tiroir" all or
// nothing, and the cash keys refused before an amount is typed.
import { expect, open, test } from '../support/fixtures.mjs';
import { addProduct, expectNoFrench, MILK, onTestDay, openTill, scan, sellAtTill } from './till_support.mjs';

async function cashierWith(kr, passkey, permissions) {
  const authToken = await kr.managerToken();
  await kr.call('users_create', { user: { name: `Caissier ${passkey}`, role: 'cashier', passkey, permissions }, authToken });
}

async function sellMilk(page) {
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
}

test.describe('rights at the till', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 180, stock: 10, barcodes: [MILK] });
    await cashierWith(kr, '5151', { canPerformCashIn: false });
    await cashierWith(kr, '5252', {
      canPerformCashOut: true,
      canViewOwnExpectedCash: true,
      canViewOwnSessionSales: true,
      canViewProducts: true,
    });
    await onTestDay(page);
  });

  test('a cashier without rights sees no cost, a masked drawer and a TIROIR key refused with its reason', async ({ page, kr }) => {
    await openTill(page, kr, '5151', 1000);
    const cart = page.getByTestId('cart');
    await expect(cart.locator('th')).not.toContainText(['Coût']);
    await sellMilk(page);

    const drawerKey = page.locator('[data-action="action.drawer"]');
    await expect(drawerKey).toBeDisabled();
    await expect(drawerKey).toContainText('Retrait non autorisé pour ce profil');
    await expect(page.getByTestId('cash-dialog')).toHaveCount(0);
    const depositKey = page.locator('[data-action="action.deposit"]');
    await expect(depositKey).toBeDisabled();
    await expect(depositKey).toContainText('Versement non autorisé pour ce profil');

    await page.locator('[data-action="action.treasury"]').click();
    const drawer = page.getByTestId('drawer-dialog');
    await expect(drawer.getByTestId('drawer-expected')).toHaveText('Masqué');
    await expect(drawer.getByTestId('drawer-opening')).toHaveText('Masqué');
    await expect(drawer.getByTestId('drawer-movements')).toContainText('Vente espèces');
    await expect(drawer.getByTestId('drawer-movements')).not.toContainText('250');
    await expect(drawer.getByRole('button', { name: 'Sortie' })).toBeDisabled();
  });

  test('in Arabic at 1024×768: the cashier without rights signs in, sells, and reads why the cash keys are locked and what the drawer hides', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/');
    const field = page.getByPlaceholder('مفتاح الدخول');
    await expect(field).toBeFocused();
    await field.fill('5151');
    await field.press('Enter');
    await expect(page).toHaveURL(/\/register$/);
    const till = page.getByTestId('till');
    await expect(till).toHaveAttribute('dir', 'rtl');
    const day = page.getByTestId('day-dialog');
    await day.getByRole('textbox').fill('1000');
    await day.getByRole('button', { name: 'فتح الصندوق' }).click();
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await sellAtTill(page, [MILK]);

    // Each locked key says why, in Arabic, whole on the screen.
    for (const [action, reason] of [['action.drawer', 'السحب غير مسموح لهذا الحساب'], ['action.deposit', 'الإيداع غير مسموح لهذا الحساب']]) {
      const key = page.locator(`[data-action="${action}"]`);
      await expect(key).toBeDisabled();
      await expect(key).toContainText(reason);
      await key.scrollIntoViewIfNeeded();
      await expect(key).toBeInViewport({ ratio: 1 });
      expect(await key.evaluate((e) => e.scrollWidth <= e.clientWidth + 1 && e.scrollHeight <= e.clientHeight + 1)).toBe(true);
    }
    await expectNoFrench(page.locator('.till-actions'), ['Lait', 'Caissier 5151']);

    await page.locator('[data-action="action.treasury"]').click();
    const drawer = page.getByTestId('drawer-dialog');
    await expect(drawer.getByTestId('drawer-expected')).toHaveText('مخفي');
    await expect(drawer.getByTestId('drawer-opening')).toHaveText('مخفي');
    await expect(drawer.getByTestId('drawer-movements')).not.toContainText('250');
    await expect(drawer.getByRole('button', { name: 'خروج', exact: true })).toBeDisabled();
    await expectNoFrench(drawer, ['Lait', 'Caissier 5151']);
  });

  test('a cashier with the rights sees the cost, every drawer figure, and takes cash out', async ({ page, kr }) => {
    await openTill(page, kr, '5252', 1000);
    await scan(page, MILK);
    await expect(page.getByTestId('cart').locator('th', { hasText: 'Coût' })).toHaveCount(1);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');

    await page.locator('[data-action="action.treasury"]').click();
    const drawer = page.getByTestId('drawer-dialog');
    await expect(drawer.getByTestId('drawer-expected')).toHaveText('1 250,00 DA');
    await expect(drawer.getByTestId('drawer-opening')).toHaveText('1 000,00 DA');
    await expect(drawer.getByTestId('drawer-movements')).toContainText('+250,00 DA');
    await drawer.getByRole('button', { name: 'Fermer', exact: true }).last().click();

    const drawerKey = page.locator('[data-action="action.drawer"]');
    await expect(drawerKey).toBeEnabled();
    await drawerKey.click();
    await expect(page.getByTestId('cash-dialog')).toBeVisible();
  });
});
