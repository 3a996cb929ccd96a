import { expect, test } from '../support/fixtures.mjs';
import { addProduct, expectNoFrench, expectReachable, MILK, onTestDay, openTill, openTillFromDock, productStock, recordCalls, scan, setSetting } from './till_support.mjs';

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
    const TV = 'Téléviseur Samsung 55 pouces';
    const shown = [TV, 'TV-55-SAMS', ...names];
    await addProduct(kr, { id: 'p-tv', name: TV, sku: 'TV-55-SAMS', price: 125000, stock: 4 });
    const issues = recordCalls(page, 'delivery_note_issue');
    const till = await openTillFromDock(page, kr, 'ar', 5000);
    const entry = page.getByTestId('till-catalogue-entry');
    await expectReachable(entry);
    const pane = page.locator('.ti-catalogue');
    await expect(pane.getByRole('row', { name: /Lait/ })).toBeVisible();
    await expectNoFrench(pane, shown);
    // The dear article's price stays inside the pane, and its Latin name, cut short, keeps its start.
    await expect(pane.getByRole('row', { name: /Téléviseur/ })).toContainText(/125[\s\u202f\u00a0.]000[,\u066b]00/);
    await expect.poll(() => paneSpills(page)).toEqual([]);
    await expect(pane.getByRole('cell', { name: TV })).toHaveCSS('direction', 'ltr');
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
    await expectNoFrench(till, shown);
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

/**
 * Every row of the catalogue pane is one line of 30 px whose cells lie
 * inside the pane, and the stock and price show their whole figures: the
 * cells that do not fit their texts, else [].
 */
function paneSpills(page) {
  return page.evaluate(() => {
    const pane = document.querySelector('.ti-catalogue').getBoundingClientRect();
    const out = [];
    for (const row of document.querySelectorAll('.ti-catalogue tr')) {
      if (row.getAttribute('aria-hidden') === 'true') continue;
      const box = row.getBoundingClientRect();
      if (row.parentElement.tagName === 'TBODY' && Math.round(box.height) !== 30) out.push(`${row.textContent}: ${box.height} px high`);
      [...row.children].forEach((cell, i) => {
        const c = cell.getBoundingClientRect();
        if (c.left < pane.left - 0.5 || c.right > pane.right + 0.5) out.push(`${cell.textContent}: outside the pane`);
        if (i >= 3 && cell.scrollWidth > cell.clientWidth) out.push(`${cell.textContent}: cut`);
      });
    }
    return out;
  });
}

