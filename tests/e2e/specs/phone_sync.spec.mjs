// What a linked phone exchanges with its PC: a sale made on the phone
// reaches the PC once, even when the PC's first answer is lost; a sale the
// PC cannot take is told, not retried on every round; the PC's price change
// shows on the phone without a reload.
import { expect, test } from '../support/fixtures.mjs';
import { TODAY, addProduct, productStock } from './till_support.mjs';
import { linkedPhone, sellOne } from '../support/phone.mjs';

async function pcSales(kr) {
  return kr.call('sales_between', { from: TODAY, to: TODAY, authToken: await kr.managerToken() });
}

test.describe('a linked phone', () => {
  test('sells on the mirror; the PC takes the sale once although its first answer was lost', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: ['6130000000012'] });
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      // The first sending reaches the PC and its answer is lost; the next
      // ones wait until the test has looked at the phone.
      let dropped = 0;
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route('**/sync/sales', async (route) => {
        if (dropped > 0) {
          await held;
          return route.continue();
        }
        dropped += 1;
        const taken = await route.fetch();
        expect(taken.status()).toBe(200);
        await route.abort('connectionreset');
      });
      await sellOne(page, 'Lait');
      await expect(page.getByTestId('sale-ticket')).toHaveText(/^Ticket #[0-9a-f]{6}$/);
      await page.getByRole('button', { name: 'Nouvelle vente' }).click();

      // The PC took the sale; the phone did not hear it and says it waits.
      await expect.poll(async () => (await pcSales(kr)).length).toBe(1);
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('link', { name: 'Lier à un PC' }).click();
      await expect(page.getByTestId('outbox')).toContainText('En attente du PC.');
      // The next round sends it again: still one sale, one cash movement.
      release();
      await page.getByRole('button', { name: 'Synchroniser maintenant' }).click();
      await expect(page.getByTestId('pc-card')).toContainText('Tout ce que ce téléphone a fait est sur le PC.');
      const sales = await pcSales(kr);
      expect(sales).toHaveLength(1);
      expect(sales[0].id).toMatch(/^sale-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
      expect(sales[0].registerId).toMatch(/^register-phone-/);
      expect(await productStock(kr, 'p-milk')).toBe(9);
      const movements = await kr.call('cash_list', { authToken: await kr.managerToken() });
      expect(movements.filter((m) => JSON.stringify(m).includes(sales[0].id))).toHaveLength(1);
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
