// The purchases screen walked as a new manager would: a draft saved on its
// own, a supplier created from it, one article scanned twice, an overpayment
// refused, the reception posted once, the invoice paid from this till, a
// return, the supplier's debt, and an order approved, sent and cancelled.
import { expect, open, test } from '../support/fixtures.mjs';
import { MILK, YEAR, addProduct, openTill, productStock, recordCalls } from './till_support.mjs';

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}';

async function openPurchases(page, kr) {
  await addProduct(kr, { id: 'p-milk', name: 'Lait Candia 1 l', barcodes: [MILK], price: 120, cost: 50, stock: 5 });
  await openTill(page, kr, '6829', 500);
  await open(page, kr, '/management/purchases');
  await expect(page.getByTestId('purchases-screen')).toBeVisible();
}

/** The editor's words in French, as `receiveTwoMilks` looks for them. */
const FRENCH = {
  newPurchase: 'Nouvel achat du marché',
  supplierPlaceholder: 'Nom du fournisseur',
  createSupplier: 'Créer le fournisseur « Sarl Atlas »',
  scanPlaceholder: 'Scannez ou cherchez un article à ajouter…',
};

async function receiveTwoMilks(page, t) {
  await page.getByRole('button', { name: t.newPurchase }).click();
  const editor = page.getByTestId('purchase-editor');
  await editor.getByPlaceholder(t.supplierPlaceholder).fill('Sarl Atlas');
  await editor.getByRole('button', { name: t.createSupplier }).click();
  const search = editor.getByPlaceholder(t.scanPlaceholder);
  for (let i = 0; i < 2; i += 1) {
    await search.fill(MILK);
    // Enter adds the article the code names among those the editor has read:
    // wait until it is offered, as the manager would.
    await expect(editor.getByRole('option', { name: /Lait Candia 1 l/ })).toBeVisible();
    await search.press('Enter');
  }
  await expect(editor.getByTestId('purchase-lines').locator('tbody tr')).toHaveCount(2);
  await expect(editor.getByTestId('net')).toContainText('100');
  return editor;
}

for (const viewport of [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
]) {
  test(`a reception from a new draft to the paid invoice (${viewport.width}×${viewport.height})`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const contacts = recordCalls(page, 'upsert_contact');
    const saves = recordCalls(page, 'purchase_draft_save');
    const posts = recordCalls(page, 'purchase_create');
    const payments = recordCalls(page, 'supplier_payment_create');
    await openPurchases(page, kr);
    await expect(page.getByRole('tab')).toHaveText([
      'Achats du marché',
      'Suggestions de commande',
      'Commandes fournisseur',
      'Retours',
      'Fournisseurs et dettes',
    ]);

    const editor = await receiveTwoMilks(page, {
      newPurchase: 'Nouvel achat du marché',
      supplierPlaceholder: 'Nom du fournisseur',
      createSupplier: 'Créer le fournisseur « Sarl Atlas »',
      scanPlaceholder: 'Scannez ou cherchez un article à ajouter…',
    });
    // The form fits the window's width: nothing pushes the page sideways.
    expect(await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth)).toBeLessThanOrEqual(0);
    expect(contacts).toHaveLength(1);
    expect(contacts[0].contact).toMatchObject({ type: 'supplier', name: 'Sarl Atlas' });
    expect(contacts[0].contact.id).toMatch(new RegExp(`^ct-${UUID}$`));
    expect(contacts[0].authToken).toBeTruthy();

    // The draft saves on its own shortly after the last change.
    await expect(editor.getByTestId('save-state')).toHaveText('Enregistré');
    const draftId = saves.at(-1).draft.id;
    expect(draftId).toMatch(new RegExp(`^bc-${UUID}$`));
    expect(saves.every((s) => s.authToken)).toBe(true);

    // An amount paid that reads as no number is refused, not sent as 0 paid.
    await editor.getByTestId('amount-paid').fill('1.00,00');
    await editor.getByRole('button', { name: 'Valider la réception' }).click();
    await expect(page.getByText('Montant illisible').first()).toBeVisible();
    expect(posts).toHaveLength(0);
    // More than the net plus one cent is refused before anything is sent.
    await editor.getByTestId('amount-paid').fill('100,02');
    await editor.getByRole('button', { name: 'Valider la réception' }).click();
    await expect(page.getByText('Versement trop élevé').first()).toBeVisible();
    expect(posts).toHaveLength(0);

    await editor.getByRole('button', { name: 'À crédit' }).click();
    await editor.getByRole('button', { name: 'Valider la réception' }).click();
    await expect(page.getByText('Réception validée').first()).toBeVisible();
    expect(posts).toHaveLength(1);
    expect(posts[0].items).toEqual([expect.objectContaining({ productId: 'p-milk', quantity: 2, unitCost: 50 })]);
    expect(posts[0].terms.request_id).toBe(draftId);
    expect(posts[0].total).toBe(100);
    expect(posts[0].authToken).toBeTruthy();
    await expect.poll(() => productStock(kr, 'p-milk')).toBe(7);
    const bought = await kr.call('purchases_list', { authToken: await kr.managerToken() });
    expect(bought.map((p) => p.terms.request_id)).toEqual([draftId]);
    expect((await kr.call('purchase_drafts_list', { storeId: 'default', authToken: await kr.managerToken() })).map((d) => d.id)).not.toContain(draftId);
    await expect(page.locator(`[data-draft-id="${draftId}"]`)).toHaveCount(0);

    // The invoice: 100 owed, paid in cash from this till's open day.
    const row = page.locator(`[data-purchase-id="${bought[0].id}"]`);
    await expect(row.locator('[data-col="rest"]')).toContainText('100');
    await row.click();
    const invoice = page.getByTestId('invoice-dialog');
    await expect(invoice.getByTestId('invoice-owed')).toContainText('100');
    await invoice.getByRole('button', { name: 'Régler cette facture' }).click();
    await expect(page.getByText('Règlement enregistré').first()).toBeVisible();
    expect(payments).toHaveLength(1);
    expect(payments[0]).toMatchObject({ purchaseId: bought[0].id, amount: 100, method: 'cash' });
    expect(payments[0].registerId).toBeTruthy();
    expect(payments[0].businessDate).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    await expect(row.locator('[data-col="rest"]')).toHaveText('—');

    // The supplier owes nothing any more.
    await page.getByRole('tab', { name: /Fournisseurs et dettes/ }).click();
    const supplier = page.locator(`[data-supplier-id="${contacts[0].contact.id}"]`);
    await expect(supplier).toContainText('Sarl Atlas');
    await expect(supplier.locator('[data-col="balance"]')).toHaveText('—');
  });
}

