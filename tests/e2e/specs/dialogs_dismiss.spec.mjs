// Closing a dialog as a touch-screen shop does: a visible "×" (or its own
// "Fermer"), Escape wherever the focus went, and a tap beside the dialog
// unless something typed in it would be lost — at the till (customer,
// sales history) and in the management screens (a contact's form).
import { expect, open, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill } from './till_support.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

/** A tap on the dim overlay, in the window's corner beside the dialog. */
const tapBeside = (page) => page.mouse.click(6, 6);
/** The focus taken off the dialog (as a tap on the overlay does), then Escape. */
async function escapeFromOutside(page) {
  await page.evaluate(() => (document.activeElement instanceof HTMLElement ? document.activeElement.blur() : undefined));
  await page.keyboard.press('Escape');
}

async function tillDialogs(page, closeName) {
  const customer = page.getByTestId('customer-dialog');
  await page.keyboard.press('Control+c');
  await expect(customer).toBeVisible();
  await customer.getByRole('button', { name: closeName, exact: true }).click();
  await expect(customer).toHaveCount(0);

  // Nothing typed: a tap beside closes it.
  await page.keyboard.press('Control+c');
  await expect(customer).toBeVisible();
  await tapBeside(page);
  await expect(customer).toHaveCount(0);

  // A name typed: the tap beside keeps it; Escape, wherever the focus is, closes.
  await page.keyboard.press('Control+c');
  await customer.getByRole('textbox').first().fill('Ame');
  await tapBeside(page);
  await expect(customer).toBeVisible();
  await expect(customer.getByRole('textbox').first()).toHaveValue('Ame');
  await escapeFromOutside(page);
  await expect(customer).toHaveCount(0);

  // The sales history, opened by its key: the tap beside and Escape both close it.
  const journal = page.getByTestId('sales-journal');
  await page.keyboard.press('F10');
  await expect(journal).toBeVisible();
  await tapBeside(page);
  await expect(journal).toHaveCount(0);
  await page.keyboard.press('F10');
  await expect(journal).toBeVisible();
  await escapeFromOutside(page);
  await expect(journal).toHaveCount(0);
  await page.keyboard.press('F10');
  await journal.getByRole('button', { name: closeName, exact: true }).first().click();
  await expect(journal).toHaveCount(0);
}

test.describe('closing dialogs', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  for (const size of SIZES) {
    test(`at ${size.width}×${size.height} the till's and the contacts' dialogs close by ×, Escape and a tap beside`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await openTill(page, kr, '6829', 0);
      await tillDialogs(page, 'Fermer');

      await open(page, kr, '/management/contacts');
      const form = page.getByTestId('contact-form');
      await page.getByRole('button', { name: 'Nouveau client' }).click();
      await expect(form).toBeVisible();
      const x = form.getByRole('button', { name: 'Fermer', exact: true });
      const box = await x.boundingBox();
      expect(box.x + box.width).toBeLessThanOrEqual(size.width);
      expect(box.y).toBeGreaterThanOrEqual(0);
      await x.click();
      await expect(form).toHaveCount(0);

      await page.getByRole('button', { name: 'Nouveau client' }).click();
      await form.getByLabel('Nom').fill('Nadia');
      await tapBeside(page);
      await expect(form.getByLabel('Nom')).toHaveValue('Nadia');
      await escapeFromOutside(page);
      await expect(form).toHaveCount(0);
    });
  }

  test('in Arabic the till\'s dialogs close the same ways', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('till-language').click();
    await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
    await tillDialogs(page, 'إغلاق');
  });
});
