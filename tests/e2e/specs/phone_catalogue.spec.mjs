// The phone's catalogue and stock, from start to end: articles created,
// found by a scanned code (an unknown one created with that code), their
// stock adjusted and counted, a batch's date corrected, variants made, a
// label printed on the phone's receipt printer; in Arabic the same screens
// read right to left; on a phone linked to a PC the stock is the PC's and an
// edited article reaches the PC.
import { expect, test } from '../support/fixtures.mjs';
import { labelSink } from '../support/labels.mjs';
import { PHONES, linkedPhone, phoneOf, setUpAlone } from '../support/phone.mjs';
import { addProduct } from './till_support.mjs';

async function seed(phone, products) {
  const { token } = await phone.call('auth_login', { passkey: '4321' });
  for (const product of products) await addProduct({ call: phone.call.bind(phone), managerToken: async () => token }, product);
}

/** The phone's language set to Arabic, as its settings' switch does. */
async function inArabic(phone) {
  const { token } = await phone.call('auth_login', { passkey: '4321' });
  const doc = (await phone.call('settings_get', { key: 'kr-settings' })) ?? {};
  await phone.call('settings_save', { key: 'kr-settings', value: { ...doc, language: 'ar' }, authToken: token });
}

const toast = (page) => page.getByTestId('toast').locator('.toast-title');

const open = (page, name) => page.getByRole('button', { name: new RegExp(`^${name}`) }).first().click();

