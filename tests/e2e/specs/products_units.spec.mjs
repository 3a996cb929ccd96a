// Units of articles as a new shop keeps them: "Enregistrer et nouveau" after a
// kilo article starts a piece article again (the shop's unit and VAT), and
// the list changes the unit of the selected articles at once.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { article } from '../support/labels.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

async function walk(page, kr, tx) {
  await open(page, kr, '/management/products');
  await expect(page.locator('[data-product-id]').first()).toBeVisible();
  await page.keyboard.press('Control+n');
  const form = page.getByRole('dialog', { name: tx.newArticle });
  const vat = form.getByLabel(tx.vat, { exact: true });
  const shopVat = await vat.inputValue();
  await form.getByRole('button', { name: tx.kilo, exact: true }).click();
  await vat.fill(shopVat === '9' ? '19' : '9');
  await form.getByLabel(tx.name).fill('Olives noires');
  await form.getByLabel(tx.price).fill('600');
  await page.keyboard.press('Control+Enter');
  await expect(form.getByLabel(tx.name)).toHaveValue('');
  await expect(form.getByRole('button', { name: tx.piece, exact: true })).toHaveAttribute('aria-pressed', 'true');
  await expect(vat).toHaveValue(shopVat);
  await page.keyboard.press('Escape');
  await expect(form).toHaveCount(0);
  const olives = (await kr.call('get_products')).find((p) => p.name === 'Olives noires');
  expect(olives.unit).toBe('kg');

  for (const name of ['Alpha', 'Bravo']) await page.getByLabel(tx.tick(name)).check();
  await page.getByTestId('bulk-unit').click();
  const dialog = page.getByTestId('unit-dialog');
  await dialog.getByRole('combobox').selectOption('kg');
  await dialog.getByRole('button', { name: tx.apply }).click();
  await expect(dialog).toHaveCount(0);
  await expect.poll(async () => (await kr.call('get_products')).filter((p) => p.unit === 'kg').map((p) => p.name).sort()).toEqual(['Alpha', 'Bravo', 'Olives noires']);
}

const FR = {
  newArticle: 'Nouvel article',
  kilo: 'Kilo',
  piece: 'Pièce',
  name: 'Désignation',
  price: 'Prix de vente',
  vat: 'TVA',
  tick: (name) => `Cocher ${name}`,
  apply: 'Appliquer',
};

const AR = {
  newArticle: 'منتج جديد',
  kilo: 'بالكيلو',
  piece: 'بالقطعة',
  name: 'التسمية',
  price: 'سعر البيع',
  vat: 'الرسم على القيمة المضافة',
  tick: (name) => `تحديد ${name}`,
  apply: 'تطبيق',
};

test.describe('article units', () => {
  test.beforeEach(async ({ kr }) => {
    const authToken = await kr.managerToken();
    for (const p of [article('p-a', { name: 'Alpha' }), article('p-b', { name: 'Bravo' }), article('p-c', { name: 'Charlie' })]) {
      await kr.call('upsert_product', { product: p, authToken });
    }
  });

  for (const size of SIZES) {
    test(`at ${size.width}×${size.height} the next article starts by the piece, and the selected articles change unit`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await signIn(page, kr, '6829');
      await walk(page, kr, FR);
    });
  }

  test('in Arabic the same two tasks', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management/products');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await walk(page, kr, AR);
  });
});
