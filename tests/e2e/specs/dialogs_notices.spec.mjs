// Dialogs and notices as a new user meets them: the bell's dialog, Escape,
// the focus kept inside a dialog and given back, where toasts sit, and the
// change to give back after a cash sale.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, scan, TODAY } from './till_support.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

function inside(box, size) {
  return box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width + 0.5 && box.y + box.height <= size.height + 0.5;
}

function overlaps(a, b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/** Whether the page's focus is on an element of `dialog` (inner parts of a date field included). */
const focusInside = (dialog) => dialog.evaluate((el) => el.contains(document.activeElement));

/** The dock hides itself a few seconds after a route change: the shell's reveal brings it back. */
async function bell(page) {
  await page.evaluate(() => window.dispatchEvent(new Event('kr-reveal-dock')));
  return page.getByTestId('management-dock').getByRole('button', { name: 'Notifications' });
}

test.describe('the notifications dialog', () => {
  for (const size of SIZES) {
    test(`opens inside the window at ${size.width}×${size.height} and closes by Escape, outside click and its button`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/products');
      const dialog = page.getByTestId('notifications-dialog');

      let button = await bell(page);
      await button.click();
      await expect(dialog).toBeVisible();
      expect(inside(await dialog.boundingBox(), size)).toBe(true);
      // The focus is inside the dialog, and Tab keeps it there.
      expect(await focusInside(dialog)).toBe(true);
      for (let i = 0; i < 12; i += 1) {
        await page.keyboard.press('Tab');
        expect(await focusInside(dialog)).toBe(true);
      }
      await page.keyboard.press('Escape');
      await expect(dialog).toHaveCount(0);
      await expect(button).toBeFocused();

      button = await bell(page);
      await button.click();
      await expect(dialog).toBeVisible();
      await page.mouse.click(4, 4);
      await expect(dialog).toHaveCount(0);

      button = await bell(page);
      await button.click();
      await dialog.getByRole('button', { name: 'Fermer', exact: true }).click();
      await expect(dialog).toHaveCount(0);
    });
  }
});

test('a notice refused stays as typed, with its reason, until it is put right', async ({ page, kr }) => {
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/products');
  await (await bell(page)).click();
  const dialog = page.getByTestId('notifications-dialog');
  const title = dialog.getByPlaceholder('Titre');
  await title.fill('Inventaire');
  await dialog.getByPlaceholder("Message à toute l'équipe…").fill('Samedi à 8 h, tout le monde.');
  await dialog.getByLabel('Visible à partir de').fill('2030-05-02T10:00');
  await dialog.getByLabel('Masquer après').fill('2030-05-01T10:00');
  await dialog.getByRole('button', { name: 'Publier' }).click();
  await expect(dialog.getByTestId('notification-refused')).toContainText('Masquer après');
  await expect(title).toHaveValue('Inventaire');
  // A refusal of the core is told too, in its words: one over 500 characters.
  await dialog.getByLabel('Visible à partir de').fill('');
  await dialog.getByLabel('Masquer après').fill('2030-05-03T10:00');
  await title.fill('I'.repeat(501));
  await dialog.getByRole('button', { name: 'Publier' }).click();
  await expect(dialog.getByTestId('notification-refused')).toBeVisible();
  await expect(title).toHaveValue('I'.repeat(501));
  const titles = async () => (await kr.call('notifications_list', { authToken: await kr.managerToken() })).map((n) => n.title);
  expect((await titles()).filter((t) => t.startsWith('I'))).toEqual([]);
  await title.fill('Inventaire');
  await dialog.getByRole('button', { name: 'Publier' }).click();
  await expect(title).toHaveValue('');
  await expect(dialog.getByTestId('notification-refused')).toHaveCount(0);
  expect((await titles()).filter((t) => t === 'Inventaire')).toHaveLength(1);
});

