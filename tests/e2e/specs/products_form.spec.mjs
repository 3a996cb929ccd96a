import { expect, open, signIn, test, countCalls } from '../support/fixtures.mjs';
import { loseFirstAnswer } from './till_support.mjs';

const PRODUCTS = '/management/products';

async function openProducts(page, kr) {
  await signIn(page, kr, '6829');
  await open(page, kr, PRODUCTS);
  await expect(page.getByRole('button', { name: 'Importer' })).toBeVisible();
}

function article(over) {
  return {
    id: 'prod-seed',
    productType: 'stock',
    barcodes: ['3000000000017'],
    name: 'Thé vert',
    familyId: null,
    category: '',
    brand: '',
    price: 250,
    cost: 120,
    stock: 10,
    minStock: 2,
    unit: 'pcs',
    plu: '',
    wholesaleEnabled: false,
    wholesalePrice: 0,
    wholesaleMinQty: 0,
    vatRate: 19,
    supplier: '',
    image: '',
    shortLabel: '',
    buttonColor: '',
    allowPriceOverride: false,
    isActive: true,
    packSize: 1,
    maxDiscountPercent: 100,
    targetMargin: null,
    note: null,
    sku: null,
    ...over,
  };
}

/**
 * A scanner: the code's keystrokes one right after the other into the
 * focused field (each typed in unless the page stops it), then Enter.
 * Dispatched in the page so that the pace does not depend on the test host.
 */
async function scan(page, code) {
  await page.evaluate((text) => {
    const el = document.activeElement;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    for (const key of text) {
      const typed = el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      if (typed && el instanceof HTMLInputElement) {
        setter.call(el, el.value + key);
        el.dispatchEvent(new Event('input', { bubbles: true }));
      }
    }
    el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  }, code);
}

async function seed(kr, ...products) {
  const authToken = await kr.managerToken();
  for (const product of products) await kr.call('upsert_product', { product, authToken });
}