test.describe('the phone catalogue', () => {
  test('at 390×844: an article created, its stock adjusted, an unknown code created, a label printed', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    const sink = await labelSink();
    try {
      await setUpAlone(page, phone);
      await page.evaluate((address) => localStorage.setItem('kr-phone-prefs', JSON.stringify({ printer: { destination: address, name: 'Wi-Fi' } })), sink.address);
      await page.getByRole('link', { name: 'Produits' }).click();
      await expect(page.getByTestId('product-count')).toHaveText('0 produits · Valeur du stock au coût 0,00 DA');

      // A new article with its prices, code and stock.
      await page.getByRole('button', { name: 'Nouveau produit' }).click();
      await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeHidden();
      await page.getByLabel('Nom', { exact: true }).fill('Huile Elio 1L');
      await page.getByLabel("Prix d'achat").fill('180');
      await page.getByLabel('Marge (%)').fill('25');
      await expect(page.getByLabel('Prix de vente')).toHaveValue('225');
      await page.getByLabel('Code-barres', { exact: true }).fill('6130000000017');
      await page.getByLabel('Stock', { exact: true }).fill('10');
      await page.getByLabel('Stock minimum').fill('4');
      await page.getByRole('button', { name: 'Enregistrer' }).click();
      const card = page.getByTestId('product-card');
      await expect(card.getByRole('heading', { name: 'Huile Elio 1L' })).toBeVisible();
      await expect(card.getByTestId('product-stock')).toContainText('Stock 10');

      // Removing more than there is, as a loss, is refused; removing 7 leaves 3 (low).
      await card.getByRole('button', { name: 'Ajuster le stock' }).click();
      const adjust = page.getByTestId('adjust-sheet');
      await adjust.getByRole('radio', { name: 'Retirer' }).click();
      await adjust.getByLabel('Quantité').fill('12');
      await adjust.getByLabel('Motif').selectOption('loss');
      await adjust.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(adjust.getByRole('alert')).toHaveText('Vérifiez la quantité et le motif.');
      await adjust.getByLabel('Quantité').fill('7');
      await expect(adjust).toContainText('Stock actuel : 10 · Après : 3');
      await adjust.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText('Stock mis à jour');
      await expect(card.getByTestId('product-stock')).toContainText('Stock 3');
      expect((await phone.call('get_products')).find((p) => p.name === 'Huile Elio 1L').stock).toBe(3);

      // 150 labels asked are 99 printed, in jobs of 120,000 bytes at most, each label framed by its commands.
      await card.getByRole('button', { name: 'Imprimer une étiquette' }).click();
      const label = page.getByTestId('label-sheet');
      await label.getByLabel("Nombre d'étiquettes").fill('150');
      await label.getByLabel("Nombre d'étiquettes").blur();
      await expect(label.getByLabel("Nombre d'étiquettes")).toHaveValue('99');
      await label.getByRole('button', { name: 'Imprimer' }).click();
      await expect(toast(page)).toHaveText("99 étiquettes envoyées à l'imprimante");
      const jobs = sink.received.map((j) => [...j]);
      expect(jobs.length).toBeGreaterThan(1);
      for (const job of jobs) expect(job.length).toBeLessThanOrEqual(120_000);
      const all = jobs.flat();
      const one = all.slice(0, all.length / 99);
      expect(one.slice(0, 5)).toEqual([27, 64, 27, 97, 1]);
      expect(one.slice(5, 8)).toEqual([29, 118, 48]);
      expect(one.slice(-7)).toEqual([10, 10, 10, 29, 86, 66, 0]);
      for (let i = 1; i < 99; i += 1) expect(all.slice(i * one.length, (i + 1) * one.length)).toEqual(one);

      // An unknown code, scanned from the list, is created with that code.
      await page.getByRole('button', { name: 'Retour' }).click();
      await expect(page.getByTestId('product-count')).toContainText('1 produit');
      await page.getByRole('button', { name: 'Scanner un code-barres' }).click();
      await page.getByTestId('scan-sheet').getByLabel('Code-barres').fill('6130000000024');
      await page.getByTestId('scan-sheet').getByRole('button', { name: 'Valider' }).click();
      await expect(page.getByRole('alert')).toContainText('Aucun produit avec le code 6130000000024.');
      await page.getByRole('button', { name: 'Créer' }).click();
      await expect(page.getByLabel('Code-barres', { exact: true })).toHaveValue('6130000000024');
      await page.getByLabel('Nom', { exact: true }).fill('Sucre 1kg');
      await page.getByLabel('Prix de vente').fill('120');
      await page.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('product-card').getByRole('heading', { name: 'Sucre 1kg' })).toBeVisible();
      const sugar = (await phone.call('get_products')).find((p) => p.name === 'Sucre 1kg');
      expect(sugar.barcodes).toEqual(['6130000000024']);

      // The list by chips: the low article under "Stock bas", the sugar out.
      await page.getByRole('button', { name: 'Retour' }).click();
      await page.getByRole('radio', { name: /^Stock bas/ }).click();
      await expect(page.getByTestId('product-rows')).toHaveText(/Huile Elio 1L/);
      await page.getByRole('radio', { name: /^Rupture/ }).click();
      await expect(page.getByTestId('product-rows')).toHaveText(/Sucre 1kg.*Rupture/);
    } finally {
      sink.close();
      await context.close();
      await phone.stop();
    }
  });

  test('at 360×740: variants made, a quick count, the alerts of two batches and a batch’s date corrected', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      await setUpAlone(page, phone);
      await seed(phone, [{ id: 'p-shirt', name: 'Chemise', price: 1500, cost: 900, stock: 0, barcodes: ['2000000000015'] }]);
      await page.goto(phone.url('/m/produits/p-shirt/variantes'));
      const variants = page.getByTestId('variants-page');
      await variants.getByLabel("Nom de l'option").fill('Taille');
      await variants.getByLabel('Valeurs (séparées par des virgules)').fill('S, M, L');
      await variants.getByRole('group', { name: 'M' }).getByLabel('Code-barres').fill('2000000000015');
      await variants.getByRole('button', { name: 'Ne pas créer L' }).click();
      await variants.getByRole('button', { name: 'Créer 2 variantes' }).click();
      await expect(variants.getByRole('alert')).toHaveText('Le code 2000000000015 est déjà celui de Chemise.');
      await variants.getByRole('group', { name: 'M' }).getByLabel('Code-barres').fill('2000000000022');
      await variants.getByRole('group', { name: 'S' }).getByLabel('Stock').fill('4');
      await variants.getByRole('button', { name: 'Créer 2 variantes' }).click();
      await expect(toast(page)).toHaveText('2 variantes créées');
      const made = (await phone.call('get_products')).filter((p) => p.name.startsWith('Chemise') && p.id !== 'p-shirt');
      expect(made.map((p) => p.stock).sort()).toEqual([0, 4]);

      // The quick count of "Chemise — S": 4 on record, 3 on the shelf.
      await page.goto(phone.url('/m/produits/inventaire'));
      const count = page.getByTestId('stocktake-page');
      await expect(count).toContainText("Rien n'a encore été compté aujourd'hui.");
      await count.getByLabel('Rechercher un produit').fill('Chemise');
      await open(count, 'Chemise — S');
      await count.getByLabel('Quantité comptée').fill('3');
      await count.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText('Stock mis à jour');
      await expect(count).toContainText('-1');
      // Counted again at once, 2 on the shelf, the form sent twice in a
      // row: one difference of the 3 now on record.
      await count.getByLabel('Rechercher un produit').fill('Chemise');
      await open(count, 'Chemise — S');
      await count.getByLabel('Quantité comptée').fill('2');
      await count.locator('form').evaluate((form) => {
        form.requestSubmit();
        form.requestSubmit();
      });
      await expect(count.getByLabel('Quantité comptée')).toHaveCount(0);
      await expect.poll(async () => (await phone.call('get_products')).find((p) => p.name === 'Chemise — S').stock).toBe(2);

      // Two batches received: one expiring in 30 days is watched, one in 31 is not.
      const { token } = await phone.call('auth_login', { passkey: '4321' });
      const day = (n) => {
        const d = new Date();
        d.setDate(d.getDate() + n);
        return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      };
      await phone.call('purchase_create', {
        terms: { payment_method: 'cash' },
        items: [
          { productId: 'p-shirt', quantity: 2, unitCost: 900, expiryDate: day(30) },
          { productId: 'p-shirt', quantity: 3, unitCost: 900, expiryDate: day(31) },
        ],
        total: 4500,
        authToken: token,
      });
      await page.goto(phone.url('/m/produits/alertes'));
      const alerts = page.getByTestId('alerts-page');
      await expect(alerts).toContainText('Péremption');
      await expect(alerts).toContainText('Expire dans 30 j');
      await expect(alerts).toContainText('reste 2');
      await expect(alerts).not.toContainText('Expire dans 31 j');
      await expect(alerts).toContainText('En rupture');

      // The batch's date corrected from the card: a date that does not exist is refused.
      await alerts.getByRole('button', { name: /Expire dans 30 j/ }).click();
      const card = page.getByTestId('product-card');
      await card.getByRole('button', { name: /^exp\./ }).first().click();
      const expiry = page.getByTestId('expiry-sheet');
      await expiry.getByLabel('Date de péremption').fill('31/02/2030');
      await expiry.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(expiry.getByRole('alert')).toHaveText("Ce n'est pas une date.");
      await expiry.getByLabel('Date de péremption').fill('15/03/2031');
      await expiry.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText('Date du lot corrigée');
      await expect(card).toContainText('exp. 15 mars 2031');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('in Arabic: the list and a card read right to left, codes and amounts whole', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await setUpAlone(page, phone);
      await seed(phone, [{ id: 'p-tea', name: 'Thé vert', price: 350, cost: 200, stock: 6, minStock: 2, barcodes: ['6130000000031'] }]);
      await inArabic(phone);
      await page.goto(phone.url('/m/produits'));
      const list = page.getByTestId('phone-products');
      await expect(list).toHaveAttribute('dir', 'rtl');
      await expect(list.getByTestId('product-count')).toContainText('1 منتج');
      await expect(list.getByTestId('product-count')).toContainText('1.200,00 دج');
      await open(list, 'Thé vert');
      const card = page.getByTestId('product-card');
      await expect(card).toHaveAttribute('dir', 'rtl');
      await expect(card.locator('bdi', { hasText: '6130000000031' })).toHaveText('6130000000031');
      await expect(card.locator('bdi', { hasText: '350,00' })).toHaveText('350,00 دج');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  // On a copy of the shop, the offers and the variants are the PC's: a
  // change made here would reach no PC and the next copy would undo it.
  test('linked to a PC: the offers are shown and not changed, variants are made on the PC', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-shirt', name: 'Chemise', price: 1500, cost: 900, stock: 0, barcodes: ['2000000000015'] });
    const { phone, context, page } = await linkedPhone(browser, kr, PHONES[0], '6829');
    try {
      await page.goto(phone.url('/m/plus/offres'));
      const offers = page.getByTestId('offers-page');
      await expect(offers).toContainText('Sur un téléphone lié à un PC, cette opération se fait sur le PC.');
      await expect(offers.getByTestId('offers-panels').getByRole('button').first()).toBeDisabled();
      await page.goto(phone.url('/m/produits/p-shirt/variantes'));
      const variants = page.getByTestId('variants-page');
      await variants.getByLabel("Nom de l'option").fill('Taille');
      await variants.getByLabel('Valeurs (séparées par des virgules)').fill('S, M');
      await expect(variants).toContainText('Sur un téléphone lié à un PC, cette opération se fait sur le PC.');
      await expect(variants.getByRole('button', { name: /Créer 2 variantes/ })).toBeDisabled();
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('linked to a PC: the stock is the PC’s, an edited article reaches the PC', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: ['6130000000012'] });
    const { phone, context, page } = await linkedPhone(browser, kr, PHONES[0], '6829');
    try {
      await page.getByRole('link', { name: 'Produits' }).click();
      await open(page.getByTestId('product-rows'), 'Lait');
      const card = page.getByTestId('product-card');
      await card.getByRole('button', { name: 'Ajuster le stock' }).click();
      await expect(toast(page)).toHaveText('Sur un téléphone lié à un PC, cette opération se fait sur le PC.');
      await card.getByRole('button', { name: 'Modifier' }).click();
      await expect(page.getByLabel('Stock', { exact: true })).toHaveAttribute('readonly', '');
      // While the form is open, the PC renames the article: the phone's edit
      // of the price leaves that name as the PC holds it.
      await addProduct(kr, { id: 'p-milk', name: 'Lait entier', price: 250, cost: 150, stock: 10, barcodes: ['6130000000012'] });
      // Its composition is the PC's too: shown, not changed here.
      const composition = page.getByTestId('plan-or-recipe');
      await expect(composition).toContainText('Sur un téléphone lié à un PC, cette opération se fait sur le PC.');
      await expect(composition.getByRole('button').first()).toBeDisabled();
      await page.getByLabel('Prix de vente').fill('260');
      await page.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('product-card')).toContainText('260,00 DA');
      await expect.poll(async () => (await kr.call('get_products')).find((p) => p.id === 'p-milk').price).toBe(260);
      expect((await kr.call('get_products')).find((p) => p.id === 'p-milk')).toMatchObject({ stock: 10, name: 'Lait entier' });
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