/** The day `days` after today, "YYYY-MM-DD". */
function daysAfter(days) {
  const d = new Date(`${TODAY}T12:00:00`);
  d.setDate(d.getDate() + days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
const shopDate = (day) => `${day.slice(8, 10)}/${day.slice(5, 7)}/${day.slice(0, 4)}`;

/** One article low, one with nothing and no threshold, a batch near its date, a rent unpaid since last month. */
async function noticesToTell(kr) {
  const authToken = await kr.managerToken();
  await addProduct(kr, { id: 'p-rice', name: 'Riz', price: 300, stock: 0, minStock: 5 });
  await addProduct(kr, { id: 'p-salt', name: 'Sel', price: 50, stock: 0, minStock: 0 });
  await kr.call('add_inventory_batch', { productId: 'p-rice', quantity: 1, unitCost: 200, buyingMode: 'unit', totalCost: 0, amountPaid: 200, authToken });
  const batch = (await kr.call('list_inventory_batches', { authToken })).find((b) => b.productId === 'p-rice');
  await kr.call('inventory_batch_set_expiry', { batchId: batch.id, expiryDate: daysAfter(10), authToken });
  await kr.call('recurring_charge_save', {
    draft: { label: 'Loyer du local', category: 'Loyer', amount: 45000, paymentMethod: 'bank', frequency: 'monthly', intervalCount: 1, startDate: daysAfter(-40), endDate: null, note: '', active: true },
    authToken,
  });
  await kr.call('management_pack_get', { horizonDate: TODAY, authToken });
}

test.describe('the notices the bell tells', () => {
  for (const size of SIZES) {
    test(`at ${size.width}×${size.height}: low stock, a batch near its date and an unpaid rent read in the screens' words, numbers and dates`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await noticesToTell(kr);
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/products');
      await (await bell(page)).click();
      const dialog = page.getByTestId('notifications-dialog');
      const notice = (text) => dialog.getByTestId('notification').filter({ hasText: text });
      await expect(notice('Riz : 1 restant, seuil 5.')).toContainText('Stock faible');
      await expect(notice('à consommer avant le')).toContainText(`Riz : 1 unité, à consommer avant le ${shopDate(daysAfter(10))}.`);
      await expect(notice('Loyer du local').first()).toContainText('Charge échue');
      await expect(notice('Loyer du local').first()).toContainText(/Loyer du local : 45\s000,00 DA restent à payer, échéance le \d\d\/\d\d\/\d{4}\./);
      await expect(notice('Riz : 1 restant')).toContainText("Système à l'instant");
      // An article without a threshold asks for nothing.
      await expect(dialog).not.toContainText('Sel');
      await expect(dialog).not.toContainText(/restant\(s\)|unité\(s\)|cette minute|45000\.00|\d{4}-\d\d-\d\d/);
      expect(inside(await dialog.boundingBox(), size)).toBe(true);
    });
  }

  test('in Arabic the notices read in Arabic', async ({ page, kr }) => {
    await noticesToTell(kr);
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management/products');
    await page.evaluate(() => window.dispatchEvent(new Event('kr-reveal-dock')));
    await page.getByTestId('management-dock').getByRole('button', { name: 'الإشعارات' }).click();
    const dialog = page.getByTestId('notifications-dialog');
    await expect(dialog.getByTestId('notification').filter({ hasText: 'مخزون منخفض' })).toContainText('Riz: بقي 1، الحد 5.');
    await expect(dialog).toContainText('دج');
    await expect(dialog).not.toContainText(/Stock faible|Charge échue|restant/);
  });
});

test.describe('till dialogs and notices', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('the cart manager closes by Escape, keeps the focus inside and gives it back to its key', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    const key = page.locator('[data-action="action.mergeCarts"]');
    await key.click();
    const manager = page.getByTestId('cart-manager');
    await expect(manager).toBeVisible();
    expect(await focusInside(manager)).toBe(true);
    for (const k of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(k);
      expect(await focusInside(manager)).toBe(true);
    }
    await page.keyboard.press('Escape');
    await expect(manager).toHaveCount(0);
    await expect(key).toBeFocused();

    // The same contract for the payment dialog, opened by its hot key.
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    const payment = page.getByTestId('payment-dialog');
    await expect(payment.getByTestId('pay-received')).toBeFocused();
    await page.keyboard.press('Escape');
    await expect(payment).toHaveCount(0);
  });

  for (const size of SIZES) {
    test(`at ${size.width}×${size.height} a toast never covers the total, the action keys or a dialog's buttons`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await openTill(page, kr, '6829', 0);
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      // No notice for an article added: the line is the answer.
      await expect(page.getByTestId('toast')).toHaveCount(0);
      await scan(page, '9999999999999');
      const toast = page.getByTestId('toast');
      await expect(toast).toContainText('Code inconnu');
      const box = await toast.boundingBox();
      expect(overlaps(box, await page.getByTestId('till-total').boundingBox())).toBe(false);
      for (const key of await page.locator('.till-actions button').all()) {
        expect(overlaps(box, await key.boundingBox())).toBe(false);
      }
      await page.keyboard.press('F9');
      const payment = page.getByTestId('payment-dialog');
      await expect(payment).toBeVisible();
      for (const button of await payment.locator('.dialog-buttons button').all()) {
        expect(overlaps(box, await button.boundingBox())).toBe(false);
      }
    });
  }

  for (const { size, arabic } of [{ size: SIZES[0] }, { size: SIZES[1] }, { size: SIZES[1], arabic: true }]) {
    test(`at ${size.width}×${size.height}${arabic ? ' in Arabic' : ''} a notice over the till's title and tabs goes after 4 s, unless the pointer rests on it`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await openTill(page, kr, '6829', 0);
      if (arabic) {
        await page.getByTestId('till-language').click();
        await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
      }
      const toast = page.getByTestId('toast');
      // The pointer away from the top (the language key sits where an Arabic notice shows).
      await page.mouse.move(size.width / 2, size.height - 5);
      // From here the page's time moves only when the test says so.
      const now = await page.evaluate(() => Date.now());
      await page.clock.pauseAt(now + 1_000);
      await scan(page, '9999999999999');
      await expect(toast).toBeVisible();
      await page.clock.runFor(3_800);
      await expect(toast).toBeVisible();
      await page.clock.runFor(400);
      await expect(toast).toHaveCount(0);

      // Resting on it keeps it (to reach a link); leaving it starts the 4 s again.
      await scan(page, '9999999999998');
      await expect(toast).toBeVisible();
      await toast.hover();
      await page.clock.runFor(10_000);
      await expect(toast).toBeVisible();
      await page.mouse.move(size.width / 2, size.height - 5);
      await page.clock.runFor(4_200);
      await expect(toast).toHaveCount(0);
    });
  }

  test('the change stays in large type on the till until the next scan', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    const payment = page.getByTestId('payment-dialog');
    await payment.getByTestId('pay-received').fill('1000');
    const inDialog = payment.getByTestId('pay-change');
    await expect(inDialog).toContainText('750,00 DA');
    const big = async (locator) => parseFloat(await locator.locator('strong').evaluate((el) => getComputedStyle(el).fontSize));
    expect(await big(inDialog)).toBeGreaterThanOrEqual(28);
    await page.keyboard.press('Enter');
    await expect(payment).toHaveCount(0);
    const change = page.getByTestId('till-change');
    await expect(change).toContainText('À rendre');
    await expect(change).toContainText('750,00 DA');
    expect(await big(change)).toBeGreaterThanOrEqual(24);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect(change).toHaveCount(0);
  });
});

