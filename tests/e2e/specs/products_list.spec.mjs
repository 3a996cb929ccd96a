import { countCalls, expect, open, signIn, test } from '../support/fixtures.mjs';

function article(id, over = {}) {
  return {
    id,
    productType: 'stock',
    barcodes: [],
    barcodeMetadata: [],
    name: id,
    familyId: null,
    category: 'Épicerie',
    brand: '',
    price: 100,
    cost: 50,
    stock: 10,
    minStock: 0,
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
    barcode: null,
    packSize: 1,
    shelf: null,
    status: null,
    maxDiscountPercent: 100,
    targetMargin: null,
    note: null,
    sku: null,
    ...over,
  };
}

async function seed(kr, products) {
  const authToken = await kr.managerToken();
  for (const product of products) await kr.call('upsert_product', { product, authToken, actorId: null, actorName: null });
  return authToken;
}

async function product(kr, id) {
  return (await kr.call('get_products')).find((p) => p.id === id);
}

/** The JSON bodies the page sends to one command. */
function bodiesOf(page, name) {
  const bodies = [];
  page.on('request', (r) => {
    if (r.url().endsWith(`/__kr/invoke/${name}`)) bodies.push(JSON.parse(r.postData() ?? '{}'));
  });
  return bodies;
}

async function openList(page, kr) {
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/products');
  await expect(page.getByRole('tab', { name: 'Articles' })).toBeVisible();
}

const row = (page, id) => page.locator(`[data-product-id="${id}"]`);
const cell = (page, id, col) => row(page, id).locator(`[data-col="${col}"]`);
const names = (page) => page.locator('[data-product-id] [data-col="name"]').allInnerTexts();

