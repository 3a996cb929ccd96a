import { expect, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, productStock, recordCalls, scan, setSetting, TODAY } from './till_support.mjs';

const REPAIR_CODE = '2900000000017';

test.describe('repairs at the till', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('a repair service prices labour and a stock part as one line, and the sale takes the part out of stock', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-fix', name: 'Atelier', productType: 'service', price: 800, cost: 100, stock: 0, barcodes: [REPAIR_CODE] });
    await setSetting(kr, 'service-plans-v1', { 'p-fix': { kind: 'repair' } });
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 5000);

    await scan(page, REPAIR_CODE);
    const dialog = page.getByTestId('repair-dialog');
    await expect(dialog).toBeVisible();
    await expect(page.getByTestId('repair-labour')).toHaveValue('800');
    await page.getByTestId('repair-labour').fill('1500');
    await page.getByTestId('repair-part-choice').selectOption({ label: 'Lait' });
    await dialog.getByRole('button', { name: 'Ajouter la pièce' }).click();
    await expect(page.getByTestId('repair-part')).toHaveCount(1);
    await expect(page.getByTestId('repair-total')).toContainText(/1[\s\u202f\u00a0.,]?750/);
    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await expect(dialog).toBeHidden();

    const line = page.getByTestId('cart-line');
    await expect(line).toHaveCount(1);
    await expect(line).toContainText('Atelier');
    await expect(line).toContainText(/1[\s\u202f\u00a0.,]?750/);

    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    expect(checkouts).toHaveLength(1);
    expect(checkouts[0].payload.sale.total).toBe(1750);
    expect(checkouts[0].payload.sourceDocumentId).toBeNull();
    expect(await productStock(kr, 'p-milk')).toBe(9);
  });

  test('a ticket handed to the till creates the repair service, takes a free cart and names the line after the ticket', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 5000);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);

    await page.evaluate(() =>
      window.dispatchEvent(
        new CustomEvent('kr-repair-to-till', {
          detail: { id: 'repair-7', number: 'R-0007', customerId: 'c-amel', customerName: 'Amel', customerPhone: '', device: 'Galaxy A12', quote: 2500 },
        }),
      ),
    );
    const dialog = page.getByTestId('repair-dialog');
    await expect(dialog).toBeVisible();
    await expect(page.getByTestId('repair-labour')).toHaveValue('2500');
    await expect(page.getByTestId('repair-banner')).toHaveText('Réparation R-0007 — rendue au paiement');
    await expect(page.getByTestId('cart-tab-2')).toHaveText('Amel');

    const products = await kr.call('get_products');
    const service = products.find((p) => p.name === 'Réparation');
    expect(service).toMatchObject({ productType: 'service' });
    const authToken = await kr.managerToken();
    expect(await kr.call('settings_get', { key: 'service-plans-v1', authToken })).toEqual({ [service.id]: { kind: 'repair' } });

    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await expect(page.getByTestId('cart-line')).toContainText('Réparation R-0007 · Galaxy A12');
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect.poll(() => checkouts.length).toBe(1);
    expect(checkouts[0].payload.sourceDocumentId).toBe('repair-7');
  });

  test('a ticket’s cart read back after leaving the till still deducts the deposit and hands the ticket back', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    const till = await openTill(page, kr, '6829', 5000);
    const authToken = await kr.managerToken();
    const input = { customerId: null, customerName: 'Amel', customerPhone: '', device: 'Galaxy A12', serial: '', fault: '', accessories: '', notes: '', quote: 2500, promisedFor: null };
    const made = await kr.call('repairs_save', { ticket: input, authToken });
    const { ticket } = await kr.call('repairs_take_deposit', { id: made.id, amount: 1000, businessDate: TODAY, authToken });
    expect(ticket.deposit).toBe(1000);

    await page.evaluate((t) => window.dispatchEvent(new CustomEvent('kr-repair-to-till', { detail: t })), ticket);
    const dialog = page.getByTestId('repair-dialog');
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await expect(page.getByTestId('cart-line')).toContainText(`Réparation ${ticket.number} · Galaxy A12`);
    await expect
      .poll(async () => Object.values((await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts ?? {}).flat().length)
      .toBe(1);

    // The cashier goes to the dashboard and comes back to the till.
    await page.keyboard.press('Alt+D');
    await expect(page).toHaveURL(/\/management$/);
    await expect(till).toHaveCount(0);
    await page.keyboard.press('Alt+V');
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await expect(page.getByTestId('cart-line')).toContainText(`Réparation ${ticket.number}`);
    await expect(page.getByTestId('repair-banner')).toHaveText(`Réparation ${ticket.number} — rendue au paiement`);

    // The deposit on the account pays first; the rest is taken in cash.
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    expect(checkouts).toHaveLength(1);
    expect(checkouts[0].payload.sourceDocumentId).toBe(ticket.id);
    expect(checkouts[0].payload.deposit).toBe(1500);
    const after = (await kr.call('repairs_list', { authToken })).find((t) => t.id === ticket.id);
    expect(after).toMatchObject({ status: 'returned', saleId: checkouts[0].payload.sale.id });
    const amel = (await kr.call('get_contacts', { authToken })).find((c) => c.id === ticket.customerId);
    expect(amel.balance).toBe(0);
  });
});