test.describe('product form', () => {
  test('Ctrl+N opens on "Désignation"; cost 100, VAT 19, margin 30 sells at 154.70 and Ctrl+S saves it', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await expect(form.getByLabel('Désignation')).toBeFocused();
    await form.getByLabel('Désignation').fill('Miel de montagne');
    await form.getByLabel('Prix d’achat').fill('100');
    await form.getByLabel('TVA', { exact: true }).fill('19');
    await form.getByLabel('Marge', { exact: true }).fill('30');
    await form.getByLabel('Désignation').focus();
    await expect(form.getByLabel('Prix de vente')).toHaveValue('154,7');
    await expect(form.getByTestId('product-preview')).toContainText('154,70');
    await page.keyboard.press('Control+s');
    await expect(form).toBeHidden();
    const saved = (await kr.call('get_products')).find((p) => p.name === 'Miel de montagne');
    expect(saved.price).toBe(154.7);
    expect(saved.cost).toBe(100);
    expect(saved.id).toMatch(/^prod-\d{13}-[0-9a-z]{6}$/);
  });

  test('Ctrl+Enter saves and starts the next article in the same family', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('upsert_product_family', { family: { id: '', name: 'Épicerie', color: null, parentId: null, archivedAt: null, mergedIntoId: null }, authToken });
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByLabel('Famille').selectOption({ label: 'Épicerie' });
    await form.getByLabel('Désignation').fill('Sel fin');
    await form.getByLabel('Prix de vente').fill('40');
    await page.keyboard.press('Control+Enter');
    await expect(page.getByTestId('toast')).toContainText('« Sel fin » enregistré. Article suivant.');
    await expect(form.getByLabel('Désignation')).toHaveValue('');
    await expect(form.getByLabel('Famille').locator('option:checked')).toHaveText('Épicerie');
    const saved = (await kr.call('get_products')).find((p) => p.name === 'Sel fin');
    expect([saved.price, saved.category]).toEqual([40, 'Épicerie']);
  });

  test('a top-up service is saved at price 0 and cost 0 with its brackets kept beside it', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByLabel('Désignation').fill('Flexy');
    await form.getByLabel('Prix de vente').fill('100');
    await form.getByLabel('Prix d’achat').fill('90');
    await form.getByLabel('Type d’article').selectOption('service');
    await form.getByLabel('Montant + frais (flexy, recharges)').check();
    await expect(form.getByLabel('Prix de vente')).toHaveCount(0);
    await form.getByRole('button', { name: 'Ajouter une tranche' }).click();
    await page.keyboard.press('Control+s');
    await expect(form).toBeHidden();
    const saved = (await kr.call('get_products')).find((p) => p.name === 'Flexy');
    expect([saved.productType, saved.price, saved.cost, saved.stock]).toEqual(['service', 0, 0, 0]);
    const plans = await kr.call('settings_get', { key: 'service-plans-v1' });
    expect(plans[saved.id]).toEqual({ kind: 'topup', brackets: [{ from: 100, fee: 10 }, { from: 1000, fee: 20 }, { from: 10000, fee: 20 }] });
  });

  test('an entry order of name then price: Tab jumps to the price, Enter on it saves', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByRole('button', { name: 'Ordre de saisie' }).click();
    await form.getByRole('button', { name: 'Désignation : sauté (cliquer pour l’ajouter)' }).click();
    await form.getByRole('button', { name: 'Prix de vente : sauté (cliquer pour l’ajouter)' }).click();
    await expect(form.getByRole('button', { name: '2. Prix de vente (cliquer pour retirer)' })).toBeVisible();
    await form.getByRole('button', { name: 'Pour moi' }).click();
    await form.getByLabel('Désignation').fill('Riz');
    await form.getByLabel('Désignation').press('Tab');
    await expect(form.getByLabel('Prix de vente')).toBeFocused();
    await page.keyboard.type('85');
    await page.keyboard.press('Enter');
    await expect(form).toBeHidden();
    expect((await kr.call('get_products')).find((p) => p.name === 'Riz').price).toBe(85);
  });

  test('a new article moved to another family takes its defaults where nothing was typed', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    const family = (name) => ({ id: '', name, color: null, parentId: null, archivedAt: null, mergedIntoId: null });
    const dairy = await kr.call('upsert_product_family', { family: family('Crèmerie'), authToken });
    const bakery = await kr.call('upsert_product_family', { family: family('Boulangerie'), authToken });
    const value = { vatRate: 19, minStock: 5, family: dairy.id, families: { [bakery.id]: { vatRate: 9, minStock: 2 } } };
    await kr.call('settings_save', { key: 'products.newDefaults', value, authToken });
    await signIn(page, kr, '6829');
    // The page's mirror of the shop setting, as the screen keeps it.
    await page.evaluate((v) => localStorage.setItem('products.newDefaults', JSON.stringify(v)), value);
    await open(page, kr, PRODUCTS);
    await expect(page.getByRole('button', { name: 'Importer' })).toBeVisible();
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await expect(form.getByLabel('TVA', { exact: true })).toHaveValue('19');
    await expect(form).toContainText('Rempli avec les valeurs par défaut de la boutique.');
    await form.getByLabel('Seuil d’alerte').fill('7');
    await form.getByLabel('Famille').selectOption({ label: 'Boulangerie' });
    await expect(form.getByLabel('TVA', { exact: true })).toHaveValue('9');
    await expect(form.getByLabel('Seuil d’alerte')).toHaveValue('7');
  });

  for (const [viewport, lang] of [[{ width: 1280, height: 800 }, 'fr'], [{ width: 1024, height: 768 }, 'fr'], [{ width: 1024, height: 768 }, 'ar']]) {
    test(`at ${viewport.width}×${viewport.height}${lang === 'ar' ? ' in Arabic' : ''}: the defaults' note opens the shop's defaults from the form`, async ({ page, kr }) => {
      const words = lang === 'ar'
        ? { form: 'منتج جديد', note: 'تعديل هذه القيم', dialog: 'القيم الافتراضية للمنتجات الجديدة', vat: 'الضريبة (%)', save: 'حفظ', newArticle: 'منتج جديد' }
        : { form: 'Nouvel article', note: 'Modifier ces valeurs', dialog: 'Valeurs par défaut des nouveaux articles', vat: 'TVA (%)', save: 'Enregistrer', newArticle: 'Nouveau produit' };
      await page.setViewportSize(viewport);
      const authToken = await kr.managerToken();
      const dairy = await kr.call('upsert_product_family', { family: { id: '', name: 'Crèmerie', color: null, parentId: null, archivedAt: null, mergedIntoId: null }, authToken });
      const value = { vatRate: 19, minStock: 5, family: dairy.id };
      await kr.call('settings_save', { key: 'products.newDefaults', value, authToken });
      await signIn(page, kr, '6829');
      if (lang === 'ar') await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
      await page.evaluate((v) => localStorage.setItem('products.newDefaults', JSON.stringify(v)), value);
      await open(page, kr, PRODUCTS);
      await expect(page.getByRole('button', { name: words.newArticle })).toBeVisible();
      await page.keyboard.press('Control+n');
      const form = page.getByRole('dialog', { name: words.form });
      await form.getByTestId('pf-defaults-note').getByRole('button', { name: words.note }).click();
      const defaults = page.getByRole('dialog', { name: words.dialog });
      await expect(defaults.getByLabel(words.vat)).toHaveValue('19');
      await defaults.getByLabel(words.vat).fill('9');
      await defaults.getByRole('button', { name: words.save, exact: true }).click();
      await expect(defaults).toBeHidden();
      await expect.poll(async () => (await kr.call('settings_get', { key: 'products.newDefaults', authToken }))?.vatRate).toBe(9);
      // The form is still there, as it was.
      await expect(form).toBeVisible();
      await expect(form.getByTestId('pf-defaults-note')).toBeVisible();
    });
  }

  test('saved again after a reply that never came, a new article is made once, with one opening stock', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByLabel('Désignation').fill('Café moulu');
    await form.getByLabel('Prix de vente').fill('320');
    await form.getByLabel('Quantité').fill('12');
    // The core makes the article; its answer is lost on the way back.
    await loseFirstAnswer(page, '**/__kr/invoke/upsert_product');
    await page.keyboard.press('Control+s');
    await expect(page.getByTestId('toast')).toBeVisible();
    await expect(form).toBeVisible();
    await form.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await expect(form).toBeHidden();
    const made = (await kr.call('get_products')).filter((p) => p.name === 'Café moulu');
    expect(made.map((p) => p.stock)).toEqual([12]);
    const moves = await kr.call('stock_movements_of_product', { authToken: await kr.managerToken(), productId: made[0].id });
    expect(moves.map((m) => m.quantity ?? m.delta)).toHaveLength(1);
  });

  test('a nameless article is refused in the page and nothing is sent', async ({ page, kr }) => {
    await openProducts(page, kr);
    const upserts = countCalls(page, 'upsert_product');
    await page.getByRole('button', { name: 'Nouveau produit' }).click();
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByLabel('Prix de vente').fill('12');
    await form.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await expect(page.getByTestId('toast')).toContainText('Un article doit avoir un nom.');
    await expect(form).toBeVisible();
    expect(upserts.n).toBe(0);
  });

  test('case cost: 1,200 for 24 units costs 50, then 20 units cost 60', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByLabel('PCB : unités par carton').fill('24');
    await form.getByLabel('Achat au carton').fill('1200');
    await expect(form.getByLabel('Prix d’achat')).toHaveValue('50');
    await form.getByLabel('PCB : unités par carton').fill('20');
    await expect(form.getByLabel('Prix d’achat')).toHaveValue('60');
  });

  test('a changed quantity of an existing article becomes a counted adjustment', async ({ page, kr }) => {
    await seed(kr, article({}));
    await openProducts(page, kr);
    await page.getByText('Thé vert', { exact: true }).dblclick();
    const form = page.getByRole('dialog', { name: 'Modifier l’article' });
    await expect(form.getByLabel('Désignation')).toHaveValue('Thé vert');
    await form.getByLabel('Quantité').fill('7.5');
    await form.getByLabel('Note interne').fill('Fragile');
    await form.getByLabel('Prix de vente').fill('260');
    await page.keyboard.press('Control+s');
    await expect(form).toBeHidden();
    const saved = (await kr.call('get_products')).find((p) => p.id === 'prod-seed');
    expect([saved.stock, saved.note, saved.price]).toEqual([7.5, 'Fragile', 260]);
    const moves = await kr.call('stock_movements_of_product', { authToken: await kr.managerToken(), productId: 'prod-seed' });
    expect(JSON.stringify(moves)).toContain("Corrigé depuis la fiche de l'article");
    // Opened again, the sheet shows the quantity as stored and the price change.
    await page.getByTestId('toast').getByRole('button', { name: 'Fermer' }).click();
    await page.getByText('Thé vert', { exact: true }).dblclick();
    await expect(form.getByLabel('Quantité')).toHaveValue('7,5');
    await expect(form.getByTestId('price-history')).toContainText('250,00 → 260,00');
  });

  test('an article sold in packs is edited again and keeps its pack and its code', async ({ page, kr }) => {
    await seed(kr, article({ packVariants: [{ name: 'Pack de 6', size: 6, price: 1400, barcodes: ['3000000000024'] }] }));
    await openProducts(page, kr);
    await page.getByText('Thé vert', { exact: true }).dblclick();
    const form = page.getByRole('dialog', { name: 'Modifier l’article' });
    await expect(form.getByLabel('Désignation')).toHaveValue('Thé vert');
    await form.getByLabel('Prix de vente').fill('260');
    await page.keyboard.press('Control+s');
    await expect(form).toBeHidden();
    const saved = (await kr.call('get_products')).find((p) => p.id === 'prod-seed');
    expect(saved.price).toBe(260);
    expect(saved.packVariants).toEqual([{ name: 'Pack de 6', size: 6, price: 1400, barcode: '3000000000024', barcodes: ['3000000000024'] }]);
    expect(saved.barcodeMetadata.map((m) => [m.code, m.kind, m.unitsPerScan, m.primary])).toEqual([
      ['3000000000017', 'unit', 1, true],
      ['3000000000024', 'pack', 6, false],
    ]);
  });

  test('a code held by another article is refused before anything is sent', async ({ page, kr }) => {
    await seed(kr, article({}));
    await openProducts(page, kr);
    const upserts = countCalls(page, 'upsert_product');
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByLabel('Désignation').fill('Thé noir');
    await form.getByLabel('Code-barres 1').fill('3000000000017');
    await expect(form).toContainText('Déjà sur « Thé vert »');
    await form.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await expect(page.getByTestId('toast')).toContainText('Code-barres déjà utilisé');
    await expect(page.getByTestId('toast')).toContainText("« 3000000000017 » appartient déjà à Thé vert. Retirez-le de ce produit d'abord.");
    expect(upserts.n).toBe(0);
  });

  test('a scanned code goes to the codes, never to the focused field, and never one of another article', async ({ page, kr }) => {
    await seed(kr, article({}));
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    const name = form.getByLabel('Désignation');
    await name.fill('Thé noir');
    await name.focus();
    await scan(page, '3000000000017');
    await expect(page.getByTestId('toast')).toContainText('Code déjà utilisé : 3000000000017');
    await expect(name).toHaveValue('Thé noir');
    await expect(form.getByLabel('Code-barres 1')).toHaveValue('');
    await scan(page, '123456789012');
    await expect(page.getByTestId('toast')).toContainText('Code-barres ajouté : 123456789012');
    await expect(name).toHaveValue('Thé noir');
    await expect(form.getByLabel('Code-barres 1')).toHaveValue('123456789012');
    // A scale's label is never taken for an article's code; typed, it is explained.
    await scan(page, '2000123007503');
    await expect(page.getByTestId('toast')).toContainText('2000123007503 est une étiquette de balance (PLU 123), pas le code-barres d’un article. Rien n’a été ajouté.');
    await expect(form.getByLabel('Code-barres 2')).toHaveCount(0);
    await form.getByLabel('Code-barres 1').fill('2000123007503');
    await expect(form.getByTestId('code-scale-label')).toContainText('a la forme d’une étiquette de balance (PLU 123)');
    await form.getByLabel('Code-barres 1').fill('123456789012');
    await expect(form.getByTestId('code-scale-label')).toHaveCount(0);
    // The other article's code again: its toast opens that article, after asking.
    await scan(page, '3000000000017');
    await page.getByTestId('toast').getByRole('button', { name: 'Ouvrir l’article' }).click();
    const question = page.getByRole('dialog').filter({ hasText: 'Quitter cette fiche ?' });
    await expect(question).toContainText('Ce que vous avez saisi ici n’est pas enregistré. Ouvrir « Thé vert » quand même ?');
    await question.getByRole('button', { name: 'Oui' }).click();
    const other = page.getByRole('dialog', { name: 'Modifier l’article' });
    await expect(other.getByLabel('Désignation')).toHaveValue('Thé vert');
  });

  test('a file that is not an image is refused', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.keyboard.press('Control+n');
    const form = page.getByRole('dialog', { name: 'Nouvel article' });
    await form.getByLabel('Photo').setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('bonjour') });
    await expect(form.getByRole('alert')).toHaveText("Ce fichier n'est pas une image.");
  });

  test('colours Noir, noir, Blanc by size S make two variants', async ({ page, kr }) => {
    await seed(kr, article({ name: 'Polo', id: 'prod-polo', barcodes: [], sku: 'POLO' }));
    const before = (await kr.call('get_products')).length;
    await openProducts(page, kr);
    await page.getByText('Polo', { exact: true }).dblclick();
    const form = page.getByRole('dialog', { name: 'Modifier l’article' });
    await form.getByRole('button', { name: 'Couleurs et tailles' }).click();
    const grid = page.getByRole('dialog', { name: 'Variantes de Polo' });
    await grid.getByLabel('Valeurs de la dimension 1').fill('Noir, noir, Blanc');
    await grid.getByLabel('Valeurs de la dimension 2').fill('S');
    await expect(grid.getByTestId('variant-row')).toHaveCount(2);
    await expect(grid.getByTestId('variant-row').first()).toContainText('Noir · S');
    await expect(grid.getByLabel('Blanc · S — Référence')).toHaveValue('POLO-BLANC-S');
    await grid.getByLabel('Dimension 2', { exact: true }).fill('couleur');
    await expect(grid.getByRole('alert')).toHaveText('Chaque dimension doit avoir un nom différent.');
    await grid.getByLabel('Dimension 2', { exact: true }).fill('Taille');
    await grid.getByRole('button', { name: 'Créer 2 variantes' }).click();
    await expect(grid).toBeHidden();
    await expect(page.getByTestId('toast')).toContainText('Variantes créées');
    expect((await kr.call('get_products')).length).toBe(before + 2);
    // Asked again with one more colour: the two made are noted and left out.
    await form.getByRole('button', { name: 'Couleurs et tailles' }).click();
    await grid.getByLabel('Valeurs de la dimension 1').fill('Noir, Blanc, Rouge');
    await grid.getByLabel('Valeurs de la dimension 2').fill('S');
    await expect(grid.getByTestId('variants-existing')).toContainText('2 variantes existantes');
    await expect(grid.getByTestId('variant-row')).toHaveCount(1);
    await expect(grid.getByTestId('variant-row')).toContainText('Rouge · S');
  });

  test('the supplier is picked among the supplier contacts, or created and selected', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', { contact: { id: 'ct-atlas', type: 'supplier', name: 'Grossiste Atlas', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null }, authToken });
    await kr.call('upsert_contact', { contact: { id: 'ct-client', type: 'client', name: 'Client Karim', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null }, authToken });
    await seed(kr, article({ supplier: 'Ancien fournisseur' }));
    await openProducts(page, kr);
    await page.getByText('Thé vert', { exact: true }).dblclick();
    const form = page.getByRole('dialog', { name: 'Modifier l’article' });
    const picker = form.getByLabel('Fournisseur', { exact: true });
    // A stored name that is no contact stays; a client is no supplier.
    await expect(picker).toHaveValue('Ancien fournisseur');
    await expect(picker.locator('option')).toHaveText(['Sans fournisseur', 'Grossiste Atlas', 'Ancien fournisseur']);
    await form.getByRole('button', { name: 'Créer un fournisseur' }).click();
    const popover = form.getByRole('group', { name: 'Nouveau fournisseur' });
    await expect(popover).toContainText('Ajouté à vos fournisseurs ; complétez sa fiche dans Contacts.');
    // A name already among the suppliers, in another case, selects it.
    await popover.getByLabel('Nouveau fournisseur').fill(' grossiste atlas ');
    await popover.getByRole('button', { name: 'Créer et sélectionner' }).click();
    await expect(picker).toHaveValue('Grossiste Atlas');
    await form.getByRole('button', { name: 'Créer un fournisseur' }).click();
    await popover.getByLabel('Nouveau fournisseur').fill('Moulin   du Sud');
    await popover.getByRole('button', { name: 'Créer et sélectionner' }).click();
    await expect(picker).toHaveValue('Moulin du Sud');
    await form.getByRole('button', { name: 'Enregistrer', exact: true }).click();
    await expect(form).toBeHidden();
    expect((await kr.call('get_products')).find((p) => p.id === 'prod-seed').supplier).toBe('Moulin du Sud');
    const suppliers = (await kr.call('get_contacts', { authToken })).filter((c) => c.type === 'supplier').map((c) => c.name);
    expect(suppliers.sort()).toEqual(['Grossiste Atlas', 'Moulin du Sud']);
  });
});

