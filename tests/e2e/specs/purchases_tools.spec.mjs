// The purchases list and editor tools walked as a new manager would: the
// supplier filter, a column added and a sort kept across a reload, the
// low-stock list feeding a draft, the editor's keys, the article search's
// filters, a variant made on a line, and a deleted draft brought back from
// the trash.
import { expect, open, test } from '../support/fixtures.mjs';
import { MILK, addProduct, expectNoFrench, expectReachable, expectUncovered, openTill, openTillFromDock, recordCalls, setSetting } from './till_support.mjs';

/** The articles, the two suppliers and a purchase from each, as earlier days left them. */
async function addPurchases(kr) {
  const authToken = await kr.managerToken();
  await addProduct(kr, { id: 'p-milk', name: 'Lait Candia 1 l', barcodes: [MILK], price: 120, cost: 50, stock: 5 });
  await addProduct(kr, { id: 'p-sugar', name: 'Sucre 1 kg', price: 90, cost: 60, stock: 0, minStock: 5, supplier: 'Sarl Atlas' });
  await addProduct(kr, { id: 'p-shirt', name: 'T-shirt', price: 900, cost: 30, stock: 0 });
  for (const [id, name] of [['ct-atlas', 'Sarl Atlas'], ['ct-badr', 'Eurl Badr']])
    await kr.call('upsert_contact', { contact: { id, type: 'supplier', name, phone: '', email: '', address: '', notes: '', balance: 0 }, authToken });
  for (const [supplierId, supplierName, productId, quantity, unitCost] of [
    ['ct-atlas', 'Sarl Atlas', 'p-milk', 4, 50],
    ['ct-badr', 'Eurl Badr', 'p-shirt', 2, 30],
  ])
    await kr.call('purchase_create', {
      terms: { payment_method: 'transfer' },
      supplierId,
      supplierName,
      items: [{ productId, quantity, unitCost }],
      total: quantity * unitCost,
      documentDate: null,
      authToken,
    });
}

// F2 goes to the scan field, where the milk is added; Enter in a line goes
// down the same column, then to the scan field.
async function keysThroughTheLines(page, lines, search, labels) {
  await lines.nth(0).getByLabel(labels.packs, { exact: true }).focus();
  await page.keyboard.press('F2');
  await expect(search).toBeFocused();
  await search.fill(MILK);
  await search.press('Enter');
  await expect(lines).toHaveCount(2);
  await lines.nth(0).getByLabel(labels.units, { exact: true }).focus();
  await page.keyboard.press('Enter');
  await expect(lines.nth(1).getByLabel(labels.units, { exact: true })).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(search).toBeFocused();
}

// A new manager reaches the purchases list from the till's dock, in Arabic:
// the list holds `count` purchases and no French word.
async function purchasesFromTheDock(page, kr, names, count) {
  await openTillFromDock(page, kr, 'ar', 500);
  await page.getByTestId('till-control').click();
  const dock = page.getByTestId('management-dock').getByRole('button', { name: 'المشتريات' });
  await expectReachable(dock);
  await dock.click();
  const screen = page.getByTestId('purchases-screen');
  await expect(screen).toBeVisible();
  const table = page.getByTestId('purchases-table');
  const rows = table.locator('tbody tr[data-purchase-id]');
  await expect(rows).toHaveCount(count);
  // The references are drawn from the purchases' ids, whose hex digits may spell a word.
  names.push(...(await rows.locator('td:first-child').allInnerTexts()).map((r) => r.trim()));
  await expectNoFrench(screen, names);
  return { screen, table, rows };
}

async function setUp(page, kr) {
  await addPurchases(kr);
  await openTill(page, kr, '6829', 500);
  await open(page, kr, '/management/purchases');
  await expect(page.getByTestId('purchases-screen')).toBeVisible();
}