test.describe('article list', () => {
  test('the five tabs, digits of a barcode find the article, cost sort keeps 0 last both ways', async ({ page, kr }) => {
    await seed(kr, [
      article('p-a', { name: 'Alpha', cost: 0 }),
      article('p-b', { name: 'Bravo', cost: 30, barcodes: ['6130000123456'] }),
      article('p-c', { name: 'Charlie', cost: 0 }),
      article('p-d', { name: 'Delta', cost: 10 }),
    ]);
    await openList(page, kr);
    await expect(page.getByRole('tab')).toHaveText(['Articles', 'Stock', 'Offres', 'Journal des prix', 'Corbeille']);
    await expect.poll(() => names(page)).toEqual(['Alpha', 'Bravo', 'Charlie', 'Delta']);

    await page.keyboard.press('Control+f');
    const search = page.getByPlaceholder('Nom, marque, famille, code-barres ou PLU...');
    await expect(search).toBeFocused();
    await search.fill('0001234');
    await expect.poll(() => names(page)).toEqual(['Bravo']);
    await search.fill('');

    const costHeader = page.locator('[data-column="cost"]');
    await costHeader.click();
    await expect.poll(() => names(page)).toEqual(['Delta', 'Bravo', 'Alpha', 'Charlie']);
    await costHeader.click();
    await expect.poll(() => names(page)).toEqual(['Bravo', 'Delta', 'Alpha', 'Charlie']);
    await expect(page.locator('[role="columnheader"][aria-sort="descending"]')).toHaveCount(1);
  });

  test('a stored column layout without margin shows it right after the price', async ({ page, kr }) => {
    const authToken = await seed(kr, [article('p-a', { name: 'Alpha' })]);
    const stored = ['state', 'barcode', 'name', 'category', 'stock', 'cost', 'price', 'unit'].map((id) => ({ id, visible: true, width: 90 }));
    await kr.call('settings_save', { key: 'kr-screen-prefs:manager-1', value: { productList: { columns: stored } }, authToken });
    await openList(page, kr);
    const headers = page.locator('[data-column]');
    await expect
      .poll(async () => (await headers.evaluateAll((els) => els.map((e) => e.getAttribute('data-column')))).join(' '))
      .toBe('state barcode name category stock cost price margin unit');
  });

  test('quick edit: "12,50" saves 12.5, a negative cost is refused, a stock change is an adjustment', async ({ page, kr }) => {
    await seed(kr, [article('p-a', { name: 'Alpha', stock: 10 })]);
    const upserts = bodiesOf(page, 'upsert_product');
    const adjustments = bodiesOf(page, 'stock_adjust');
    await openList(page, kr);

    await cell(page, 'p-a', 'price').click();
    await cell(page, 'p-a', 'price').locator('input').fill('12,50');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await product(kr, 'p-a')).price).toBe(12.5);
    await expect.poll(() => upserts.length).toBe(1);

    await cell(page, 'p-a', 'cost').click();
    const cost = cell(page, 'p-a', 'cost').locator('input');
    await cost.fill('-3');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Un prix ne peut pas être négatif.');
    await expect(cost).toBeVisible(); // the cell reopens
    await cost.fill('abc');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Tapez un nombre, par exemple 120 ou 12,50.');
    await page.keyboard.press('Escape');
    expect(upserts).toHaveLength(1);

    await cell(page, 'p-a', 'stock').click();
    await cell(page, 'p-a', 'stock').locator('input').fill('7,5');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await product(kr, 'p-a')).stock).toBe(7.5);
    await expect.poll(() => adjustments.length).toBe(1);
    expect(adjustments[0]).toMatchObject({ productId: 'p-a', delta: -2.5, reason: 'count', note: 'Corrigé depuis la liste des articles' });
    expect(upserts).toHaveLength(1);
  });

  test('a code held by another article is refused and nothing is sent', async ({ page, kr }) => {
    await seed(kr, [article('p-a', { name: 'Alpha', barcodes: ['111'] }), article('p-b', { name: 'Bravo', barcodes: ['222'] })]);
    const upserts = countCalls(page, 'upsert_product');
    await openList(page, kr);
    await cell(page, 'p-b', 'barcode').click();
    await cell(page, 'p-b', 'barcode').locator('input').fill('111');
    await page.keyboard.press('Enter');
    const toast = page.getByTestId('toast');
    await expect(toast).toContainText('Code-barres déjà utilisé');
    await expect(toast).toContainText("« 111 » appartient déjà à Alpha. Retirez-le de ce produit d'abord.");
    expect(upserts.n).toBe(0);
  });

  test('a window without a session gets "Authentification requise" and sends nothing', async ({ page, kr }) => {
    await seed(kr, [article('p-a', { name: 'Alpha' })]);
    const upserts = countCalls(page, 'upsert_product');
    await openList(page, kr);
    await page.evaluate(() => localStorage.removeItem('kr-desktop-auth-token'));
    await cell(page, 'p-a', 'price').click();
    await cell(page, 'p-a', 'price').locator('input').fill('20');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Authentification requise');
    expect(upserts.n).toBe(0);
    expect((await product(kr, 'p-a')).price).toBe(100);
  });

  test('Enter on a row opens the article in the product form; Escape closes it', async ({ page, kr }) => {
    await seed(kr, [article('p-a', { name: 'Alpha' })]);
    await openList(page, kr);
    await row(page, 'p-a').focus();
    await page.keyboard.press('Enter');
    const form = page.getByRole('dialog');
    await expect(form.getByLabel('Désignation')).toHaveValue('Alpha');
    await page.keyboard.press('Escape');
    await expect(form).toHaveCount(0);
  });

  test('saved views refuse a name already used', async ({ page, kr }) => {
    await seed(kr, [article('p-a', { name: 'Alpha' })]);
    await openList(page, kr);
    const save = async (name) => {
      await page.getByRole('button', { name: 'Enregistrer cette vue' }).click();
      const dialog = page.getByRole('dialog', { name: 'Enregistrer cette vue' });
      await dialog.getByLabel('Nom de la vue').fill(name);
      await dialog.getByRole('button', { name: 'Enregistrer' }).click();
      return dialog;
    };
    await save('Rayon frais');
    await expect(page.getByRole('button', { name: /^Rayon frais/ })).toBeVisible();
    const dialog = await save('rayon FRAIS');
    await expect(dialog).toContainText('Une vue porte déjà ce nom.');
  });
});

