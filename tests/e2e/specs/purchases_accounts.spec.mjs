// The supplier side of the purchases screen walked as a new manager would:
// a supplier with an opening debt paid in part before any invoice, an
// article the shop did not have created from the reception editor and
// received, the earlier payment placed on that invoice, the goods receipt
// printed, the supplier's statement with a payment receipt printed from it,
// and an archived supplier restored.
import { expect, open, test } from '../support/fixtures.mjs';
import { MILK, addProduct, openTill, recordCalls } from './till_support.mjs';

const JUICE = '6130000000029';

// Printing goes through a hidden frame: each frame's print() is replaced so
// the test can read what was sent to the printer.
async function catchPrints(page) {
  await page.addInitScript(() => {
    window.print = () => {
      const top = window.top;
      top.__prints = [...(top.__prints ?? []), document.documentElement.outerHTML];
    };
  });
}

async function openPurchases(page, kr) {
  await addProduct(kr, { id: 'p-milk', name: 'Lait Candia 1 l', barcodes: [MILK], price: 120, cost: 50, stock: 5 });
  await openTill(page, kr, '6829', 500);
  await open(page, kr, '/management/purchases');
  await expect(page.getByTestId('purchases-screen')).toBeVisible();
}

/** A new draft for `supplier` with a new article of 3 units at 80, created from the editor's sheet. */
async function receiveNewArticle(page, t, supplier) {
  await page.getByRole('button', { name: t.newPurchase }).click();
  const editor = page.getByTestId('purchase-editor');
  await editor.getByPlaceholder(t.supplierPlaceholder).fill(supplier.slice(0, 4));
  await editor.getByRole('option', { name: supplier }).click();
  await editor.getByRole('button', { name: t.openSheet }).click();
  const sheet = editor.getByTestId('new-article');
  await sheet.getByLabel(t.name, { exact: true }).fill('Jus Ifri 1 l');
  await sheet.getByLabel(t.barcode, { exact: true }).fill(JUICE);
  await sheet.getByLabel(t.loose, { exact: true }).fill('3');
  if (t.newFamily) {
    await sheet.getByLabel('Famille', { exact: true }).selectOption({ label: t.newFamily });
    await sheet.getByLabel(t.newFamilyName, { exact: true }).fill('Jus et boissons');
  }
  // No cost typed: nothing is created, the sheet says why.
  await sheet.getByRole('button', { name: t.create }).click();
  await expect(sheet.getByRole('alert')).toHaveText([t.costRequired]);
  await sheet.getByLabel(t.cost, { exact: true }).fill('80');
  await sheet.getByLabel(t.salePrice, { exact: true }).fill('120');
  await sheet.getByRole('button', { name: t.create }).click();
  await expect(editor.getByTestId('new-article')).toHaveCount(0);
  await expect(editor.getByTestId('purchase-lines').locator('tbody tr')).toHaveCount(1);
  await expect(editor.getByTestId('purchase-lines')).toContainText('Jus Ifri 1 l');
  await expect(editor.getByTestId('net')).toContainText('240');
  await editor.getByRole('button', { name: t.onCredit }).click();
  await editor.getByRole('button', { name: t.receive }).click();
  await expect(page.getByText(t.received).first()).toBeVisible();
}

const FR = {
  newPurchase: 'Nouvel achat du marché',
  supplierPlaceholder: 'Nom du fournisseur',
  openSheet: 'Créer un produit et l’ajouter à l’achat',
  name: 'Nom du produit',
  barcode: 'Code-barres principal',
  loose: 'Unités reçues',
  cost: 'Prix d’achat',
  salePrice: 'Prix de vente',
  create: 'Créer et ajouter',
  costRequired: 'Le prix d’achat est obligatoire, même s’il vaut 0.',
  onCredit: 'À crédit',
  receive: 'Valider la réception',
  received: 'Réception validée',
  newFamily: '+ Nouvelle famille',
  newFamilyName: 'Nom de la nouvelle famille',
};

async function juice(kr) {
  return (await kr.call('get_products')).find((p) => p.name === 'Jus Ifri 1 l');
}