test('an empty draft is refused, a return lowers the stock, a file over 8 MB is refused', async ({ page, kr }) => {
  const posts = recordCalls(page, 'purchase_create');
  const returns = recordCalls(page, 'purchase_return_create');
  const files = recordCalls(page, 'purchase_attachment_add');
  await openPurchases(page, kr);
  await page.getByRole('button', { name: 'Nouvel achat du marché' }).click();
  const editor = page.getByTestId('purchase-editor');
  await editor.getByRole('button', { name: 'Valider la réception' }).click();
  await expect(page.getByText('Bon vide').first()).toBeVisible();
  expect(posts).toHaveLength(0);
  // Landed charges of 10.005 are not whole cents.
  await editor.getByRole('button', { name: 'Ajouter des frais' }).click();
  await editor.getByLabel('Montant des frais').fill('10.005');
  await expect(editor.getByTestId('landed').getByRole('alert')).toContainText('centimes entiers');
  await editor.getByRole('button', { name: 'Fermer' }).click();

  const authToken = await kr.managerToken();
  await kr.call('upsert_contact', { contact: { id: 'ct-atlas', type: 'supplier', name: 'Sarl Atlas', phone: '', email: '', address: '', notes: '', balance: 0 }, authToken });
  await kr.call('purchase_create', {
    terms: { payment_method: 'transfer' },
    supplierId: 'ct-atlas',
    supplierName: 'Sarl Atlas',
    items: [{ productId: 'p-milk', quantity: 4, unitCost: 50 }],
    total: 200,
    documentDate: null,
    authToken,
  });
  await page.reload();
  await page.locator('[data-purchase-id]').first().click();
  const invoice = page.getByTestId('invoice-dialog');
  const big = Buffer.alloc(8 * 1024 * 1024 + 1);
  await invoice.getByLabel('Joindre un fichier').setInputFiles({ name: 'facture.pdf', mimeType: 'application/pdf', buffer: big });
  await expect(page.getByText('Le fichier dépasse 8 Mo').first()).toBeVisible();
  expect(files).toHaveLength(0);
  const pdf = Buffer.from('%PDF-1.4\n%%EOF\n');
  await invoice.getByLabel('Joindre un fichier').setInputFiles({ name: 'facture.pdf', mimeType: 'application/pdf', buffer: pdf });
  await expect(invoice).toContainText('facture.pdf');
  expect(files).toHaveLength(1);
  expect(files[0].authToken).toBeTruthy();
  const saved = page.waitForEvent('download');
  await invoice.getByRole('button', { name: 'Enregistrer l’original' }).click();
  await page.getByTestId('typed-path-dialog').getByRole('button', { name: 'Télécharger' }).click();
  expect((await saved).suggestedFilename()).toBe('facture.pdf');

  // A correction: 4 received becomes 5, after a second click that confirms it.
  const updates = recordCalls(page, 'purchase_update');
  // The correction opens the three-step editor: the note changes with the quantity.
  const correctTo5 = async () => {
    await invoice.getByRole('button', { name: 'Correction du bon' }).click();
    const correction = page.getByTestId('purchase-editor');
    await expect(correction.getByRole('heading', { name: 'Correction du bon' })).toBeVisible();
    await correction.locator('[data-line="0"]').getByLabel('Unités', { exact: true }).fill('5');
    await correction.getByPlaceholder('N° de facture, remarque…').fill('Recompté');
    await correction.getByRole('button', { name: 'Appliquer la correction' }).click();
    await correction.getByRole('button', { name: 'Confirmer la correction ?' }).click();
    return correction;
  };
  // Another PC corrects the invoice while this editor is open: this one's
  // correction, made from the invoice as it opened it, is refused.
  await invoice.getByRole('button', { name: 'Correction du bon' }).click();
  const [received] = await kr.call('purchases_list', { authToken });
  await kr.call('purchase_update', {
    id: received.id,
    supplierId: 'ct-atlas',
    supplierName: 'Sarl Atlas',
    items: [{ productId: 'p-milk', quantity: 4, unitCost: 50 }],
    note: 'Vu au comptoir',
    terms: received.terms,
    expectedVersion: received.version,
    authToken,
  });
  await page.getByTestId('purchase-editor').getByRole('button', { name: 'Fermer' }).click();
  await page.locator('[data-purchase-id]').first().click();
  // The list still shows the invoice as this screen loaded it.
  const correction = await correctTo5();
  await expect(page.getByText('La facture a changé. Rechargez-la avant de corriger.').first()).toBeVisible();
  expect(updates[0]).toMatchObject({ note: 'Recompté', amountPaid: 0, expectedVersion: 0 });
  await expect.poll(() => productStock(kr, 'p-milk')).toBe(9);
  // Opened again, the editor starts from the invoice as the other PC left it.
  await correction.getByRole('button', { name: 'Fermer' }).click();
  await page.locator('[data-purchase-id]').first().click();
  await expect(invoice.getByTestId('invoice-versions')).toContainText('Historique des corrections (1)');
  await correctTo5();
  await expect(page.getByText('Bon corrigé').first()).toBeVisible();
  expect(updates).toHaveLength(2);
  expect(updates[1].items).toEqual([expect.objectContaining({ productId: 'p-milk', quantity: 5 })]);
  expect(updates[1]).toMatchObject({ note: 'Recompté', amountPaid: 0, expectedVersion: 1 });
  await expect.poll(() => productStock(kr, 'p-milk')).toBe(10);
  await page.locator('[data-purchase-id]').first().click();

  // The versions before the corrections are kept and listed.
  await expect(invoice.getByTestId('invoice-versions')).toContainText('Historique des corrections (2)');
  await expect(invoice.getByTestId('invoice-versions')).toContainText('Version 1');
  // The return starts at 0; more than the stock on hand is refused before anything is sent.
  await invoice.getByRole('button', { name: 'Retour au fournisseur' }).click();
  const back = page.getByTestId('purchase-editor');
  await expect(back.getByRole('group', { name: '1. Origine du retour' })).toBeVisible();
  await back.locator('[data-line="0"]').getByLabel('Unités', { exact: true }).fill('99');
  await expect(back.locator('[data-line="0"]')).toContainText('dépasse le stock en rayon');
  await back.getByRole('button', { name: 'Enregistrer le retour' }).click();
  await expect(page.getByText('Opération refusée').first()).toBeVisible();
  expect(returns).toHaveLength(0);
  await back.locator('[data-line="0"]').getByLabel('Unités', { exact: true }).fill('1');
  // The supplier gives the unit's price back in cash, into this till's drawer.
  await back.getByLabel('Montant remboursé', { exact: true }).fill('50');
  await back.getByRole('button', { name: 'Enregistrer le retour' }).click();
  await expect(page.getByText('Retour enregistré').first()).toBeVisible();
  expect(returns).toHaveLength(1);
  expect(returns[0]).toMatchObject({ sourcePurchaseId: expect.any(String), refundAmount: 50, items: [expect.objectContaining({ productId: 'p-milk', quantity: 1 })] });
  const refunds = (await kr.call('cash_list', { authToken })).filter((m) => m.type === 'add' && m.amount === 50);
  expect(refunds).toHaveLength(1);
  await expect.poll(() => productStock(kr, 'p-milk')).toBe(9);
  await page.getByRole('tab', { name: /Retours/ }).click();
  await expect(page.getByTestId('returns-table').locator('tbody tr')).toHaveCount(1);
});