test.describe('bulk actions', () => {
  test('scale selection and activation are saved article by article, never as an import', async ({ page, kr }) => {
    await seed(kr, [
      article('p-s', { name: 'Service', productType: 'service', stock: 0 }),
      article('p-a', { name: 'Alpha' }),
      article('p-b', { name: 'Bravo' }),
    ]);
    const upserts = countCalls(page, 'upsert_product');
    const imports = countCalls(page, 'bulk_import_products');
    await openList(page, kr);
    for (const name of ['Service', 'Alpha', 'Bravo']) await page.getByLabel(`Cocher ${name}`).check();
    await page.getByRole('button', { name: 'Balance…' }).click();
    const dialog = page.getByRole('dialog', { name: 'Balance : 3 articles sélectionnés' });
    await expect(dialog).toContainText('1 ignorés (services, composés ou archivés)');
    await expect(dialog).toContainText('2 sont vendus à la pièce ou au litre : la balance ne fait que peser');
    await expect(dialog.getByRole('button', { name: 'Mettre sur la balance (0)' })).toBeDisabled();
    await dialog.getByLabel('Passer les 2 articles à la pièce en vente au kilo').check();
    await expect(dialog).toContainText('Touches : 1–2');
    await dialog.getByRole('button', { name: 'Mettre sur la balance (2)' }).click();
    await expect(page.getByTestId('toast')).toContainText('2 articles mis sur la balance');
    const a = await product(kr, 'p-a');
    expect([a.scaleEnabled, a.unit, a.plu, a.labelFormat]).toEqual([true, 'kg', '1', 'weighted']);
    expect((await product(kr, 'p-b')).plu).toBe('2');

    await page.getByRole('button', { name: 'Désactiver' }).click();
    await expect(page.getByTestId('toast')).toContainText('3 articles désactivés');
    await expect.poll(async () => (await kr.call('get_products')).filter((p) => p.isActive).length).toBe(0);
    await expect.poll(() => upserts.n).toBe(5);
    expect(imports.n).toBe(0);
  });
});

test.describe('recycle bin', () => {
  test('deleted, shown with date and author, restored, then purged with a second click within 4 s', async ({ page, kr }) => {
    await page.clock.install();
    await seed(kr, [article('p-a', { name: 'Alpha', barcodes: ['555'] })]);
    const purges = countCalls(page, 'archived_product_purge');
    await openList(page, kr);

    const deleteRow = async () => {
      await page.getByRole('tab', { name: 'Articles' }).click();
      await page.getByRole('button', { name: 'Actions de Alpha' }).click();
      await page.getByRole('menuitem', { name: 'Supprimer' }).click();
      await page.getByRole('button', { name: 'Supprimer' }).last().click();
      await expect(row(page, 'p-a')).toHaveCount(0);
      await page.getByRole('tab', { name: 'Corbeille' }).click();
    };
    await deleteRow();
    const entry = page.locator('[data-bin-id="p-a"]');
    await expect(entry).toContainText(/Supprimé le \d\d\/\d\d\/\d\d \d\d:\d\d par Admin/);
    await entry.getByRole('button', { name: 'Restaurer' }).click();
    await expect(page.getByTestId('toast')).toContainText('Produit restauré');
    await expect(page.getByText('La corbeille est vide.')).toBeVisible();
    expect(await product(kr, 'p-a')).toBeTruthy();

    await deleteRow();
    const purge = entry.getByRole('button', { name: 'Supprimer définitivement' });
    await purge.click();
    await expect(entry.getByRole('button', { name: 'Confirmer ?' })).toBeVisible();
    await page.clock.fastForward(4_100);
    await expect(purge).toBeVisible();
    await purge.click(); // too late: arms again
    expect(purges.n).toBe(0);
    await entry.getByRole('button', { name: 'Confirmer ?' }).click();
    await expect(page.getByText('La corbeille est vide.')).toBeVisible();
    await expect.poll(() => purges.n).toBe(1);
  });
});

