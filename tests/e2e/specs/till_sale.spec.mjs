import { expect, test } from '../support/fixtures.mjs';
import { addProduct, cashSales, commandLog, loseFirstAnswer, MILK, milkPromotionEnding, onTestDay, openTill, productStock, recordCalls, scan } from './till_support.mjs';

const SALES_OPTIONS = { skipQuickSaleConfirm: false, financialOnlyMode: false, allowNegativeStock: false, confirmSalesWithoutStock: false, weightedAveragePricing: false, enableStampDuty: false };

const CHECKOUT = '**/__kr/invoke/sales_finalize_register_checkout';

test.describe('selling at the till', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('a scan adds the article, F9 then Enter pays, and the core holds one sale and the emptied cart', async ({ page, kr }) => {
    const log = commandLog(page);
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 5000);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);

    const sales = await cashSales(kr);
    expect(sales).toHaveLength(1);
    expect(sales[0].sourceId).toMatch(/^sale-/);
    expect(checkouts).toHaveLength(1);
    expect(checkouts[0].payload.sale.id).toBe(sales[0].sourceId);
    const sale = await kr.call('sale_find', { id: sales[0].sourceId, authToken: await kr.managerToken() });
    expect(sale).toMatchObject({ id: sales[0].sourceId, total: 250, paymentMethod: 'cash' });
    expect(await productStock(kr, 'p-milk')).toBe(9);
    const saved = await kr.call('register_load_session', { registerId: 'register-main' });
    expect(saved.clientCarts['1']).toEqual([]);
    expect(log).not.toContain('sales_list');
  });

  test('a retry after a lost reply records one sale under the same attempt id', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    // The first checkout reaches the core, but its answer never comes back.
    await loseFirstAnswer(page, CHECKOUT);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Erreur lors du paiement');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    expect(checkouts).toHaveLength(2);
    expect(checkouts[1].payload.sale.id).toBe(checkouts[0].payload.sale.id);
    expect(await cashSales(kr)).toHaveLength(1);
    expect(await productStock(kr, 'p-milk')).toBe(9);
  });

  test('a refused checkout leaves the cart, its customer and its discount as they were', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toContainText('2');
    await page.route(CHECKOUT, (route) =>
      route.fulfill({ status: 400, contentType: 'application/json', body: JSON.stringify('kr:stock.insufficient') }),
    );
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Erreur lors du paiement');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect(page.getByTestId('till-total')).toContainText('500');
    expect(await cashSales(kr)).toHaveLength(0);
    expect(await productStock(kr, 'p-milk')).toBe(10);
  });

  // 21,15 at 10 % off is 19,035 for the core, which books 19,04: the till
  // asks that figure, not a cent less.
  test('a percent discount on the ticket asks in cash the figure the drawer books', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-juice', name: 'Jus', price: 21.15, stock: 10, barcodes: ['3760000000017'] });
    await openTill(page, kr, '6829', 0);
    await scan(page, '3760000000017');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+d');
    const discount = page.getByTestId('discount-dialog');
    await expect(discount).toBeVisible();
    await discount.getByRole('textbox').fill('10');
    await discount.getByRole('textbox').press('Enter');
    await expect(discount).toHaveCount(0);
    await expect(page.getByTestId('till-total')).toContainText('19,04');
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toContainText('19,04');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    const sales = await cashSales(kr);
    expect(sales.map((m) => m.amount)).toEqual([19.04]);
  });

  /** An oil at 1 000 in the cart, the core levying the stamp duty, and the payment opened. */
  async function oilAtThePayment(page, kr, options = {}) {
    await addProduct(kr, { id: 'p-oil', name: 'Huile', price: 1000, stock: 10, barcodes: ['3760000000024'] });
    await kr.call('pos_options_save', { options: { ...SALES_OPTIONS, enableStampDuty: true, ...options }, authToken: await kr.managerToken() });
    await openTill(page, kr, '6829', 0);
    await scan(page, '3760000000024');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    return page.getByTestId('payment-dialog');
  }

  // With the stamp duty levied, a quick sale in cash owes 1 000 + 10: the
  // payment opens on the amount due instead of taking the cart's total.
  test('a quick sale in cash that owes a stamp duty shows the amount due before the cash is taken', async ({ page, kr }) => {
    const payment = await oilAtThePayment(page, kr, { skipQuickSaleConfirm: true });
    await expect(payment).toContainText('1 010,00');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    expect((await cashSales(kr)).map((m) => m.amount)).toEqual([1010]);
  });

  // The till last read the options with no stamp duty; the core, which
  // reads them as it records the sale, levies it: the drawer now expects
  // 1 010 and the cashier, who took 1 000, is told the 10 still to collect.
  test('a cash sale the core stamps after the till showed no duty tells the cashier what is missing', async ({ page, kr }) => {
    await page.route('**/__kr/invoke/pos_options_get', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(SALES_OPTIONS) }),
    );
    const payment = await oilAtThePayment(page, kr);
    await expect(payment).toContainText('1 000,00');
    await expect(payment).not.toContainText('1 010,00');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    await expect(page.getByTestId('toast')).toContainText('Il manque 10,00');
    expect((await cashSales(kr)).map((m) => m.amount)).toEqual([1010]);
  });

  test('a cart tab clicked while a quick sale is being prepared sells nothing and empties no cart', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await page.getByTestId('cart-tab-2').click();
    await scan(page, MILK);
    await scan(page, MILK);
    await page.getByTestId('cart-tab-1').click();
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    // The sales options read before the sale come back late.
    let reached, release;
    const atCore = new Promise((r) => (reached = r));
    const answer = new Promise((r) => (release = r));
    await page.route('**/__kr/invoke/pos_options_get', async (route) => {
      reached();
      await answer;
      await route.continue();
    });
    await page.locator('[data-action="action.quickSaleNoTicket"]').click();
    await atCore;
    await page.getByTestId('cart-tab-2').click();
    release();
    await expect(page.getByTestId('toast')).toContainText('Un autre panier a été affiché');
    expect(await cashSales(kr)).toHaveLength(0);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.getByTestId('cart-tab-1').click();
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    // Both carts as they were, on screen and stored.
    const quantities = async () => {
      const carts = (await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts ?? {};
      return [carts['1'], carts['2']].map((lines) => (lines ?? []).map((l) => l.quantity));
    };
    await expect.poll(quantities).toEqual([[1], [2]]);
    expect(await productStock(kr, 'p-milk')).toBe(10);
  });

  test('an unknown code adds nothing', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await scan(page, '9999999999999');
    await expect(page.getByTestId('toast')).toContainText('Code inconnu : 9999999999999');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
  });
});