for (const viewport of [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
]) {
  test(`filters, columns and sort of the list; low stock, keys, a variant and the draft trash in the editor (${viewport.width}×${viewport.height})`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const variants = recordCalls(page, 'purchase_variant_create');
    await setUp(page, kr);
    const table = page.getByTestId('purchases-table');
    const rows = table.locator('tbody tr[data-purchase-id]');
    await expect(rows).toHaveCount(2);
    // Each purchase's date in the shop's form.
    const dateColumn = await table.getByRole('columnheader').allTextContents();
    const at = dateColumn.findIndex((h) => h.startsWith('Date'));
    for (const r of await rows.all()) await expect(r.locator('td').nth(at)).toHaveText(/^\d{2}\/\d{2}\/\d{4}$/);

    // One supplier's purchases.
    await page.getByLabel('Fournisseur', { exact: true }).selectOption({ label: 'Eurl Badr' });
    await expect(rows).toHaveCount(1);
    await expect(rows.first()).toContainText('Eurl Badr');
    await expect(table.locator('tfoot')).toContainText('1 bon · sélection filtrée');
    await page.getByLabel('Fournisseur', { exact: true }).selectOption({ label: 'Tous les fournisseurs' });
    await expect(rows).toHaveCount(2);

    // A hidden column shown, the list sorted by total; both kept after a reload.
    await page.getByRole('button', { name: /^Colonnes 8\/16/ }).click();
    await page.getByRole('dialog').getByRole('checkbox', { name: 'Saisi par' }).check();
    await page.keyboard.press('Escape');
    await expect(table.getByRole('columnheader', { name: 'Saisi par' })).toBeVisible();
    await table.getByRole('button', { name: 'Total' }).click();
    await expect(rows.first()).toContainText('Eurl Badr');
    await table.getByRole('button', { name: 'Total' }).click();
    await expect(rows.first()).toContainText('Sarl Atlas');
    await page.reload();
    await expect(rows.first()).toContainText('Sarl Atlas');
    await expect(table.getByRole('columnheader', { name: 'Saisi par' })).toBeVisible();
    await expect(table.getByRole('columnheader', { name: /Total/ })).toHaveAttribute('aria-sort', 'descending');

    // The low-stock list adds the sugar that is out.
    await page.getByRole('button', { name: 'Nouvel achat du marché' }).click();
    const editor = page.getByTestId('purchase-editor');
    await editor.getByRole('button', { name: 'Liste des articles en stock faible' }).click();
    const low = editor.getByTestId('low-stock');
    await expect(low.getByRole('option', { name: /Sucre 1 kg/ })).toBeVisible();
    await expect(low.getByRole('option', { name: /Lait Candia/ })).toHaveCount(0);
    await low.getByLabel('Stock', { exact: true }).selectOption({ label: 'Ruptures uniquement' });
    await low.getByRole('option', { name: /Sucre 1 kg/ }).click();
    const lines = editor.getByTestId('purchase-lines').locator('tbody tr');
    await expect(lines).toHaveCount(1);

    const search = editor.getByPlaceholder('Scannez ou cherchez un article à ajouter…');
    await keysThroughTheLines(page, lines, search, { packs: 'Colis', units: 'Unités' });

    // A variant made on a line of T-shirts: the line now targets it.
    await search.fill('T-sh');
    const found = editor.getByRole('listbox', { name: 'Articles trouvés' });
    await expect(found).toContainText('Sans famille');
    await editor.getByLabel('Ruptures uniquement').check();
    await expect(found.getByRole('option', { name: /T-shirt/ })).toHaveCount(0);
    await editor.getByLabel('Ruptures uniquement').uncheck();
    await found.getByRole('option', { name: /T-shirt/ }).click();
    await expect(lines).toHaveCount(3);
    await lines.nth(2).getByRole('button', { name: '+ Variante' }).click();
    await lines.nth(2).getByLabel('Nom de la variante').fill('Bleu · M');
    await lines.nth(2).getByLabel('Code-barres de la variante').fill('6130000000036');
    await lines.nth(2).getByRole('button', { name: 'Créer la variante' }).click();
    await expect(lines.nth(2)).toContainText('Variante de T-shirt');
    expect(variants).toHaveLength(1);
    expect(variants[0]).toMatchObject({ parentId: 'p-shirt', label: 'Bleu · M', barcode: '6130000000036' });
    expect(variants[0].authToken).toBeTruthy();
    await expect(lines.nth(2).getByLabel('Article ou variante de T-shirt')).toHaveValue(/^variant-/);

    // The draft deleted, then restored from the trash.
    await expect(editor.getByTestId('save-state')).toHaveText('Enregistré');
    await editor.getByRole('button', { name: 'Supprimer' }).click();
    await editor.getByRole('button', { name: 'Confirmer la suppression ?' }).click();
    await expect(page.locator('[data-draft-id]')).toHaveCount(0);
    const trash = page.getByTestId('draft-trash');
    await trash.getByRole('button', { name: 'Brouillons supprimés (1)' }).click();
    await trash.getByRole('button', { name: 'Restaurer' }).click();
    await expect(page.getByText('Brouillon restauré').first()).toBeVisible();
    await expect(page.locator('[data-draft-id]')).toHaveCount(1);
    await expect(page.getByTestId('draft-trash')).toHaveCount(0);
  });
}

