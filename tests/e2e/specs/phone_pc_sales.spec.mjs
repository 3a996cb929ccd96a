// What the PC takes of the sales a linked phone makes by its rules: a sale
// on account over the customer's limit, confirmed on the phone by a person
// who holds that right (a cashier without it is refused before anything is
// recorded), and a unit sold by its scanned serial although its article is
// not flagged as numbered, the PC's unit leaving its stock.
import { expect, test } from '../support/fixtures.mjs';
import { scaled } from '../support/slowness.mjs';
import { PHONES, linkedPhone } from '../support/phone.mjs';
import { addProduct, setSetting } from './till_support.mjs';

const FR = {
  sell: 'Vendre',
  checkout: 'Encaisser',
  credit: 'Crédit',
  onCredit: /^Enregistrer à crédit/,
  limit: 'Le plafond de crédit de ce client serait dépassé.',
  override: 'Dépasser le plafond',
  onAccount: 'Ajouté au compte de Karim',
  lock: 'Verrouiller',
  code: 'Entrez votre code',
  validate: 'Valider',
};
const AR = {
  sell: 'بيع',
  checkout: 'تحصيل',
  credit: 'بالدَّين',
  onCredit: /^تسجيل بالدَّين/,
  limit: 'سيتجاوز هذا الزبون سقف الدَّين.',
  override: 'تجاوز الحد',
  onAccount: 'أُضيف إلى حساب Karim',
  lock: 'قفل',
  code: 'أدخل رمزك',
  validate: 'تأكيد',
};

const customer = (over) => ({ phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null, ...over });

async function pcSales(kr) {
  return kr.call('sales_list', { authToken: await kr.managerToken() });
}

// Signs in on a linked phone's lock screen, which loads the start page again.
async function unlockAs(page, code, text) {
  await page.getByLabel(text.code).fill(code);
  await Promise.all([page.waitForEvent('load', { timeout: scaled(30_000) }), page.getByRole('button', { name: text.validate }).click()]);
  await expect(page.getByRole('navigation')).toBeVisible();
}

/** Milk for Karim, whose limit is 100, put on account from the cart. */
async function creditCheckout(page, text) {
  await page.getByRole('link', { name: text.sell, exact: true }).click();
  await page.locator('[data-product-id="p-milk"]').last().click();
  await page.getByTestId('cart-bar').click();
  const cart = page.getByTestId('cart-sheet');
  await cart.getByTestId('cart-customer').click();
  const picker = page.getByTestId('customer-picker');
  await picker.getByRole('searchbox').fill('Karim');
  await picker.getByRole('button', { name: /Karim/ }).click();
  await cart.getByRole('button', { name: text.checkout, exact: true }).click();
  const pay = page.getByTestId('pay-sheet');
  await pay.getByRole('radio', { name: text.credit }).click();
  await pay.getByRole('button', { name: text.onCredit }).click();
}