test('an order from a draft: created, approved, sent, received, and a cancel needs a reason', async ({ page, kr }) => {
  const orders = recordCalls(page, 'purchase_order_save');
  await openPurchases(page, kr);
  const editor = await receiveTwoMilks(page, FRENCH);
  await editor.getByRole('button', { name: 'Créer la commande' }).click();
  await expect(page.getByText(`Commande PO-${YEAR}-000001 enregistrée`).first()).toBeVisible();
  expect(orders[0].input.lines).toEqual([{ productId: 'p-milk', quantity: 2, unitCost: 50 }]);
  expect(orders[0].input.id).toMatch(/^po-[0-9a-f-]{36}$/);
  expect(orders[0].authToken).toBeTruthy();

  await page.getByRole('tab', { name: /Commandes fournisseur/ }).click();
  const card = page.locator('[data-order-id]').first();
  await card.getByRole('button', { name: 'Approuver' }).click();
  await expect(card).toContainText('Approuvée');
  await card.getByRole('button', { name: 'Marquer envoyée' }).click();
  await expect(card).toContainText('Envoyée');
  await expect(card).toContainText('Reliquat : 2 unités');

  await card.getByRole('button', { name: 'Annuler la commande' }).click();
  const confirm = page.getByRole('button', { name: 'Confirmer l’annulation' });
  await expect(confirm).toBeDisabled();
  await page.getByLabel('Motif d’annulation obligatoire').fill('Erreur de saisie');
  await page.getByRole('dialog').getByRole('button', { name: 'Fermer' }).click();

  // "Réceptionner" drafts what remains; receiving it closes the order.
  await card.getByRole('button', { name: 'Réceptionner' }).click();
  const reception = page.getByTestId('purchase-editor');
  await expect(reception.getByTestId('purchase-lines').locator('tbody tr')).toHaveCount(1);
  await reception.getByRole('button', { name: 'Valider la réception' }).click();
  await expect(page.getByText('Réception validée').first()).toBeVisible();
  await page.getByRole('tab', { name: /Commandes fournisseur/ }).click();
  await expect(card).toContainText('Clôturée');
  await expect(card.getByRole('button', { name: 'Réceptionner' })).toHaveCount(0);
});

