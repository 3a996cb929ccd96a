import { expect, test } from '../support/fixtures.mjs';
import { addProduct, cashSales, loseFirstAnswer, MILK, onTestDay, openTill, productStock, recordCalls, scan, YEAR } from './till_support.mjs';
import { scaled } from '../support/slowness.mjs';

const BREAD = '6130000000029';
const BUTTER = '6130000000036';

/** A shop whose legal identity is complete, so invoices and delivery notes can be issued. */
async function legalShop(kr) {
  const authToken = await kr.managerToken();
  const profile = await kr.call('profile_get_active');
  profile.legalIdentity = {
    ...(profile.legalIdentity ?? {}),
    legalName: 'Épicerie Amel',
    tradeName: 'Chez Amel',
    legalForm: 'EI',
    activity: 'Alimentation générale',
    address: '12 rue des Oliviers',
    city: 'Blida',
    wilaya: 'Blida',
    postalCode: '09000',
    rc: '09/00-1234567A22',
    nif: '123456789012345',
    nis: '123456789012345',
    ai: '09012345678',
    taxRegime: 'vat',
  };
  profile.defaults = { ...(profile.defaults ?? {}), currency: 'DA' };
  await kr.call('profile_save_active', { profile, authToken });
}

/** Sells what the codes name, in cash, at the till already open. */
async function sell(page, codes) {
  for (const code of codes) await scan(page, code);
  await expect(page.getByTestId('cart-line').first()).toBeVisible();
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('cart-line')).toHaveCount(0);
}

/** The HTML page last sent to the system print dialog ('' before any). */
function lastPrint(page) {
  return page.evaluate(() => [...document.querySelectorAll('iframe[aria-hidden="true"]')].pop()?.srcdoc ?? '');
}

/** The page last printed once it holds `text` (a print may wait on the core's record of it). */
async function printedWith(page, text) {
  await expect.poll(() => lastPrint(page)).toContain(text);
  return lastPrint(page);
}

/** Opens the journal on its newest sale. */
async function newestSale(page) {
  await page.keyboard.press('F10');
  const journal = page.getByTestId('sales-journal');
  await expect(journal).toBeVisible();
  const sale = journal.getByTestId('journal-sale').first();
  await sale.locator('.journal-row').click();
  return { journal, sale };
}

