// The offers tab walked as a new manager would: a reseller price list made
// (its refusals first), then the price tester naming it; both sizes in
// French, once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';

function article(id, over = {}) {
  return {
    id, productType: 'stock', barcodes: [], barcodeMetadata: [], name: id, familyId: null, category: 'Épicerie', brand: '',
    price: 100, cost: 50, stock: 10, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false, wholesalePrice: 0,
    wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false,
    isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null,
    note: null, sku: null, ...over,
  };
}

async function seed(kr) {
  const authToken = await kr.managerToken();
  for (const product of [article('p-lait', { name: 'Lait', price: 300, cost: 200 }), article('p-pain', { name: 'Pain', price: 30, cost: 20 })])
    await kr.call('upsert_product', { product, authToken, actorId: null, actorName: null });
  await kr.call('upsert_contact', { contact: { id: 'c-ali', type: 'reseller', name: 'Ali Revente', phone: '0555', email: '', address: '', notes: '', balance: 0, vatRate: 0 }, authToken });
  return authToken;
}

function bodiesOf(page, name) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith(`/__kr/invoke/${name}`)) bodies.push(JSON.parse(r.postData() ?? '{}'));
  });
  return bodies;
}

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`a reseller price list, then the tester at ${viewport.width}×${viewport.height}`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await seed(kr);
    const saves = bodiesOf(page, 'save_price_list');
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/products');
    await page.getByRole('tab', { name: 'Offres', exact: true }).click();
    await page.getByRole('tab', { name: 'Tarifs clients' }).click();
    await page.getByRole('button', { name: 'Nouveau tarif' }).click();
    const editor = page.getByTestId('price-list-editor');
    await editor.getByRole('button', { name: 'Enregistrer le tarif' }).click();
    await expect(editor.getByRole('alert')).toHaveText('Le nom du tarif est obligatoire.');
    await editor.getByLabel('Nom du tarif').fill('Revendeurs');
    await editor.getByLabel('Début').fill('2030-06-02');
    await editor.getByLabel('Fin').fill('2030-06-01');
    await editor.getByRole('button', { name: 'Enregistrer le tarif' }).click();
    await expect(editor.getByRole('alert')).toContainText('Période invalide');
    expect(saves).toHaveLength(0);
    await editor.getByLabel('Début').fill('');
    await editor.getByLabel('Fin').fill('');

    await editor.getByLabel('Article, famille ou référence…').fill('lait');
    await editor.getByRole('button', { name: 'Inclure les résultats (1)' }).click();
    await editor.getByRole('button', { name: 'Inclure les résultats (1)' }).click();
    await editor.getByLabel('Tarif Lait').fill('250');
    await editor.getByRole('tab', { name: 'clients' }).click();
    await editor.getByLabel('Ali Revente').check();
    await editor.getByRole('button', { name: 'Enregistrer le tarif' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Tarif enregistré');
    expect(saves).toHaveLength(1);
    expect(saves[0].priceList).toMatchObject({ id: expect.stringMatching(/^price-list-/), name: 'Revendeurs', items: [{ productId: 'p-lait', price: 250 }], customerIds: ['c-ali'] });
    await expect(page.getByTestId('price-lists')).toContainText('Revendeurs');
    await expect(page.getByTestId('price-lists')).toContainText('Actif');
    await expect(page.getByTestId('price-lists')).toContainText('Prix : 1 · clients : 1');

    await page.getByRole('tab', { name: 'Vue d’ensemble' }).click();
    const tester = page.getByTestId('tester');
    await tester.getByLabel('Article').selectOption('p-lait');
    await tester.getByLabel('Quantité').fill('3');
    await expect(page.getByTestId('tester-result')).toContainText('Prix public');
    await expect(page.getByTestId('tester-result')).toContainText('× 3 = 900');
    await tester.getByLabel('Client').selectOption('c-ali');
    await expect(page.getByTestId('tester-result')).toContainText('Tarif client « Revendeurs »');
    await expect(page.getByTestId('tester-result')).toContainText('× 3 = 750');
  });
}

