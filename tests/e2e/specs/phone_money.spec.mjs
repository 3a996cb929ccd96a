// The phone's money screens from start to end: the home's figures with
// their amounts hidden and shown, a sale refunded once although its first
// answer was lost, cash put in and taken out of the drawer, the day closed;
// expenses entered (one sent again after a lost answer) and reversed, the
// reports with their expenses unreadable then read, the zakat estimate, a
// sale's item exchanged; an invoice refused while the shop's legal identity
// is incomplete, then issued and shared, a delivery note issued and
// cancelled; a sale refunded line by line gets a credit note for each
// refund; in Arabic the screens read right to left; a linked phone shows
// the PC's figures, then the last ones once the PC stops, and its refund
// reaches the PC once; a cashier who may not see the day's treasury still
// lists their own movements and puts cash in and takes it out.
import { expect, test } from '../support/fixtures.mjs';
import { PHONES, linkedPhone, lockPhone, openDayIfAsked, phoneOf, sellOne, setUpAlone, unlock } from '../support/phone.mjs';
import { TODAY, addProduct } from './till_support.mjs';

const toast = (page) => page.getByTestId('toast').locator('.toast-title');

async function tokenOf(phone) {
  return (await phone.call('auth_login', { passkey: '4321' })).token;
}

async function stocked(phone, product) {
  const authToken = await tokenOf(phone);
  await addProduct({ call: phone.call.bind(phone), managerToken: async () => authToken }, product);
}

/** A sale of `name` in cash, its confirmation closed. */
async function sold(page, name) {
  await sellOne(page, name);
  await page.getByTestId('sale-done').getByRole('button', { name: 'Nouvelle vente' }).click();
  await expect(page.getByTestId('sale-done')).toBeHidden();
}

/** A phone set up alone with one article, sold once in cash. */
async function aloneWithASale(page, phone, product) {
  await setUpAlone(page, phone);
  await stocked(phone, product);
  await page.reload();
  await sold(page, product.name);
}

async function refundNewest(page) {
  await page.getByRole('link', { name: 'Ventes' }).click();
  await page.getByTestId('sale-row').first().click();
  const sale = page.getByTestId('sale-sheet');
  await sale.getByRole('button', { name: 'Rembourser' }).click();
  const refund = page.getByTestId('refund-sheet');
  return { sale, refund };
}

const LEGAL = {
  legalName: 'Épicerie Nour SARL',
  tradeName: 'Épicerie Nour',
  legalForm: 'Entreprise individuelle',
  activity: 'Alimentation générale',
  address: '3 rue des Frères Bouadou',
  city: 'Blida',
  wilaya: 'Blida',
  postalCode: '09000',
  rc: '09/00-1234567A22',
  nif: '123456789012345',
  nis: '123456789012345',
  ai: '09012345678',
  taxRegime: 'vat',
};