test.describe('documents of the sales journal', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 600, stock: 10, barcodes: [BREAD] });
    await addProduct(kr, { id: 'p-butter', name: 'Beurre', price: 300, stock: 10, barcodes: [BUTTER] });
    await legalShop(kr);
    await kr.call('upsert_contact', {
      contact: { id: 'ct-nadia', type: 'client', name: 'Nadia Ferhat', phone: '0550123456', email: '', address: '7 boulevard Zighout Youcef, Blida', notes: '', balance: 0 },
      authToken: await kr.managerToken(),
    });
    await onTestDay(page);
    // The system print dialog stays shut: every frame's print is a no-op.
    await page.addInitScript(() => {
      window.print = () => undefined;
    });
  });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: an exchange, two deliveries, an invoice reprinted, its credit note, both voided, a proforma sold`, async ({ page, kr }) => {
      // The whole walk of a new user through every document: longer than one step.
      test.setTimeout(scaled(150_000));
      await page.setViewportSize(viewport);
      const exchanges = recordCalls(page, 'sales_exchange');
      const deliveries = recordCalls(page, 'delivery_note_issue');
      const saves = recordCalls(page, 'sales_document_save');
      await openTill(page, kr, '6829', 5000);

      // A till sale, then the milk exchanged for butter from the journal.
      await sell(page, [MILK, BREAD]);
      let { journal, sale } = await newestSale(page);
      await sale.getByTestId('journal-item').filter({ hasText: 'Lait' }).getByRole('checkbox').check();
      await sale.getByRole('button', { name: 'Échanger sélection (1)' }).click();
      const exchange = page.getByTestId('exchange-dialog');
      await expect(exchange).toContainText('règlement conservé : Espèces');
      // A scanned code followed by Enter adds the article, as at the till.
      await exchange.getByRole('searchbox').fill(BUTTER);
      await exchange.getByRole('searchbox').press('Enter');
      await expect(exchange.getByTestId('exchange-replacements')).toContainText('Beurre');
      await expect(exchange.getByRole('searchbox')).toHaveValue('');
      await expect(exchange.getByTestId('exchange-totals')).toContainText(/À encaisser\s*50,00/);
      await exchange.getByRole('button', { name: 'Échanger', exact: true }).click();
      await expect(exchange.getByRole('alert')).toHaveText('Le motif doit contenir de 3 à 500 caractères.');
      expect(exchanges).toHaveLength(0);
      await exchange.getByRole('textbox').fill('Mauvais produit');
      await exchange.getByRole('button', { name: 'Échanger', exact: true }).click();
      await expect(exchange.getByRole('heading', { name: 'Échange enregistré' })).toBeVisible();
      await expect(exchange.getByTestId('exchange-result')).toContainText(/50,00.*encaissés/);
      await exchange.getByRole('button', { name: 'Imprimer le bon' }).click();
      await printedWith(page, 'BON D&#39;ÉCHANGE');
      await exchange.getByRole('button', { name: 'Fermer' }).click();
      // The replacement sale now heads the list; the source sale stays open with its exchange.
      await expect(journal.getByTestId('journal-exchange')).toContainText(`ECH-${YEAR}-000001`);
      await expect(journal.getByTestId('journal-sale')).toHaveCount(2);
      expect(exchanges[0]).toMatchObject({ sourceSaleId: expect.any(String), returnedItemIds: ['p-milk'], replacements: [{ productId: 'p-butter', quantity: 1 }] });
      expect(await productStock(kr, 'p-milk')).toBe(10);
      expect(await productStock(kr, 'p-butter')).toBe(9);
      // The milk given back has nothing left to deliver; the bread still has.
      await journal.getByTestId('journal-sale').last().getByRole('button', { name: 'Bon de livraison' }).click();
      const givenBack = page.getByTestId('delivery-dialog');
      await expect(givenBack.getByTestId('delivery-line').filter({ hasText: 'Lait' })).toContainText('reste 0');
      await expect(givenBack.getByTestId('delivery-line').filter({ hasText: 'Pain' })).toContainText('reste 1');
      await givenBack.getByRole('button', { name: 'Annuler' }).click();
      await expect(givenBack).toBeHidden();
      await journal.getByTestId('journal-sale').last().getByRole('button', { name: 'Imprimer le ticket' }).click();
      await printedWith(page, 'Merci pour votre visite!');
      // The printed page's frame gives the keys back: one Escape closes the journal.
      await page.keyboard.press('Escape');
      await expect(journal).toBeHidden();

      // Five breads for a known customer: a note for 3, then at most the 2 left.
      await page.locator('[data-action="action.client"]').click();
      const customer = page.getByTestId('customer-dialog');
      await customer.getByRole('textbox').first().fill('Nadia');
      // Enter takes the first customer listed: wait until the list has her, as the cashier would.
      await expect(customer.getByRole('button', { name: /Nadia Ferhat/ })).toBeVisible();
      await customer.getByRole('textbox').first().press('Enter');
      await expect(customer).toBeHidden();
      await sell(page, [BREAD, BREAD, BREAD, BREAD, BREAD]);
      ({ journal, sale } = await newestSale(page));
      await sale.getByRole('button', { name: 'Bon de livraison' }).click();
      let delivery = page.getByTestId('delivery-dialog');
      await expect(delivery.getByTestId('delivery-line')).toContainText('reste 5');
      await delivery.getByRole('textbox').first().fill('3');
      await delivery.getByLabel('Chauffeur').fill('Karim');
      await delivery.getByRole('button', { name: 'Émettre et imprimer' }).click();
      await expect(delivery).toBeHidden();
      const first = await printedWith(page, `BON DE LIVRAISON N° BL-${YEAR}-000001`);
      expect(first).toContain('Chauffeur : Karim');
      await expect(sale.getByTestId('journal-delivery')).toHaveCount(1);
      await sale.getByRole('button', { name: 'Bon de livraison' }).click();
      delivery = page.getByTestId('delivery-dialog');
      await expect(delivery.getByTestId('delivery-line')).toContainText('reste 2');
      await delivery.getByRole('textbox').first().fill('3');
      await delivery.getByRole('button', { name: 'Émettre et imprimer' }).click();
      await expect(delivery.getByRole('alert')).toHaveText('Sélectionnez des quantités positives qui ne dépassent pas le reste à livrer.');
      expect(deliveries).toHaveLength(1);
      await delivery.getByRole('textbox').first().fill('2');
      await delivery.getByRole('button', { name: 'Émettre et imprimer' }).click();
      await expect(delivery).toBeHidden();
      await expect(sale.getByTestId('journal-delivery')).toHaveCount(2);
      // The first note cancelled frees its quantities again.
      await sale.getByTestId('journal-delivery').filter({ hasText: `BL-${YEAR}-000001` }).getByRole('button', { name: 'Annuler' }).click();
      const question = page.locator('[data-kr-question]');
      await expect(question).toContainText(`Motif d'annulation de BL-${YEAR}-000001`);
      await question.getByRole('textbox').fill('Erreur de quantité');
      await question.getByRole('textbox').press('Enter');
      await expect(sale.getByTestId('journal-delivery').filter({ hasText: `BL-${YEAR}-000001` })).toContainText('annulé');
      expect(deliveries[1].lines).toEqual([{ sourceLineNo: 1, quantity: 2 }]);

      // The invoice, printed then reprinted as a copy; a refund, then its credit note.
      await sale.getByRole('button', { name: 'Émettre la facture' }).click();
      const invoice = sale.getByTestId('journal-invoice');
      await invoice.getByRole('button', { name: `Imprimer FAC-${YEAR}-000001` }).click();
      let page1 = await printedWith(page, `FACTURE N° FAC-${YEAR}-000001`);
      expect(page1).toContain('ORIGINAL');
      // Addressed to the customer, the sale named by its ticket; no database id printed.
      expect(page1).toContain('<div>Nadia Ferhat</div><div>7 boulevard Zighout Youcef, Blida</div>');
      expect(page1).toMatch(/Ticket #[0-9a-z]{6}</);
      expect(page1).not.toMatch(/ct-nadia|sale-|Réf\./);
      expect(page1).toContain('3 000,00 DA');
      // Only the notes still standing are named on the invoice.
      expect(page1).toContain(`Bons de livraison BL-${YEAR}-000002`);
      expect(page1).not.toContain(`BL-${YEAR}-000001`);
      await invoice.getByRole('button', { name: `Réimprimer FAC-${YEAR}-000001` }).click();
      await printedWith(page, 'DUPLICATA — copie n°2');
      // The note standing, printed again once the sale is invoiced, names its invoice.
      await sale.getByTestId('journal-delivery').getByRole('button', { name: `BL-${YEAR}-000002` }).click();
      const reprinted = await printedWith(page, `BON DE LIVRAISON N° BL-${YEAR}-000002`);
      expect(reprinted).toContain(`<div>Facture FAC-${YEAR}-000001</div>`);
      await sale.getByRole('button', { name: 'Rembourser tout' }).click();
      const refund = page.getByTestId('refund-dialog');
      await refund.getByRole('textbox').fill('Commande annulée');
      await refund.getByRole('button', { name: 'Rembourser', exact: true }).click();
      await expect(refund).toBeHidden();
      await invoice.getByRole('button', { name: "Émettre l'avoir" }).click();
      const credit = sale.getByTestId('journal-credit-note');
      await expect(credit).toContainText(`AVO-${YEAR}-000001`);
      // Every refunded line is credited: the credit note is not offered a second time.
      await expect(invoice.getByRole('button', { name: "Émettre l'avoir" })).toHaveCount(0);
      // An issued credit note holds the invoice: no void while it stands.
      await expect(invoice.getByRole('button', { name: 'Annuler la facture' })).toHaveCount(0);
      await credit.getByRole('button', { name: `Imprimer AVO-${YEAR}-000001` }).click();
      page1 = await printedWith(page, `AVOIR N° AVO-${YEAR}-000001`);
      expect(page1).toContain(`Avoir établi au titre des articles remboursés de la facture N° FAC-${YEAR}-000001`);
      expect(page1).toContain('Arrêté le présent avoir à la somme de');
      expect(page1).not.toContain('Total à payer');
      // Voiding: the credit note first, then the invoice it held, each with its reason.
      const voidWith = async (button, reason) => {
        await button.click();
        const question = page.locator('[data-kr-question]');
        await question.getByRole('textbox').fill(reason);
        await question.getByRole('textbox').press('Enter');
        await expect(question).toBeHidden();
      };
      await voidWith(credit.getByRole('button', { name: 'Annuler' }), 'Avoir en double');
      await expect(credit).toContainText('annulé');
      await voidWith(invoice.getByRole('button', { name: 'Annuler la facture' }), 'Facture erronée');
      await expect(invoice).toContainText('annulé');
      const fiscal = await kr.call('fiscal_documents_list', { authToken: await kr.managerToken() });
      expect(fiscal.map((d) => [d.number, d.status]).sort()).toEqual([
        [`AVO-${YEAR}-000001`, 'void'],
        [`FAC-${YEAR}-000001`, 'void'],
      ]);
      // The return of the refund: its voucher.
      await sale.getByRole('button', { name: new RegExp(`^Imprimer RET-${YEAR}-`) }).click();
      await printedWith(page, 'TOTAL REMBOURSÉ');
      await journal.press('Escape');

      // A proforma of the cart, moved on, taken back and sold.
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await page.getByRole('button', { name: 'PROFORMAS' }).click();
      const docs = page.getByTestId('documents-dialog');
      await docs.getByRole('radio', { name: 'Commande' }).click();
      await docs.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(docs.getByTestId('documents-message')).toContainText('Associez un client avant de créer une commande');
      expect(saves).toHaveLength(0);
      await docs.getByRole('radio', { name: 'Proforma' }).click();
      await docs.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(docs.getByTestId('documents-message')).toContainText('Proforma enregistrée');
      await page.getByTestId('cart-line').first().waitFor();
      await docs.getByRole('tab', { name: 'Documents (1)' }).click();
      const doc = docs.getByTestId('sales-document');
      await doc.getByRole('button', { name: 'Passer à : Envoyée' }).click();
      await expect(doc.getByTestId('document-status')).toHaveText('Envoyée');
      await doc.getByRole('button', { name: 'Imprimer' }).click();
      await printedWith(page, 'Proforma');
      await doc.getByRole('button', { name: 'Reprendre' }).click();
      await expect(docs).toBeHidden();
      await expect(page.getByTestId('document-banner')).toContainText('sera converti au paiement');
      await page.keyboard.press('F9');
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      const stored = await kr.call('sales_documents_list', { authToken: await kr.managerToken() });
      expect(stored).toHaveLength(1);
      expect(stored[0]).toMatchObject({ kind: 'proforma', status: 'converted' });
    });
  }

  // The till keeps its carts with the register: a proforma taken into a cart
  // must still be the cart's document once the till is left and opened
  // again, so paying the cart converts it and it cannot be charged twice.
  for (const { width, height, language } of [
    { width: 1280, height: 800, language: 'fr' },
    { width: 1024, height: 768, language: 'fr' },
    { width: 1280, height: 800, language: 'ar' },
  ]) {
    test(`at ${width}×${height} in ${language === 'fr' ? 'French' : 'Arabic'}: a proforma taken into the till, the till left and opened again, is converted once when paid`, async ({ page, kr }) => {
      await page.setViewportSize({ width, height });
      const fr = language === 'fr';
      const saves = { open: 0 };
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/register_save_session')) saves.open += 1;
      });
      for (const done of ['requestfinished', 'requestfailed'])
        page.on(done, (r) => {
          if (r.url().endsWith('/__kr/invoke/register_save_session')) saves.open -= 1;
        });
      const till = await openTill(page, kr, '6829', 5000);
      if (!fr) {
        await page.getByTestId('till-language').click();
        await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
      }
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await page.getByRole('button', { name: fr ? 'PROFORMAS' : 'الفواتير الأولية' }).click();
      const docs = page.getByTestId('documents-dialog');
      await docs.getByRole('button', { name: fr ? 'Enregistrer' : 'حفظ', exact: true }).click();
      await expect(docs.getByRole('status')).toContainText(fr ? 'Proforma enregistrée' : 'تم حفظ الفاتورة الأولية');
      await docs.getByRole('tab').nth(1).click();
      await docs.getByTestId('sales-document').getByRole('button', { name: fr ? 'Reprendre' : 'استئناف' }).click();
      await expect(docs).toBeHidden();
      const banner = page.getByTestId('document-banner');
      await expect(banner).toBeVisible();
      const [doc] = await kr.call('sales_documents_list', { authToken: await kr.managerToken() });
      // The cart and its document are written back to the register before the till is left.
      await expect
        .poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.sources?.['1']?.id ?? null)
        .toBe(doc.id);
      await expect.poll(() => saves.open).toBe(0);

      await page.keyboard.press('Alt+D');
      await expect(page).toHaveURL(/\/management$/);
      await expect(till).toHaveCount(0);
      await expect.poll(() => saves.open).toBe(0);
      await page.keyboard.press('Alt+V');
      await expect(till).toHaveAttribute('data-blocked', 'false');
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(banner).toBeVisible();

      await page.keyboard.press('F9');
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      await expect(banner).toHaveCount(0);
      const stored = await kr.call('sales_documents_list', { authToken: await kr.managerToken() });
      expect(stored).toHaveLength(1);
      expect(stored[0]).toMatchObject({ id: doc.id, kind: 'proforma', status: 'converted' });
      expect(await cashSales(kr)).toHaveLength(1);
    });
  }

  // Ctrl+Z after taking a proforma into a cart brings the cart's own lines
  // back: the proforma leaves the cart with its lines, so the sale of the
  // cart's lines does not mark it converted.
  test('a proforma taken into a cart and undone leaves the cart: the sale of what the cart held is not its conversion', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 5000);
    await scan(page, BREAD);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.getByRole('button', { name: 'PROFORMAS' }).click();
    const docs = page.getByTestId('documents-dialog');
    await docs.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(docs.getByTestId('documents-message')).toContainText('Proforma enregistrée');
    await docs.press('Escape');
    await expect(docs).toBeHidden();
    await page.keyboard.press('Control+z');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');

    await page.getByRole('button', { name: 'PROFORMAS' }).click();
    await docs.getByRole('tab', { name: 'Documents (1)' }).click();
    await docs.getByTestId('sales-document').getByRole('button', { name: 'Reprendre' }).click();
    await expect(docs).toBeHidden();
    const banner = page.getByTestId('document-banner');
    await expect(banner).toBeVisible();
    await expect(page.getByTestId('cart-line')).toContainText('Pain');

    await page.keyboard.press('Control+z');
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    await expect(banner).toHaveCount(0);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    expect(checkouts).toHaveLength(1);
    expect(checkouts[0].payload.sourceDocumentId).toBeNull();
    expect(checkouts[0].payload.sale.items.map((i) => i.name)).toEqual(['Lait']);
    const [doc] = await kr.call('sales_documents_list', { authToken: await kr.managerToken() });
    expect(doc).toMatchObject({ kind: 'proforma', status: 'draft' });
  });

  test('an exchange whose reply is lost is sent again under the same attempt and recorded once', async ({ page, kr }) => {
    const exchanges = recordCalls(page, 'sales_exchange');
    await openTill(page, kr, '6829', 5000);
    await sell(page, [MILK]);
    let first = true;
    await page.route('**/__kr/invoke/sales_exchange', async (route) => {
      if (!first) return route.continue();
      first = false;
      await route.fetch();
      await route.abort('connectionreset');
    });
    const { sale } = await newestSale(page);
    await sale.getByTestId('journal-item').getByRole('checkbox').check();
    await sale.getByRole('button', { name: 'Échanger sélection (1)' }).click();
    const exchange = page.getByTestId('exchange-dialog');
    await exchange.getByRole('searchbox').fill('Pain');
    await exchange.getByRole('button', { name: /Pain/ }).click();
    await exchange.getByRole('textbox').fill('Erreur de référence');
    await exchange.getByRole('button', { name: 'Échanger', exact: true }).click();
    await expect(exchange.getByRole('alert')).toBeVisible();
    await exchange.getByRole('button', { name: 'Échanger', exact: true }).click();
    await expect(exchange.getByRole('heading', { name: 'Échange enregistré' })).toBeVisible();
    expect(exchanges).toHaveLength(2);
    expect(exchanges[1].attemptId).toBe(exchanges[0].attemptId);
    const recorded = await kr.call('customer_exchanges_list', { authToken: await kr.managerToken() });
    expect(recorded).toHaveLength(1);
    expect(await productStock(kr, 'p-bread')).toBe(9);
  });

  test('a delivery note whose reply is lost, sent again with the driver typed meanwhile, is issued once and printed', async ({ page, kr }) => {
    const deliveries = recordCalls(page, 'delivery_note_issue');
    await openTill(page, kr, '6829', 5000);
    await sell(page, [BREAD, BREAD, BREAD]);
    await loseFirstAnswer(page, '**/__kr/invoke/delivery_note_issue');
    const { sale } = await newestSale(page);
    await sale.getByRole('button', { name: 'Bon de livraison' }).click();
    const delivery = page.getByTestId('delivery-dialog');
    await delivery.getByRole('textbox').first().fill('2');
    await delivery.getByRole('button', { name: 'Émettre et imprimer' }).click();
    await expect(delivery.getByRole('alert')).toBeVisible();
    // The note went through; only its answer was lost. The cashier adds the driver and tries again.
    await delivery.getByLabel('Chauffeur').fill('Karim');
    await delivery.getByRole('button', { name: 'Émettre et imprimer' }).click();
    await expect(delivery).toBeHidden();
    await printedWith(page, `BON DE LIVRAISON N° BL-${YEAR}-000001`);
    await expect(sale.getByTestId('journal-delivery')).toHaveCount(1);
    // The edited try is refused as a reused request; the first, sent again as it was, is answered with its note.
    expect(deliveries.map((d) => d.driver)).toEqual([null, 'Karim', null]);
    expect(new Set(deliveries.map((d) => d.requestId)).size).toBe(1);
    const notes = await kr.call('delivery_notes_list', { authToken: await kr.managerToken() });
    expect(notes).toHaveLength(1);
    expect(notes[0].lines.map((l) => l.quantity)).toEqual([2]);
  });

  test('in Arabic: the exchange, delivery and documents dialogs read right to left, with no French left', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 5000);
    await sell(page, [MILK, BREAD]);
    await page.getByTestId('till-language').click();
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const { journal, sale } = await newestSale(page);
    await sale.getByTestId('journal-item').first().getByRole('checkbox').check();
    await sale.getByRole('button', { name: 'استبدال المحدد (1)' }).click();
    const exchange = page.getByTestId('exchange-dialog');
    await expect(exchange.getByRole('heading', { name: 'استبدال المواد المحددة' })).toBeVisible();
    await expect(exchange).not.toContainText(/Échanger|Motif|Articles/);
    await exchange.press('Escape');
    await sale.getByRole('button', { name: 'وصل التسليم' }).click();
    const delivery = page.getByTestId('delivery-dialog');
    await expect(delivery).toContainText('المتبقي 1');
    await expect(delivery).not.toContainText(/Bon de livraison|reste|Chauffeur/);
    await delivery.press('Escape');
    await expect(journal).not.toContainText(/Imprimer|Émettre|Rembourser/);
    await journal.press('Escape');
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.getByRole('button', { name: 'الفواتير الأولية' }).click();
    const docs = page.getByTestId('documents-dialog');
    await expect(docs.getByRole('heading', { name: 'الفواتير الأولية وطلبيات الزبائن' })).toBeVisible();
    await docs.getByRole('radio', { name: 'طلبية' }).click();
    await docs.getByRole('button', { name: 'حفظ' }).click();
    await expect(docs.getByTestId('documents-message')).toContainText('اربط زبوناً قبل إنشاء طلبية');
    await expect(docs).not.toContainText(/Proforma|Commande|Panier/);
  });
});