for (const viewport of [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
]) {
  test(`an earlier payment placed on the invoice of a new article, its receipt printed, the statement (${viewport.width}×${viewport.height})`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await catchPrints(page);
    const payments = recordCalls(page, 'supplier_payment_create');
    const allocations = recordCalls(page, 'supplier_payment_allocate');
    const products = recordCalls(page, 'upsert_product');
    await openPurchases(page, kr);

    // A supplier owed 500 from before, paid 200 by transfer: no invoice yet, so nothing is placed.
    await page.getByRole('tab', { name: /Fournisseurs et dettes/ }).click();
    const tab = page.getByTestId('suppliers-tab');
    await tab.getByRole('button', { name: 'Nouveau fournisseur' }).click();
    const form = page.getByRole('dialog');
    await form.getByLabel('Nom').fill('Sarl Atlas');
    await form.getByLabel("Solde d'ouverture").fill('500');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByText('Fournisseur créé').first()).toBeVisible();
    const row = tab.locator('.supplier-row', { hasText: 'Sarl Atlas' });
    await row.getByRole('button', { name: 'Régler', exact: true }).click();
    const pay = page.getByRole('dialog');
    await pay.getByLabel('Montant').fill('200');
    await pay.getByLabel('Mode de règlement').selectOption('transfer');
    await pay.getByRole('button', { name: 'Régler', exact: true }).click();
    await expect(page.getByText('Règlement enregistré').first()).toBeVisible();
    expect(payments).toHaveLength(1);
    expect(payments[0]).toMatchObject({ purchaseId: null, amount: 200, method: 'transfer' });

    // A new article from the editor: the reception is refused while its sheet waits.
    await page.getByRole('tab', { name: /Achats du marché/ }).click();
    await page.getByRole('button', { name: FR.newPurchase }).click();
    let editor = page.getByTestId('purchase-editor');
    await editor.getByRole('button', { name: FR.openSheet }).click();
    await editor.getByTestId('new-article').getByLabel(FR.name).fill('Jus');
    await editor.getByRole('button', { name: 'Fermer et reprendre plus tard' }).click();
    await expect(editor.getByText('Une fiche produit est en cours')).toBeVisible();
    await editor.getByRole('button', { name: FR.receive }).click();
    await expect(page.getByText('Terminez ou abandonnez la fiche produit en cours.').first()).toBeVisible();
    await editor.getByRole('button', { name: 'Reprendre la fiche' }).click();
    await editor.getByRole('button', { name: 'Abandonner la fiche' }).click();
    await editor.getByRole('button', { name: 'Fermer' }).click();

    await receiveNewArticle(page, FR, 'Sarl Atlas');
    expect(products).toHaveLength(1);
    expect(products[0].product).toMatchObject({ name: 'Jus Ifri 1 l', barcodes: [JUICE], cost: 80, price: 120, stock: 0, supplier: 'Sarl Atlas' });
    expect(products[0].authToken).toBeTruthy();
    await expect.poll(async () => (await juice(kr))?.stock).toBe(3);
    const family = (await kr.call('get_product_families')).find((f) => f.name === 'Jus et boissons');
    expect(family).toBeTruthy();
    expect((await juice(kr)).familyId).toBe(family.id);

    // The invoice of 240: the earlier 200 is placed on it, no new money moves.
    const bought = await kr.call('purchases_list', { authToken: await kr.managerToken() });
    expect(bought).toHaveLength(1);
    const invoiceRow = page.locator(`[data-purchase-id="${bought[0].id}"]`);
    await invoiceRow.click();
    const invoice = page.getByTestId('invoice-dialog');
    await expect(invoice.getByTestId('invoice-owed')).toContainText('240');
    const origin = invoice.getByLabel('Origine du règlement');
    await expect(origin.locator('option')).toHaveCount(2);
    await expect(origin.locator('option').nth(1)).toContainText(/Déjà versé le \d{2}\/\d{2}\/\d{4} · 200,00 disponible/);
    await origin.selectOption({ index: 1 });
    await expect(invoice.getByLabel('Montant', { exact: true })).toHaveValue('200');
    await invoice.getByRole('button', { name: 'Régler cette facture' }).click();
    await expect(page.getByText('Règlement enregistré').first()).toBeVisible();
    expect(payments).toHaveLength(1);
    expect(allocations).toHaveLength(1);
    expect(allocations[0]).toMatchObject({ paymentId: expect.stringMatching(/^vfp/), purchaseId: bought[0].id, amount: 200 });
    expect(allocations[0].authToken).toBeTruthy();
    await expect(invoiceRow.locator('[data-col="rest"]')).toContainText('40');

    // The goods receipt prints the lines, what was paid at reception and a received-by line.
    await invoiceRow.click();
    await expect(invoice.getByTestId('invoice-payments')).toContainText('200,00');
    await invoice.getByRole('button', { name: 'Bon de réception' }).click();
    await expect.poll(() => page.evaluate(() => (window.__prints ?? []).length)).toBe(1);
    const printed = await page.evaluate(() => window.__prints[0]);
    expect(printed).toContain('Bon de réception');
    expect(printed).toContain('Jus Ifri 1 l');
    expect(printed).toContain('Sarl Atlas');
    expect(printed).toContain('Reçu par');
    await invoice.getByRole('button', { name: 'Fermer' }).click();

    // The statement: opening debt 500, the payment of 200, the purchase of 240, ending at the stored −540.
    await page.getByRole('tab', { name: /Fournisseurs et dettes/ }).click();
    await row.getByRole('button', { name: 'Relevé' }).click();
    const statement = page.getByTestId('supplier-statement');
    await expect(statement.locator('tbody tr')).toHaveCount(3);
    await expect(statement.locator('tbody tr').nth(0)).toContainText("Solde d'ouverture");
    await expect(statement.locator('tbody tr').nth(1)).toContainText('Virement');
    await expect(statement.locator('tbody tr').nth(2)).toContainText('Achat');
    await expect(statement.locator('tbody tr').nth(2).locator('[data-col="balance"]')).toContainText('540,00');
    // The payment's receipt prints from its line.
    await statement.locator('tbody tr').nth(1).getByRole('button', { name: 'Reçu de paiement' }).click();
    await expect.poll(() => page.evaluate(() => (window.__prints ?? []).length)).toBe(2);
    const receipt = await page.evaluate(() => window.__prints[1]);
    expect(receipt).toContain('Reçu de paiement fournisseur');
    expect(receipt).toContain('200,00');
    expect(receipt).toContain('Virement');
    await statement.getByRole('button', { name: 'Fermer' }).click();

    // A supplier without history is archived and restored.
    await kr.call('upsert_contact', {
      contact: { id: 'ct-badr', type: 'supplier', name: 'Eurl Badr', phone: '', email: '', address: '', notes: '', balance: 0 },
      authToken: await kr.managerToken(),
    });
    await page.reload();
    await page.getByRole('tab', { name: /Fournisseurs et dettes/ }).click();
    await tab.locator('.supplier-row', { hasText: 'Eurl Badr' }).getByRole('button', { name: 'Supprimer' }).click();
    await expect(page.getByText('Fournisseur archivé').first()).toBeVisible();
    await expect(tab.locator('.supplier-row', { hasText: 'Eurl Badr' })).toHaveCount(0);
    await tab.getByRole('button', { name: 'Fournisseurs archivés (1)' }).click();
    await tab.getByRole('button', { name: 'Restaurer Eurl Badr' }).click();
    await expect(page.getByText('Eurl Badr restauré').first()).toBeVisible();
    await expect(tab.locator('[data-supplier-id="ct-badr"]')).toBeVisible();
  });
}

