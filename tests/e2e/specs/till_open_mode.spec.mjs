// A shop that runs without sign-in: from the home screen's "Caisse" the till
// opens for the standard cashier, the day is opened and a sale is paid, and
// the sale is recorded under the standard cashier. The other screens reached
// in open mode show their content, not an empty page.
import { expect, open, test } from '../support/fixtures.mjs';
import { addProduct, cashSales, MILK, onTestDay, openDay, payCashAtTill, scan } from './till_support.mjs';

const CASES = [
  ['1280×800', { width: 1280, height: 800 }, 'fr'],
  ['1024×768', { width: 1024, height: 768 }, 'fr'],
  ['Arabic', { width: 1280, height: 800 }, 'ar'],
];

test.describe('the till in open mode', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await kr.call('auth_set_mode', { mode: 'open', authToken: await kr.managerToken() });
    await onTestDay(page);
  });

  for (const [label, size, language] of CASES) {
    test(`(${label}) nobody signs in: "Caisse" opens the till, the day is opened and a sale is paid`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await open(page, kr, '/');
      await page.getByRole('button', { name: 'Caisse', exact: true }).click();
      await expect(page).toHaveURL(/\/register$/);
      const till = page.getByTestId('till');
      await expect(till).toBeVisible();
      await expect(till.locator('.till-head')).toContainText('Caissier Standard');

      await openDay(page, 1000);
      await expect(till).toHaveAttribute('data-blocked', 'false');
      if (language === 'ar') {
        await page.getByTestId('till-language').click();
        await expect(till).toHaveAttribute('dir', 'rtl');
        await expect(till.locator('.till-head')).toContainText('الصراف العادي');
      }

      await scan(page, MILK);
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(page.getByTestId('cart-line').locator('[data-col="quantity"]')).toHaveText('2');
      await page.keyboard.press('F9');
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('cart-line')).toHaveCount(0);

      await expect.poll(async () => (await cashSales(kr)).length).toBe(1);
      const [movement] = await cashSales(kr);
      const sale = await kr.call('sale_find', { id: movement.sourceId, authToken: await kr.managerToken() });
      expect(sale).toMatchObject({ total: 500, paymentMethod: 'cash', cashierId: 'standard-cashier' });
      const saved = await kr.call('register_load_session', { registerId: 'register-main' });
      expect(saved).toMatchObject({ ownerUserId: 'standard-cashier' });
      expect(saved.clientCarts['1']).toEqual([]);
    });
  }

  test('the till opens straight from its address, pausing keeps the window able to sell, and the other screens show their content', async ({ page, kr }) => {
    await open(page, kr, '/register');
    const till = page.getByTestId('till');
    await expect(till).toBeVisible();
    await openDay(page, 0);
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect.poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts?.['1']?.length).toBe(1);

    // "PAUSER SESSION" goes back to the home screen; the window keeps its open session.
    await page.getByTestId('till-pause').click();
    await page.locator('[data-kr-question] [role="dialog"]').getByRole('button', { name: 'Mettre en pause' }).click();
    await expect(page).toHaveURL(kr.url('/'));
    await page.getByRole('button', { name: 'Caisse', exact: true }).click();
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await payCashAtTill(page);
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    expect(await cashSales(kr)).toHaveLength(1);

    const screens = [
      ['/management', page.getByRole('heading', { name: 'Tableau de bord' })],
      ['/management/products', page.getByRole('tab', { name: 'Articles' })],
      ['/management/users', page.getByTestId('team-board')],
      ['/settings', page.getByRole('heading', { name: 'Paramètres', level: 1 })],
    ];
    for (const [path, content] of screens) {
      await open(page, kr, path);
      await expect(content).toBeVisible();
    }
    // The tills of this PC are offered as to a manager.
    await open(page, kr, '/settings?section=till');
    await expect(page.getByText('Caisses sur ce PC')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Ajouter une caisse sur ce PC' })).toBeVisible();
  });

  test('in the Console style the till opens too', async ({ page, kr }) => {
    await kr.call('settings_save', { key: 'kr-settings', value: { uiStyle: 'console' }, authToken: await kr.managerToken() });
    await open(page, kr, '/register');
    await expect(page.locator('[data-screen="console-till"]')).toBeVisible();
    await expect(page.getByTestId('day-dialog')).toBeVisible();
  });
});
