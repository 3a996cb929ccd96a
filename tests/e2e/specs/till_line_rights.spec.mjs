// Lines taken out of a cart, and the customer of a cancelled sale: removing a
// line (ENLEVER, Delete, "Retirer la ligne", taking the last unit off) needs
// the right to void a sale, and a voided cart leaves no customer for the
// next sale.
import { expect, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, scan } from './till_support.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

async function cashierWithoutVoid(kr) {
  const authToken = await kr.managerToken();
  await kr.call('users_create', { user: { name: 'Caissier 5353', role: 'cashier', passkey: '5353', permissions: { canVoidTransaction: false } }, authToken });
}

const removedLines = async (kr) => kr.call('removed_lines_list', { authToken: await kr.managerToken() });

/** Every way of taking the line out is refused; the line stays and nothing is journalled. */
async function refusedEveryWay(page, kr, denied) {
  const lines = page.getByTestId('cart-line');
  await scan(page, MILK);
  await expect(lines).toHaveCount(1);
  const toast = page.getByTestId('toast').filter({ hasText: denied });
  await page.locator('[data-action="action.remove"]').click();
  await expect(toast.first()).toBeVisible();
  for (const key of ['F5', 'Delete', 'F2']) {
    await page.keyboard.press(key);
    await expect(lines).toHaveCount(1);
  }
  await lines.first().click({ button: 'right' });
  await page.getByRole('menuitem', { name: /Retirer la ligne|إزالة السطر|حذف السطر/ }).click();
  await expect(lines).toHaveCount(1);
  await expect(lines.first().locator('[data-col="quantity"]')).toHaveText('1');
  expect(await removedLines(kr)).toEqual([]);
}

test.describe('taking lines out of a cart', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await cashierWithoutVoid(kr);
    await onTestDay(page);
  });

  for (const size of SIZES) {
    test(`at ${size.width}×${size.height} a cashier without the void right keeps the line whichever way it is taken out`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await openTill(page, kr, '5353', 0);
      await refusedEveryWay(page, kr, 'Accès refusé');
    });
  }

  test('in Arabic the same removals are refused', async ({ page, kr }) => {
    await openTill(page, kr, '5353', 0);
    await page.getByTestId('till-language').click();
    await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
    await refusedEveryWay(page, kr, 'الوصول مرفوض');
  });

  test('a manager takes the line out, and the journal records it under the session', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await scan(page, MILK);
    const lines = page.getByTestId('cart-line');
    await expect(lines).toHaveCount(1);
    await expect(lines.first().locator('[data-col="quantity"]')).toHaveText('2');
    // One unit taken off needs no right, but is journalled under the signed-in cashier.
    await page.keyboard.press('F2');
    await expect(lines.first().locator('[data-col="quantity"]')).toHaveText('1');
    await expect.poll(async () => (await removedLines(kr)).map((l) => l.reason)).toEqual(['deduct']);
    await page.keyboard.press('F5');
    await expect(lines).toHaveCount(0);
    await expect.poll(async () => (await removedLines(kr)).map((l) => l.reason)).toEqual(['remove', 'deduct']);
    const journal = await removedLines(kr);
    expect(new Set(journal.map((l) => l.userId)).size).toBe(1);
    expect(journal[0].userId).not.toBe('');
  });
});

test.describe('a cancelled sale', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', {
      contact: { id: 'ct-amel', name: 'Amel', type: 'client', phone: '0555', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null },
      authToken,
    });
    await onTestDay(page);
  });

  for (const [label, size, language] of [
    ['1280×800', SIZES[0], 'fr'],
    ['1024×768', SIZES[1], 'fr'],
    ['Arabic', SIZES[0], 'ar'],
  ]) {
    test(`(${label}) leaves no customer for the next sale`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await openTill(page, kr, '6829', 0);
      if (language === 'ar') {
        await page.getByTestId('till-language').click();
        await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
      }
      const tab = page.getByTestId('cart-tab-1');
      const fresh = language === 'ar' ? 'زبون1' : 'Client1';
      await scan(page, MILK);
      await page.keyboard.press('Control+c');
      const dialog = page.getByTestId('customer-dialog');
      await dialog.getByRole('textbox').first().fill('Amel');
      await dialog.getByRole('button', { name: /Amel/ }).click();
      await expect(tab).toHaveText(/Amel/);

      await page.keyboard.press('F12');
      const ask = page.locator('[data-kr-question] [role="dialog"]');
      await ask.getByRole('button', { name: language === 'ar' ? 'إلغاء البيع' : 'Annuler la vente' }).click();
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      await expect(tab).toHaveText(fresh);
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(tab).toHaveText(fresh);
    });
  }
});
