// The console products walked as a new manager would: a long catalogue cut
// to 250 rows, a price and a stock edited in place, another article's code
// refused on the sheet, a new article's draft kept by Escape, and a
// deletion asked twice.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { consoleStyle } from '../support/console.mjs';
import { recordCalls } from './till_support.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];
const BLANK = { productType: 'stock', category: 'Épicerie', brand: '', cost: 100, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false, wholesalePrice: 0, wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false, isActive: true, packSize: 1 };
const code = (n) => `20000000${String(n).padStart(5, '0')}`;

async function seed(kr) {
  const products = Array.from({ length: 260 }, (_, i) => {
    const n = i + 1;
    return { ...BLANK, id: `p-${n}`, name: `Article ${String(n).padStart(3, '0')}`, price: 200 + n, stock: 10, barcodes: [code(n)], barcode: code(n) };
  });
  const authToken = await kr.managerToken();
  await kr.call('bulk_import_products', { products, actorId: null, actorName: 'test', authToken });
}

const product = async (kr, id) => (await kr.call('get_products')).find((p) => p.id === id);

test.describe('the console products', () => {
  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: 250 of 260 rows, edits in place, a taken code, a kept draft, a deletion asked twice`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await seed(kr);
      await consoleStyle(kr);
      await signIn(page, kr, '6829');
      const adjusts = recordCalls(page, 'stock_adjust');
      await open(page, kr, '/management/products');
      const screen = page.locator('[data-screen="console-products"]');
      const rows = page.getByTestId('console-products').locator('tbody tr');
      await expect(rows).toHaveCount(250);
      await expect(page.getByTestId('console-products-more')).toHaveText('250 affichés sur 260 — affinez la recherche');
      await expect(page.locator('[data-tile="active"]').getByTestId('console-tile-value')).toHaveText('260');

      // A price and a stock edited in place.
      await page.keyboard.press('/');
      await page.keyboard.type('Article 007');
      await expect(rows).toHaveCount(1);
      await expect(page.getByTestId('console-products-more')).toHaveCount(0);
      await page.keyboard.press('Escape');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await expect(rows.first().getByLabel('Désignation')).toBeFocused();
      await rows.first().getByLabel('Prix').fill('99,50');
      await rows.first().getByLabel('Stock').fill('7');
      // Enter pressed again while the article is read afresh: one change of stock.
      let release;
      const held = new Promise((resolve) => (release = resolve));
      let reads = 0;
      await page.route('**/__kr/invoke/products_by_ids', async (route) => {
        reads += 1;
        await held;
        await route.continue();
      });
      await rows.first().getByLabel('Stock').press('Enter');
      await expect.poll(() => reads).toBe(1);
      await rows.first().getByLabel('Stock').press('Enter');
      release();
      await expect(page.getByText('Produit mis à jour.').first()).toBeVisible();
      await page.unroute('**/__kr/invoke/products_by_ids');
      await expect.poll(async () => (await product(kr, 'p-7')).price).toBe(99.5);
      expect((await product(kr, 'p-7')).stock).toBe(7);
      expect(adjusts).toHaveLength(1);
      expect(adjusts[0]).toMatchObject({ productId: 'p-7', delta: -3, reason: 'count' });
      await expect(rows.first()).toContainText('99,50');

      // Another article's code on the sheet: refused, nothing written.
      await page.keyboard.press('f');
      const sheet = page.getByTestId('console-product-sheet');
      await expect(sheet).toContainText('Fiche produit');
      // A sale elsewhere while the sheet shows 7: a save that leaves the
      // stock as shown moves no stock (the shown 7 is no count).
      await expect(sheet.getByLabel('Stock', { exact: true })).toHaveValue('7');
      await kr.call('stock_adjust', { productId: 'p-7', delta: -2, reason: 'count', note: null, authToken: await kr.managerToken() });
      await sheet.getByLabel('Marque').fill('Maison');
      await page.keyboard.press('Control+Enter');
      await expect(page.getByText('Produit mis à jour.').first()).toBeVisible();
      await expect.poll(async () => (await product(kr, 'p-7')).brand).toBe('Maison');
      expect((await product(kr, 'p-7')).stock).toBe(5);
      expect(adjusts).toHaveLength(1);
      await page.keyboard.press('f');
      await expect(sheet).toContainText('Fiche produit');
      await expect(sheet).toContainText('Les champs non affichés (PLU, image, variantes…) sont conservés tels quels.');
      await sheet.getByLabel('Code-barres / EAN').fill(code(8));
      await page.keyboard.press('Control+Enter');
      await expect(page.getByTestId('toast').filter({ hasText: 'Code-barres déjà utilisé' })).toContainText(`« ${code(8)} » appartient déjà à Article 008. Retirez-le de ce produit d'abord.`);
      expect((await product(kr, 'p-7')).barcodes).toEqual([code(7)]);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await expect(sheet).toHaveCount(0);

      // A new article without price: refused; Escape keeps its draft for the next n.
      await page.keyboard.press('n');
      await expect(sheet).toContainText('Nouveau produit');
      await expect(sheet).toContainText('Esc ferme — brouillon conservé et restauré au prochain N');
      await expect(sheet.getByLabel('Désignation')).toBeFocused();
      await page.keyboard.type('Brouillon');
      await page.keyboard.press('Control+Enter');
      await expect(page.getByTestId('toast').filter({ hasText: 'Champs requis' })).toContainText('Désignation et prix de vente sont obligatoires.');
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await expect(sheet).toHaveCount(0);
      await page.keyboard.press('n');
      await expect(sheet.getByLabel('Désignation')).toHaveValue('Brouillon');
      await sheet.getByLabel('Prix de vente · DA').fill('120');
      await expect(page.getByTestId('console-product-margin')).toContainText('Marge');
      await page.keyboard.press('Control+Enter');
      await expect(page.getByText('Produit créé.').first()).toBeVisible();
      await expect.poll(async () => (await kr.call('get_products')).filter((p) => p.name === 'Brouillon').length).toBe(1);

      // Deletion asks twice.
      await screen.getByPlaceholder('Rechercher…  ( / )').fill('Brouillon');
      await expect(rows).toHaveCount(1);
      await rows.first().dblclick();
      await sheet.getByRole('button', { name: 'Supprimer' }).click();
      await expect(sheet.getByRole('button', { name: 'Confirmer la suppression' })).toBeVisible();
      expect((await kr.call('get_products')).filter((p) => p.name === 'Brouillon')).toHaveLength(1);
      await sheet.getByRole('button', { name: 'Confirmer la suppression' }).click();
      await expect(page.getByText('Produit supprimé.').first()).toBeVisible();
      await expect.poll(async () => (await kr.call('get_products')).filter((p) => p.name === 'Brouillon').length).toBe(0);
    });
  }

  test('in Arabic: right to left, the figures and codes whole', async ({ page, kr }) => {
    await seed(kr);
    await signIn(page, kr, '6829');
    await consoleStyle(kr, { language: 'ar' });
    await open(page, kr, '/management/products');
    const screen = page.locator('[data-screen="console-products"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    await expect(page.getByTestId('console-products-more')).toHaveText('250 معروضة من 260 — دقق البحث');
    await expect(page.locator('[data-product-id="p-12"]')).toContainText(code(12));
    await expect(page.locator('[data-product-id="p-12"]')).toContainText('212,00');
    await expect(screen).not.toContainText(/affichés|Désignation|Prix|Rupture|Tous/);
  });
});
