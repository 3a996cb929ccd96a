import { expect, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, recordCalls, scan, setSetting } from './till_support.mjs';

const BREAD = '6130000000029';
const UNKNOWN = '6130000000999';

test.describe('the till catalogue pane and line menu', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 30, stock: 50, barcodes: [BREAD] });
    await onTestDay(page);
  });

  test('with a catalogue pane, "3*" and a name add three, a typed letter goes to the pane, and the sale asks for a delivery note', async ({ page, kr }) => {
    await setSetting(kr, 'kr-settings', { appearance: { layout: [['catalogue', 'cart', 'actions']] } });
    const issues = recordCalls(page, 'delivery_note_issue');
    await openTill(page, kr, '6829', 5000);
    const entry = page.getByTestId('till-catalogue-entry');
    await expect(entry).toBeVisible();

    await entry.fill('3*lait');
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
});