// The list's filter, columns and sort in Arabic at the smaller window, the
// screen reached from the dock as a new manager does.
test('in Arabic at 1024×768: one supplier’s purchases, a column added and the list sorted by total, both kept across a reload', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  await addPurchases(kr);
  await setSetting(kr, 'kr-settings', { language: 'ar' });
  const names = ['Admin', 'Sarl Atlas', 'Eurl Badr'];
  const { screen, table, rows } = await purchasesFromTheDock(page, kr, names, 2);

  const supplier = page.getByLabel('المورد', { exact: true });
  await expectReachable(supplier);
  await supplier.selectOption({ label: 'Eurl Badr' });
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toContainText('Eurl Badr');
  await expect(table.locator('tfoot')).toContainText('1 وصل · تحديد مصفّى');
  await expect(table.locator('tfoot')).toContainText(/60[,\u066b]00/);
  await supplier.selectOption({ label: 'كل الموردين' });
  await expect(rows).toHaveCount(2);

  const columns = page.getByRole('button', { name: /^الأعمدة 8\/16/ });
  await expectReachable(columns);
  await columns.click();
  const chooser = page.getByRole('dialog');
  await expectNoFrench(chooser, names);
  await chooser.getByRole('checkbox', { name: 'أدخله' }).check();
  await page.keyboard.press('Escape');
  const added = table.getByRole('columnheader', { name: 'أدخله' });
  await expect(added).toBeVisible();
  await expectReachable(added);
  const byTotal = table.getByRole('button', { name: 'المجموع' });
  await expectReachable(byTotal);
  await byTotal.click();
  await expect(rows.first()).toContainText('Eurl Badr');
  await byTotal.click();
  await expect(rows.first()).toContainText('Sarl Atlas');
  await page.reload();
  await expect(rows.first()).toContainText('Sarl Atlas');
  await expect(table.getByRole('columnheader', { name: 'أدخله' })).toBeVisible();
  await expect(table.getByRole('columnheader', { name: /المجموع/ })).toHaveAttribute('aria-sort', 'descending');
  await expectNoFrench(screen, names);
});