test.describe('the phone money screens', () => {
  for (const size of PHONES) {
    test(`at ${size.width}×${size.height}: home figures hidden and shown, a sale refunded, cash in and out of the drawer, the day closed`, async ({ browser }) => {
      const { phone, context, page } = await phoneOf(browser, size);
      try {
        await aloneWithASale(page, phone, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });

        await page.getByRole('link', { name: 'Accueil' }).click();
        const tiles = page.getByTestId('home-tiles');
        await expect(tiles.getByTestId('tile').filter({ hasText: "Chiffre d'affaires" })).toContainText('250,00 DA');
        await expect(tiles.getByTestId('tile').filter({ hasText: 'Ventes' })).toContainText('1');
        await expect(page.getByTestId('home-watch')).toContainText('Rien à signaler');
        await page.getByRole('button', { name: 'Masquer les montants' }).click();
        await expect(tiles.getByTestId('tile').filter({ hasText: "Chiffre d'affaires" })).toContainText('••••');
        await expect(tiles.getByTestId('tile').filter({ hasText: 'Ventes' })).toHaveText('Ventes1');
        await expect(page.getByTestId('home-latest').getByTestId('sale-row')).toContainText('••••');
        await page.getByRole('button', { name: 'Afficher les montants' }).click();
        await expect(page.getByTestId('home-latest').getByTestId('sale-row')).toContainText('250,00 DA');
        // The home's "Scanner" opens the sell screen reading a code.
        await page.getByRole('button', { name: 'Scanner', exact: true }).click();
        await page.getByTestId('scan-sheet').getByLabel('Code-barres').fill('4242');
        await page.getByTestId('scan-sheet').getByLabel('Code-barres').press('Enter');
        // Scanning goes on past the unknown code, told in red, until the reader is closed.
        await expect(page.getByTestId('scan-status')).toHaveText('Code 4242 inconnu');
        await expect(page).toHaveURL(/\/m\/vendre$/);
        await page.getByTestId('scan-sheet').getByRole('button', { name: 'Annuler' }).click();
        await expect(page.getByTestId('sell-notice')).toContainText('Code 4242 inconnu');
        await page.getByRole('link', { name: 'Accueil' }).click();

        // A ticket's code that is no ticket's.
        await page.getByRole('link', { name: 'Ventes' }).click();
        await page.getByRole('button', { name: 'Scanner un ticket' }).click();
        await page.getByLabel('Code-barres').fill('9999999999');
        await page.getByLabel('Code-barres').press('Enter');
        await expect(page.getByTestId('sales-page').getByRole('alert')).toHaveText("Ce code n'est celui d'aucun ticket.");

        // The sale refunded in cash from the sales list.
        const { sale, refund } = await refundNewest(page);
        await expect(refund.getByTestId('refund-footer')).toHaveText('À rendre au client : 250,00 DA');
        await refund.getByRole('checkbox').uncheck();
        await refund.getByRole('button', { name: 'Rembourser' }).click();
        await expect(refund.getByRole('alert')).toHaveText('Choisissez au moins un article.');
        await refund.getByRole('checkbox').check();
        await refund.getByRole('radio', { name: 'Article défectueux' }).click();
        // Its first answer lost after the core took it: sent again, the sale is refunded once.
        let cut = 0;
        await page.route('**/__kr/invoke/sales_refund', async (route) => {
          if (cut++ > 0) return route.continue();
          await route.fetch();
          await route.abort('connectionreset');
        });
        await refund.getByRole('button', { name: 'Rembourser' }).click();
        await expect(refund.getByRole('alert')).toHaveText('Le remboursement a échoué. Réessayez.');
        await refund.getByRole('button', { name: 'Rembourser' }).click();
        await expect(toast(page)).toHaveText('Remboursement enregistré');
        expect(await phone.call('customer_returns_list', { authToken: await tokenOf(phone) })).toHaveLength(1);
        await expect(sale).toContainText('Remboursée');
        await expect(sale.getByRole('button', { name: 'Rembourser' })).toBeHidden();

        // 500 put in; 500.02 is more than the drawer holds, 500 is all of it.
        await page.goto(phone.url('/m/plus/caisse'));
        const cash = page.getByTestId('cash-page');
        await expect(cash.getByTestId('cash-state')).toHaveText('Journée ouverte');
        await cash.getByRole('button', { name: 'Entrée' }).click();
        let sheet = page.getByTestId('movement-sheet');
        await sheet.getByLabel('Montant').fill('500');
        await sheet.getByRole('radio', { name: 'Monnaie' }).click();
        await sheet.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(toast(page)).toHaveText('Mouvement enregistré');
        await expect(sheet).toBeHidden();
        await expect(cash.getByTestId('cash-expected')).toContainText('500,00 DA');
        await cash.getByRole('button', { name: 'Sortie' }).click();
        sheet = page.getByTestId('movement-sheet');
        await sheet.getByLabel('Montant').fill('500.02');
        await sheet.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(sheet.getByRole('alert')).toHaveText("Il n'y a que 500,00 DA dans le tiroir.");
        // One cent over passes the phone's check; the drawer itself holds to what it has.
        await sheet.getByLabel('Montant').fill('500.01');
        const asked = page.waitForRequest('**/__kr/invoke/cash_create');
        await sheet.getByRole('button', { name: 'Enregistrer' }).click();
        await asked;
        await expect(sheet.getByRole('alert')).toHaveText("Il n'y a que 500,00 DA dans le tiroir.");
        await sheet.getByLabel('Montant').fill('500');
        await sheet.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(sheet).toBeHidden();
        await expect(cash.getByTestId('cash-moves')).toContainText('-500,00 DA');
        await expect(cash.getByTestId('cash-moves')).toContainText('Nour · Monnaie+500,00 DA');
        await expect(cash.getByTestId('cash-expected')).toContainText('0,00 DA');

        await cash.getByRole('button', { name: 'Clôturer la journée' }).click();
        const ask = page.locator('[data-kr-question] [role=dialog]');
        await expect(ask.getByRole('heading')).toHaveText(/^Clôturer la journée du .+ \?$/);
        await expect(ask).toContainText('Reste dans le tiroir pour demain : 0,00 DA');
        await ask.getByRole('button', { name: 'Clôturer la journée' }).click();
        await expect(cash.getByTestId('cash-state')).toHaveText('Journée clôturée');
        await expect(cash.getByRole('button', { name: 'Entrée' })).toBeHidden();
      } finally {
        await context.close();
        await phone.stop();
      }
    });
  }

  test('at 390×844: a cashier without the day\'s treasury sees their own movements and puts cash in and out', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser);
    try {
      await aloneWithASale(page, phone, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });
      const authToken = await tokenOf(phone);
      const permissions = { canViewCashHistory: true, canPerformCashIn: true, canPerformCashOut: true, canViewDayTreasury: false };
      await phone.call('users_create', { user: { name: 'Lina', role: 'cashier', passkey: '5555', permissions }, authToken });
      await page.goto(phone.url('/m/plus'));
      await lockPhone(page);
      await unlock(page, '5555', { linked: false });

      await page.goto(phone.url('/m/plus/caisse'));
      const cash = page.getByTestId('cash-page');
      await expect(cash.getByText('Aucun mouvement')).toBeVisible();
      // Her own cash sale is listed without its amount, which she may not see.
      await sold(page, 'Lait');
      await page.goto(phone.url('/m/plus/caisse'));
      await expect(cash.getByTestId('cash-moves').locator('li')).toHaveCount(1);
      await expect(cash.getByTestId('cash-moves')).toContainText('••••');
      await expect(cash.getByTestId('cash-moves')).not.toContainText('0,00 DA');
      await expect(cash.getByTestId('cash-figures')).toBeHidden();
      await expect(cash.getByTestId('cash-state')).toBeHidden();
      await expect(cash.getByRole('button', { name: 'Clôturer la journée' })).toBeHidden();
      await cash.getByRole('button', { name: 'Entrée' }).click();
      let sheet = page.getByTestId('movement-sheet');
      await sheet.getByLabel('Montant').fill('100');
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText('Mouvement enregistré');
      await expect(cash.getByTestId('cash-moves')).toContainText('Lina · Entrée+100,00 DA');
      // Not shown the drawer's cash, the cashier is told the core's refusal.
      await cash.getByRole('button', { name: 'Sortie' }).click();
      sheet = page.getByTestId('movement-sheet');
      await sheet.getByLabel('Montant').fill('5000');
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(sheet.getByRole('alert')).toHaveText('Opération refusée, voir le responsable');
      await sheet.getByLabel('Montant').fill('40');
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(sheet).toBeHidden();
      await expect(cash.getByTestId('cash-moves')).toContainText('-40,00 DA');
      await expect(cash.getByRole('alert')).toBeHidden();
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('at 360×740: expenses entered and reversed, the reports and the zakat, a sale exchanged', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      await aloneWithASale(page, phone, { id: 'p-oil', name: 'Huile', price: 400, cost: 300, stock: 5 });

      await page.goto(phone.url('/m/plus/depenses'));
      const expenses = page.getByTestId('expenses-page');
      await expect(expenses).toContainText('Aucune dépense sur cette période.');
      await expenses.getByRole('button', { name: 'Nouvelle dépense' }).click();
      let sheet = page.getByTestId('expense-sheet');
      await sheet.getByLabel('Montant').fill('1200');
      await sheet.getByRole('radio', { name: 'Loyer' }).click();
      await sheet.getByRole('radio', { name: 'Banque' }).click();
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText('Dépense de 1 200,00 DA enregistrée');
      await expect(expenses.getByTestId('expenses-total')).toContainText('1 200,00 DA');
      await expenses.getByTestId('expense-rows').getByRole('button', { name: /Loyer/ }).click();
      const card = page.getByTestId('expense-card');
      await card.getByRole('button', { name: 'Annuler cette dépense' }).click();
      await card.getByLabel("Pourquoi l'annuler ?").fill('Saisie en double');
      await card.getByRole('button', { name: 'Annuler cette dépense' }).click();
      await expect(toast(page)).toHaveText('Dépense annulée');
      await expect(expenses.getByTestId('expenses-total')).toContainText('0,00 DA');
      await expect(expenses.getByTestId('expense-rows')).toContainText('Annulation');
      await expect(expenses.getByTestId('expense-rows')).toContainText('Annulée');

      await expenses.getByRole('button', { name: 'Nouvelle dépense' }).click();
      sheet = page.getByTestId('expense-sheet');
      await sheet.getByLabel('Montant').fill('40');
      await sheet.getByRole('radio', { name: 'Transport' }).click();
      await expect(sheet).toContainText('Sort du tiroir de la journée.');
      // The first answer is lost after the core took the expense: sent again, it is there once.
      let cut = 0;
      await page.route('**/__kr/invoke/expense_create', async (route) => {
        if (cut++ > 0) return route.continue();
        await route.fetch();
        await route.abort('connectionreset');
      });
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      await openDayIfAsked(page, sheet.getByRole('alert'));
      await expect(sheet.getByRole('alert')).toHaveText("La dépense n'a pas pu être enregistrée.");
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText('Dépense de 40,00 DA enregistrée');
      const authToken = await tokenOf(phone);
      expect((await phone.call('expenses_list', { authToken })).filter((e) => e.category === 'Transport')).toHaveLength(1);

      // The week's report: one sale of 400 at a margin of 100, 40 spent; the
      // expenses unreadable at first leave only their figures out.
      await page.route('**/__kr/invoke/expenses_list', (route) => route.abort('connectionreset'));
      await page.goto(phone.url('/m/plus/rapports'));
      const report = page.getByTestId('reports-page');
      await expect(report.getByTestId('load-failed')).toContainText('Impossible de charger les données.');
      await expect(report.getByTestId('report-result')).toBeHidden();
      await expect(report.getByTestId('report-tiles').getByTestId('tile').filter({ hasText: "Chiffre d'affaires" })).toContainText('400,00 DA');
      await page.unroute('**/__kr/invoke/expenses_list');
      await report.getByTestId('load-failed').getByRole('button', { name: 'Réessayer' }).click();
      await expect(report.getByRole('radio', { name: '7 jours' })).toHaveAttribute('aria-checked', 'true');
      await expect(report.getByTestId('report-tiles').getByTestId('tile').filter({ hasText: "Chiffre d'affaires" })).toContainText('400,00 DA');
      await expect(report.getByTestId('report-tiles').getByTestId('tile').filter({ hasText: 'Marge brute' })).toContainText('100,00 DA');
      await expect(report.getByTestId('report-result').getByTestId('tile').filter({ hasText: 'Résultat' })).toContainText('60,00 DA');
      await expect(report.getByTestId('report-best')).toContainText('Huile · 1 vendu');
      await expect(report.getByTestId('report-now')).toContainText('Valeur du stock1 200,00 DA');

      await report.getByRole('button', { name: 'Calcul de la zakat' }).click();
      const zakat = page.getByTestId('zakat-sheet');
      await zakat.getByLabel('Stock au prix d\'achat').fill('500000');
      await zakat.getByLabel('Argent liquide et en banque').fill('100000');
      await zakat.getByLabel('Créances clients').fill('50000');
      await zakat.getByLabel('Dettes fournisseurs').fill('80000');
      await zakat.getByLabel('Nisab').fill('600000');
      await expect(zakat.getByTestId('zakat-base')).toContainText('570 000,00 DA');
      await expect(zakat).toContainText('En dessous du nisab : pas de zakat due.');
      await expect(zakat.getByTestId('zakat-due')).toContainText('0,00 DA');
      await zakat.getByLabel('Nisab').fill('0');
      await expect(zakat.getByTestId('zakat-due')).toContainText('14 250,00 DA');
      await zakat.getByRole('button', { name: 'Fermer' }).click();

      // The oil brought back for two loaves: the difference is paid back.
      await stocked(phone, { id: 'p-bread', name: 'Pain', price: 30, cost: 20, stock: 5 });
      await page.goto(phone.url('/m/ventes'));
      await page.getByTestId('sale-row').first().click();
      await page.getByTestId('sale-documents').getByRole('button', { name: 'Échanger' }).click();
      const swap = page.getByTestId('exchange-sheet');
      await swap.getByRole('button', { name: 'Échanger' }).click();
      await expect(swap.getByRole('alert')).toHaveText('Choisissez au moins un article rendu et un article remis.');
      await swap.getByRole('checkbox').check();
      await swap.getByRole('searchbox').fill('Pain');
      await swap.getByRole('button', { name: /^Pain/ }).click();
      await swap.getByRole('group', { name: 'Pain' }).getByRole('button', { name: '+' }).click();
      await expect(swap.getByTestId('exchange-difference')).toHaveText('À rembourser340,00 DA');
      await swap.getByLabel('Motif *').fill('Mauvais article');
      await swap.getByRole('button', { name: 'Échanger' }).click();
      await openDayIfAsked(page, toast(page));
      await expect(toast(page)).toHaveText(/^\S+ émis$/);
      await expect.poll(async () => (await phone.call('get_products')).find((p) => p.id === 'p-bread').stock).toBe(3);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('at 390×844: an invoice waits for the legal identity, then is issued and shared; a delivery note issued and cancelled', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await aloneWithASale(page, phone, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });
      await page.getByRole('link', { name: 'Ventes' }).click();
      await page.getByTestId('sale-row').first().click();
      const docs = page.getByTestId('sale-documents');
      await expect(docs).toContainText('Elle prend le prochain numéro de facture.');
      await docs.getByRole('button', { name: 'Émettre la facture' }).click();
      await expect(docs.getByTestId('documents-problem')).toContainText(
        "L'identité légale de la boutique est incomplète : une facture ou un bon doit porter la raison sociale, l'adresse, le RC, le NIF, le NIS et l'AI.",
      );
      await expect(docs.getByRole('button', { name: "Compléter l'identité légale" })).toBeVisible();

      const authToken = await tokenOf(phone);
      const profile = await phone.call('profile_get_active');
      profile.legalIdentity = { ...(profile.legalIdentity ?? {}), ...LEGAL };
      await phone.call('profile_save_active', { profile, authToken });
      await page.reload();
      await docs.getByRole('button', { name: 'Émettre la facture' }).click();
      await expect(toast(page)).toHaveText(/^\S+ émis$/);
      const [invoice] = await phone.call('fiscal_documents_list', { authToken });
      await expect(toast(page)).toHaveText(`${invoice.number} émis`);
      await expect(docs).toContainText(`Facture ${invoice.number}`);

      // The invoice shared as a message: the seller, its numbers, the lines and the total.
      await context.route('https://wa.me/**', (route) => route.fulfill({ body: 'WhatsApp' }));
      const opened = context.waitForEvent('request', (r) => r.url().startsWith('https://wa.me/'));
      await docs.getByRole('button', { name: `Partager ${invoice.number}` }).click();
      const text = decodeURIComponent((await opened).url().split('text=')[1]);
      expect(text.split('\n').slice(0, 3)).toEqual(['*Épicerie Nour*', '3 rue des Frères Bouadou, Blida', 'RC 09/00-1234567A22 · NIF 123456789012345 · NIS 123456789012345 · AI 09012345678']);
      expect(text).toContain(`*Facture ${invoice.number}* · `);
      expect(text).toContain('1 × Lait = 250,00 DA');
      expect(text).toContain('*Total à payer : 250,00 DA*');

      // A delivery note for the sale, then cancelled: its quantity is to deliver again.
      await docs.getByRole('button', { name: 'Bon de livraison' }).click();
      const delivery = page.getByTestId('delivery-sheet');
      await delivery.getByLabel(/^Lait · reste 1$/).fill('2');
      await delivery.getByRole('button', { name: 'Émettre et imprimer' }).click();
      await expect(delivery.getByRole('alert')).toHaveText('Sélectionnez des quantités positives qui ne dépassent pas le reste à livrer.');
      await delivery.getByLabel(/^Lait · reste 1$/).fill('1');
      await delivery.getByLabel('Chauffeur').fill('Rachid');
      await delivery.getByRole('button', { name: 'Émettre et imprimer' }).click();
      // The list is read once the note is there: the click only sent the request.
      await expect.poll(async () => (await phone.call('delivery_notes_list', { authToken })).length).toBe(1);
      const [note] = await phone.call('delivery_notes_list', { authToken });
      await expect(toast(page)).toHaveText(`${note.number} émis`);
      await docs.getByRole('button', { name: `Annuler ${note.number}` }).click();
      const ask = page.locator('[data-kr-question] [role=dialog]');
      await expect(ask).toContainText('Ses quantités redeviennent à livrer. Le stock et le paiement ne bougent pas.');
      await ask.getByRole('textbox').fill('Client absent');
      await ask.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText(`${note.number} annulé`);
      await expect(docs.getByTestId('delivery-notes')).toContainText(`Bon de livraison ${note.number} · annulé`);

      // The invoice voided: the sale keeps its number and is not invoiced again.
      await docs.getByRole('button', { name: `Annuler ${invoice.number}` }).click();
      await ask.getByRole('textbox').fill('Erreur de client');
      await ask.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText(`${invoice.number} annulé`);
      await expect(docs).toContainText(`Facture ${invoice.number} · annulé`);
      await expect(docs.getByRole('button', { name: 'Émettre la facture' })).toHaveCount(0);
      await page.reload();
      await expect(docs).toContainText(`Facture ${invoice.number} · annulé`);
      await expect(docs.getByRole('button', { name: 'Émettre la facture' })).toHaveCount(0);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('at 390×844: a sale refunded line by line gets a credit note for each refund', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await setUpAlone(page, phone);
      await stocked(phone, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });
      await stocked(phone, { id: 'p-bread', name: 'Pain', price: 40, cost: 20, stock: 10 });
      const authToken = await tokenOf(phone);
      const profile = await phone.call('profile_get_active');
      profile.legalIdentity = { ...(profile.legalIdentity ?? {}), ...LEGAL };
      await phone.call('profile_save_active', { profile, authToken });
      await page.reload();
      await page.getByRole('link', { name: 'Vendre' }).click();
      await page.getByRole('button', { name: /Lait/ }).first().click();
      await sold(page, 'Pain');

      await page.getByRole('link', { name: 'Ventes' }).click();
      await page.getByTestId('sale-row').first().click();
      const docs = page.getByTestId('sale-documents');
      await docs.getByRole('button', { name: 'Émettre la facture' }).click();
      await expect(toast(page)).toHaveText(/^FAC-\S+ émis$/);

      // One line given back, then credited; then the other line.
      const refundLine = async (name) => {
        const sale = page.getByTestId('sale-sheet');
        await sale.getByRole('button', { name: 'Rembourser' }).click();
        const refund = page.getByTestId('refund-sheet');
        // Only the lines not yet refunded are offered, each ticked.
        for (const box of await refund.getByRole('checkbox').all()) {
          if (!(await box.evaluate((b, n) => (b.closest('label')?.textContent ?? '').includes(n), name))) await box.uncheck();
        }
        await refund.getByRole('button', { name: 'Rembourser' }).click();
        await expect(toast(page)).toHaveText('Remboursement enregistré');
      };
      await refundLine('Lait');
      await docs.getByRole('button', { name: "Émettre l'avoir" }).click();
      await expect(toast(page)).toHaveText(/^AVO-\S+-000001 émis$/);
      await refundLine('Pain');
      await docs.getByRole('button', { name: "Émettre l'avoir" }).click();
      await expect(toast(page)).toHaveText(/^AVO-\S+-000002 émis$/);
      const notes = (await phone.call('fiscal_documents_list', { authToken })).filter((d) => d.kind === 'credit_note');
      expect(notes.map((n) => n.lines.map((l) => l.description))).toEqual([['Pain'], ['Lait']]);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('in Arabic: home, sales, reports, cash and expenses read right to left, amounts whole', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      await aloneWithASale(page, phone, { id: 'p-milk', name: 'Lait', price: 1250.5, cost: 150, stock: 10 });
      const authToken = await tokenOf(phone);
      const doc = (await phone.call('settings_get', { key: 'kr-settings' })) ?? {};
      await phone.call('settings_save', { key: 'kr-settings', value: { ...doc, language: 'ar' }, authToken });
      await page.goto(phone.url('/m'));
      const home = page.getByTestId('home');
      await expect(home).toHaveAttribute('dir', 'rtl');
      await expect(home.getByTestId('home-tiles').locator('bdi', { hasText: '1.250,50' }).first()).toHaveText('1.250,50 دج');
      await page.goto(phone.url('/m/ventes'));
      await expect(page.getByTestId('sales-page')).toHaveAttribute('dir', 'rtl');
      await expect(page.getByTestId('sale-row').locator('bdi').first()).toHaveText(/^#[0-9a-f]{6}$/);
      await page.goto(phone.url('/m/plus/rapports'));
      await expect(page.getByTestId('reports-page')).toHaveAttribute('dir', 'rtl');
      await expect(page.getByTestId('reports-page')).toContainText('رقم الأعمال');
      for (const [path, id] of [['/m/plus/caisse', 'cash-page'], ['/m/plus/depenses', 'expenses-page']]) {
        await page.goto(phone.url(path));
        await expect(page.getByTestId(id)).toHaveAttribute('dir', 'rtl');
      }
      await expect(page.getByTestId('expenses-page')).toContainText('المصاريف');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('linked to a PC: the PC’s figures, the last ones once it stops, a refund booked once on the PC', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10 });
    // A sale of the PC's own till, made before the phone was linked: the
    // copy of the shop brings it down with the rest.
    const authToken = await kr.managerToken();
    await kr.call('session_start', { registerId: 'register-main', businessDate: TODAY, authToken });
    const tillSale = { id: 'sale-till-00c0de', timestamp: new Date().toISOString(), items: [{ id: 'p-milk', name: 'Lait', quantity: 2, price: 250, cost: 150, vatRate: 0 }], subtotal: 500, discount: 0, discountType: 'percent', total: 500, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' };
    await kr.call('sales_create', { sale: tillSale, authToken });
    const { phone, context, page } = await linkedPhone(browser, kr, PHONES[0], '6829');
    try {
      await sold(page, 'Lait');
      const pcSale = async () => (await kr.call('sales_between', { from: '2000-01-01', to: '2999-12-31', authToken })).find((s) => s.total > 0 && s.id !== tillSale.id);
      await expect.poll(async () => (await pcSale())?.total ?? 0).toBe(250);

      const { sale, refund } = await refundNewest(page);
      await refund.getByRole('button', { name: 'Rembourser' }).click();
      await expect(toast(page)).toHaveText('Remboursement enregistré');
      await expect(sale).toContainText('Remboursée');
      await expect.poll(async () => (await pcSale())?.fullyRefunded ?? false).toBe(true);
      const returnsOf = async (id) => (await kr.call('customer_returns_list', { authToken })).filter((r) => r.sourceSaleId === id || r.saleId === id);
      const { id } = await pcSale();
      expect(await returnsOf(id)).toHaveLength(1);
      // The PC's own sale opens read-only: it is refunded and changed at the PC.
      await sale.getByRole('button', { name: 'Fermer' }).click();
      await page.getByTestId('sale-row').filter({ hasText: '#00c0de' }).click();
      await expect(sale).toContainText('Vente faite sur le PC : elle se rembourse et se modifie sur le PC.');
      await expect(sale.getByTestId('sale-total')).toContainText('500');
      await expect(sale.getByRole('button', { name: 'Rembourser' })).toHaveCount(0);
      await expect(sale.getByRole('button', { name: 'Échanger' })).toHaveCount(0);
      await sale.getByRole('button', { name: 'Fermer' }).click();
      // Another round with the PC books nothing more.
      await page.goto(phone.url('/m/plus/lier-pc'));
      await page.getByRole('button', { name: 'Synchroniser maintenant' }).click();
      await expect(page.getByTestId('pc-card')).toContainText('Tout ce que ce téléphone a fait est sur le PC.');
      expect(await returnsOf(id)).toHaveLength(1);
      // The drawer and the expenses are the PC's: none is written here to be lost.
      for (const [path, id, button] of [['/m/plus/caisse', 'cash-page', 'Entrée'], ['/m/plus/depenses', 'expenses-page', 'Nouvelle dépense']]) {
        await page.goto(phone.url(path));
        await expect(page.getByTestId(id)).toContainText('Sur un téléphone lié à un PC, cette opération se fait sur le PC.');
        await expect(page.getByTestId(id).getByRole('button', { name: button })).toHaveCount(0);
      }
      await page.goto(phone.url('/m/plus/lier-pc'));

      await page.getByRole('link', { name: 'Accueil' }).click();
      const line = page.getByTestId('view-line');
      await expect(line).toHaveText(/^Chiffres du PC · \d\d:\d\d$/);
      await expect(page.getByTestId('home-tiles').getByTestId('tile').filter({ hasText: 'Marge brute' })).toBeVisible();
      await expect(page.getByTestId('home-latest')).toContainText('Remboursée');
      await expect(page.getByTestId('home-till')).toContainText('Caisse du jour');
      await expect(page.getByTestId('home-till')).toContainText('Attendu en caisse');
      await kr.stop();
      await expect(line).toHaveText(/^PC injoignable · chiffres de \d\d:\d\d$/, { timeout: 40_000 });
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
