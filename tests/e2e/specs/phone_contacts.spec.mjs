// The phone's customers and suppliers from start to end: contacts created
// with their checks, found by name or phone, a debt collected into the
// phone's drawer (one cent over the debt accepted, two refused), a supplier
// paid, a reminder sent by WhatsApp; in Arabic the screens read right to
// left; on a phone linked to a PC a customer's payment reaches the PC once.
import { expect, test } from '../support/fixtures.mjs';
import { PHONES, linkedPhone, openDayIfAsked, phoneOf, setUpAlone } from '../support/phone.mjs';
import { addProduct } from './till_support.mjs';

const toast = (page) => page.getByTestId('toast').locator('.toast-title');

async function tokenOf(phone) {
  return (await phone.call('auth_login', { passkey: '4321' })).token;
}

async function newContact(page, button, fields) {
  await page.getByRole('button', { name: button }).click();
  for (const [label, value] of Object.entries(fields)) await page.getByTestId('contact-form').getByLabel(label, { exact: true }).fill(value);
  await page.getByRole('button', { name: 'Enregistrer' }).click();
}

test.describe('the phone contacts', () => {
  test('at 390×844: suppliers and customers created, found, a debt collected to the cent', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await setUpAlone(page, phone);
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('link', { name: 'Fournisseurs', exact: true }).click();
      await expect(page.getByTestId('contact-list')).toContainText("Aucun fournisseur pour l'instant");
      await newContact(page, 'Nouveau fournisseur', { Nom: 'atlas' });
      await expect(page.getByTestId('contact-card').getByRole('heading', { name: 'atlas' })).toBeVisible();
      await page.getByRole('button', { name: 'Retour' }).click();
      await newContact(page, 'Nouveau fournisseur', { Nom: ' Atlas ' });
      await expect(page.getByTestId('contact-form').getByRole('alert')).toHaveText('Ce nom existe déjà.');

      // A customer may bear a supplier's name; a debt of -5 is no amount.
      await page.goto(phone.url('/m/plus/clients'));
      await newContact(page, 'Nouveau client', { Nom: 'Atlas' });
      await expect(page.getByTestId('contact-card').getByRole('heading', { name: 'Atlas' })).toBeVisible();
      await page.goto(phone.url('/m/plus/clients'));
      await newContact(page, 'Nouveau client', { Nom: 'Amina', Téléphone: '05 50 12 34 56', 'Il vous doit déjà': '-5' });
      const form = page.getByTestId('contact-form');
      await expect(form.getByRole('alert')).toHaveText("Ce n'est pas un montant.");
      await form.getByLabel('Téléphone').fill('0550');
      await form.getByLabel('Il vous doit déjà').fill('1000');
      await page.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(form.getByRole('alert')).toHaveText('Numéro trop court.');
      await form.getByLabel('Téléphone').fill('05 50 12 34 56');
      await page.getByRole('button', { name: 'Enregistrer' }).click();
      const card = page.getByTestId('contact-card');
      await expect(card.getByTestId('contact-balance')).toContainText('Il vous doit1 000,00 DA');

      // Four digits find the phone; two look at names only.
      await page.getByRole('button', { name: 'Retour' }).click();
      const list = page.getByTestId('contact-list');
      await expect(list.getByTestId('contacts-owed')).toContainText('1 000,00 DA');
      await list.getByLabel('Nom ou téléphone').fill('0550');
      await expect(list.getByTestId('contact-rows')).toHaveText(/^Amina/);
      await list.getByLabel('Nom ou téléphone').fill('05');
      await expect(list).toContainText('Aucun résultat.');
      await list.getByLabel('Nom ou téléphone').fill('');
      await list.getByRole('radio', { name: /^À crédit/ }).click();
      await expect(list.getByTestId('contact-rows').getByRole('listitem')).toHaveCount(1);

      // Collecting: two cents over are refused, one cent over is taken into the drawer.
      await list.getByRole('button', { name: /^Amina/ }).click();
      await card.getByRole('button', { name: 'Encaisser un règlement' }).click();
      const sheet = page.getByTestId('collect-sheet');
      await sheet.getByLabel('Montant reçu').fill('1000.02');
      await sheet.getByRole('button', { name: 'Encaisser' }).click();
      await expect(sheet.getByRole('alert')).toHaveText("C'est plus que la dette (1 000,00 DA).");
      await sheet.getByLabel('Montant reçu').fill('1000.01');
      await expect(sheet).toContainText('Reste après : 0,00 DA');
      await sheet.getByRole('button', { name: 'Encaisser' }).click();
      await openDayIfAsked(page, toast(page));
      // The whole amount is booked: the drawer holds what was handed over, the cent over is the customer's.
      await expect(toast(page)).toHaveText('1 000,01 DA encaissé, versé au tiroir');
      await expect(card.getByTestId('contact-balance')).toContainText('Avoir en sa faveur0,01 DA');
      const movements = await phone.call('cash_list', { authToken: await tokenOf(phone) });
      expect(movements.filter((m) => m.type === 'add' && Math.abs(m.amount - 1000.01) < 0.001)).toHaveLength(1);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('at 360×740: a supplier paid by cheque, a customer reminded by WhatsApp, a statement', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      await setUpAlone(page, phone);
      const authToken = await tokenOf(phone);
      const blank = { phone: '', email: '', address: '', notes: '', creditLimit: 0, paymentTermsDays: 0 };
      await phone.call('upsert_contact', { contact: { ...blank, id: 'ct-atlas', type: 'supplier', name: 'Sarl Atlas', balance: 0 }, authToken });
      await phone.call('upsert_contact', { contact: { ...blank, id: 'ct-sara', type: 'client', name: 'Sara & fils', phone: '0661 22 33 44', balance: -250 }, authToken });
      await addProduct({ call: phone.call.bind(phone), managerToken: async () => authToken }, { id: 'p-oil', name: 'Huile', price: 300, cost: 200, stock: 0 });
      await phone.call('purchase_create', { terms: { payment_method: 'transfer' }, supplierId: 'ct-atlas', supplierName: 'Sarl Atlas', items: [{ productId: 'p-oil', quantity: 10, unitCost: 200 }], total: 2000, amountPaid: 0, authToken });

      await page.goto(phone.url('/m/plus/fournisseurs'));
      await expect(page.getByTestId('contacts-owed')).toContainText('2 000,00 DA');
      await page.getByRole('button', { name: /^Sarl Atlas/ }).click();
      const card = page.getByTestId('contact-card');
      await expect(card).toContainText('Non réglé');
      await card.getByRole('button', { name: 'Payer le fournisseur' }).click();
      const pay = page.getByTestId('pay-supplier-sheet');
      await expect(pay.getByLabel('Montant payé')).toHaveValue('2000');
      await pay.getByLabel('Montant payé').fill('500');
      await pay.getByRole('radio', { name: 'Chèque' }).click();
      await pay.getByLabel('Référence').fill('CHQ 4411');
      await pay.getByRole('button', { name: 'Payer' }).click();
      await expect(toast(page)).toHaveText('500,00 DA payé à Sarl Atlas');
      await expect(card.getByTestId('contact-balance')).toContainText('Vous lui devez1 500,00 DA');
      await expect(card).toContainText('Partiel');

      // The reminder opens WhatsApp with the message URL-encoded.
      await page.goto(phone.url('/m/plus/clients/ct-sara'));
      await context.route('https://wa.me/**', (route) => route.fulfill({ body: 'WhatsApp' }));
      const opened = context.waitForEvent('request', (r) => r.url().startsWith('https://wa.me/'));
      await page.getByRole('button', { name: 'Rappel' }).click();
      const url = (await opened).url();
      expect(url.startsWith('https://wa.me/0661223344?text=')).toBe(true);
      expect(decodeURIComponent(url.split('text=')[1])).toBe('Bonjour Sara & fils, votre solde chez Épicerie Nour est de 250,00 DA. Merci de passer le régler.');
      await page.getByRole('button', { name: 'Relevé' }).click();
      await expect(page.getByTestId('statement-page')).toContainText("Solde d'ouverture");
      await expect(page.getByTestId('statement-page')).toContainText('Ancienneté de la dette');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('in Arabic: the customers and a card read right to left, amounts whole', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await setUpAlone(page, phone);
      const authToken = await tokenOf(phone);
      await phone.call('upsert_contact', { contact: { id: 'ct-1', type: 'client', name: 'Amina', phone: '0550123456', email: '', address: '', notes: '', balance: -1250.5, creditLimit: 0, paymentTermsDays: 0 }, authToken });
      const doc = (await phone.call('settings_get', { key: 'kr-settings' })) ?? {};
      await phone.call('settings_save', { key: 'kr-settings', value: { ...doc, language: 'ar' }, authToken });
      await page.goto(phone.url('/m/plus/clients'));
      const list = page.getByTestId('contact-list');
      await expect(list).toHaveAttribute('dir', 'rtl');
      await expect(list.locator('bdi', { hasText: '1.250,50' }).first()).toHaveText('1.250,50 دج');
      await list.getByRole('button', { name: /^Amina/ }).click();
      await expect(page.getByTestId('contact-card')).toHaveAttribute('dir', 'rtl');
      await expect(page.getByTestId('contact-card').locator('bdi', { hasText: '1.250,50' })).toHaveText('1.250,50 دج');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('linked to a PC: a payment collected on the phone is booked once on the PC', async ({ browser, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', { contact: { id: 'ct-karim', type: 'client', name: 'Karim', phone: '', email: '', address: '', notes: '', balance: -1000, creditLimit: 0, paymentTermsDays: 0 }, authToken });
    const { phone, context, page } = await linkedPhone(browser, kr, PHONES[0], '6829');
    try {
      await page.goto(phone.url('/m/plus/clients?filtre=credit'));
      await page.getByRole('button', { name: /^Karim/ }).click();
      await page.getByRole('button', { name: 'Encaisser un règlement' }).click();
      const sheet = page.getByTestId('collect-sheet');
      await sheet.getByRole('button', { name: 'Tout' }).click();
      await sheet.getByLabel('Montant reçu').fill('1000.01');
      await sheet.getByRole('button', { name: 'Encaisser' }).click();
      await openDayIfAsked(page, toast(page));
      await expect(toast(page)).toHaveText('1 000,01 DA encaissé, versé au tiroir');
      const karim = async () => (await kr.call('get_contacts', { authToken })).find((c) => c.id === 'ct-karim');
      await expect.poll(async () => (await karim()).balance).toBeCloseTo(0.01, 6);
      // Another round with the PC books nothing more.
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('link', { name: 'Lier à un PC' }).click();
      await page.getByRole('button', { name: 'Synchroniser maintenant' }).click();
      await expect(page.getByTestId('pc-card')).toContainText('Tout ce que ce téléphone a fait est sur le PC.');
      expect((await karim()).balance).toBeCloseTo(0.01, 6);
      const pcMovements = await kr.call('cash_list', { authToken });
      expect(pcMovements.filter((m) => m.sourceId === 'ct-karim')).toHaveLength(1);
      // The PC gives Karim a credit limit while the phone's form is open on
      // him: the phone's change of his number leaves that limit as it is.
      await page.goto(phone.url('/m/plus/clients'));
      await page.getByRole('button', { name: /^Karim/ }).click();
      await page.getByTestId('contact-card').getByRole('button', { name: 'Modifier' }).click();
      const form = page.getByTestId('contact-form');
      await kr.call('upsert_contact', { contact: { ...(await karim()), creditLimit: 5000 }, authToken });
      await form.getByLabel('Téléphone').fill('0555 11 22 33');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect.poll(async () => (await karim()).phone).toBe('0555 11 22 33');
      expect((await karim()).creditLimit).toBe(5000);
      // The customer is the PC's: deleting it is done on the PC.
      await page.goto(phone.url('/m/plus/clients'));
      await page.getByRole('button', { name: /^Karim/ }).click();
      await page.getByTestId('contact-card').getByRole('button', { name: 'Supprimer le contact' }).click();
      await expect(toast(page)).toHaveText('Sur un téléphone lié à un PC, cette opération se fait sur le PC.');
      await expect(page.getByRole('dialog')).toHaveCount(0);
      await page.goto(phone.url('/m/plus/clients'));
      await expect(page.getByRole('button', { name: /^Karim/ })).toBeVisible();
      expect(await karim()).toBeDefined();
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