// The editor's tools in Arabic at the smaller window, reached from the dock:
// the low-stock list feeding a new draft, the editor's keys, the article
// search's filters, a variant made on a line and the deleted draft brought
// back from the trash; every view right to left, with no French word left and
// every control whole on the screen.
test('in Arabic at 1024×768: low stock, keys, the search’s filters, a variant and the draft trash in the editor', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  const variants = recordCalls(page, 'purchase_variant_create');
  await addPurchases(kr);
  await setSetting(kr, 'kr-settings', { language: 'ar' });
  // The names the shop gave, and the keys' names as the keyboard prints them.
  const names = ['Admin', 'Lait Candia 1 l', 'Sucre 1 kg', 'T-shirt', 'Sarl Atlas', 'Eurl Badr', 'Bleu · M', 'Tab', 'Ctrl'];
  const { screen } = await purchasesFromTheDock(page, kr, names, 2);

  // A new market purchase, fed from the low-stock list: the sugar that is out.
  const create = page.getByRole('button', { name: 'شراء جديد من السوق' });
  await expectUncovered(create);
  await create.click();
  const editor = page.getByTestId('purchase-editor');
  await expect(editor).toBeVisible();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  const lowButton = editor.getByRole('button', { name: 'قائمة المنتجات ذات المخزون المنخفض' });
  await expectUncovered(lowButton);
  await lowButton.click();
  const low = editor.getByTestId('low-stock');
  await expect(low.getByRole('option', { name: /Sucre 1 kg/ })).toBeVisible();
  await expect(low.getByRole('option', { name: /Lait Candia/ })).toHaveCount(0);
  await expectNoFrench(low, names);
  const outOnly = low.getByLabel('المخزون', { exact: true });
  await expectUncovered(outOnly);
  await outOnly.selectOption({ label: 'النفاد فقط' });
  const sugar = low.getByRole('option', { name: /Sucre 1 kg/ });
  await expectUncovered(sugar);
  await sugar.click();
  const lines = editor.getByTestId('purchase-lines').locator('tbody tr');
  await expect(lines).toHaveCount(1);
  await expectNoFrench(editor, names);

  const search = editor.getByPlaceholder('امسح أو ابحث عن منتج لإضافته…');
  await keysThroughTheLines(page, lines, search, { packs: 'الطرود', units: 'الوحدات' });
  // Every field of both lines is whole on the screen once scrolled to, and the editor's action bar does not cover it.
  for (const field of await editor.getByTestId('purchase-lines').locator('tbody input, tbody select, tbody button').all()) await expectUncovered(field);

  // The search's filters: the shirt that is not out of stock hidden, then shown and added.
  await search.fill('T-sh');
  const found = editor.getByRole('listbox', { name: 'المنتجات الموجودة' });
  await expect(found).toContainText('بدون عائلة');
  await expectNoFrench(found, names);
  const outOnlyFound = editor.getByLabel('النفاد فقط');
  await expectUncovered(outOnlyFound);
  await outOnlyFound.check();
  await expect(found.getByRole('option', { name: /T-shirt/ })).toHaveCount(0);
  await outOnlyFound.uncheck();
  const shirt = found.getByRole('option', { name: /T-shirt/ });
  await expectUncovered(shirt);
  await shirt.click();
  await expect(lines).toHaveCount(3);

  // A variant made on the shirt's line: the line now targets it.
  const newVariant = lines.nth(2).getByRole('button', { name: '+ متغير' });
  await expectUncovered(newVariant);
  await newVariant.click();
  await lines.nth(2).getByLabel('اسم المتغير').fill('Bleu · M');
  await lines.nth(2).getByLabel('الرمز الشريطي للمتغير').fill('6130000000036');
  await expectNoFrench(lines.nth(2), names);
  const make = lines.nth(2).getByRole('button', { name: 'إنشاء المتغير' });
  await expectUncovered(make);
  await make.click();
  await expect(lines.nth(2)).toContainText('متغير من T-shirt');
  expect(variants).toHaveLength(1);
  expect(variants[0]).toMatchObject({ parentId: 'p-shirt', label: 'Bleu · M', barcode: '6130000000036' });
  await expect(lines.nth(2).getByLabel('المنتج أو متغير T-shirt')).toHaveValue(/^variant-/);
  await expectNoFrench(editor, names);

  // The draft deleted, then restored from the trash.
  await expect(editor.getByTestId('save-state')).toHaveText('محفوظ');
  const remove = editor.getByRole('button', { name: 'حذف', exact: true });
  await expectUncovered(remove);
  await remove.click();
  const confirm = editor.getByRole('button', { name: 'تأكيد الحذف؟' });
  await expectUncovered(confirm);
  await confirm.click();
  await expect(page.locator('[data-draft-id]')).toHaveCount(0);
  const trash = page.getByTestId('draft-trash');
  const opened = trash.getByRole('button', { name: 'المسودات المحذوفة (1)' });
  await expectUncovered(opened);
  await opened.click();
  await expectNoFrench(trash, names);
  const restore = trash.getByRole('button', { name: 'استعادة' });
  await expectUncovered(restore);
  await restore.click();
  await expect(page.getByText('تمت استعادة المسودة').first()).toBeVisible();
  await expect(page.locator('[data-draft-id]')).toHaveCount(1);
  await expect(page.getByTestId('draft-trash')).toHaveCount(0);
  await expectNoFrench(screen, names);
});