test.describe('families, brands and aisles', () => {
  async function families(kr, authToken) {
    const A = await kr.call('upsert_product_family', { family: { id: '', name: 'Alimentation', parentId: null }, authToken });
    const B = await kr.call('upsert_product_family', { family: { id: '', name: 'Boissons', parentId: null }, authToken });
    const A1 = await kr.call('upsert_product_family', { family: { id: '', name: 'Conserves', parentId: A.id }, authToken });
    const B1 = await kr.call('upsert_product_family', { family: { id: '', name: 'Jus', parentId: B.id }, authToken });
    await kr.call('reorder_product_families', { orderedIds: [A.id, A1.id, B.id, B1.id], authToken });
    return { A, B, A1, B1 };
  }

  async function dragFamily(page, fromId, toId, fraction) {
    const from = await page.locator(`.families-panel [data-family-id="${fromId}"]`).boundingBox();
    const to = await page.locator(`.families-panel [data-family-id="${toId}"]`).boundingBox();
    await page.mouse.move(from.x + 20, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x + 20, from.y + from.height / 2 + 10, { steps: 3 });
    await page.mouse.move(to.x + 20, to.y + to.height * fraction, { steps: 5 });
    await page.mouse.up();
  }

  test('drop rules: a main family with sub-families stays main; "after" a main family lands after its sub-families', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    const f = await families(kr, authToken);
    await openList(page, kr);
    await expect(page.locator(`.families-panel [data-family-id="${f.B1.id}"]`)).toBeVisible();

    await dragFamily(page, f.A.id, f.B.id, 0.5);
    await expect(page.getByTestId('toast')).toContainText('Cette famille contient des sous-familles et doit rester au niveau principal');

    await dragFamily(page, f.A.id, f.A1.id, 0.5);
    await expect(page.getByTestId('toast')).toContainText('Impossible de déplacer une famille dans sa propre branche');

    await dragFamily(page, f.B1.id, f.A.id, 0.9);
    await expect(page.getByTestId('toast')).toContainText('Famille déplacée');
    await expect
      .poll(async () => (await kr.call('get_product_families')).map((x) => `${x.name}${x.parentId ? '<' : ''}`).join(' '))
      .toBe('Alimentation Conserves< Jus Boissons');
  });

  test('moving ticked articles to a family, and undoing it family by family', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    const f = await families(kr, authToken);
    await seed(kr, [article('p-a', { name: 'Alpha', familyId: f.A1.id }), article('p-b', { name: 'Bravo', familyId: f.B1.id })]);
    const moves = bodiesOf(page, 'move_products_to_family');
    await openList(page, kr);
    await page.getByLabel('Cocher Alpha').check();
    await page.getByLabel('Cocher Bravo').check();
    await page.getByLabel('Famille de destination').selectOption(f.B.id);
    await page.getByRole('button', { name: 'Déplacer la sélection' }).click();
    const toast = page.getByTestId('toast');
    await expect(toast).toContainText('2 produits classés dans Boissons.');
    expect((await product(kr, 'p-a')).familyId).toBe(f.B.id);
    await toast.getByRole('button', { name: 'Annuler le déplacement' }).click();
    await expect.poll(async () => (await product(kr, 'p-b')).familyId).toBe(f.B1.id);
    expect((await product(kr, 'p-a')).familyId).toBe(f.A1.id);
    await expect.poll(() => moves.length).toBe(3);
    expect(moves.map((m) => [m.productIds, m.familyId])).toEqual([
      [['p-a', 'p-b'], f.B.id],
      [['p-a'], f.A1.id],
      [['p-b'], f.B1.id],
    ]);
  });

  test('a new family goes with an empty id and the dialog keeps the id the core gave it', async ({ page, kr }) => {
    const sent = bodiesOf(page, 'upsert_product_family');
    await openList(page, kr);
    await page.getByRole('button', { name: 'Gérer les familles' }).click();
    const dialog = page.getByRole('dialog', { name: 'Gérer les familles' });
    await dialog.getByLabel('Nom de la nouvelle famille').fill('  Surgelés ');
    await dialog.getByRole('button', { name: 'Ajouter' }).click();
    await expect(dialog.getByLabel('Nom', { exact: true })).toHaveValue('Surgelés');
    const stored = (await kr.call('get_product_families')).find((f) => f.name === 'Surgelés');
    expect(stored.id).toMatch(/^family-/);
    await expect.poll(() => sent.length).toBe(1);
    expect(sent[0].family).toMatchObject({ id: '', name: 'Surgelés', parentId: null, visible: true, favourite: false, color: '#64748b' });

    await dialog.getByLabel('Favorite').check();
    await expect.poll(async () => (await kr.call('get_product_families')).find((f) => f.name === 'Surgelés').favourite).toBe(true);
    expect(sent[1].family.id).toBe(stored.id);
  });

  test('merging brand duplicates says how many articles moved', async ({ page, kr }) => {
    await seed(kr, [
      article('p-a', { name: 'Alpha', brand: 'Acme' }),
      article('p-b', { name: 'Bravo', brand: 'Acmé' }),
      article('p-c', { name: 'Charlie', brand: 'Acmé' }),
    ]);
    await openList(page, kr);
    await page.getByRole('button', { name: 'Marques et rayons' }).click();
    const dialog = page.getByRole('dialog', { name: 'Marques et rayons' });
    await expect(dialog.getByRole('button', { name: /Acmé/ })).toBeVisible();
    const ids = Object.fromEntries((await kr.call('get_catalog_references', { kind: 'brand' })).map((r) => [r.name, r.id]));
    await dialog.getByLabel('Valeur à remplacer').selectOption(ids['Acmé']);
    await dialog.getByLabel('Valeur à conserver').selectOption(ids.Acme);
    await dialog.getByRole('button', { name: 'Fusionner', exact: true }).click();
    await expect(page.getByTestId('toast')).toContainText('2 articles déplacés');
  });
});

