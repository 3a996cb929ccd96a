import { expect, test } from '../support/fixtures.mjs';
import { addProduct, MILK, milkPromotionEnding, onTestDay, openTill, scan, TODAY } from './till_support.mjs';

test.describe('saved and held carts', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('a cart taken up again is priced by the offers in force now, not those of when it was filled', async ({ page, kr }) => {
    // Milk at 10 % off until ten minutes after the page's 09:00.
    await milkPromotionEnding(kr, new Date(`${TODAY}T09:00:00`), 10);
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('cart-tab-2').click();
    await scan(page, MILK);
    await expect(page.getByTestId('till-total')).toContainText('225');
    await page.getByTestId('cart-tab-1').click();
    // The offer ends while cart 2 waits; the till's 30 s check sees it.
    await page.clock.fastForward('11:00');
    await page.getByTestId('till-search').click();
    await page.getByTestId('till-search').pressSequentially('Lait');
    await expect(page.getByRole('option').filter({ hasText: 'Lait' })).toContainText('250');
    await page.keyboard.press('Escape');
    await page.getByTestId('cart-tab-2').click();
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect(page.getByTestId('till-total')).toContainText('250');
  });

  test('a reload restores the carts with the "Session restaurée" banner', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('cart-tab-3').click();
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    // The state is saved one second after the last change.
    await expect
      .poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts?.['3']?.length ?? 0)
      .toBe(1);
    await page.reload();
    await expect(page.getByTestId('restored-banner')).toContainText('Session restaurée');
    await expect(page.getByTestId('restored-banner')).toContainText('1 article');
    await expect(page.getByTestId('cart-tab-3')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
  });

  test('a sale held on another register is taken over', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    // A second till of this PC gets its own register; its window has no display here.
    await kr.call('till_add', { authToken }).catch(() => {});
    const other = await kr.call('register_binding_status', {}, 'till-2');
    expect(other.binding?.registerId).toBeTruthy();
    await kr.call(
      'register_save_session',
      {
        session: {
          registerId: other.binding.registerId,
          activeClient: 2,
          discount: 0,
          discountType: 'percent',
          clientCarts: { '2': [{ id: 'p-milk', name: 'Lait', quantity: 3, price: 250 }] },
          updatedAt: new Date().toISOString(),
          assignedClients: {},
          ownerUserId: 'cashier-1',
          ownerUserName: 'Sami',
        },
      },
      'till-2',
    );
    await openTill(page, kr, '6829', 0);
    await page.locator('[data-action="action.mergeCarts"]').click();
    const manager = page.getByTestId('cart-manager');
    const held = manager.getByTestId('held-sales');
    await expect(held).toContainText('1 article · 750,00 DA');
    await held.getByRole('button', { name: 'Reprendre' }).click();
    await expect(page.getByTestId('toast')).toContainText('Vente reprise');
    await expect(page.getByTestId('cart-tab-2')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    const after = await kr.call('register_list_held_sessions', { authToken });
    expect(after).toEqual([]);
  });
});