// The list's other tools in Arabic, reached from the dock: the search over
// references, lines and suppliers, the unpaid switch, the period and the
// family filters, each narrowing the list and its footer, then undone.
test('in Arabic at 1024×768: the search, the unpaid switch, the period and a family narrow the list', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  const authToken = await kr.managerToken();
  const dairy = await kr.call('upsert_product_family', { family: { id: '', name: 'Crèmerie', color: null, parentId: null, archivedAt: null, mergedIntoId: null }, authToken });
  await addPurchases(kr);
  await addProduct(kr, { id: 'p-milk', name: 'Lait Candia 1 l', barcodes: [MILK], price: 120, cost: 50, stock: 9, familyId: dairy.id });
  // A third purchase, paid in full when it came.
  await kr.call('purchase_create', {
    terms: { payment_method: 'transfer' },
    supplierId: 'ct-badr',
    supplierName: 'Eurl Badr',
    items: [{ productId: 'p-sugar', quantity: 10, unitCost: 60 }],
    total: 600,
    amountPaid: 600,
    documentDate: null,
    authToken,
  });
  await setSetting(kr, 'kr-settings', { language: 'ar' });
  const names = ['Admin', 'Sarl Atlas', 'Eurl Badr', 'Crèmerie', 'Candia'];
  const { screen, table, rows } = await purchasesFromTheDock(page, kr, names, 3);

  // The search finds a purchase by a line's article.
  const search = screen.getByPlaceholder('ابحث بالمرجع أو المنتج أو المورد...');
  await expectUncovered(search);
  await search.fill('Candia');
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toContainText('Sarl Atlas');
  await expect(table.locator('tfoot')).toContainText('1 وصل · تحديد مصفّى');
  await expectNoFrench(screen, names);
  // And by its supplier.
  await search.fill('badr');
  await expect(rows).toHaveCount(2);
  await search.fill('');
  await expect(rows).toHaveCount(3);

  // The unpaid switch leaves out the purchase paid at reception.
  const unpaid = screen.getByLabel('غير المسددة فقط');
  await expectUncovered(unpaid);
  await unpaid.check();
  await expect(rows).toHaveCount(2);
  await expect(table.locator('tfoot')).toContainText('تحديد مصفّى');
  await unpaid.uncheck();
  await expect(rows).toHaveCount(3);

  // The period: every purchase is of today, in both choices.
  const period = screen.getByLabel('الفترة', { exact: true });
  await expectUncovered(period);
  await expectNoFrench(period, names);
  await period.selectOption({ label: 'كل السجل' });
  await expect(rows).toHaveCount(3);

  // A family keeps the purchases holding its articles.
  const family = screen.getByLabel('العائلة', { exact: true });
  await expectUncovered(family);
  await family.selectOption({ label: 'Crèmerie' });
  await expect(rows).toHaveCount(1);
  await expect(rows.first()).toContainText('Sarl Atlas');
  await expectNoFrench(screen, names);
  await family.selectOption({ label: 'كل العائلات' });
  await expect(rows).toHaveCount(3);
  await expectNoFrench(screen, names);
});
