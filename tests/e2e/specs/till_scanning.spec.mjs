// Scanning as a shop meets it: a scanner that stalls once inside a code, a
// code typed by hand then Enter, two hundred articles scanned in a row on a
// busy page, and a weighed article found by its code asking its weight.
import { expect, test } from '../support/fixtures.mjs';
import { article } from '../support/labels.mjs';
import { addProduct, MILK, onTestDay, openTill, scan, scanTimed, watchNotices } from './till_support.mjs';
import { scaled } from '../support/slowness.mjs';

const APPLES = '2712345000003';
const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

async function stock(kr) {
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
  await addProduct(kr, { id: 'p-apples', name: 'Pommes', price: 400, stock: 50, unit: 'kg', barcodes: [APPLES] });
}

/** A burst with a stall, a hand-typed code, and a weighed article by its code. */
async function walk(page, weightLabel) {
  const lines = page.getByTestId('cart-line');
  const unknown = await watchNotices(page, MILK.slice(6));

  await scanTimed(page, [MILK], { pauseAfter: 5, pause: 100 });
  await expect(lines).toHaveCount(1);
  await expect(lines.first().locator('[data-col="quantity"]')).toHaveText('1');

  // By hand: the first key opens the search, the others follow into it.
  await page.keyboard.press(MILK[0]);
  await expect(page.getByTestId('till-search')).toBeFocused();
  await page.keyboard.type(MILK.slice(1), { delay: 120 });
  await page.keyboard.press('Enter');
  await expect(lines.first().locator('[data-col="quantity"]')).toHaveText('2');
  await expect(lines).toHaveCount(1);

  await scan(page, APPLES);
  const weighed = page.getByTestId('weighed-dialog');
  await expect(weighed).toBeVisible();
  await weighed.getByLabel(weightLabel).fill('1,5');
  await weighed.getByRole('button', { name: /Ajouter|إضافة/ }).click();
  await expect(weighed).toHaveCount(0);
  const apples = lines.filter({ hasText: 'Pommes' });
  await expect(apples.locator('[data-col="quantity"]')).toContainText(/1[,.٫]500/);
  await expect(apples.locator('[data-col="total"]')).toContainText(/600[,.٫]00/);
  expect(await unknown()).toBe(0);
}

/** The weighed line's quantity set to 0,75 kg, then read back as typed; the free price's field named. */
async function quantityAndPrice(page, texts) {
  const apples = page.getByTestId('cart-line').filter({ hasText: 'Pommes' });
  await apples.locator('[data-col="quantity"] button').click();
  const quantity = page.getByTestId('quantity-dialog');
  await expect(quantity.getByLabel(texts.quantity)).toHaveValue('1,5');
  await quantity.getByLabel(texts.quantity).fill('0,75');
  await quantity.getByLabel(texts.quantity).press('Enter');
  await expect(quantity).toHaveCount(0);
  await expect(apples.locator('[data-col="quantity"]')).toContainText(/0,750/);
  await apples.locator('[data-col="quantity"] button').click();
  await expect(quantity.getByLabel(texts.quantity)).toHaveValue('0,75');
  await page.keyboard.press('Escape');
  await expect(quantity).toHaveCount(0);
  await page.keyboard.press('Control+p');
  await expect(page.getByRole('dialog').getByLabel(texts.price)).toBeFocused();
  await page.keyboard.press('Escape');
}

test.describe('scanning', () => {
  test.beforeEach(async ({ page, kr }) => {
    await stock(kr);
    await onTestDay(page);
  });

  for (const size of SIZES) {
    test(`at ${size.width}×${size.height} a stalled burst, a code typed by hand and a weighed article each add one line`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await openTill(page, kr, '6829', 0);
      await walk(page, 'Poids (kg)');
      await expect(page.getByTestId('cart-line')).toHaveCount(2);
      await quantityAndPrice(page, { quantity: 'Quantité', price: 'Prix (DA)' });
    });
  }

  test('in Arabic the same scans add the same lines', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('till-language').click();
    await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
    await walk(page, 'الوزن (كغ)');
    // The unit reads in Arabic too.
    await expect(page.getByTestId('cart-line').filter({ hasText: 'Pommes' }).locator('[data-col="quantity"]')).toHaveText('1,500 كغ');
    await quantityAndPrice(page, { quantity: 'الكمية', price: 'السعر (دج)' });
  });

  test('a carton scanned by its own code adds one carton at the carton\'s price', async ({ page, kr }) => {
    const CARTON = '6130000000013';
    await addProduct(kr, { id: 'p-water', name: 'Eau', price: 30, stock: 120, barcodes: ['6130000000006'], packVariants: [{ name: 'Carton', size: 12, price: 300, barcodes: [CARTON] }] });
    await openTill(page, kr, '6829', 0);
    await scan(page, CARTON);
    const lines = page.getByTestId('cart-line');
    await expect(lines).toHaveCount(1);
    await expect(lines.first()).toContainText('Eau - Carton');
    await expect(lines.first().locator('[data-col="quantity"]')).toHaveText('1');
    await expect(lines.first().locator('[data-col="total"]')).toContainText(/300[,.]00/);
  });

  test('two hundred articles scanned in a row on a busy page add two hundred lines, none unknown', async ({ page, kr }) => {
    test.setTimeout(scaled(120_000));
    const codes = Array.from({ length: 200 }, (_, i) => `6140${String(i).padStart(9, '0')}`);
    // One sign-in for all of them: the sign-in limiter pauses a burst of them.
    const authToken = await kr.managerToken();
    for (let i = 0; i < codes.length; i += 20) {
      await Promise.all(
        codes.slice(i, i + 20).map((code, k) =>
          kr.call('upsert_product', { product: article(`p-${i + k}`, { name: `Article ${i + k}`, price: 10, stock: 5, barcodes: [code] }), authToken }),
        ),
      );
    }
    await openTill(page, kr, '6829', 0);
    const unknown = await watchNotices(page, 'Code inconnu');
    // In the middle of each code the page is busy for 150 ms (longer than
    // the burst's one pause): the keys are handled late, pressed 2 ms apart.
    await scanTimed(page, codes, { busyMs: 150 });
    await expect(page.getByTestId('cart-line')).toHaveCount(200);
    expect(await unknown()).toBe(0);
  });
});