test('a price list saved here keeps the customer and the price another manager added since it opened', async ({ page, kr }) => {
  const authToken = await seed(kr);
  await kr.call('upsert_contact', { contact: { id: 'c-bea', type: 'reseller', name: 'Béa Gros', phone: '0666', email: '', address: '', notes: '', balance: 0, vatRate: 0 }, authToken });
  const list = { id: 'pl-rev', name: 'Revendeurs', priority: 0, effectiveFrom: null, effectiveTo: null, active: true, items: [{ productId: 'p-lait', price: 250 }], customerIds: ['c-ali'] };
  await kr.call('save_price_list', { priceList: list, authToken });
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/products');
  await page.getByRole('tab', { name: 'Offres', exact: true }).click();
  await page.getByRole('tab', { name: 'Tarifs clients' }).click();
  const editor = page.getByTestId('price-list-editor');
  await expect(editor.getByLabel('Nom du tarif')).toHaveValue('Revendeurs');
  // Another manager, at another till, adds a customer and the bread.
  await kr.call('save_price_list', { priceList: { ...list, items: [...list.items, { productId: 'p-pain', price: 25 }], customerIds: ['c-ali', 'c-bea'] }, authToken });
  await editor.getByLabel('Article, famille ou référence…').fill('lait');
  await editor.getByLabel('Tarif Lait').fill('240');
  await editor.getByRole('button', { name: 'Enregistrer le tarif' }).click();
  await expect(page.getByTestId('toast').last()).toContainText('Tarif enregistré');
  const stored = (await kr.call('get_price_lists', { authToken })).find((l) => l.id === 'pl-rev');
  expect(stored.items).toEqual([{ productId: 'p-lait', price: 240 }, { productId: 'p-pain', price: 25 }]);
  expect(stored.customerIds).toEqual(['c-ali', 'c-bea']);
});

test('a campaign switched off suspends its promotion without deleting it; a dearer group is flagged', async ({ page, kr }) => {
  const authToken = await seed(kr);
  const rules = {
    campaigns: [{ id: 'c-ram', name: 'Ramadan', priority: 1, active: true, timeFrom: '22:00', timeTo: '06:00' }, { id: 'c-other', name: 'Été', priority: 0, active: true }],
    promotions: [
      { id: 'pr-1', name: 'Lait -10', productId: 'p-lait', mode: 'percent', value: 10, active: true, campaignId: 'c-other' },
      { id: 'pr-2', name: 'Trois pains', productId: 'p-pain', mode: 'quantity', value: 0, quantityOffer: { kind: 'group', size: 3, price: 1000 }, active: true, campaignId: 'c-ram' },
    ],
    bundles: [],
  };
  await kr.call('settings_save', { key: 'sales-rules-v1', value: rules, authToken });
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/products');
  await page.getByRole('tab', { name: 'Offres', exact: true }).click();
  const tester = page.getByTestId('tester');
  await tester.getByLabel('Article').selectOption('p-lait');
  await expect(page.getByTestId('tester-result')).toContainText('Promotion « Lait -10 » · Été');
  await page.getByRole('tab', { name: 'Promotions' }).click();
  const panel = page.getByTestId('promotions');
  await expect(panel.locator('[data-campaign="c-ram"]')).toContainText('22:00–06:00 (lendemain)');
  await expect(panel.locator('[data-promotion="pr-2"]')).toContainText('Ce lot coûte plus cher que ses articles vendus un par un');
  await panel.getByLabel('Été').uncheck();
  await expect(page.getByTestId('toast').last()).toContainText('Offres enregistrées');
  await page.getByRole('tab', { name: 'Vue d’ensemble' }).click();
  await page.getByTestId('tester').getByLabel('Article').selectOption('p-lait');
  await expect(page.getByTestId('tester-result')).toContainText('Prix public');
  const stored = await kr.call('settings_get', { key: 'sales-rules-v1', authToken });
  expect(stored.promotions).toHaveLength(2);
  expect(stored.campaigns.find((c) => c.id === 'c-other').active).toBe(false);
  expect(stored.campaigns.find((c) => c.id === 'c-ram').active).toBe(true);
});

test('in Arabic the offers tab reads right to left and the tester answers', async ({ page, kr }) => {
  const authToken = await seed(kr);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await open(page, kr, '/management/products');
  await page.getByRole('tab', { name: 'العروض', exact: true }).click();
  await expect(page.getByTestId('offers-tab')).toBeVisible();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  const tester = page.getByTestId('tester');
  await tester.getByLabel('المنتج').selectOption('p-pain');
  await expect(page.getByTestId('tester-result')).toContainText('السعر العام');
});
