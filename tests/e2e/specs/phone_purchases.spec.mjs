// The phone's purchases from start to end: a supplier created on the spot,
// an article counted in cartons and loose pieces at a carton's price, the
// bon's discount kept within its lines, a reception whose first answer is
// lost posted once, a delivery note that cannot be read without the shop's
// key; a purchase corrected, then returned; orders and who may approve
// them; in Arabic the list reads right to left; a linked phone hands its
// reception to the PC and follows it there, and leaves attaching files to it.
import { expect, test } from '../support/fixtures.mjs';
import { PHONES, linkedPhone, phoneOf, lockPhone, setUpAlone, unlock } from '../support/phone.mjs';
import { scaled } from '../support/slowness.mjs';
import { addProduct } from './till_support.mjs';

const toast = (page) => page.getByTestId('toast').locator('.toast-title');
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

async function tokenOf(phone, code = '4321') {
  return (await phone.call('auth_login', { passkey: code })).token;
}

async function startBon(page, supplier) {
  await page.getByRole('button', { name: 'Nouvel achat' }).click();
  await page.getByLabel('Fournisseur').fill(supplier);
  const create = page.getByRole('button', { name: `Créer le fournisseur « ${supplier} »` });
  const known = page.getByRole('button', { name: supplier, exact: true });
  await expect(create.or(known)).toBeVisible();
  if (await create.isVisible()) await create.click();
  else await known.click();
  await expect(page.getByTestId('bon')).toBeVisible();
}