test('a failed sign-in’s notice is gone once a sign-in succeeds', async ({ page, kr }) => {
  await open(page, kr, '/');
  const field = page.getByPlaceholder("Clé d'accès");
  await field.fill('0000');
  await field.press('Enter');
  await expect(page.getByTestId('toast')).toBeVisible();
  await field.fill('6829');
  await field.press('Enter');
  await expect(page).not.toHaveURL(/\/(\?.*)?$/);
  await expect(page.getByTestId('toast')).toHaveCount(0);
});

test('in Arabic the till’s notices and questions keep the same places and keys', async ({ page, kr }) => {
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
  await onTestDay(page);
  await openTill(page, kr, '6829', 0);
  await page.getByTestId('till-language').click();
  await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
  await scan(page, MILK);
  await scan(page, '9999999999999');
  const toast = page.getByTestId('toast');
  await expect(toast).toBeVisible();
  const box = await toast.boundingBox();
  expect(overlaps(box, await page.getByTestId('till-total').boundingBox())).toBe(false);
  for (const key of await page.locator('.till-actions button').all()) {
    expect(overlaps(box, await key.boundingBox())).toBe(false);
  }
  await page.keyboard.press('F12');
  const ask = page.locator('[data-kr-question] [role="dialog"]');
  await expect(ask).toContainText('إلغاء البيع الجاري؟');
  await expect(ask).toHaveAttribute('dir', 'rtl');
  await page.keyboard.press('Escape');
  await expect(ask).toHaveCount(0);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
});