test('in Arabic a new article is created from the editor and received', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  const posts = recordCalls(page, 'purchase_create');
  await openPurchases(page, kr);
  const authToken = await kr.managerToken();
  await kr.call('upsert_contact', { contact: { id: 'ct-atlas', type: 'supplier', name: 'Sarl Atlas', phone: '', email: '', address: '', notes: '', balance: 0 }, authToken });
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  await receiveNewArticle(
    page,
    {
      newPurchase: 'شراء جديد من السوق',
      supplierPlaceholder: 'اسم المورد',
      openSheet: 'إنشاء منتج وإضافته إلى الشراء',
      name: 'اسم المنتج',
      barcode: 'الرمز الشريطي الرئيسي',
      loose: 'الوحدات المستلمة',
      cost: 'سعر الشراء',
      salePrice: 'سعر البيع',
      create: 'إنشاء وإضافة',
      costRequired: 'سعر الشراء إلزامي، حتى لو كان 0.',
      onCredit: 'بالآجل',
      receive: 'تأكيد الاستلام',
      received: 'تم تأكيد الاستلام',
    },
    'Sarl Atlas',
  );
  expect(posts).toHaveLength(1);
  const product = await juice(kr);
  expect(posts[0].items).toEqual([expect.objectContaining({ productId: product.id, quantity: 3, unitCost: 80 })]);
  await expect.poll(async () => (await juice(kr))?.stock).toBe(3);
});