test('an order the core refused leaves a draft that can still be received', async ({ page, kr }) => {
  const posts = recordCalls(page, 'purchase_create');
  await openPurchases(page, kr);
  const editor = await receiveTwoMilks(page, FRENCH);
  for (const line of [0, 1]) await editor.locator(`[data-line="${line}"]`).getByLabel('Unités', { exact: true }).fill('0');
  await editor.getByRole('button', { name: 'Créer la commande' }).click();
  await expect(page.getByText('Chaque ligne requiert un produit, une quantité positive et un coût valide').first()).toBeVisible();
  for (const line of [0, 1]) await editor.locator(`[data-line="${line}"]`).getByLabel('Unités', { exact: true }).fill('1');
  await editor.getByRole('button', { name: 'Valider la réception' }).click();
  // The refused order was made nowhere: the reception names no order.
  await expect.poll(() => posts.length).toBe(1);
  expect(posts[0].terms.purchase_order_id).toBeUndefined();
  await expect(page.getByText('Réception validée').first()).toBeVisible();
  await expect.poll(() => productStock(kr, 'p-milk')).toBe(7);
});

test('in Arabic the screen reads right to left and a reception still posts once', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  const posts = recordCalls(page, 'purchase_create');
  await openPurchases(page, kr);
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  await expect(page.getByRole('heading', { name: 'المشتريات والموردون' })).toBeVisible();
  const editor = await receiveTwoMilks(page, {
    newPurchase: 'شراء جديد من السوق',
    supplierPlaceholder: 'اسم المورد',
    createSupplier: 'إنشاء المورد « Sarl Atlas »',
    scanPlaceholder: 'امسح أو ابحث عن منتج لإضافته…',
  });
  await editor.getByRole('button', { name: 'تأكيد الاستلام' }).click();
  await expect(page.getByText('تم تأكيد الاستلام').first()).toBeVisible();
  expect(posts).toHaveLength(1);
  await expect.poll(() => productStock(kr, 'p-milk')).toBe(7);
});