// A checkout whose answer is lost after the core took the sale, and a
// promotion that ends before the cashier pays again: the cart stays as it
// was sent, so the retry goes out under the same attempt id and the core
// answers the sale it already holds.
test.describe('a lost checkout answer while a promotion ends', () => {
  const CASES = [
    ['1280×800', { width: 1280, height: 800 }, 'fr'],
    ['1024×768', { width: 1024, height: 768 }, 'fr'],
    ['Arabic', { width: 1280, height: 800 }, 'ar'],
  ];
  const TEXT = {
    fr: { failed: 'Erreur lors du paiement', done: 'Paiement effectué' },
    ar: { failed: 'خطأ أثناء الدفع', done: 'تم الدفع' },
  };

  for (const [label, size, language] of CASES) {
    test(`(${label}) the retry books one sale, at the price the first attempt sent`, async ({ page, kr }) => {
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
      // Milk at 10 % off for ten more minutes of the page's clock.
      const start = new Date();
      await milkPromotionEnding(kr, start, 10);
      await page.clock.install({ time: start });
      await page.setViewportSize(size);
      const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
      const till = await openTill(page, kr, '6829', 0);
      if (language === 'ar') {
        await page.getByTestId('till-language').click();
        await expect(till).toHaveAttribute('dir', 'rtl');
      }
      const text = TEXT[language];
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(page.getByTestId('till-total')).toContainText('225');

      // The first checkout reaches the core, but its answer never comes back.
      await loseFirstAnswer(page, CHECKOUT);
      await page.keyboard.press('F9');
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('toast')).toContainText(text.failed);
      await expect.poll(async () => (await cashSales(kr)).length).toBe(1);

      // The promotion ends and the till's 30 s check runs: the search
      // offers the milk at its catalogue price, while the cart sent under
      // its id keeps the price it went out with.
      await page.clock.fastForward('11:00');
      await page.getByTestId('till-search').click();
      await page.getByTestId('till-search').pressSequentially('Lait');
      await expect(page.getByRole('option').filter({ hasText: 'Lait' })).toContainText('250');
      await page.keyboard.press('Escape');
      await expect(page.getByRole('option')).toHaveCount(0);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(page.getByTestId('till-total')).toContainText('225');

      await page.locator('[data-action="action.payment"]').click();
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('toast').filter({ hasText: text.done })).toBeVisible();
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      expect(checkouts).toHaveLength(2);
      expect(checkouts[1].payload.sale.id).toBe(checkouts[0].payload.sale.id);
      const sales = await cashSales(kr);
      expect(sales).toHaveLength(1);
      const sale = await kr.call('sale_find', { id: sales[0].sourceId, authToken: await kr.managerToken() });
      expect(sale).toMatchObject({ id: checkouts[0].payload.sale.id, total: 225 });
      expect(await productStock(kr, 'p-milk')).toBe(9);

      // The next sale is priced by the rules now in force.
      await page.getByTestId('till-search').click();
      await page.getByTestId('till-search').pressSequentially('Lait');
      await page.getByRole('option').filter({ hasText: 'Lait' }).click();
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(page.getByTestId('till-total')).toContainText('250');
    });
  }
});