test.describe('the phone purchases', () => {
  for (const size of PHONES) {
    test(`at ${size.width}×${size.height}: a reception in cartons, its lost answer posted once, a delivery note without a key`, async ({ browser }) => {
      const { phone, context, page } = await phoneOf(browser, size);
      try {
        await setUpAlone(page, phone);
        await page.goto(phone.url('/m/plus/achats'));
        await expect(page.getByTestId('purchase-list')).toContainText('Aucun achat enregistré');
        await startBon(page, 'Atlas');
        const bon = page.getByTestId('bon');
        await expect(bon).toContainText('Le bon est vide');
        await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeHidden();

        // A new article, counted in cartons: 3 of 12 and 5 pieces, at 600 a carton.
        await bon.getByRole('button', { name: 'Nouveau produit' }).click();
        const quick = page.getByTestId('quick-product');
        await quick.getByLabel('Nom').fill('Eau Ifri 1,5L');
        await quick.getByLabel('Prix de vente').fill('70');
        await quick.getByRole('button', { name: 'Créer et ajouter' }).click();
        const line = page.getByTestId('line-sheet');
        await expect(line).toContainText('Article 1 sur 1');
        await line.getByRole('switch', { name: 'Compter en cartons' }).check();
        await line.getByLabel('Cartons', { exact: true }).fill('3');
        await line.getByLabel('Pièces par carton').fill('12');
        await line.getByLabel('+ pièces en plus').fill('5');
        await expect(line.getByTestId('line-pieces')).toHaveText('= 41 pcs');
        await line.getByRole('radio', { name: 'Le carton' }).click();
        // Typed key by key, with its cents: a field that showed the number at
        // each key lost the comma.
        await line.getByLabel("Prix d'achat", { exact: true }).pressSequentially('600,00');
        await expect(line).toContainText('= 50,00 DA la pièce');
        await line.getByRole('button', { name: 'OK' }).click();
        await expect(page.getByTestId('bon-counts')).toHaveText('Articles : 1 · pièces : 41');
        await expect(bon.getByTestId('bon-net')).toContainText('2 050,00 DA');

        // The discount stays within the lines: 120 % is all of it, and so is an amount above the total.
        const pay = bon.getByTestId('bon-payment');
        await pay.getByRole('radio', { name: '%', exact: true }).click();
        await pay.getByLabel('Remise', { exact: true }).fill('120');
        await expect(bon.getByTestId('bon-net')).toContainText('0,00 DA');
        await pay.getByRole('radio', { name: 'Montant', exact: true }).click();
        await pay.getByLabel('Remise', { exact: true }).fill('9000');
        await expect(bon.getByTestId('bon-net')).toContainText('0,00 DA');
        await pay.getByLabel('Remise', { exact: true }).fill('50');
        await expect(bon.getByTestId('bon-net')).toContainText('2 000,00 DA');
        await pay.getByRole('radio', { name: 'Virement' }).click();
        await pay.getByLabel('Montant payé').fill('2000');

        // A delivery note cannot be read while the shop has no reading key.
        await bon.getByRole('button', { name: 'Lire un bon de livraison' }).click();
        const note = page.getByTestId('read-note');
        await expect(note).toContainText('Passe par internet. Rien n\'est enregistré avant votre vérification.');
        await note.locator('input[type=file]').last().setInputFiles({ name: 'bl.png', mimeType: 'image/png', buffer: PNG });
        await note.getByRole('button', { name: 'Lire le document' }).click();
        await expect(note.getByRole('alert')).toHaveText('La lecture de documents n\'est pas configurée sur ce magasin (Paramètres du PC › Lecture de documents).');
        await note.getByRole('button', { name: 'Fermer' }).click();

        // The first answer of the posting is lost after the core took it; the bon keeps its request id.
        let cut = 0;
        await page.route('**/__kr/invoke/purchase_create', async (route) => {
          if (cut++ > 0) return route.continue();
          await route.fetch();
          await route.abort('connectionreset');
        });
        await page.getByRole('button', { name: /^Enregistrer la réception/ }).click();
        await expect(page.getByRole('alert')).toHaveText('Le bon n\'a pas pu être enregistré. Réessayez.');
        await page.getByRole('button', { name: /^Enregistrer la réception/ }).click();
        await expect(page.getByTestId('bon-done')).toContainText('Achat enregistré');
        await expect(page.getByTestId('bon-done')).toContainText('Le stock et les coûts sont à jour.');
        await expect(page.getByTestId('bon-done')).toContainText('Payé par virement');
        const purchases = await phone.call('purchases_list', { authToken: await tokenOf(phone) });
        expect(purchases).toHaveLength(1);
        expect(purchases[0].total).toBe(2000);
        expect((await phone.call('get_products')).find((p) => p.name === 'Eau Ifri 1,5L').stock).toBe(41);

        await page.getByRole('button', { name: "Voir l'achat" }).click();
        await expect(page.getByTestId('purchase-card')).toContainText('Atlas');
        await expect(page.getByTestId('purchase-money')).toContainText('Reste à payer0,00 DA');
      } finally {
        await context.close();
        await phone.stop();
      }
    });
  }

  test('at 360×740: an order made, a cashier refused its approval, the manager approves it', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      await setUpAlone(page, phone);
      const authToken = await tokenOf(phone);
      await addProduct({ call: phone.call.bind(phone), managerToken: async () => authToken }, { id: 'p-oil', name: 'Huile Elio', price: 300, cost: 200, stock: 2 });
      const cashier = await phone.call('users_create', { user: { name: 'Samir', role: 'cashier', passkey: '5555' }, authToken });
      await phone.call('users_update', { id: cashier.id, patch: { permissions: { canViewPurchases: true } }, authToken });

      await page.goto(phone.url('/m/plus/achats'));
      await startBon(page, 'Sarl Atlas');
      await page.getByRole('button', { name: 'Ce bon' }).click();
      await page.getByRole('button', { name: 'En faire une commande (rien n\'entre en stock)' }).click();
      await page.getByRole('button', { name: 'Chercher un article' }).click();
      await page.getByTestId('search-sheet').getByRole('searchbox').fill('Huile');
      await page.getByTestId('search-sheet').getByRole('button', { name: 'Huile Elio' }).click();
      await page.getByTestId('line-sheet').getByLabel('Quantité').fill('24');
      await page.getByTestId('line-sheet').getByRole('button', { name: 'OK' }).click();
      await page.getByRole('button', { name: /^Enregistrer la commande/ }).click();
      await expect(page.getByTestId('bon-done')).toContainText('Commande enregistrée');
      expect((await phone.call('get_products')).find((p) => p.id === 'p-oil').stock).toBe(2);
      await page.getByRole('button', { name: 'Voir la commande (WhatsApp, impression)' }).click();
      const card = page.getByTestId('order-card');
      await expect(card).toContainText('Commandé 24 · reçu 0 · reste 24');
      const orderUrl = page.url();

      // The cashier is refused; the manager approves.
      await page.goto(phone.url('/m/plus'));
      await lockPhone(page);
      await unlock(page, '5555', { linked: false });
      await page.goto(orderUrl);
      await page.getByTestId('order-card').getByRole('button', { name: 'Approuver' }).click();
      await expect(toast(page)).toHaveText('Seul un responsable peut faire cela.');
      await page.goto(phone.url('/m/plus'));
      await lockPhone(page);
      await unlock(page, '4321', { linked: false });
      await page.goto(orderUrl);
      await page.getByTestId('order-card').getByRole('button', { name: 'Approuver' }).click();
      await expect(page.getByTestId('order-card')).toContainText('Approuvée');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('at 360×740: a purchase corrected, then returned to its supplier', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      await setUpAlone(page, phone);
      const authToken = await tokenOf(phone);
      await addProduct({ call: phone.call.bind(phone), managerToken: async () => authToken }, { id: 'p-oil', name: 'Huile', price: 300, cost: 200, stock: 0 });
      await phone.call('upsert_contact', { contact: { id: 'sup-atlas', type: 'supplier', name: 'Atlas', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0 }, authToken });
      const bought = await phone.call('purchase_create', { terms: { payment_method: 'transfer' }, supplierId: 'sup-atlas', supplierName: 'Atlas', items: [{ productId: 'p-oil', quantity: 10, unitCost: 200 }], total: 2000, amountPaid: 0, authToken });
      const stock = async () => (await phone.call('get_products')).find((p) => p.id === 'p-oil').stock;

      // Two too many were entered: the correction brings the stock to 8.
      await page.goto(phone.url(`/m/plus/achats/${bought.id}`));
      await page.getByTestId('purchase-card').getByRole('button', { name: "Corriger l'achat" }).click();
      await expect(page.getByTestId('bon-lines')).toContainText('10 pièces');
      const correctTo = async (n) => {
        await page.getByTestId('bon-lines').getByRole('button', { name: /Huile/ }).click();
        await page.getByTestId('line-sheet').getByLabel('Quantité').fill(String(n));
        await page.getByTestId('line-sheet').getByRole('button', { name: 'OK' }).click();
        await page.getByRole('button', { name: /^Enregistrer la correction/ }).click();
      };
      // Meanwhile it is corrected elsewhere to 9: the correction made on the
      // 10 read before is refused in the core's words, and the bon comes back
      // at once with the 9, to be corrected again; nothing was sent for it.
      const elsewhere = await phone.call('purchase_update', { id: bought.id, expectedVersion: bought.version ?? 0, terms: { payment_method: 'transfer' }, supplierId: 'sup-atlas', supplierName: 'Atlas', items: [{ productId: 'p-oil', quantity: 9, unitCost: 200 }], note: null, documentDate: (bought.document_date || bought.created_at).slice(0, 10), discount: 0, amountPaid: 0, authToken });
      expect(elsewhere.version).toBe((bought.version ?? 0) + 1);
      await correctTo(8);
      await expect(page.getByTestId('bon').getByRole('alert')).toHaveText('La facture a changé. Rechargez-la avant de corriger.');
      await expect(page.getByTestId('bon-lines')).toContainText('9 pièces');
      await expect.poll(stock).toBe(9);
      await correctTo(8);
      await expect(page.getByTestId('bon-done')).toContainText('Achat enregistré');
      // Nothing was paid: the note says how much is owed.
      await expect(page.getByTestId('bon-done')).toContainText(/Vous lui devrez 1\s?600,00\sDA/);
      await expect.poll(stock).toBe(8);

      // The return: nothing, then too much, then all of it.
      await page.goto(phone.url(`/m/plus/achats/${bought.id}`));
      await page.getByTestId('purchase-card').getByRole('button', { name: 'Retourner au fournisseur' }).click();
      const back = page.getByTestId('return-page');
      await expect(back.getByRole('group', { name: 'Huile' })).toContainText("jusqu'à 8");
      await back.getByRole('button', { name: 'Enregistrer le retour' }).click();
      await expect(back.getByRole('alert')).toHaveText('Indiquez au moins une quantité à retourner.');
      await back.getByRole('group', { name: 'Huile' }).getByLabel('Quantité').fill('20');
      await back.getByRole('button', { name: 'Enregistrer le retour' }).click();
      await expect(back.getByRole('alert')).toHaveText('Huile : 8 au plus peuvent être retournés.');
      await back.getByRole('button', { name: 'Tout retourner : Huile' }).click();
      await back.getByLabel('Motif').fill('Bidons abîmés');
      await back.getByRole('button', { name: 'Enregistrer le retour' }).click();
      await expect(toast(page)).toHaveText('Retour enregistré');
      await expect.poll(stock).toBe(0);
      await page.goto(phone.url(`/m/plus/achats/${bought.id}/retour`));
      await expect(page.getByText('Rien à retourner')).toBeVisible();
      await expect(page.getByText('Tout ce que cet achat a fait entrer est déjà vendu ou retourné.')).toBeVisible();

      // A purchase with a discount, part paid by transfer at reception: its
      // correction starts from that discount and that payment, and keeps them.
      const discounted = await phone.call('purchase_create', { terms: { payment_method: 'transfer' }, supplierId: 'sup-atlas', supplierName: 'Atlas', items: [{ productId: 'p-oil', quantity: 10, unitCost: 200 }], discount: 100, total: 1900, amountPaid: 500, authToken });
      await page.goto(phone.url(`/m/plus/achats/${discounted.id}`));
      await page.getByTestId('purchase-card').getByRole('button', { name: "Corriger l'achat" }).click();
      await expect(page.getByTestId('bon-net')).toContainText(/1\s?900,00/);
      await correctTo(9);
      await expect(page.getByTestId('bon-done')).toContainText('Achat enregistré');
      const corrected = (await phone.call('purchases_list', { authToken })).find((p) => p.id === discounted.id);
      expect(corrected).toMatchObject({ discount: 100, total: 1700, amount_paid: 500 });
      expect(corrected.terms.payment_method).toBe('transfer');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('in Arabic: the purchases read right to left, amounts whole', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await setUpAlone(page, phone);
      const authToken = await tokenOf(phone);
      await addProduct({ call: phone.call.bind(phone), managerToken: async () => authToken }, { id: 'p-oil', name: 'Huile', price: 300, cost: 200, stock: 0 });
      await phone.call('purchase_create', { terms: { payment_method: 'transfer' }, items: [{ productId: 'p-oil', quantity: 5, unitCost: 250.5 }], total: 1252.5, amountPaid: 0, authToken });
      const doc = (await phone.call('settings_get', { key: 'kr-settings' })) ?? {};
      await phone.call('settings_save', { key: 'kr-settings', value: { ...doc, language: 'ar' }, authToken });
      await page.goto(phone.url('/m/plus/achats'));
      const list = page.getByTestId('purchase-list');
      await expect(list).toHaveAttribute('dir', 'rtl');
      await expect(list.getByTestId('purchase-rows').locator('bdi', { hasText: '1.252,50' })).toHaveText('1.252,50 دج');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('linked to a PC: a reception is sent to the PC, the phone’s stock waits, the PC receives it', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });
    const { phone, context, page } = await linkedPhone(browser, kr, PHONES[0], '6829');
    try {
      await page.goto(phone.url('/m/plus/achats'));
      await startBon(page, 'Laiterie Soummam');
      await page.getByRole('button', { name: 'Chercher un article' }).click();
      await page.getByTestId('search-sheet').getByRole('searchbox').fill('Lait');
      await page.getByTestId('search-sheet').getByRole('button', { name: 'Lait' }).click();
      await page.getByTestId('line-sheet').getByLabel('Quantité').fill('6');
      await page.getByTestId('line-sheet').getByRole('button', { name: 'OK' }).click();
      await page.getByRole('button', { name: /^Enregistrer la réception/ }).click();
      await expect(page.getByTestId('bon-done')).toContainText('Envoyé au PC');
      expect((await phone.call('get_products')).find((p) => p.id === 'p-milk').stock).toBe(10);

      await page.getByRole('button', { name: 'Retour' }).click();
      const transfers = page.getByTestId('purchase-transfers');
      await expect(transfers.getByTestId('transfer-state')).toHaveText('Sur le PC, à réceptionner');
      const authToken = await kr.managerToken();
      const [draft] = await kr.call('purchase_drafts_list', { storeId: 'default', authToken });
      expect(draft.items.lines[0]).toMatchObject({ productId: 'p-milk', quantity: 6 });
      await kr.call('purchase_create', { terms: { payment_method: 'transfer', request_id: draft.id }, supplierId: draft.supplierId, supplierName: draft.supplierName, items: [{ productId: 'p-milk', quantity: 6, unitCost: 150 }], total: 900, authToken });
      await expect(transfers.getByTestId('transfer-state')).toHaveText(/^Réceptionné sur le PC · /, { timeout: scaled(30_000) });
      expect((await kr.call('get_products')).find((p) => p.id === 'p-milk').stock).toBe(16);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('linked to a PC: a file is not attached to the phone’s copy of a purchase, where the PC would never see it', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });
    const authToken = await kr.managerToken();
    await kr.call('purchase_create', { terms: { payment_method: 'transfer' }, supplierName: 'Laiterie Soummam', items: [{ productId: 'p-milk', quantity: 6, unitCost: 150 }], total: 900, authToken });
    const [posted] = await kr.call('purchases_list', { authToken });
    const { phone, context, page } = await linkedPhone(browser, kr, PHONES[0], '6829');
    try {
      await page.goto(phone.url(`/m/plus/achats/${posted.id}`));
      const card = page.getByTestId('purchase-card');
      await expect(card).toContainText('Laiterie Soummam', { timeout: scaled(30_000) });
      await card.locator('input[type=file]').setInputFiles({ name: 'facture.png', mimeType: 'image/png', buffer: PNG });
      await expect(toast(page)).toHaveText('Sur un téléphone lié à un PC, cette opération se fait sur le PC.');
      await expect(card).not.toContainText('facture.png');
      expect(await kr.call('purchase_attachments_list', { purchaseId: posted.id, authToken })).toEqual([]);
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