test('in Arabic at 1024×768 an order made from a draft is approved, sent and printed right to left', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  await page.addInitScript(() => {
    window.print = () => {
      const top = window.top;
      top.__prints = [...(top.__prints ?? []), document.documentElement.outerHTML];
    };
  });
  await openPurchases(page, kr);
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  // The screen's three figures stand in one row of tiles, opened straight
  // from the till as from the articles.
  const tiles = page.getByTestId('purchases-screen').locator('.stat-tile');
  await expect(tiles).toHaveCount(3);
  const boxes = await Promise.all([0, 1, 2].map((i) => tiles.nth(i).boundingBox()));
  expect(boxes.map((b) => Math.round(b.y))).toEqual(Array(3).fill(Math.round(boxes[0].y)));
  expect(boxes[0].x).toBeGreaterThan(boxes[1].x);
  const editor = await receiveTwoMilks(page, {
    newPurchase: 'شراء جديد من السوق',
    supplierPlaceholder: 'اسم المورد',
    createSupplier: 'إنشاء المورد « Sarl Atlas »',
    scanPlaceholder: 'امسح أو ابحث عن منتج لإضافته…',
  });
  await editor.getByRole('button', { name: 'إنشاء الطلبية' }).click();
  await expect(page.getByText(`تم حفظ الطلبية PO-${YEAR}-000001`).first()).toBeVisible();
  await page.getByRole('tab', { name: /طلبيات الموردين/ }).click();
  const card = page.locator('[data-order-id]').first();
  await card.getByRole('button', { name: 'اعتماد' }).click();
  await expect(card).toContainText('معتمدة');
  await card.getByRole('button', { name: 'تعليم كمرسلة' }).click();
  await expect(card).toContainText('مرسلة');
  await card.getByRole('button', { name: 'طباعة' }).click();
  await expect.poll(() => page.evaluate(() => (window.__prints ?? []).length)).toBe(1);
  const printed = await page.evaluate(() => window.__prints[0]);
  expect(printed).toContain(`PO-${YEAR}-000001`);
  expect(printed).toContain('مرسلة');
  expect(printed).toMatch(/<html[^>]* lang="ar"/);
  expect(printed).toMatch(/<html[^>]* dir="rtl"/);
});

test('three ticked suggestions of two suppliers make two orders dated today, each expected at its latest line', async ({ page, kr }) => {
  const orders = recordCalls(page, 'purchase_order_save');
  const authToken = await kr.managerToken();
  for (const [id, name] of [['ct-a', 'Sarl Atlas'], ['ct-b', 'Eurl Badr']])
    await kr.call('upsert_contact', { contact: { id, type: 'supplier', name, phone: '', email: '', address: '', notes: '', balance: 0 }, authToken });
  const items = [
    ['p-1', 'Sucre 1 kg', 'ct-a', 3],
    ['p-2', 'Huile 1 l', 'ct-a', 7],
    ['p-3', 'Café 250 g', 'ct-b', 2],
  ];
  for (const [id, name, supplierId, leadTimeDays] of items) {
    await addProduct(kr, { id, name, price: 100, cost: 40, stock: 0, minStock: 2 });
    await kr.call('supplier_catalog_save', {
      input: { supplierId, productId: id, supplierSku: '', unitsPerPack: 1, minimumOrderPacks: 1, leadTimeDays, unitCost: 40, priceValidUntil: null, targetStock: 10, preferred: true, active: true },
      authToken,
    });
  }
  await openPurchases(page, kr);
  await page.getByRole('tab', { name: /Suggestions de commande/ }).click();
  const tab = page.getByTestId('reorder-tab');
  await expect(tab.locator('[data-suggestion]')).toHaveCount(3);
  await tab.getByRole('button', { name: 'Créer 2 commandes' }).click();
  await expect(page.getByText(`PO-${YEAR}-000001, PO-${YEAR}-000002 — brouillons à approuver.`).first()).toBeVisible();
  expect(orders).toHaveLength(2);
  const today = orders[0].input.orderDate;
  expect(orders.map((o) => o.input.orderDate)).toEqual([today, today]);
  const bySupplier = Object.fromEntries(orders.map((o) => [o.input.supplierId, o.input]));
  expect(bySupplier['ct-a'].lines.map((l) => l.productId).sort()).toEqual(['p-1', 'p-2']);
  const addDays = (n) => {
    const d = new Date(`${today}T00:00:00Z`);
    d.setUTCDate(d.getUTCDate() + n);
    return d.toISOString().slice(0, 10);
  };
  expect(bySupplier['ct-a'].expectedDate).toBe(addDays(7));
  expect(bySupplier['ct-b'].expectedDate).toBe(addDays(2));
});