test('in Arabic at 1024×768: a supplier made with an opening debt, paid in part by transfer, its statement and payment receipt read right to left', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  await catchPrints(page);
  const payments = recordCalls(page, 'supplier_payment_create');
  await openPurchases(page, kr);
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  await page.getByRole('tab', { name: /الموردون والديون/ }).click();
  const tab = page.getByTestId('suppliers-tab');
  await tab.getByRole('button', { name: 'مورد جديد' }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('الاسم').fill('Sarl Atlas');
  await form.getByLabel('الرصيد الافتتاحي').fill('500');
  await form.getByRole('button', { name: 'حفظ' }).click();
  await expect(page.getByText('تم إنشاء المورد').first()).toBeVisible();
  const row = tab.locator('.supplier-row', { hasText: 'Sarl Atlas' });
  await expect(row).toContainText(/500,00/);
  await row.getByRole('button', { name: 'تسديد', exact: true }).click();
  const pay = page.getByRole('dialog');
  await pay.getByLabel('المبلغ').fill('200');
  await pay.getByLabel('طريقة التسديد').selectOption('transfer');
  await pay.getByRole('button', { name: 'تسديد', exact: true }).click();
  await expect(page.getByText('تم تسجيل التسديد').first()).toBeVisible();
  expect(payments).toHaveLength(1);
  expect(payments[0]).toMatchObject({ purchaseId: null, amount: 200, method: 'transfer' });
  await expect(row).toContainText(/300,00/);
  // The screen's figure of what the shop owes its suppliers follows the payment.
  await page.getByRole('tab', { name: /مشتريات السوق/ }).click();
  await expect(page.getByTestId('purchases-screen').locator('.stat-tile').nth(1)).toContainText(/300,00/);
  await page.getByRole('tab', { name: /الموردون والديون/ }).click();

  await row.getByRole('button', { name: 'كشف الحساب' }).click();
  const statement = page.getByTestId('supplier-statement');
  await expect(statement).toHaveAttribute('dir', 'rtl');
  await expect(statement.locator('tbody tr')).toHaveCount(2);
  await expect(statement.locator('tbody tr').nth(0)).toContainText('الرصيد الافتتاحي');
  await expect(statement.locator('tbody tr').nth(1)).toContainText('تحويل');
  await expect(statement.locator('tbody tr').nth(1).locator('[data-col="balance"]')).toContainText('300,00');
  await expect(statement).not.toContainText(/Virement|Solde|Achat/);
  await statement.locator('tbody tr').nth(1).getByRole('button', { name: 'وصل الدفع' }).click();
  await expect.poll(() => page.evaluate(() => (window.__prints ?? []).length)).toBe(1);
  const receipt = await page.evaluate(() => window.__prints[0]);
  expect(receipt).toContain('dir="rtl"');
  expect(receipt).toContain('وصل دفع للمورد');
  expect(receipt).toContain('200,00');
  expect(receipt).not.toMatch(/Reçu|Virement|Montant/);
  await statement.getByRole('button', { name: 'إغلاق' }).click();
  await expect(statement).toHaveCount(0);
});

// Another till changes the supplier's phone and note while this PC's form is
// open on the old copy; this PC changes the address only. Both changes stay.
test('a supplier edited here keeps the phone and note another till changed while the form was open', async ({ page, kr }) => {
  await openPurchases(page, kr);
  const token = await kr.managerToken();
  const supplier = { id: 'ct-nord', type: 'supplier', name: 'Grossiste Nord', phone: '0555 10 10 10', email: '', address: 'Rue 1', notes: '', balance: 0, vatRate: null, creditLimit: 0, paymentTermsDays: 0 };
  await kr.call('upsert_contact', { contact: supplier, authToken: token });
  await page.reload();
  await page.getByRole('tab', { name: /Fournisseurs et dettes/ }).click();
  const row = page.getByTestId('suppliers-tab').locator('.supplier-row', { hasText: 'Grossiste Nord' });
  await row.getByRole('button', { name: 'Modifier', exact: true }).click();
  const form = page.getByRole('dialog');
  await form.getByLabel('Adresse').fill('Rue 2');
  await kr.call('upsert_contact', { contact: { ...supplier, phone: '0666 20 20 20', notes: 'Livre le mardi' }, authToken: token });
  await form.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByText('Fournisseur modifié').first()).toBeVisible();
  const stored = (await kr.call('get_contacts', { authToken: token })).find((c) => c.id === 'ct-nord');
  expect(stored).toMatchObject({ phone: '0666 20 20 20', notes: 'Livre le mardi', address: 'Rue 2' });
});
