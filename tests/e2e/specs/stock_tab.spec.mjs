// The stock tab walked as a new manager would: an adjustment, a batch's expiry,
// a stocktake to its approval, serial numbers, a loss, and a composite built
// from its components; at both screen sizes in French, once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { loseFirstAnswer } from './till_support.mjs';

function article(id, over = {}) {
  return {
    id, productType: 'stock', barcodes: [], barcodeMetadata: [], name: id, familyId: null, category: 'Épicerie', brand: '',
    price: 100, cost: 50, stock: 10, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false, wholesalePrice: 0,
    wholesaleMinQty: 0, vatRate: 19, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false,
    isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null,
    note: null, sku: null, ...over,
  };
}

async function seed(kr, products) {
  const authToken = await kr.managerToken();
  for (const product of products) await kr.call('upsert_product', { product, authToken, actorId: null, actorName: null });
  return authToken;
}

function bodiesOf(page, name) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith(`/__kr/invoke/${name}`)) bodies.push(JSON.parse(r.postData() ?? '{}'));
  });
  return bodies;
}

async function openStock(page, kr, sub) {
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/products');
  await page.getByRole('tab', { name: 'Stock', exact: true }).click();
  await expect(page.getByTestId('stock-tab')).toBeVisible();
  if (sub) await page.getByRole('tab', { name: sub }).click();
}

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

