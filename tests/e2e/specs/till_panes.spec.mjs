import { expect, test } from '../support/fixtures.mjs';
import { addProduct, expectNoFrench, expectReachable, MILK, onTestDay, openTill, openTillFromDock, recordCalls, scan, setSetting } from './till_support.mjs';

const BREAD = '6130000000029';
const UNKNOWN = '6130000000999';

test.describe('the till panes: catalogue, line menu, scale keypad and quick keys', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 30, stock: 50, barcodes: [BREAD] });
    await onTestDay(page);
  });

  test('with a catalogue pane, "3*" and a name add three, a typed letter goes to the pane, and the sale asks for a delivery note', async ({ page, kr }) => {
    await setSetting(kr, 'kr-settings', { appearance: { layout: { arrangement: [['catalogue', 'cart', 'actions']] } } });
    const issues = recordCalls(page, 'delivery_note_issue');
    await openTill(page, kr, '6829', 5000);
    const entry = page.getByTestId('till-catalogue-entry');
    await expect(entry).toBeVisible();

    await entry.fill('3*lait');
    // Enter picks the pane's highlighted row: wait until the catalogue lists the milk.
    await expect(page.locator('.ti-catalogue').getByRole('row', { name: /Lait/ })).toBeVisible();
    await entry.press('Enter');
    const line = page.getByTestId('cart-line');
    await expect(line).toHaveCount(1);
    await expect(line.first()).toContainText('Lait');
    await expect(line.first().locator('[data-col=quantity]')).toHaveText('3');
    await expect(entry).toHaveValue('');

    // A letter typed on the till (not in a field) starts the pane's text.
    await entry.blur();
    await page.keyboard.press('p');
    await expect(entry).toHaveValue('p');
    await entry.press('Enter');
    await expect(line).toHaveCount(2);

    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(line).toHaveCount(0);
    await expect.poll(() => issues.length).toBe(1);
    expect(issues[0]).toMatchObject({
      lines: [
        { sourceLineNo: 1, quantity: 3 },
        { sourceLineNo: 2, quantity: 1 },
      ],
      note: '',
      driver: null,
      vehicle: null,
    });
    expect(issues[0].saleId).toMatch(/^sale-/);
  });

  test('the line menu adds the last unknown code to the article, refuses a code of another one', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 5000);
    await scan(page, UNKNOWN);
    await expect(page.getByTestId('toast')).toContainText(`Code inconnu : ${UNKNOWN}`);
    await scan(page, MILK);
    const line = page.getByTestId('cart-line');
    await expect(line).toHaveCount(1);

    await line.first().click({ button: 'right' });
    const menu = page.getByRole('menu');
    await expect(menu).toBeVisible();
    await expect(page.getByText(MILK, { exact: true }).last()).toBeVisible();
    await menu.getByRole('menuitem', { name: 'Ajouter un code-barres…' }).click();
    const dialog = page.getByTestId('add-barcode-dialog');
    const field = dialog.getByRole('textbox');
    await expect(field).toHaveValue(UNKNOWN);

    // A code that belongs to another article is refused and nothing is saved.
    await field.fill(BREAD);
    await dialog.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(dialog.getByRole('alert')).toHaveText(`Le code ${BREAD} appartient déjà à « Pain ».`);
    await field.fill(MILK);
    await dialog.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(dialog.getByRole('alert')).toHaveText(`Le code ${MILK} est déjà sur cet article.`);

    await field.fill(UNKNOWN);
    await dialog.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(dialog).toBeHidden();
    const products = await kr.call('get_products');
    expect(products.find((p) => p.id === 'p-milk').barcodes).toEqual([MILK, UNKNOWN]);

    // The new code now sells the article.
    await expect
      .poll(async () => {
        await scan(page, UNKNOWN);
        return page.getByTestId('cart-line').first().locator('[data-col=quantity]').textContent();
      })
      .not.toBe('1');
  });

  test('Space weighs an article from the scale keypad, and an edited quick key sells with Alt+1', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await addProduct(kr, { id: 'p-cheese', name: 'Fromage', price: 1200, stock: 20, plu: '5', scaleEnabled: true, unit: 'kg' });
    await openTill(page, kr, '6829', 5000);
    // At 1024×768 the third row of quick keys shows whole above the action keys.
    const thirdRowShown = () =>
      page.evaluate(() => {
        const box = document.querySelector('.till-quick-keys').getBoundingClientRect();
        const key = document.querySelector('.till-quick-keys [data-slot="8"]').getBoundingClientRect();
        return key.top >= box.top && key.bottom <= box.bottom + 0.5;
      });
    await expect.poll(thirdRowShown).toBe(true);

    await page.keyboard.press(' ');
    const keypad = page.getByTestId('scale-keypad');
    await expect(keypad).toBeVisible();
    // Its keys are the weighed articles of the catalogue: wait for the cheese's before keying it.
    await expect(keypad.getByRole('button', { name: /Fromage/ })).toBeVisible();
    await page.keyboard.press('5');
    await page.keyboard.press('Enter');
    const weighed = page.getByTestId('weighed-dialog');
    await weighed.getByLabel('Poids (kg)').fill('0,5');
    await expect(weighed.getByLabel('Prix (DA)')).toHaveValue('600');
    await weighed.getByRole('button', { name: 'Ajouter', exact: true }).click();
    const line = page.getByTestId('cart-line');
    await expect(line).toHaveCount(1);
    await expect(line.first()).toContainText('Fromage');
    await expect(line.first().locator('[data-col=quantity]')).toHaveText('0,500 kg');

    await page.getByRole('button', { name: 'Modifier les touches' }).click();
    await page.locator('.till-quick-keys [data-slot="0"]').click();
    await page.keyboard.type('Lait');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Terminer' }).click();
    await expect(page.locator('.till-quick-keys [data-slot="0"]')).toContainText('Lait');
    await page.keyboard.press('Alt+1');
    await expect(line).toHaveCount(2);
    await expect.poll(async () => (await kr.call('settings_get', { key: 'kr-settings' }))?.quickKeys).toEqual([
      { pageId: 'main', slot: 0, kind: 'product', productId: 'p-milk', quantity: 1 },
    ]);
  });
});

