// "Analyser l’article" from the list's row menu: an article without sales or
// batches, then after a stock entry; both sizes in French, once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { openTill, scan } from './till_support.mjs';

function article(id, over = {}) {
  return {
    id, productType: 'stock', barcodes: [], barcodeMetadata: [], name: id, familyId: null, category: 'Épicerie', brand: '',
    price: 150, cost: 100, stock: 0, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false, wholesalePrice: 0,
    wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false,
    isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null,
    note: null, sku: null, ...over,
  };
}

async function openAnalysis(page, kr, name) {
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/products');
  await page.getByRole('button', { name: `Actions de ${name}` }).click();
  await page.getByRole('menuitem', { name: 'Analyser l’article' }).click();
  return page.getByTestId('analysis');
}

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`an article's analysis at ${viewport.width}×${viewport.height}: no sales, never received, then a stock entry counted`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await kr.managerToken();
    await kr.call('upsert_product', { product: article('p-riz', { name: 'Riz' }), authToken, actorId: null, actorName: null });
    let sheet = await openAnalysis(page, kr, 'Riz');
    await expect(sheet.getByRole('heading', { name: 'Analyse de l’article' })).toBeVisible();
    await expect(sheet).toContainText('Aucune vente de cet article sur cette période.');
    const stock = sheet.getByTestId('analysis-stock');
    await expect(stock).toContainText('Lots en stock0');
    await expect(stock).toContainText('Dernière réception en stockjamais');
    await expect(sheet.getByTestId('analysis-cards')).toContainText('Pas assez de ventes pour prévoir');
    await page.keyboard.press('Escape');

    await kr.call('stock_adjust', { productId: 'p-riz', delta: 6, reason: 'count', note: null, authToken });
    await page.reload();
    sheet = page.getByTestId('analysis');
    await page.getByRole('button', { name: 'Actions de Riz' }).click();
    await page.getByRole('menuitem', { name: 'Analyser l’article' }).click();
    await expect(sheet.getByTestId('analysis-stock')).toContainText('Disponible6');
    await expect(sheet.getByTestId('analysis-stock')).toContainText('Valeur de vente900');
    await expect(sheet.getByTestId('analysis-stock')).not.toContainText('Dernière réception en stockjamais');
    await sheet.getByLabel('Période').selectOption('year');
    await sheet.getByRole('button', { name: 'Modifier' }).click();
    await expect(page.getByRole('dialog').getByLabel('Désignation')).toHaveValue('Riz');
  });
}

test('in Arabic the analysis sheet reads right to left', async ({ page, kr }) => {
  const authToken = await kr.managerToken();
  await kr.call('upsert_product', { product: article('p-riz', { name: 'Riz' }), authToken, actorId: null, actorName: null });
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await open(page, kr, '/management/products');
  await page.locator('[data-product-id="p-riz"] button[aria-haspopup], [data-product-id="p-riz"] button:has-text("⋯")').first().click();
  await page.getByRole('menuitem', { name: 'تحليل المنتج' }).click();
  const sheet = page.getByTestId('analysis');
  await expect(sheet).toHaveAttribute('dir', 'rtl');
  await expect(sheet).toContainText('لا مبيعات لهذا المنتج في هذه الفترة.');
  await expect(sheet.getByTestId('analysis-stock')).toContainText('أبدًا');
});

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`a variant sold at the till shows in its parent's trend and variants at ${viewport.width}×${viewport.height}`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await kr.managerToken();
    await kr.call('upsert_product', { product: article('p-polo', { name: 'Polo', price: 150, cost: 100 }), authToken, actorId: null, actorName: null });
    const red = await kr.call('purchase_variant_create', { parentId: 'p-polo', label: 'Rouge', barcode: '6130000000029', authToken });
    await kr.call('stock_adjust', { productId: red.id, delta: 8, reason: 'count', note: null, authToken });
    await openTill(page, kr, '6829', 0);
    await scan(page, '6130000000029');
    await scan(page, '6130000000029');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');

    await open(page, kr, '/management/products');
    await page.getByRole('button', { name: 'Actions de Polo', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Analyser l’article' }).click();
    const sheet = page.getByTestId('analysis');
    await expect(sheet.getByTestId('analysis-cards')).toContainText('Vendues : 2 · retournées : 0');
    await expect(sheet.getByTestId('analysis-trend').getByRole('img', { name: 'Ventes et marge brute par jour' })).toBeVisible();
    // Each day's hint gives its date as the shop reads it, never "2026-12-19".
    const days = await sheet.getByTestId('analysis-trend').locator('title').allTextContents();
    expect(days.length).toBeGreaterThan(0);
    for (const d of days) expect(d).toMatch(/^\d{2}\/\d{2}\/\d{4} · /);
    await expect(sheet.getByTestId('analysis-customers')).toContainText('Les ventes de cette période ne sont associées à aucun client nommé.');
    const variants = sheet.getByTestId('analysis-variants');
    await expect(variants).toContainText('Rouge');
    await expect(variants.locator('tbody tr')).toHaveCount(1);
    await expect(sheet.getByTestId('analysis-stock')).toContainText('Disponible6');
  });
}
