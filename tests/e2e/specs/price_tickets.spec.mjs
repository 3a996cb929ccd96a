// Price tickets from the article list: the refusals, then the TSPL bytes a
// label printer on 127.0.0.1 receives; at both sizes in French, once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { article, labelSink } from '../support/labels.mjs';

async function seed(kr) {
  const authToken = await kr.managerToken();
  for (const product of [article('p-lait', { name: 'Lait', price: 1250, barcodes: ['6130000123456'] }), article('p-pain', { name: 'Pain', price: 30 })])
    await kr.call('upsert_product', { product, authToken, actorId: null, actorName: null });
  return authToken;
}

async function tickBoth(page) {
  await page.locator('[data-product-id="p-lait"] input[type="checkbox"]').check();
  await page.locator('[data-product-id="p-pain"] input[type="checkbox"]').check();
}

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`price tickets at ${viewport.width}×${viewport.height}: no printer, nothing ticked, then TSPL to the printer`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await seed(kr);
    const sink = await labelSink();
    try {
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/products');
      await tickBoth(page);
      await page.getByRole('button', { name: 'Imprimer les prix' }).click();
      const dialog = page.getByRole('dialog', { name: 'Imprimer les prix' });
      await expect(dialog.getByTestId('tickets-total')).toHaveText('Tickets à imprimer : 2');
      await dialog.getByRole('button', { name: 'Imprimer (2)' }).click();
      await expect(dialog.getByRole('alert')).toHaveText('Aucune imprimante d’étiquettes n’est réglée. Choisissez-la dans Paramètres › Matériel.');
      await page.keyboard.press('Escape');

      await kr.call('settings_save', { key: 'kr-settings', value: { hardware: { labelPrinter: { port: sink.address, language: 'tspl' } } }, authToken });
      await page.getByRole('button', { name: 'Imprimer les prix' }).click();
      await dialog.getByLabel('Lait', { exact: true }).uncheck();
      await dialog.getByLabel('Pain', { exact: true }).uncheck();
      await dialog.getByRole('button', { name: 'Imprimer (0)' }).click();
      await expect(dialog.getByRole('alert')).toHaveText('Aucun ticket à imprimer : cochez un article.');
      await dialog.getByLabel('Lait', { exact: true }).check();
      await dialog.getByLabel('Copies Lait').fill('120');
      await expect(dialog.getByLabel('Copies Lait')).toHaveValue('99');
      await dialog.getByRole('combobox').first().selectOption('barcode-price');
      await dialog.getByRole('button', { name: 'Imprimer (99)' }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Tickets de prix envoyés à l’imprimante');
      await expect.poll(() => sink.received.length).toBe(1);
      const tspl = sink.received[0].toString('latin1');
      expect(tspl.startsWith('SIZE 40 mm, 20 mm\r\nGAP 2 mm, 0 mm\r\n')).toBe(true);
      expect(tspl).toContain('"EAN13"');
      expect(tspl).toContain('"6130000123456"');
      expect(tspl.endsWith('PRINT 99,1\r\n')).toBe(true);
      // The choice is kept in the settings, beside the printer: written as it is made,
      // with no wait for the write, so it may land after the print.
      await expect.poll(async () => (await kr.call('settings_get', { key: 'kr-settings', authToken })).priceTickets?.content).toBe('barcode-price');
      const doc = await kr.call('settings_get', { key: 'kr-settings', authToken });
      expect(doc.hardware.labelPrinter.port).toBe(sink.address);
    } finally {
      sink.close();
    }
  });
}

test('in Arabic the price tickets dialog reads right to left and names the missing printer', async ({ page, kr }) => {
  const authToken = await seed(kr);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await open(page, kr, '/management/products');
  await tickBoth(page);
  await page.getByRole('button', { name: 'طباعة الأسعار' }).click();
  const dialog = page.getByRole('dialog', { name: 'طباعة الأسعار' });
  await expect(dialog).toHaveAttribute('dir', 'rtl');
  await expect(dialog.getByTestId('tickets-total')).toHaveText('التذاكر المراد طباعتها: 2');
  await dialog.getByRole('button', { name: 'طباعة (2)' }).click();
  await expect(dialog.getByRole('alert')).toContainText('لم تُضبط أي طابعة ملصقات');
});

test('from the product form the article goes to the printer with its code', async ({ page, kr }) => {
  const authToken = await seed(kr);
  const sink = await labelSink();
  try {
    await kr.call('settings_save', { key: 'kr-settings', value: { hardware: { labelPrinter: { port: sink.address } }, priceTickets: { content: 'barcode' } }, authToken });
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/products');
    await page.locator('[data-product-id="p-lait"]').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').getByRole('button', { name: 'Imprimer les prix' }).click();
    const dialog = page.getByRole('dialog', { name: 'Imprimer les prix' });
    await expect(dialog.locator('[data-ticket="p-lait"]')).toContainText('6130000123456');
    await dialog.getByRole('button', { name: 'Imprimer (1)' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Tickets de prix envoyés à l’imprimante');
    await expect.poll(() => sink.received.length).toBe(1);
    expect(sink.received[0].toString('latin1')).toContain('BARCODE ');
    await expect(page.getByRole('dialog').getByLabel('Désignation')).toHaveValue('Lait');
  } finally {
    sink.close();
  }
});

test('at the till, "Imprimer son prix…" on a line of 3 prints three tickets', async ({ page, kr }) => {
  const { addProduct, MILK, onTestDay, openTill, scan, setSetting } = await import('./till_support.mjs');
  const sink = await labelSink();
  try {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await setSetting(kr, 'kr-settings', { hardware: { labelPrinter: { port: sink.address } } });
    await onTestDay(page);
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await scan(page, MILK);
    await scan(page, MILK);
    // The dialog counts the tickets of the line as it is when opened: wait for all three scans on it.
    await expect(page.getByTestId('cart-line').locator('[data-col="quantity"]')).toHaveText('3');
    await page.getByTestId('cart-line').first().click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Imprimer son prix…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Imprimer les prix' });
    await expect(dialog.getByTestId('tickets-total')).toHaveText('Tickets à imprimer : 3');
    await page.keyboard.press('Enter');
    await expect.poll(() => sink.received.length).toBe(1);
    expect(sink.received[0].toString('latin1')).toContain('PRINT 3,1\r\n');
  } finally {
    sink.close();
  }
});

test('at the till, a basket filled only to print prices is emptied after printing and Ctrl+Z brings it back', async ({ page, kr }) => {
  const { addProduct, MILK, onTestDay, openTill, scan, setSetting } = await import('./till_support.mjs');
  const sink = await labelSink();
  try {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await setSetting(kr, 'kr-settings', { hardware: { labelPrinter: { port: sink.address } } });
    await onTestDay(page);
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.getByTestId('cart-line').first().click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Imprimer son prix…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Imprimer les prix' });
    await dialog.getByLabel('Vider le panier après impression').check();
    await dialog.getByRole('button', { name: 'Imprimer (1)' }).click();
    await expect.poll(() => sink.received.length).toBe(1);
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    await page.keyboard.press('Control+z');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    // Written as it is ticked, with no wait for the write: it may land after the print.
    const authToken = await kr.managerToken();
    await expect.poll(async () => (await kr.call('settings_get', { key: 'kr-settings', authToken })).priceTickets?.emptyCart).toBe(true);
  } finally {
    sink.close();
  }
});