test.describe('the locked till', () => {
  test('ignores the keys, also once reloaded, until a manager’s passkey unlocks it', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
    await openTill(page, kr, '6829', 0);
    await page.locator('[data-action="action.lock"]').click();
    const lock = page.getByTestId('till-lock');
    await expect(lock).toContainText('Caisse verrouillée');
    await page.locator('body').press('F9');
    await expect(page.getByTestId('payment-dialog')).toHaveCount(0);
    // The window opened again is still locked.
    await page.reload();
    await expect(lock).toContainText('Caisse verrouillée');
    const field = lock.getByLabel('Entrez le mot de passe pour déverrouiller');
    await field.fill('9473');
    await field.press('Enter');
    await expect(lock.getByRole('alert')).toContainText('Mot de passe responsable incorrect');
    await field.fill('6829');
    await field.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Déverrouillé par Admin');
    await expect(lock).toHaveCount(0);
    // The reloaded till takes no key until it has read its day and session again.
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
  });
});

test.describe('direct return', () => {
  test('asks for the reason, sends it, and takes the returned line out of the cart', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await page.getByTestId('cart-line').getByText('Lait').click();
    await page.locator('[data-action="action.return"]').click();
    const dialog = page.getByTestId('return-dialog');
    await expect(dialog).toContainText('Êtes-vous sûr de vouloir rembourser cet article ?');
    await expect(dialog).toContainText('250,00 DA');
    const confirm = dialog.getByRole('button', { name: 'Rembourser' });
    await dialog.getByLabel('Motif du remboursement *').fill('ab');
    await expect(confirm).toBeDisabled();
    await dialog.getByLabel('Motif du remboursement *').fill('Produit périmé');
    await confirm.click();
    await expect(page.getByTestId('toast')).toContainText('Retour enregistré');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    expect(checkouts).toHaveLength(1);
    expect(checkouts[0].payload.refundReason).toBe('Produit périmé');
    expect(checkouts[0].payload.sale).toMatchObject({ total: -250, paymentMethod: 'cash' });
    expect(checkouts[0].payload.sale.items[0]).toMatchObject({ id: 'p-milk', quantity: -1 });
    expect(await productStock(kr, 'p-milk')).toBe(11);

    // The next customer brings back the same article for the same reason:
    // another return, booked as such.
    await scan(page, MILK);
    await page.getByTestId('cart-line').getByText('Lait').click();
    await page.locator('[data-action="action.return"]').click();
    await dialog.getByLabel('Motif du remboursement *').fill('Produit périmé');
    await dialog.getByRole('button', { name: 'Rembourser' }).click();
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    await expect.poll(() => checkouts.length).toBe(2);
    expect(checkouts[1].payload.sale.id).not.toBe(checkouts[0].payload.sale.id);
    await expect.poll(() => productStock(kr, 'p-milk')).toBe(12);
  });
});