for (const viewport of VIEWPORTS) {
  test.describe(`stock tab at ${viewport.width}×${viewport.height}`, () => {
    test.use({ viewport });

    test('an adjustment of +5 shows in the journal; a batch expiry refuses 2024-02-30 and takes a real date', async ({ page, kr }) => {
      await seed(kr, [article('p-lait', { name: 'Lait', stock: 4 })]);
      const adjustments = bodiesOf(page, 'stock_adjust');
      await openStock(page, kr);
      await page.getByRole('button', { name: 'Ajuster le stock' }).click();
      const dialog = page.getByRole('dialog', { name: 'Ajuster le stock' });
      const save = dialog.getByRole('button', { name: 'Enregistrer' });
      await expect(save).toBeDisabled();
      await dialog.getByLabel('Article').selectOption('p-lait');
      await dialog.getByLabel('Écart de quantité').fill('+5');
      await expect(dialog.getByLabel('Motif')).toHaveValue('count');
      await save.click();
      await expect(page.getByTestId('toast')).toContainText('Ajustement de stock enregistré');
      await expect(dialog).toHaveCount(0);
      const row = page.getByTestId('movements').locator('tbody tr').first();
      await expect(row).toContainText('Entrée');
      await expect(row).toContainText('+5');
      await expect(row).toContainText('Comptage physique');
      expect(adjustments[0]).toMatchObject({ productId: 'p-lait', delta: 5, reason: 'count' });
      expect(adjustments[0].authToken).toBeTruthy();

      await page.getByRole('tab', { name: 'Lots' }).click();
      await page.getByRole('button', { name: 'Corriger la date de péremption de Lait' }).first().click();
      const expiry = page.getByRole('dialog', { name: 'Corriger la date de péremption de Lait' });
      await expiry.getByLabel('Date de péremption').fill('2024-02-30');
      await expiry.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(expiry.getByRole('alert')).toHaveText("Ce n'est pas une date.");
      await expiry.getByLabel('Date de péremption').fill('2031-02-28');
      await expiry.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(expiry).toHaveCount(0);
      await expect(page.getByTestId('batches')).toContainText('28/02/31');
    });

    test('an adjustment whose reply is lost, sent again with its change edited, is made once', async ({ page, kr }) => {
      await seed(kr, [article('p-lait', { name: 'Lait', stock: 4 })]);
      const adjustments = bodiesOf(page, 'stock_adjust');
      await loseFirstAnswer(page, '**/__kr/invoke/stock_adjust');
      await openStock(page, kr);
      await page.getByRole('button', { name: 'Ajuster le stock' }).click();
      const dialog = page.getByRole('dialog', { name: 'Ajuster le stock' });
      await dialog.getByLabel('Article').selectOption('p-lait');
      await dialog.getByLabel('Écart de quantité').fill('+5');
      await dialog.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('toast').last()).toContainText("Impossible d'enregistrer l'ajustement");
      // The first try reached the core; the person, unsure, changes the figure and saves again.
      await dialog.getByLabel('Écart de quantité').fill('+6');
      await dialog.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Cet ajustement avait déjà été enregistré');
      await expect(dialog).toHaveCount(0);
      expect(adjustments).toHaveLength(2);
      expect(adjustments[1].requestId).toBe(adjustments[0].requestId);
      const products = await kr.call('get_products');
      expect(products.find((p) => p.id === 'p-lait').stock).toBe(9);
      await expect(page.getByTestId('movements').locator('tbody tr').first()).toContainText('+5');
    });

    test('a stocktake: created blind, counted, sent to review; a variance without reason keeps approval off', async ({ page, kr }) => {
      const authToken = await seed(kr, [article('p-a', { name: 'Alpha', stock: 10 }), article('p-b', { name: 'Bravo', stock: 6 })]);
      await openStock(page, kr, 'Inventaires');
      await expect(page.getByText("Aucun inventaire physique n'a encore été créé.")).toBeVisible();
      await page.getByRole('button', { name: 'Nouvel inventaire' }).click();
      const form = page.getByRole('dialog', { name: 'Nouvel inventaire' });
      await expect(form.getByLabel("Comptage à l'aveugle")).toBeChecked();
      await form.getByRole('button', { name: 'Créer' }).click();
      await expect(form.getByRole('alert')).toHaveText("Le nom de l'inventaire est obligatoire.");
      await form.getByLabel("Nom de l'inventaire").fill('Fin de mois');
      await form.getByRole('button', { name: 'Créer' }).click();
      await expect(page.getByTestId('toast')).toContainText('Inventaire créé');
      const take = page.getByTestId('stocktake');
      await expect(take).toContainText('0 / 2');
      await expect(take.getByText("Comptage à l'aveugle : le théorique")).toBeVisible();

      await take.getByLabel('Compté Alpha').fill('8');
      await take.getByLabel('Compté Alpha').press('Enter');
      await expect(take).toContainText('1 / 2');
      // Bravo's count comes without a reason, as an older till would send it.
      const sessionId = (await kr.call('stocktakes_list', { authToken }))[0].id;
      await kr.call('stocktake_count_line', { sessionId, productId: 'p-b', countedQuantity: 5, varianceReason: null, note: null, authToken });
      await take.getByLabel('Rechercher par nom ou référence').fill('alp');
      await expect(take.locator('[data-line]')).toHaveCount(1);
      await take.getByLabel('Rechercher par nom ou référence').fill('');
      await page.getByRole('button', { name: 'Envoyer au contrôle' }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Inventaire envoyé au contrôle');
      await expect(take.locator('[data-line="p-a"]')).toContainText('-2');
      await expect(page.getByRole('button', { name: 'Approuver et comptabiliser' })).toBeDisabled();

      await page.getByRole('button', { name: "Annuler l'inventaire" }).click();
      await page.getByRole('dialog').getByRole('button', { name: "Annuler l'inventaire" }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Inventaire annulé');
      await expect(page.getByLabel('Inventaire', { exact: true })).toContainText('Fin de mois · Annulé');
    });

    test('a stocktake counted with reasons is approved and posted to stock', async ({ page, kr }) => {
      await seed(kr, [article('p-a', { name: 'Alpha', stock: 10 }), article('p-b', { name: 'Bravo', stock: 6 })]);
      await openStock(page, kr, 'Inventaires');
      await page.getByRole('button', { name: 'Nouvel inventaire' }).click();
      const form = page.getByRole('dialog', { name: 'Nouvel inventaire' });
      await form.getByLabel("Nom de l'inventaire").fill('Rayon sec');
      await form.getByLabel("Comptage à l'aveugle").uncheck();
      await form.getByRole('button', { name: 'Créer' }).click();
      const take = page.getByTestId('stocktake');
      await take.getByLabel('Compté Alpha').fill('8');
      await take.getByLabel('Motif Alpha').selectOption('damage');
      await take.getByRole('button', { name: 'Enregistrer le comptage de Alpha' }).click();
      await expect(take).toContainText('1 / 2');
      await take.getByLabel('Compté Bravo').fill('6');
      await take.getByLabel('Compté Bravo').press('Enter');
      await expect(take).toContainText('2 / 2');
      await page.getByRole('button', { name: 'Envoyer au contrôle' }).click();
      const approve = page.getByRole('button', { name: 'Approuver et comptabiliser' });
      await expect(approve).toBeEnabled();
      await approve.click();
      await expect(page.getByTestId('toast').last()).toContainText('Inventaire comptabilisé dans le stock');
      await expect(page.getByLabel('Inventaire', { exact: true })).toContainText('Rayon sec · Comptabilisé');
      await expect.poll(async () => (await kr.call('get_products')).find((p) => p.id === 'p-a').stock).toBe(8);
      await page.getByRole('tab', { name: 'Pertes' }).click();
      await expect(page.getByTestId('losses')).toContainText('Alpha');
    });

    test('a stocktake of chosen articles: picked by search and by scan, sent with a line left out, posted', async ({ page, kr }) => {
      await seed(kr, [
        article('p-a', { name: 'Alpha', stock: 10 }),
        article('p-b', { name: 'Bravo', stock: 6, barcodes: ['6130000000777'] }),
        article('p-c', { name: 'Charlie', stock: 3 }),
        article('p-s', { name: 'Service pose', productType: 'service', stock: 0 }),
      ]);
      const creates = bodiesOf(page, 'stocktake_create');
      await openStock(page, kr, 'Inventaires');
      await page.getByRole('button', { name: 'Nouvel inventaire' }).click();
      const form = page.getByRole('dialog', { name: 'Nouvel inventaire' });
      await form.getByLabel("Nom de l'inventaire").fill('Rayon frais');
      await form.getByLabel('Périmètre').selectOption('products');
      await form.getByRole('button', { name: 'Créer' }).click();
      await expect(form.getByRole('alert')).toHaveText('Choisissez au moins un article à compter.');
      const pick = form.getByLabel('Rechercher ou scanner un article à compter');
      // By search: the service is not offered.
      await pick.fill('pose');
      await expect(form.getByRole('button', { name: 'Service pose' })).toHaveCount(0);
      await pick.fill('alp');
      await form.getByRole('button', { name: 'Alpha' }).click();
      // By scan: the code and its Enter add the article at once, once.
      await pick.pressSequentially('6130000000777', { delay: 2 });
      await pick.press('Enter');
      await pick.pressSequentially('6130000000777', { delay: 2 });
      await pick.press('Enter');
      await pick.fill('zzz');
      await pick.press('Enter');
      await expect(form.getByText('Aucun article suivi en stock ne correspond.')).toBeVisible();
      await expect(form.getByTestId('stocktake-chosen').locator('li')).toHaveCount(2);
      await expect(form).toContainText('Articles à compter : 2');
      await form.getByLabel("Comptage à l'aveugle").uncheck();
      await form.getByRole('button', { name: 'Créer' }).click();
      await expect(page.getByTestId('toast')).toContainText('Inventaire créé');
      expect(creates[0]).toMatchObject({ scopeKind: 'products', productIds: ['p-a', 'p-b'] });

      const take = page.getByTestId('stocktake');
      await expect(take).toContainText('Articles choisis (2)');
      await expect(take).toContainText('0 / 2');
      await expect(take.locator('[data-line]')).toHaveCount(2);
      // Nothing counted: said, nothing sent.
      await page.getByRole('button', { name: 'Envoyer au contrôle' }).click();
      await expect(page.getByTestId('toast').last()).toContainText("Aucun article n'a encore été compté");
      await take.getByLabel('Compté Alpha').fill('7');
      await take.getByLabel('Compté Alpha').press('Enter');
      await expect(take).toContainText('1 / 2');
      // One line left: explained in French, and left out on request.
      await page.getByRole('button', { name: 'Envoyer au contrôle' }).click();
      const question = page.getByRole('dialog').filter({ hasText: 'Articles non comptés : 1' });
      await expect(question).toContainText('leur stock ne changera pas');
      await expect(question).not.toContainText(/Count every|submitting/);
      await question.getByRole('button', { name: 'Les laisser de côté et envoyer' }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Inventaire envoyé au contrôle');
      await expect(take.locator('[data-line]')).toHaveCount(1);
      await expect(take.locator('[data-line="p-a"]')).toContainText('-3');
      await page.getByRole('button', { name: 'Approuver et comptabiliser' }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Inventaire comptabilisé dans le stock');
      await expect.poll(async () => (await kr.call('get_products')).map((p) => [p.id, p.stock]).filter(([id]) => id !== 'p-s').sort())
        .toEqual([['p-a', 7], ['p-b', 6], ['p-c', 3]]);
    });

    test('serial numbers a1 and A1 go out as A1; a loss is taken out and counted in the month', async ({ page, kr }) => {
      const authToken = await seed(kr, [article('p-tel', { name: 'Téléphone', stock: 2, cost: 1000, category: 'Mobiles' })]);
      await kr.call('settings_save', { key: 'unit-tracking-v1', value: { 'p-tel': { tracked: true, warrantyMonths: 12 } }, authToken });
      const adds = bodiesOf(page, 'product_units_add');
      await openStock(page, kr, 'N° de série');
      await page.getByLabel('Article', { exact: true }).selectOption('p-tel');
      await page.getByLabel('Numéros, un par ligne').fill('a1\nA1');
      await page.getByRole('button', { name: 'Enregistrer 2 numéros' }).click();
      await expect.poll(() => adds.length).toBe(1);
      expect(adds[0]).toMatchObject({ productId: 'p-tel', serials: ['A1', 'A1'], purchaseId: null });

      await page.getByRole('tab', { name: 'Pertes' }).click();
      await expect(page.getByText('Aucune perte ce mois-ci.')).toBeVisible();
      await page.getByRole('button', { name: 'Sortir du stock' }).click();
      const take = page.getByRole('dialog', { name: 'Sortir du stock' });
      await take.getByLabel('Article').selectOption('p-tel');
      await take.getByLabel('Quantité à sortir').fill('3');
      await expect(take.getByRole('alert')).toContainText("Il n'y a que 2 en stock.");
      await expect(take.getByRole('button', { name: 'Enregistrer' })).toBeDisabled();
      await take.getByLabel('Quantité à sortir').fill('1');
      await expect(take).toContainText('Coût estimé : 1');
      // A double click books one loss.
      const losses = bodiesOf(page, 'stock_adjust');
      await take.getByRole('button', { name: 'Enregistrer' }).dblclick();
      await expect(page.getByTestId('toast').last()).toContainText('Sortie de stock enregistrée');
      await expect.poll(async () => (await kr.call('get_products')).find((p) => p.id === 'p-tel').stock).toBe(1);
      expect(losses).toHaveLength(1);
      await expect(page.getByTestId('losses')).toContainText('Téléphone');
      await expect(page.getByTestId('losses')).toContainText('Casse ou dommage');
      await expect(page.getByText('Par famille')).toBeVisible();
      await expect(page.getByRole('button', { name: 'Mois suivant' })).toBeDisabled();
    });

    test('a composite made in the product form: its check, its cost, then built from the list', async ({ page, kr }) => {
      await seed(kr, [article('A', { name: 'Farine', stock: 9, cost: 10 }), article('B', { name: 'Sucre', stock: 3, cost: 5 })]);
      const saves = bodiesOf(page, 'assembly_recipe_save');
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/products');
      await page.getByRole('button', { name: 'Nouveau produit' }).click();
      const form = page.getByRole('dialog');
      await form.getByLabel('Désignation').fill('Gâteau');
      await form.getByRole('button', { name: 'Fabriqué à partir d’autres articles ? En faire un produit composé' }).click();
      const recipe = form.getByTestId('recipe');
      await expect(recipe.getByRole('alert')).toHaveText('Chaque composant doit avoir un article et une quantité.');
      await form.getByRole('button', { name: 'Enregistrer', exact: true }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Chaque composant doit avoir un article et une quantité.');
      expect(saves).toHaveLength(0);
      await recipe.getByLabel('Composant 1', { exact: true }).selectOption('A');
      await recipe.getByLabel('Quantité 1', { exact: true }).fill('2');
      await recipe.getByRole('button', { name: 'Ajouter un composant' }).click();
      await recipe.getByLabel('Composant 2', { exact: true }).selectOption('A');
      await expect(recipe.getByRole('alert')).toHaveText('Un même article ne peut figurer qu’une fois.');
      await recipe.getByLabel('Composant 2', { exact: true }).selectOption('B');
      await recipe.getByRole('button', { name: 'Plus d’options' }).click();
      await recipe.getByLabel('Perte % 1', { exact: true }).fill('10');
      await expect(recipe).toContainText('Coût des composants : 27');
      await form.getByRole('button', { name: 'Enregistrer', exact: true }).click();
      await expect(form).toHaveCount(0);
      await expect.poll(() => saves.length).toBe(1);
      expect(saves[0].recipe).toMatchObject({ outputProductName: 'Gâteau', outputQuantity: 1, items: [{ componentProductId: 'A', quantity: 2, wastePercent: 10 }, { componentProductId: 'B', quantity: 1, wastePercent: 0 }] });
      expect(saves[0].authToken).toBeTruthy();

      await page.getByRole('button', { name: 'Actions de Gâteau' }).click();
      await page.getByRole('menuitem', { name: 'Fabriquer / défaire…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Fabriquer Gâteau' });
      // 2.2 of A each with the waste: 9 allows 4, B's 3 allows 3.
      await expect(dialog.getByRole('button', { name: 'Le stock permet d’en fabriquer 3' })).toBeVisible();
      await dialog.getByLabel('Quantité à fabriquer').fill('4');
      await expect(dialog.locator('[data-component="A"]')).toContainText('−8,8');
      await page.keyboard.press('Escape');

      await page.getByRole('tab', { name: 'Stock', exact: true }).click();
      await page.getByRole('tab', { name: 'Fabrication' }).click();
      await page.getByRole('button', { name: 'Voir les produits composés (1)' }).click();
      // Only the composite is listed, with the badge that says so.
      await expect(page.locator('[data-product-id] [data-col="name"]')).toHaveText(['GâteauComposé']);
      await expect(page.locator('[data-product-id] [data-col="name"] .pill')).toHaveText('Composé');
    });

    test('a composite of 2×A and 1×B is built up to what stock allows, then numbered', async ({ page, kr }) => {
      const authToken = await seed(kr, [article('A', { name: 'Farine', stock: 9, cost: 10 }), article('B', { name: 'Sucre', stock: 3, cost: 5 }), article('C', { name: 'Gâteau', stock: 0 })]);
      await kr.call('assembly_recipe_save', {
        recipe: { id: '', outputProductId: 'C', outputProductName: 'Gâteau', name: 'Gâteau', outputQuantity: 1, note: null, version: 0, availableBuilds: 0, rolledCost: 0, createdAt: '', updatedAt: '', items: [{ componentProductId: 'A', quantity: 2, wastePercent: 0 }, { componentProductId: 'B', quantity: 1, wastePercent: 0 }] },
        userId: '', userName: '', authToken,
      });
      await openStock(page, kr, 'Fabrication');
      await expect(page.getByText('Rien n’a encore été fabriqué.')).toBeVisible();
      await page.locator('[data-composite="C"]').getByRole('button', { name: 'Fabriquer / défaire…' }).click();
      const dialog = page.getByRole('dialog', { name: 'Fabriquer Gâteau' });
      await expect(dialog.getByRole('button', { name: 'Le stock permet d’en fabriquer 3' })).toBeVisible();
      await dialog.getByLabel('Quantité à fabriquer').fill('4');
      await expect(dialog.getByRole('alert')).toHaveText('Il manque 1 de Sucre');
      await expect(dialog.getByRole('button', { name: 'Valider' })).toBeDisabled();
      await dialog.getByRole('button', { name: 'Le stock permet d’en fabriquer 3' }).click();
      await expect(dialog.getByLabel('Quantité à fabriquer')).toHaveValue('3');
      await expect(dialog.locator('[data-component="A"]')).toContainText('−6');
      await dialog.getByRole('button', { name: 'Valider' }).click();
      await expect(page.getByTestId('toast').last()).toContainText('enregistré');
      await expect(page.getByTestId('production')).toContainText('Gâteau');
      await expect(page.getByTestId('production')).toContainText('Fabrication');
      const products = await kr.call('get_products');
      expect(products.find((p) => p.id === 'C').stock).toBe(3);
      expect(products.find((p) => p.id === 'B').stock).toBe(0);
    });
  });
}

test('in Arabic the stock tab reads right to left and an adjustment goes through', async ({ page, kr }) => {
  const authToken = await seed(kr, [article('p-lait', { name: 'Lait', stock: 4 })]);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await open(page, kr, '/management/products');
  await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
  await page.getByRole('tab', { name: 'المخزون', exact: true }).click();
  await page.getByRole('button', { name: 'تعديل المخزون' }).click();
  const dialog = page.getByRole('dialog', { name: 'تعديل المخزون' });
  await expect(dialog).toHaveAttribute('dir', 'rtl');
  await dialog.getByLabel('المنتج').selectOption('p-lait');
  await dialog.getByLabel('فرق الكمية').fill('-1');
  await dialog.getByRole('button', { name: 'حفظ' }).click();
  await expect(page.getByTestId('toast')).toContainText('تم تسجيل تعديل المخزون');
  const row = page.getByTestId('movements').locator('tbody tr').first();
  await expect(row).toContainText('خروج');
  await expect(row).toContainText('جرد فعلي');
});

test('in Arabic a stocktake of chosen articles explains its uncounted line', async ({ page, kr }) => {
  const authToken = await seed(kr, [article('p-a', { name: 'Alpha', stock: 10 }), article('p-b', { name: 'Bravo', stock: 6 })]);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await open(page, kr, '/management/products');
  await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
  await page.getByRole('tab', { name: 'المخزون', exact: true }).click();
  await page.getByRole('tab', { name: 'الجرد', exact: true }).click();
  await page.getByRole('button', { name: 'جرد جديد' }).click();
  const form = page.getByRole('dialog', { name: 'جرد جديد' });
  await form.getByLabel('اسم الجرد').fill('رف');
  await form.getByLabel('النطاق').selectOption('products');
  // Enter takes the one article found among those the panel has read: each is listed first.
  await form.getByLabel('ابحث عن منتج أو امسحه لعدّه').fill('Alpha');
  await expect(form.getByRole('button', { name: 'Alpha' })).toBeVisible();
  await form.getByLabel('ابحث عن منتج أو امسحه لعدّه').press('Enter');
  await form.getByLabel('ابحث عن منتج أو امسحه لعدّه').fill('Bravo');
  await expect(form.getByRole('button', { name: 'Bravo' })).toBeVisible();
  await form.getByLabel('ابحث عن منتج أو امسحه لعدّه').press('Enter');
  await form.getByRole('button', { name: 'إنشاء' }).click();
  const take = page.getByTestId('stocktake');
  await expect(take).toContainText('منتجات مختارة (2)');
  await take.locator('[data-line="p-a"] input').fill('9');
  await take.locator('[data-line="p-a"] input').press('Enter');
  await expect(take).toContainText('1 / 2');
  await page.getByRole('button', { name: 'إرسال للمراجعة' }).click();
  const question = page.getByRole('dialog').filter({ hasText: 'منتجات غير معدودة: 1' });
  await expect(question).not.toContainText(/[A-Za-z]{4,}/);
  await question.getByRole('button', { name: 'تركها جانباً والإرسال' }).click();
  await expect(take.locator('[data-line]')).toHaveCount(1);
  // Each figure sits under its heading, at the same end of the column.
  const edges = await take.locator('table').evaluate((table) => {
    const textBox = (cell) => {
      const range = document.createRange();
      range.selectNodeContents(cell);
      const r = range.getBoundingClientRect();
      return { left: Math.round(r.left), right: Math.round(r.right) };
    };
    const heads = [...table.querySelectorAll('thead th')];
    const cells = [...table.querySelectorAll('tbody tr')[0].children];
    return [1, 2].map((i) => ({ head: textBox(heads[i]), cell: textBox(cells[i]) }));
  });
  for (const { head, cell } of edges) expect(Math.abs(head.left - cell.left)).toBeLessThanOrEqual(2);
});

test('in Arabic at 1024×768 a stocktake counted with a reason is approved and posted, and a loss is taken out of stock', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  const authToken = await seed(kr, [article('p-a', { name: 'Alpha', stock: 10 }), article('p-b', { name: 'Bravo', stock: 6 })]);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await page.reload();
  await page.getByTestId('management-dock').getByRole('button', { name: 'المواد' }).click();
  await page.getByRole('tab', { name: 'المخزون', exact: true }).click();
  await page.getByRole('tab', { name: 'الجرد', exact: true }).click();
  await page.getByRole('button', { name: 'جرد جديد' }).click();
  const form = page.getByRole('dialog', { name: 'جرد جديد' });
  await expect(form).toHaveAttribute('dir', 'rtl');
  await form.getByLabel('اسم الجرد').fill('الرف الجاف');
  await form.getByLabel('جرد أعمى').uncheck();
  await form.getByRole('button', { name: 'إنشاء' }).click();
  const take = page.getByTestId('stocktake');
  await take.getByLabel('المعدود Alpha').fill('8');
  await take.getByLabel('السبب Alpha').selectOption('damage');
  await take.getByRole('button', { name: 'حفظ عدّ Alpha' }).click();
  await expect(take).toContainText('1 / 2');
  await take.getByLabel('المعدود Bravo').fill('6');
  await take.getByLabel('المعدود Bravo').press('Enter');
  await expect(take).toContainText('2 / 2');
  await page.getByRole('button', { name: 'إرسال للمراجعة' }).click();
  await page.getByRole('button', { name: 'الموافقة والترحيل' }).click();
  await expect(page.getByTestId('toast').last()).toContainText('تم ترحيل الجرد إلى المخزون');
  await expect(page.getByLabel('الجرد', { exact: true })).toContainText('الرف الجاف · مُرحَّل');
  await expect.poll(async () => (await kr.call('get_products')).find((p) => p.id === 'p-a').stock).toBe(8);
  await expect(page.getByTestId('stock-tab')).not.toContainText(/Inventaire|Compté|Motif|Approuver/);

  await page.getByRole('tab', { name: 'الخسائر' }).click();
  await expect(page.getByTestId('losses')).toContainText('Alpha');
  await page.getByRole('button', { name: 'إخراج من المخزون' }).click();
  const loss = page.getByRole('dialog', { name: 'إخراج من المخزون' });
  await loss.getByLabel('المنتج').selectOption('p-b');
  await loss.getByLabel('الكمية المراد إخراجها').fill('7');
  await expect(loss.getByRole('alert')).toContainText('لا يوجد سوى 6 في المخزون.');
  await expect(loss.getByRole('button', { name: 'حفظ' })).toBeDisabled();
  await loss.getByLabel('الكمية المراد إخراجها').fill('2');
  await expect(loss).toContainText('التكلفة المقدرة: 100');
  await loss.getByRole('button', { name: 'حفظ' }).click();
  await expect(page.getByTestId('toast').last()).toContainText('تم تسجيل الإخراج من المخزون');
  await expect(loss).toHaveCount(0);
  await expect.poll(async () => (await kr.call('get_products')).find((p) => p.id === 'p-b').stock).toBe(4);
  await expect(page.getByTestId('losses')).toContainText('Bravo');
});
