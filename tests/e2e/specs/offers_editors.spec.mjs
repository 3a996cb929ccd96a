// The offers editors walked as a new manager would: a campaign and a
// promotion made (their refusals first) and seen in the price tester, a
// bundle; then a campaign that priced a sale at the till, its results, and
// its archiving. Both sizes in French, once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { MILK, openTill, scan } from './till_support.mjs';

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
  for (const product of [article('p-lait', { name: 'Lait', price: 300, cost: 200, barcodes: [MILK] }), article('p-pain', { name: 'Pain', price: 30, cost: 20, stock: 7 })])
    await kr.call('upsert_product', { product, authToken, actorId: null, actorName: null });
  return authToken;
}

async function offers(page, kr, sub) {
  await open(page, kr, '/management/products');
  await page.getByRole('tab', { name: 'Offres', exact: true }).click();
  if (sub) await page.getByRole('tab', { name: sub }).click();
}

const toast = (page) => page.getByTestId('toast').last();

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`a campaign, a promotion seen in the tester, and a bundle at ${viewport.width}×${viewport.height}`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await seed(kr);
    await signIn(page, kr, '6829');
    await offers(page, kr, 'Promotions');

    await page.getByRole('button', { name: 'Nouvelle campagne' }).click();
    let editor = page.getByTestId('campaign-editor');
    await editor.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(editor.getByRole('alert')).toHaveText('Le nom de la campagne est obligatoire.');
    await editor.getByLabel('Nom').fill('Ramadan');
    await editor.getByLabel('De', { exact: true }).fill('22:00');
    await expect(editor.getByTestId('window-line')).toHaveText('Indiquez l’heure de début et l’heure de fin, ou aucune des deux.');
    await editor.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(editor.getByRole('alert')).toHaveText('Indiquez l’heure de début et l’heure de fin, ou aucune des deux.');
    await editor.getByRole('button', { name: 'Effacer' }).click();
    await expect(editor.getByTestId('window-line')).toHaveText('Aucun jour coché : tous les jours. Sans heures : toute la journée.');
    await editor.getByRole('button', { name: 'ven.', exact: true }).click();
    await expect(editor.getByTestId('window-line')).toHaveText('ven.');
    await editor.getByRole('button', { name: 'Effacer' }).click();
    await editor.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(toast(page)).toContainText('Offres enregistrées');
    await expect(editor).toBeHidden();
    const panel = page.getByTestId('promotions');
    await expect(panel).toContainText('Ramadan');
    await expect(panel).toContainText('sans début – sans fin');

    await page.getByRole('button', { name: 'Nouvelle promotion' }).click();
    editor = page.getByTestId('promotion-editor');
    await editor.getByLabel('Nom').fill('Lait -10');
    await editor.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(editor.getByRole('alert')).toHaveText('Choisissez l’article de la promotion.');
    await editor.getByLabel('Article').selectOption('p-lait');
    await editor.getByLabel('Valeur').fill('10');
    await editor.getByLabel('Campagne').selectOption({ label: 'Ramadan' });
    await editor.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(toast(page)).toContainText('Offres enregistrées');
    await expect(panel).toContainText('Lait -10');
    await expect(panel).toContainText('1 offre');

    // A group dearer than its articles one by one is flagged before saving.
    await page.getByRole('button', { name: 'Nouvelle promotion' }).click();
    await editor.getByLabel('Nom').fill('Trois pains');
    await editor.getByLabel('Article').selectOption('p-pain');
    await editor.getByLabel('Type de remise').selectOption('quantity');
    await editor.getByLabel('Type d’offre').selectOption('group');
    await editor.getByLabel('Articles dans le lot').fill('3');
    await editor.getByLabel('Prix du lot (DA)').fill('100');
    await expect(editor).toContainText('Ce lot coûte plus cher que ses articles vendus un par un');
    await editor.getByLabel('Prix du lot (DA)').fill('80');
    await expect(editor).not.toContainText('Ce lot coûte plus cher');
    await expect(editor.getByTestId('offer-example')).toContainText('L’offre se répète à chaque groupe complet.');
    await editor.getByRole('button', { name: 'Annuler' }).click();

    await page.getByRole('tab', { name: 'Vue d’ensemble' }).click();
    await page.getByTestId('tester').getByLabel('Article').selectOption('p-lait');
    await expect(page.getByTestId('tester-result')).toContainText('Promotion « Lait -10 » · Ramadan');
    await expect(page.getByTestId('tester-result')).toContainText('× 1 = 270');
    await expect(page.getByTestId('campaign-results')).toContainText('Ramadan');
    await expect(page.getByTestId('campaign-results')).toContainText('ACTIVE');

    await page.getByRole('tab', { name: 'Lots' }).click();
    await page.getByRole('button', { name: 'Nouveau lot, composé en caisse' }).click();
    editor = page.getByTestId('bundle-editor');
    await editor.getByLabel('Nom').fill('Petit-déj');
    await editor.getByLabel('Prix (DA)').fill('320');
    await editor.getByRole('button', { name: 'Ajouter un composant' }).click();
    await editor.getByLabel('Composant 1').selectOption('p-lait');
    await editor.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(editor.getByRole('alert')).toContainText('Un lot réunit au moins deux articles différents.');
    await editor.getByRole('button', { name: 'Ajouter un composant' }).click();
    await editor.getByLabel('Composant 2').selectOption('p-pain');
    await editor.getByLabel('Quantité 2').fill('2');
    await expect(editor.getByTestId('bundle-figures')).toContainText('Le stock permet d’en composer 3');
    await editor.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(toast(page)).toContainText('Offres enregistrées');
    await expect(page.getByTestId('bundles')).toContainText('Petit-déj');
    await expect(page.getByTestId('bundles')).toContainText('2 composants');

    // Rather prepared in advance: a new composite article with the bundle's name, price and recipe.
    await page.getByTestId('bundles').locator('li').filter({ hasText: 'Petit-déj' }).getByRole('button', { name: 'Modifier' }).click();
    await page.getByTestId('bundle-editor').getByRole('button', { name: 'Plutôt préparé à l’avance ?' }).click();
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await expect(form.getByLabel('Désignation')).toHaveValue('Petit-déj');
    const recipe = form.getByTestId('recipe');
    await expect(recipe.getByLabel('Composant 1', { exact: true })).toHaveValue('p-lait');
    await expect(recipe.getByLabel('Composant 2', { exact: true })).toHaveValue('p-pain');
    await expect(recipe.getByLabel('Quantité 2', { exact: true })).toHaveValue('2');
    await form.getByRole('button', { name: 'Annuler' }).click();

    const stored = await kr.call('settings_get', { key: 'sales-rules-v1', authToken });
    expect(stored.campaigns).toEqual([expect.objectContaining({ name: 'Ramadan', priority: 0, active: true })]);
    expect(stored.campaigns[0]).not.toHaveProperty('timeFrom');
    expect(stored.campaigns[0]).not.toHaveProperty('weekdays');
    expect(stored.promotions).toEqual([expect.objectContaining({ name: 'Lait -10', productId: 'p-lait', mode: 'percent', value: 10, campaignId: stored.campaigns[0].id })]);
    expect(stored.bundles).toEqual([expect.objectContaining({ name: 'Petit-déj', price: 320, components: [{ productId: 'p-lait', quantity: 1 }, { productId: 'p-pain', quantity: 2 }] })]);
  });

  test(`a campaign's results after a sale, then archived at ${viewport.width}×${viewport.height}`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await seed(kr);
    await kr.call('settings_save', {
      key: 'sales-rules-v1',
      value: {
        campaigns: [{ id: 'c-ram', name: 'Ramadan', priority: 1, active: true }],
        promotions: [{ id: 'pr-1', name: 'Lait -10', productId: 'p-lait', mode: 'percent', value: 10, active: true, campaignId: 'c-ram' }],
        bundles: [],
      },
      authToken,
    });
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');

    await offers(page, kr);
    const results = page.getByTestId('campaign-results');
    await expect(results.locator('[data-result="c-ram"]')).toContainText('ACTIVE');
    await expect(results.locator('[data-result="c-ram"]')).toContainText(/Tickets : 1 · CA : 270[,.]00 DA · remise : 30[,.]00 DA/);
    await results.getByRole('button', { name: 'Ramadan' }).click();
    await expect(page.getByTestId('campaign-editor')).toBeVisible();
    await page.getByTestId('campaign-editor').getByRole('button', { name: 'Annuler' }).click();

    const panel = page.getByTestId('promotions');
    await expect(panel.locator('[data-campaign="c-ram"]')).toContainText(/Tickets : 1 · unités : 1 · CA : 270[,.]00 DA/);
    await panel.locator('[data-campaign="c-ram"]').getByRole('button', { name: 'Archiver' }).click();
    const question = page.getByRole('dialog').filter({ hasText: 'Archiver cette campagne et suspendre toutes ses offres ?' });
    await question.getByRole('button', { name: 'Archiver' }).click();
    await expect(toast(page)).toContainText('Offres enregistrées');
    await expect(panel.locator('[data-campaign="c-ram"]')).toHaveCount(0);
    await expect(page.getByTestId('archived-campaigns')).toContainText(/Campagnes archivées : Ramadan \(1 ticket, 270[,.]00 DA\)/);
    await expect(panel.locator('[data-promotion="pr-1"]')).toBeVisible();

    await page.getByRole('tab', { name: 'Vue d’ensemble' }).click();
    await page.getByTestId('tester').getByLabel('Article').selectOption('p-lait');
    await expect(page.getByTestId('tester-result')).toContainText('Prix public');
    const stored = await kr.call('settings_get', { key: 'sales-rules-v1', authToken });
    expect(stored.campaigns[0]).toMatchObject({ id: 'c-ram', active: false, archived: true });
    expect(stored.promotions).toHaveLength(1);
  });
}

test('in Arabic a campaign is made in the editor, right to left', async ({ page, kr }) => {
  const authToken = await seed(kr);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await open(page, kr, '/management/products');
  await page.getByRole('tab', { name: 'العروض', exact: true }).click();
  await page.getByRole('tab', { name: 'العروض الترويجية' }).click();
  await page.getByRole('button', { name: 'حملة جديدة' }).click();
  const editor = page.getByTestId('campaign-editor');
  await expect(editor).toHaveAttribute('dir', 'rtl');
  await editor.getByLabel('الاسم').fill('رمضان');
  await editor.getByLabel('من', { exact: true }).fill('22:00');
  await editor.getByLabel('إلى', { exact: true }).fill('06:00');
  await expect(editor.getByTestId('window-line')).toContainText('22:00–06:00');
  await editor.getByRole('button', { name: 'حفظ' }).click();
  await expect(editor).toBeHidden();
  const stored = await kr.call('settings_get', { key: 'sales-rules-v1', authToken });
  expect(stored.campaigns).toEqual([expect.objectContaining({ name: 'رمضان', timeFrom: '22:00', timeTo: '06:00' })]);
});