test.describe('the list in Arabic', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: codes stay whole, headers apart, figures in the language's form, no French left`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const authToken = await seed(kr, [
        article('p-cheese', { name: 'Fromage', category: '', unit: 'kg', stock: 1.25, cost: 80, price: 120, barcodes: ['6131234567893'], barcode: '6131234567893' }),
      ]);
      await signIn(page, kr, '6829');
      await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
      await open(page, kr, '/management/products');
      await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
      const code = cell(page, 'p-cheese', 'barcode');
      await expect(code).toHaveText('6131234567893');
      expect(await code.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
      await expect(cell(page, 'p-cheese', 'category')).toHaveText('بدون عائلة');
      await expect(cell(page, 'p-cheese', 'stock')).toHaveText('1,25');
      await expect(cell(page, 'p-cheese', 'margin')).toHaveText(/^\d+,\d %$/);
      // Each header keeps to its own column: its text fits, or is cut at the column's edge.
      const boxes = await page.locator('.product-head [role="columnheader"]').evaluateAll((heads) =>
        heads.map((h) => {
          const own = h.getBoundingClientRect();
          const button = h.querySelector('.head-button');
          let spills = false;
          if (button && button.textContent) {
            const range = document.createRange();
            range.selectNodeContents(button);
            const text = range.getBoundingClientRect();
            spills = (text.left < own.left - 0.5 || text.right > own.right + 0.5) && getComputedStyle(button).overflowX !== 'hidden';
          }
          return { left: own.left, right: own.right, spills, label: button?.textContent ?? '' };
        }));
      expect(boxes.filter((b) => b.spills).map((b) => b.label)).toEqual([]);
      const sorted = [...boxes].sort((a, b) => a.left - b.left);
      for (let i = 1; i < sorted.length; i += 1) expect(sorted[i].left).toBeGreaterThanOrEqual(sorted[i - 1].right - 0.5);
      await expect(page.locator('main, section, .management').first()).not.toContainText('Sans famille');
    });
  }
});
