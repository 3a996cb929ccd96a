// A new article made as someone new to the program makes it: the articles
// reached from the dock, "Nouveau produit", its name, its code, its cost, VAT
// and margin giving its price, its opening stock, saved with the button; the
// article is then found in the list by its code, with its unit, and the till sells it at
// that price. At both window sizes in French and once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { expectNoFrench, onTestDay, scan } from './till_support.mjs';

const CODE = '6131234567893';

const WORDS = {
  fr: {
    dock: 'Articles',
    newArticle: 'Nouveau produit',
    form: 'Nouvel article',
    name: 'Désignation',
    code: 'Code-barres 1',
    cost: 'Prix d’achat',
    vat: 'TVA',
    margin: 'Marge',
    price: 'Prix de vente',
    stock: 'Quantité',
    save: 'Enregistrer',
    saved: 'Article enregistré',
    search: 'Nom, marque, famille, code-barres ou PLU...',
    article: 'Miel de montagne',
    columns: /^Colonnes \d+\/\d+$/,
    unitColumn: 'Unité',
    piece: 'pcs',
    till: 'Vente (caisse)',
    openDay: 'Ouvrir la caisse',
  },
  ar: {
    dock: 'المواد',
    newArticle: 'منتج جديد',
    form: 'منتج جديد',
    name: 'التسمية',
    code: 'الرمز الشريطي 1',
    cost: 'سعر الشراء',
    vat: 'الرسم على القيمة المضافة',
    margin: 'الهامش',
    price: 'سعر البيع',
    stock: 'الكمية',
    save: 'حفظ',
    saved: 'تم حفظ المنتج',
    search: 'الاسم، العلامة، العائلة، الباركود أو PLU...',
    article: 'عسل الجبل',
    columns: /^الأعمدة \d+\/\d+$/,
    unitColumn: 'الوحدة',
    piece: 'قطعة',
    till: 'البيع (الصندوق)',
    openDay: 'فتح الصندوق',
  },
};

/** The control is whole on the screen once scrolled to: nothing cuts it off. */
async function expectReachable(locator) {
  await locator.scrollIntoViewIfNeeded();
  await expect(locator).toBeInViewport({ ratio: 1 });
}


const CASES = [
  [{ width: 1280, height: 800 }, 'fr'],
  [{ width: 1024, height: 768 }, 'fr'],
  [{ width: 1024, height: 768 }, 'ar'],
];

test.describe('a new article', () => {
  for (const [viewport, language] of CASES) {
    const w = WORDS[language];
    test(`at ${viewport.width}×${viewport.height} in ${language === 'fr' ? 'French' : 'Arabic'}: made from the dock with its code, priced from its cost, found in the list and sold at the till`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await onTestDay(page);
      await signIn(page, kr, '6829');
      if (language === 'ar') {
        await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
        await open(page, kr, '/management');
        await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
      }
      const dockButton = page.getByTestId('management-dock').getByRole('button', { name: w.dock, exact: true });
      await expectReachable(dockButton);
      await dockButton.click();
      await expect(page).toHaveURL(/\/management\/products$/);

      const create = page.getByRole('button', { name: w.newArticle, exact: true });
      await expectReachable(create);
      await create.click();
      const form = page.getByRole('dialog', { name: w.form });
      await expect(form.getByLabel(w.name)).toBeFocused();
      await form.getByLabel(w.name).fill(w.article);
      await form.getByLabel(w.code, { exact: true }).fill(CODE);
      await form.getByLabel(w.cost, { exact: true }).fill('100');
      await form.getByLabel(w.vat, { exact: true }).fill('19');
      await form.getByLabel(w.margin, { exact: true }).fill('30');
      await form.getByLabel(w.name).focus();
      await expect(form.getByLabel(w.price, { exact: true })).toHaveValue('154,7');
      await form.getByLabel(w.stock, { exact: true }).fill('12');
      if (language === 'ar') await expectNoFrench(form, [CODE, 'IMEI']);
      const save = form.getByRole('button', { name: w.save, exact: true });
      await expectReachable(save);
      await save.click();
      await expect(form).toBeHidden();
      await expect(page.getByTestId('toast')).toContainText(w.saved);

      // Found in the list by its code, at its price.
      await page.getByPlaceholder(w.search).fill(CODE);
      const row = page.locator('[data-product-id]').filter({ hasText: w.article });
      await expect(row).toHaveCount(1);
      await expect(row).toContainText(/154,70/);
      if (language === 'ar') await expectNoFrench(row, [CODE]);
      // Its unit, once the column is shown, reads in the language.
      await page.getByRole('button', { name: w.columns }).click();
      await page.getByRole('dialog', { name: w.columns }).getByRole('checkbox', { name: w.unitColumn, exact: true }).check();
      await expect(row.locator('[data-col="unit"]')).toHaveText(w.piece);
      await page.getByRole('button', { name: w.columns }).click();

      const saved = (await kr.call('get_products')).find((p) => p.name === w.article);
      expect(saved).toMatchObject({ price: 154.7, cost: 100, vatRate: 19, stock: 12, barcodes: [CODE] });

      // The till sells it by its code at that price.
      await page.getByTestId('management-dock').getByRole('button', { name: w.till }).click();
      await expect(page).toHaveURL(/\/register$/);
      const day = page.getByTestId('day-dialog');
      await day.getByRole('textbox').fill('0');
      await day.getByRole('button', { name: w.openDay }).click();
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
      await scan(page, CODE);
      const line = page.getByTestId('cart-line');
      await expect(line).toHaveCount(1);
      await expect(line).toContainText(w.article);
      await expect(line).toContainText('154,70');
    });
  }
});
