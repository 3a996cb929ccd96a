import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, commandLog, expectNoFrench, MILK, onTestDay, openTill, productStock, recordCalls, scan, sellAtTill, TODAY, YEAR } from './till_support.mjs';

const BREAD = '6130000000029';

/** Sells one milk (250) and one bread (600) in cash at the till. */
async function sellTwo(page, kr) {
  await openTill(page, kr, '6829', 5000);
  await sellAtTill(page, [MILK, BREAD]);
}

test.describe('the sales journal', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 600, stock: 10, barcodes: [BREAD] });
    await onTestDay(page);
  });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: F10 after a sale, one ticked line refunded with its reason, the return beside the sale and the stock back`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const log = commandLog(page);
      const refunds = recordCalls(page, 'sales_refund_items');
      await sellTwo(page, kr);
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      expect(await productStock(kr, 'p-milk')).toBe(9);

      await page.keyboard.press('F10');
      const journal = page.getByTestId('sales-journal');
      await expect(journal.getByRole('heading', { name: 'Historique des Ventes' })).toBeVisible();
      await expect(journal.getByTestId('journal-summary')).toContainText('1 vente');
      const sale = journal.getByTestId('journal-sale');
      await sale.locator('.journal-row').click();
      await sale.getByTestId('journal-item').filter({ hasText: 'Lait' }).getByRole('checkbox').check();
      await sale.getByRole('button', { name: 'Rembourser sélection (1)' }).click();

      const confirm = page.getByTestId('refund-dialog');
      await expect(confirm).toContainText('Voulez-vous rembourser 1 article sélectionné ?');
      await expect(confirm.getByTestId('refund-money')).toContainText('Payée en espèces : 250,00');
      // A reason under three characters is refused here, and nothing is sent.
      await confirm.getByRole('textbox').fill('ab');
      await confirm.getByRole('button', { name: 'Rembourser', exact: true }).click();
      await expect(confirm.getByRole('alert')).toBeVisible();
      expect(refunds).toHaveLength(0);

      await confirm.getByRole('textbox').fill('Produit défectueux');
      await confirm.getByRole('button', { name: 'Rembourser', exact: true }).click();
      await expect(confirm).toBeHidden();
      await expect(sale.getByTestId('journal-return')).toContainText(`RET-${YEAR}-000001`);
      await expect(sale.getByTestId('journal-item').filter({ hasText: 'Lait' })).toContainText('Remboursé');
      await expect(sale.getByTestId('journal-item').filter({ hasText: 'Pain' })).not.toContainText('Remboursé');
      expect(refunds).toHaveLength(1);
      expect(refunds[0]).toMatchObject({ itemIds: ['p-milk'], reason: 'Produit défectueux' });
      expect(refunds[0].attemptId).toMatch(/^refund-/);
      expect(await productStock(kr, 'p-milk')).toBe(10);
      expect(log).toContain('sales_between');
      expect(log).not.toContain('sales_list');
    });
  }

  test('in Arabic at 1024×768: the till from the dock, a sale, one line refunded from the HISTORIQUE key with its reason, the stock back', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    const refunds = recordCalls(page, 'sales_refund_items');
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await page.getByTestId('management-dock').getByRole('button', { name: 'البيع (الصندوق)' }).click();
    const day = page.getByTestId('day-dialog');
    await day.getByRole('textbox').fill('5000');
    await day.getByRole('button', { name: 'فتح الصندوق' }).click();
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await sellAtTill(page, [MILK, BREAD]);
    expect(await productStock(kr, 'p-milk')).toBe(9);

    const key = page.locator('[data-action="action.salesHistory"]');
    await key.scrollIntoViewIfNeeded();
    await expect(key).toBeInViewport({ ratio: 1 });
    await key.click();
    const journal = page.getByTestId('sales-journal');
    await expect(journal.getByRole('heading', { name: 'سجل المبيعات' })).toBeVisible();
    const sale = journal.getByTestId('journal-sale');
    await sale.locator('.journal-row').click();
    await sale.getByTestId('journal-item').filter({ hasText: 'Lait' }).getByRole('checkbox').check();
    const refund = sale.getByRole('button', { name: 'استرجاع المحدد (1)' });
    await refund.scrollIntoViewIfNeeded();
    await expect(refund).toBeInViewport({ ratio: 1 });
    await refund.click();

    const confirm = page.getByTestId('refund-dialog');
    await expect(confirm).toContainText('هل تريد استرجاع 1 مادة محددة؟');
    await expect(confirm.getByTestId('refund-money')).toContainText('مدفوعة نقداً');
    await expect(confirm.getByTestId('refund-money')).toContainText(/250[,٫]00/);
    await confirm.getByRole('textbox').fill('منتج معيب');
    const send = confirm.getByRole('button', { name: 'استرجاع', exact: true });
    await send.scrollIntoViewIfNeeded();
    await expect(send).toBeInViewport({ ratio: 1 });
    // Only the names the shop gave its articles and its people, and the numbers, stay in Latin letters.
    const names = ['Lait', 'Pain', 'Admin'];
    await expectNoFrench(confirm, names);
    await send.click();
    await expect(confirm).toBeHidden();
    await expect(sale.getByTestId('journal-return')).toContainText(`RET-${YEAR}-000001`);
    await expect(sale.getByTestId('journal-item').filter({ hasText: 'Lait' })).toContainText('مُسترجع');
    await expect(sale.getByTestId('journal-item').filter({ hasText: 'Pain' })).not.toContainText('مُسترجع');
    await expectNoFrench(journal, names);
    expect(refunds).toHaveLength(1);
    expect(refunds[0]).toMatchObject({ itemIds: ['p-milk'], reason: 'منتج معيب' });
    expect(await productStock(kr, 'p-milk')).toBe(10);
  });

  test('too much changed to follow by the cursor: the journal reads its days again', async ({ page, kr }) => {
    await sellTwo(page, kr);
    await page.keyboard.press('F10');
    const journal = page.getByTestId('sales-journal');
    await expect(journal.getByTestId('journal-summary')).toContainText('1 vente');
    // Another till's sale, and the core's answer that the changes since the
    // journal's cursor are too many to list.
    await page.route('**/__kr/invoke/sales_changed_since', (route) => route.fulfill({ contentType: 'application/json', body: 'null' }));
    const authToken = await kr.managerToken();
    const items = [{ id: 'p-bread', name: 'Pain', quantity: 1, price: 600, cost: 0, vatRate: 0 }];
    await kr.call('sales_create', {
      sale: { id: 'sale-other-till', timestamp: new Date().toISOString(), items, subtotal: 600, discount: 0, discountType: 'percent', total: 600, paymentMethod: 'card', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
      authToken,
    });
    await page.evaluate(() => window.dispatchEvent(new Event('kr-sales-updated')));
    await expect(journal.getByTestId('journal-summary')).toContainText('2 ventes');
  });

  test('a refund whose reply is lost is sent again under the same attempt and recorded once', async ({ page, kr }) => {
    const refunds = recordCalls(page, 'sales_refund');
    await sellTwo(page, kr);
    let first = true;
    await page.route('**/__kr/invoke/sales_refund', async (route) => {
      if (!first) return route.continue();
      first = false;
      await route.fetch();
      await route.abort('connectionreset');
    });
    await page.keyboard.press('F10');
    const journal = page.getByTestId('sales-journal');
    const sale = journal.getByTestId('journal-sale');
    await sale.locator('.journal-row').click();
    await sale.getByRole('button', { name: 'Rembourser tout' }).click();
    const confirm = page.getByTestId('refund-dialog');
    await expect(confirm.getByTestId('refund-money')).toContainText('850,00');
    await confirm.getByRole('textbox').fill('Client insatisfait');
    await confirm.getByRole('button', { name: 'Rembourser', exact: true }).click();
    await expect(journal.getByTestId('journal-footer')).toHaveAttribute('role', 'alert');
    await confirm.getByRole('button', { name: 'Rembourser', exact: true }).click();
    await expect(confirm).toBeHidden();
    expect(refunds).toHaveLength(2);
    expect(refunds[1].attemptId).toBe(refunds[0].attemptId);
    const returns = await kr.call('customer_returns_list', { authToken: await kr.managerToken() });
    expect(returns).toHaveLength(1);
    expect(await productStock(kr, 'p-bread')).toBe(10);
  });

  test('in Arabic: the journal and its refund dialog read right to left, with no French left', async ({ page, kr }) => {
    await sellTwo(page, kr);
    await page.getByTestId('till-language').click();
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await page.keyboard.press('F10');
    const journal = page.getByTestId('sales-journal');
    await expect(journal.getByRole('heading', { name: 'سجل المبيعات' })).toBeVisible();
    const sale = journal.getByTestId('journal-sale');
    await sale.locator('.journal-row').click();
    await sale.getByRole('button', { name: 'استرجاع الكل' }).click();
    await expect(page.getByTestId('refund-dialog')).toContainText('مدفوعة نقداً');
    await expect(journal).not.toContainText(/Rembourser|\d+ ventes?\b|Historique/);
  });

  test('a cash sale put on a customer’s account with nothing received: the whole total owed, the drawer corrected', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', {
      contact: { id: 'c-amel', type: 'client', name: 'Amel', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0 },
      authToken,
    });
    const calls = recordCalls(page, 'sales_put_on_account');
    await sellTwo(page, kr);
    await page.keyboard.press('F10');
    const journal = page.getByTestId('sales-journal');
    const sale = journal.getByTestId('journal-sale');
    await sale.locator('.journal-row').click();
    await sale.getByRole('button', { name: 'Mettre au compte client' }).click();
    const dialog = page.getByTestId('account-dialog');
    await dialog.getByLabel('Client').selectOption({ label: 'Amel' });
    await dialog.getByRole('button', { name: 'Rien' }).click();
    await expect(dialog.getByTestId('account-breakdown')).toContainText(/850,00/);
    await dialog.getByRole('button', { name: 'Tout' }).click();
    await expect(dialog.getByRole('button', { name: 'Mettre à son nom' })).toBeVisible();
    await dialog.getByRole('button', { name: 'Rien' }).click();
    await dialog.getByRole('button', { name: 'Mettre au compte', exact: true }).click();
    await expect(dialog).toBeHidden();
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ customerId: 'c-amel', received: 0, creditLimitOverride: false });
    const after = await kr.call('sale_find', { id: calls[0].saleId, authToken: await kr.managerToken() });
    expect(after).toMatchObject({ paymentMethod: 'credit', clientId: 'c-amel' });
    const moves = await kr.call('cash_list', { authToken });
    // The drawer gives back the whole ticket: nothing was received.
    expect(moves.filter((m) => m.type === 'remove' && m.note.includes('note.on-account')).map((m) => m.amount)).toEqual([850]);
  });

  test('a sale whose drawer was counted stays off the account, and the dialog says why and what to do instead', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', {
      contact: { id: 'c-amel', type: 'client', name: 'Amel', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0 },
      authToken,
    });
    await sellTwo(page, kr);
    // The drawer counted and the session ended meanwhile, from another window.
    const session = await kr.call('session_get_active', { registerId: 'register-main', businessDate: TODAY, authToken });
    await kr.call('session_end', { sessionId: session.id, actualCash: 5850, note: 'fin de service', authToken });
    await page.keyboard.press('F10');
    const journal = page.getByTestId('sales-journal');
    const sale = journal.getByTestId('journal-sale');
    await sale.locator('.journal-row').click();
    await sale.getByRole('button', { name: 'Mettre au compte client' }).click();
    const dialog = page.getByTestId('account-dialog');
    await dialog.getByLabel('Client').selectOption({ label: 'Amel' });
    await dialog.getByRole('button', { name: 'Rien' }).click();
    await dialog.getByRole('button', { name: 'Mettre au compte', exact: true }).click();
    await expect(dialog).toContainText('La session de caisse de cette vente est terminée : son tiroir a été compté, elle ne peut plus passer au compte d’un client. Pour la mettre à son compte, remboursez-la, puis refaites-la en crédit à son nom.');
    const after = await kr.call('sale_find', { id: (await kr.call('sales_list', { authToken }))[0].id, authToken });
    expect(after).toMatchObject({ paymentMethod: 'cash' });
  });

  test('a cashier without the refund right sees the sale, why its boxes are off and whom to call, but no refund', async ({ page, kr }) => {
    await openTill(page, kr, '9473', 0);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    await page.keyboard.press('F10');
    const journal = page.getByTestId('sales-journal');
    const sale = journal.getByTestId('journal-sale');
    await sale.locator('.journal-row').click();
    await expect(sale.getByTestId('journal-item').getByRole('checkbox')).toBeDisabled();
    await expect(sale.getByTestId('journal-refund-locked')).toHaveText(
      'Ce compte ne peut pas rembourser : les cases sont grisées. Appelez un responsable : il se connecte sur cette caisse pour faire le remboursement.',
    );
    await expect(journal.getByRole('button', { name: /Rembourser/ })).toHaveCount(0);
  });
});