test.describe('product import and export', () => {
  test('imports a semicolon file with aliased headers, skipping bad rows and duplicates', async ({ page, kr }) => {
    await seed(kr, article({}));
    await openProducts(page, kr);
    // Duplicates are judged against the catalogue the list shows: wait until it shows the tea.
    await expect(page.locator('[data-product-id="prod-seed"]')).toBeVisible();
    const sends = countCalls(page, 'bulk_import_products');
    await page.getByRole('button', { name: 'Importer' }).click();
    const wizard = page.getByRole('dialog', { name: 'Importer des produits' });
    const csv = [
      'Nom;Code_Barres;Prix_Vente;Stock;Stock min',
      '"Sucre ""fin"", 1 kg";111|222;120,5;4;0',
      ';333;5;;',
      'Farine;444;douze;;',
      'Thé vert bis;3000000000017;9;;',
      "'=Café;555;80;;3",
    ].join('\r\n');
    await wizard.locator('input[type=file]').setInputFiles({ name: 'articles.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await expect(wizard).toContainText('5 colonnes mappées');
    await wizard.getByRole('button', { name: 'Suivant' }).click();
    await expect(wizard).toContainText('2 erreurs — ces lignes seront ignorées');
    await expect(wizard.getByTestId('import-error').first()).toContainText('Le nom est obligatoire');
    await expect(wizard.getByTestId('import-error').nth(1)).toContainText('Le prix doit être un nombre');
    await wizard.getByRole('button', { name: 'Importer 3 produits' }).click();
    await expect(wizard).toContainText('2 produits importés');
    await expect(wizard).toContainText('3 lignes ignorées (erreurs ou doublons)');
    expect(sends.n).toBe(1);
    await wizard.getByRole('button', { name: 'Terminer' }).click();
    await expect(wizard).toBeHidden();
    const all = await kr.call('get_products');
    const sugar = all.find((p) => p.name === 'Sucre "fin", 1 kg');
    expect([sugar.barcodes, sugar.price, sugar.stock, sugar.minStock]).toEqual([['111', '222'], 120.5, 4, 10]);
    expect(sugar.id).toMatch(/^prod-import-\d{13}-0-[0-9a-z]{6}$/);
    expect(all.find((p) => p.name === '=Café').minStock).toBe(3);
  });

  test('an import pressed again after a reply that never came makes its articles once', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.getByRole('button', { name: 'Importer' }).click();
    const wizard = page.getByRole('dialog', { name: 'Importer des produits' });
    const csv = ['Nom;Prix_Vente;Stock', 'Riz;90;12', 'Pâtes;60;8'].join('\r\n');
    await wizard.locator('input[type=file]').setInputFiles({ name: 'sans-codes.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
    await wizard.getByRole('button', { name: 'Suivant' }).click();
    // The core stores the articles; its answer is lost on the way back.
    await loseFirstAnswer(page, '**/__kr/invoke/bulk_import_products');
    await wizard.getByRole('button', { name: 'Importer 2 produits' }).click();
    await expect(page.getByTestId('toast')).toBeVisible();
    // Meanwhile three bags of rice leave the shelf: the import pressed again must not put them back.
    const riz = (await kr.call('get_products')).find((p) => p.name === 'Riz');
    await kr.call('stock_adjust', { productId: riz.id, delta: -3, reason: 'count', note: null, authToken: await kr.managerToken() });
    await wizard.getByRole('button', { name: 'Importer 2 produits' }).click();
    await expect(wizard).toContainText('2 produits importés');
    const all = await kr.call('get_products');
    expect(all.filter((p) => p.name === 'Riz').map((p) => p.stock)).toEqual([9]);
    expect(all.filter((p) => p.name === 'Pâtes').map((p) => p.stock)).toEqual([8]);
  });

  test('an unusable file stays on the first step', async ({ page, kr }) => {
    await openProducts(page, kr);
    await page.getByRole('button', { name: 'Importer' }).click();
    const wizard = page.getByRole('dialog', { name: 'Importer des produits' });
    const input = wizard.locator('input[type=file]');
    // A workbook, by its name or renamed .csv: refused before its bytes become columns.
    const workbook = Buffer.concat([Buffer.from([0x50, 0x4b, 0x03, 0x04]), Buffer.from('[Content_Types].xml')]);
    for (const name of ['articles.xlsx', 'articles.csv']) {
      await input.setInputFiles({ name, mimeType: 'application/octet-stream', buffer: workbook });
      await expect(page.getByTestId('toast').last()).toContainText('Ce fichier n’est ni un CSV, ni un TSV, ni un JSON : rien n’a été importé.');
      await expect(wizard).not.toContainText('colonnes mappées');
    }
    await input.setInputFiles({ name: 'a.json', mimeType: 'application/json', buffer: Buffer.from('[{') });
    await expect(page.getByTestId('toast')).toContainText('Fichier JSON invalide');
    await input.setInputFiles({ name: 'b.csv', mimeType: 'text/csv', buffer: Buffer.from('Nom;Prix\n') });
    await expect(page.getByTestId('toast')).toContainText('Fichier vide ou invalide');
    await input.setInputFiles({ name: 'c.csv', mimeType: 'text/csv', buffer: Buffer.from('Code;Prix\n1;2\n') });
    await expect(wizard.getByRole('alert')).toHaveText('La colonne "Nom" est obligatoire');
    await expect(wizard.getByRole('button', { name: 'Suivant' })).toBeDisabled();
  });

  test('exports the active articles as CSV with a BOM, quotes for the chosen separator and Oui/Non', async ({ page, kr }) => {
    await seed(
      kr,
      article({ name: 'Thé, vert', barcodes: ['111', '222'] }),
      article({ id: 'prod-off', name: '=Inactif', barcodes: [], isActive: false }),
      article({ id: 'prod-neg', name: '-Tiret', barcodes: ['333'] }),
    );
    await openProducts(page, kr);
    await page.getByRole('button', { name: 'Exporter' }).click();
    const dialog = page.getByRole('dialog', { name: 'Exporter les produits' });
    await dialog.getByRole('button', { name: 'Sélection minimale' }).click();
    await dialog.getByLabel('Code-barres', { exact: true }).check();
    await dialog.getByLabel('Actif', { exact: true }).check();
    await expect(dialog).toContainText('Produits à exporter : 2 • colonnes : 4');
    await dialog.getByRole('button', { name: 'Exporter' }).click();
    // The button says what it does: saving at a typed path, downloading without one.
    const typed = page.getByTestId('typed-path-dialog');
    // An empty field shows no path that would read as typed beside "Télécharger".
    await expect(typed.getByLabel('Chemin complet')).toHaveAttribute('placeholder', 'Saisissez le chemin complet, ou laissez vide');
    await expect(typed.getByRole('button', { name: 'Télécharger' })).toBeVisible();
    await typed.getByLabel('Chemin complet').fill('/tmp/articles.csv');
    await expect(typed.getByRole('button', { name: 'Enregistrer ici' })).toBeVisible();
    await expect(typed.getByRole('button', { name: 'Télécharger' })).toHaveCount(0);
    await typed.getByLabel('Chemin complet').fill('');
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      typed.getByRole('button', { name: 'Télécharger' }).click(),
    ]);
    const d = new Date();
    const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    expect(download.suggestedFilename()).toBe(`produits_${day}.csv`);
    const chunks = [];
    for await (const c of await download.createReadStream()) chunks.push(c);
    const text = Buffer.concat(chunks).toString('utf8');
    const lines = text.split('\n');
    expect(lines[0]).toBe('\uFEFFNom,Code-barres,Prix de vente,Actif');
    expect(lines.slice(1).sort()).toEqual(['"Thé, vert",111|222,250,Oui', "'-Tiret,333,250,Oui"].sort());
    await expect(dialog).toBeHidden();
  });
});