test.describe('a credit sale over the limit on a linked phone', () => {
  for (const [language, text] of [['fr', FR], ['ar', AR]]) {
    test(`${language === 'ar' ? 'in Arabic' : `at ${PHONES[0].width}×${PHONES[0].height}`}: refused to a cashier without the right, taken by the PC once a manager lets it past`, async ({ browser, kr }) => {
      const authToken = await kr.managerToken();
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
      await kr.call('upsert_contact', { contact: customer({ id: 'ct-karim', type: 'client', name: 'Karim', creditLimit: 100 }), authToken });
      // The day opens at once on the phone, with no float to count.
      await setSetting(kr, 'cash_control_mode', 'light');
      const { phone, context, page } = await linkedPhone(browser, kr);
      try {
        if (language === 'ar') {
          const doc = (await kr.call('settings_get', { key: 'kr-settings' })) ?? {};
          await setSetting(kr, 'kr-settings', { ...doc, language: 'ar' });
          await expect(async () => {
            await page.reload();
            await expect(page.locator('.phone')).toHaveAttribute('dir', 'rtl', { timeout: 2_000 });
          }).toPass({ timeout: scaled(30_000) });
        }

        // The cashier (9473) has not the right: told so, nothing recorded, nothing to override.
        await creditCheckout(page, text);
        await expect(page.getByTestId('sell-notice')).toHaveText(text.limit);
        await expect(page.getByRole('button', { name: text.override })).toHaveCount(0);
        await expect(page.getByTestId('sale-done')).toBeHidden();
        await page.keyboard.press('Escape');
        expect(await pcSales(kr)).toHaveLength(0);

        // The manager lets the same cart past the limit, in their name.
        await page.goto(phone.url('/m/plus'));
        await Promise.all([page.waitForEvent('load', { timeout: scaled(30_000) }), page.getByRole('button', { name: text.lock }).click()]);
        await unlockAs(page, '6829', text);
        await page.getByRole('link', { name: text.sell, exact: true }).click();
        await page.getByTestId('cart-bar').click();
        await page.getByTestId('cart-sheet').getByRole('button', { name: text.checkout, exact: true }).click();
        const pay = page.getByTestId('pay-sheet');
        await pay.getByRole('radio', { name: text.credit }).click();
        await pay.getByRole('button', { name: text.onCredit }).click();
        const ask = page.getByRole('dialog').filter({ hasText: text.limit });
        await ask.getByRole('button', { name: text.override }).click();
        const done = page.getByTestId('sale-done');
        await expect(done).toContainText(text.onAccount);

        // The PC takes it once, on Karim's account; the phone has nothing refused.
        await expect.poll(async () => (await pcSales(kr)).length, { timeout: scaled(30_000) }).toBe(1);
        const [sale] = await pcSales(kr);
        expect(sale).toMatchObject({ paymentMethod: 'credit', clientId: 'ct-karim', total: 250 });
        const karim = (await kr.call('get_contacts', { authToken })).find((c) => c.id === 'ct-karim');
        expect(karim.balance).toBe(-250);
        await expect(page.getByTestId('refused-notice')).toBeHidden();
      } finally {
        await context.close();
        await phone.stop();
      }
    });
  }
});

test('a unit scanned by its serial on a linked phone sells that unit, its article not flagged as numbered', async ({ browser, kr }) => {
  const authToken = await kr.managerToken();
  await addProduct(kr, { id: 'p-tel', name: 'Téléphone X', price: 30000, cost: 20000, stock: 2 });
  await kr.call('product_units_add', { productId: 'p-tel', serials: ['IMEI111', 'IMEI222'], purchaseId: null, authToken });
  await setSetting(kr, 'cash_control_mode', 'light');
  const { phone, context, page } = await linkedPhone(browser, kr);
  try {
    await page.getByRole('link', { name: 'Vendre' }).click();
    const search = page.getByRole('searchbox').first();
    const readCode = async (code) => {
      await search.fill(code);
      await search.press('Enter');
    };
    // The unit's article must be among those the screen has read: it is listed first.
    await expect(page.getByRole('button', { name: /Téléphone X/ }).first()).toBeVisible();
    await readCode('imei111');
    const notice = page.getByTestId('sell-notice');
    await expect(notice).toHaveText('Téléphone X ajouté');
    await page.getByTestId('cart-bar').click();
    await expect(page.getByTestId('cart-sheet')).toContainText('IMEI111');
    await page.getByTestId('cart-sheet').getByRole('button', { name: 'Encaisser', exact: true }).click();
    await page.getByTestId('pay-sheet').getByRole('button', { name: /^Encaisser / }).click();
    await expect(page.getByTestId('sale-done')).toContainText('Vente enregistrée');
    await page.getByRole('button', { name: 'Nouvelle vente' }).click();

    // On the PC the unit leaves its stock with the sale.
    const unit = async (serial) => (await kr.call('product_units_list', { productId: 'p-tel', authToken })).find((u) => u.serial === serial);
    await expect.poll(async () => (await unit('IMEI111'))?.status, { timeout: scaled(30_000) }).toBe('sold');
    expect((await unit('IMEI222')).status).toBe('in_stock');
    expect((await pcSales(kr)).map((s) => s.items[0].serials)).toEqual([['IMEI111']]);
    // Sold, the serial says when, and nothing is added.
    await readCode('IMEI111');
    await expect(notice).toContainText(/^IMEI111 : vendu le /);
    await expect(page.getByTestId('cart-bar')).toBeHidden();
    // An unknown code is still unknown, and so is the receipt of another shop.
    for (const code of ['IMEI999', 'R0000000042']) {
      await readCode(code);
      await expect(notice).toHaveText(`Code ${code} inconnu`);
    }
  } finally {
    await context.close();
    await phone.stop();
  }
});