// The same panes walked in Arabic at the smaller window, from the dock: the
// catalogue pane's quantity and name, the line menu's code, an edited quick key.
test.describe('the till panes in Arabic', () => {
  // The names the shop gave, and the keys' names as the keyboard prints them.
  const names = ['Admin', 'Lait', 'Pain', 'Alt', 'Enter'];
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 30, stock: 50, barcodes: [BREAD] });
    await page.setViewportSize({ width: 1024, height: 768 });
    await onTestDay(page);
  });

  test('at 1024×768: "3*" and a name from the catalogue pane, a letter typed goes to it, and the sale issues its delivery note', async ({ page, kr }) => {
    await setSetting(kr, 'kr-settings', { language: 'ar', appearance: { layout: { arrangement: [['catalogue', 'cart', 'actions']] } } });
    const issues = recordCalls(page, 'delivery_note_issue');
    const till = await openTillFromDock(page, kr, 'ar', 5000);
    const entry = page.getByTestId('till-catalogue-entry');
    await expectReachable(entry);
    const pane = page.locator('.ti-catalogue');
    await expect(pane.getByRole('row', { name: /Lait/ })).toBeVisible();
    await expectNoFrench(pane, names);
    const placeholder = await entry.getAttribute('placeholder');
    expect(placeholder.match(/[A-Za-zÀ-ÿ]{3,}/g)).toEqual(['Enter']);
    // Beside the pane, every action key and the header's buttons stay whole on screen.
    for (const control of await page.locator('.till-actions [data-action], .till-nav button').all()) await expect(control).toBeInViewport({ ratio: 1 });

    await entry.fill('3*lait');
    await expect(pane.getByRole('row', { name: /Lait/ })).toBeVisible();
    await entry.press('Enter');
    const line = page.getByTestId('cart-line');
    await expect(line).toHaveCount(1);
    await expect(line.first().locator('[data-col=quantity]')).toHaveText('3');
    await expect(entry).toHaveValue('');
    await entry.blur();
    await page.keyboard.press('p');
    await expect(entry).toHaveValue('p');
    await expect(pane.getByRole('row', { name: /Pain/ })).toBeVisible();
    await entry.press('Enter');
    await expect(line).toHaveCount(2);
    await expectNoFrench(till, names);
    // The totals' figures stay inside their tiles beside the pane.
    const spilled = () =>
      page.evaluate(() => [...document.querySelectorAll('.till-tiles > *')].filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent));
    await expect.poll(spilled).toEqual([]);

    await page.keyboard.press('F9');
    const pay = page.getByTestId('payment-dialog');
    await expect(pay).toBeVisible();
    await expect(pay).toContainText(/780[,\u066b]00/);
    await expectReachable(pay.getByTestId('pay-green'));
    await page.keyboard.press('Enter');
    await expect(line).toHaveCount(0);
    await expect.poll(() => issues.length).toBe(1);
    expect(issues[0].lines).toEqual([
      expect.objectContaining({ sourceLineNo: 1, quantity: 3 }),
      expect.objectContaining({ sourceLineNo: 2, quantity: 1 }),
    ]);
  });

  test('at 1024×768: the line menu adds the last unknown code to the article and refuses another one’s, and an edited quick key sells with Alt+1', async ({ page, kr }) => {
    await setSetting(kr, 'kr-settings', { language: 'ar' });
    const till = await openTillFromDock(page, kr, 'ar', 5000);
    await scan(page, UNKNOWN);
    await expect(page.getByTestId('toast')).toContainText(`رمز غير معروف: ${UNKNOWN}`);
    await scan(page, MILK);
    const line = page.getByTestId('cart-line');
    await expect(line).toHaveCount(1);

    await line.first().click({ button: 'right' });
    const menu = page.getByRole('menu');
    await expect(menu).toBeVisible();
    await expectNoFrench(menu, names);
    const addCode = menu.getByRole('menuitem', { name: 'إضافة رمز شريطي…' });
    await expectReachable(addCode);
    await addCode.click();
    const dialog = page.getByTestId('add-barcode-dialog');
    const field = dialog.getByRole('textbox');
    await expect(field).toHaveValue(UNKNOWN);
    const save = dialog.getByRole('button', { name: 'حفظ' });
    await field.fill(BREAD);
    await save.click();
    await expect(dialog.getByRole('alert')).toHaveText(`الرمز ${BREAD} يخص بالفعل « Pain ».`);
    await expectNoFrench(dialog, names);
    await field.fill(UNKNOWN);
    await expectReachable(save);
    await save.click();
    await expect(dialog).toBeHidden();
    await expect.poll(async () => (await kr.call('get_products')).find((p) => p.id === 'p-milk').barcodes).toEqual([MILK, UNKNOWN]);

    // A quick key set to the bread, then sold from the keyboard.
    const edit = page.getByRole('button', { name: 'تعديل المفاتيح' });
    await expectReachable(edit);
    await edit.click();
    const key = page.locator('.till-quick-keys [data-slot="0"]');
    await expectReachable(key);
    await key.click();
    await page.keyboard.type('Pain');
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'إنهاء', pressed: true }).click();
    await expect(key).toContainText('Pain');
    await expectNoFrench(page.locator('.till-quick-keys'), names);
    await page.keyboard.press('Alt+1');
    await expect(line).toHaveCount(2);
    await expect(line.filter({ hasText: 'Pain' })).toHaveCount(1);
    await expectNoFrench(till, names);
    await expect.poll(async () => (await kr.call('settings_get', { key: 'kr-settings' }))?.quickKeys).toEqual([
      { pageId: 'main', slot: 0, kind: 'product', productId: 'p-bread', quantity: 1 },
    ]);
  });
});