// A new manager at the smaller window, in French, with the catalogue pane:
// dear articles whose prices stay whole in their column, two bought from the
// pane by "2*", and the line menu of the cart's last line, low on the
// screen, kept whole; the menus set a quantity, a line discount and a removal.
test.describe('the till panes in French at 1024×768', () => {
  const TV = '6130000000043';
  const OVEN = '6130000000050';
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 30, stock: 50, barcodes: [BREAD] });
    await addProduct(kr, { id: 'p-tv', name: 'Téléviseur Samsung 55 pouces', sku: 'TV-55-SAMS', price: 125000, stock: 4, barcodes: [TV] });
    await addProduct(kr, { id: 'p-oven', name: 'Four à micro-ondes', sku: 'FMO-20', price: 12500, stock: 7, barcodes: [OVEN] });
    await setSetting(kr, 'kr-settings', { appearance: { layout: { arrangement: [['catalogue', 'cart', 'actions']] } } });
    await page.setViewportSize({ width: 1024, height: 768 });
    await onTestDay(page);
  });

  test('prices above 10 000 stay inside the pane, "2*" sells the television, and the last line’s menu is whole and changes its line', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTillFromDock(page, kr, 'fr', 5000);
    const entry = page.getByTestId('till-catalogue-entry');
    await expectReachable(entry);
    const pane = page.locator('.ti-catalogue');
    await expect(pane.getByRole('row', { name: /Téléviseur/ })).toContainText(/125[\s\u202f\u00a0]000,00/);
    await expect(pane.getByRole('row', { name: /Four/ })).toContainText(/12[\s\u202f\u00a0]500,00/);
    await expect.poll(() => paneSpills(page)).toEqual([]);
    // The name a cell cuts short is read whole on its hover text.
    await expect(pane.getByRole('cell', { name: 'Téléviseur Samsung 55 pouces' })).toHaveAttribute('title', 'Téléviseur Samsung 55 pouces');

    // Sorted by price, dearest first: the arrow fits beside the header too.
    const byPrice = pane.getByRole('columnheader', { name: 'Prix' });
    await byPrice.click();
    await byPrice.click();
    await expect(byPrice).toHaveAttribute('aria-sort', 'descending');
    await expect(pane.locator('tbody tr').first()).toContainText('Téléviseur');
    await expect.poll(() => paneSpills(page)).toEqual([]);

    await entry.fill('2*télé');
    await expect(pane.getByRole('row', { name: /Téléviseur/ })).toBeVisible();
    await expect(pane.locator('tbody tr')).toHaveCount(1);
    await entry.press('Enter');
    const lines = page.getByTestId('cart-line');
    await expect(lines).toHaveCount(1);
    await expect(lines.first().locator('[data-col=quantity]')).toHaveText('2');
    await expect(lines.first().locator('[data-col=total]')).toContainText(/250[\s\u202f\u00a0]000,00/);
    await expect(entry).toHaveValue('');
    // The bread and the oven scanned, then a letter typed on the till goes to the pane and adds the milk.
    await entry.blur();
    await scan(page, BREAD);
    await expect(lines).toHaveCount(2);
    await scan(page, OVEN);
    await expect(lines).toHaveCount(3);
    await page.keyboard.press('l');
    await expect(entry).toHaveValue('l');
    await expect(pane.locator('tbody tr').first()).toContainText('Lait');
    await entry.press('Enter');
    await expect(lines).toHaveCount(4);

    // The milk's line is the cart's last, low on the screen: its menu opens whole.
    const milk = lines.filter({ hasText: 'Lait' });
    await milk.click({ button: 'right', position: { x: 20, y: 10 } });
    const menu = page.getByRole('menu');
    await expect(menu).toBeVisible();
    const box = page.getByRole('dialog').filter({ has: menu });
    await expect(box).toContainText(MILK);
    await expect(box).toContainText('Stock 10');
    await expect(box).toBeInViewport({ ratio: 1 });
    for (const item of await menu.getByRole('menuitem').all()) await expect(item).toBeInViewport({ ratio: 1 });
    await menu.getByRole('menuitem', { name: 'Quantité…' }).click();
    const quantity = page.getByTestId('quantity-dialog');
    await quantity.getByLabel('Quantité').fill('3');
    await quantity.getByLabel('Quantité').press('Enter');
    await expect(quantity).toHaveCount(0);
    await expect(milk.locator('[data-col=quantity]')).toHaveText('3');

    // 10 % off the televisions' line, from its menu.
    const tv = lines.filter({ hasText: 'Téléviseur' });
    await tv.click({ button: 'right' });
    await menu.getByRole('menuitem', { name: 'Remise sur la ligne…' }).click();
    const discount = page.getByTestId('discount-dialog');
    await expect(discount).toBeVisible();
    await discount.getByRole('textbox').fill('10');
    await discount.getByRole('textbox').press('Enter');
    await expect(discount).toHaveCount(0);
    await expect(tv.locator('[data-col=total]')).toContainText(/225[\s\u202f\u00a0]000,00/);

    // The bread taken out again from its line's menu.
    const bread = lines.filter({ hasText: 'Pain' });
    await bread.click({ button: 'right' });
    const remove = menu.getByRole('menuitem', { name: 'Retirer la ligne' });
    await expect(remove).toBeInViewport({ ratio: 1 });
    await remove.click();
    await expect(lines).toHaveCount(3);
    await expect(bread).toHaveCount(0);

    // 225 000 + 12 500 + 3 × 250, paid in cash.
    await page.keyboard.press('F9');
    const pay = page.getByTestId('payment-dialog');
    await expect(pay).toContainText(/238[\s\u202f\u00a0]250,00/);
    await expectReachable(pay.getByTestId('pay-green'));
    await page.keyboard.press('Enter');
    await expect(lines).toHaveCount(0);
    await expect.poll(() => checkouts.length).toBe(1);
    expect(checkouts[0].payload.sale.total).toBe(238250);
    await expect.poll(() => productStock(kr, 'p-tv')).toBe(2);
    expect(await productStock(kr, 'p-oven')).toBe(6);
    expect(await productStock(kr, 'p-milk')).toBe(7);
    expect(await productStock(kr, 'p-bread')).toBe(50);
  });
});
