import { expect, open, signIn, test } from '../../support/fixtures.mjs';
const base = { productType: 'stock', barcodes: [], barcodeMetadata: [], familyId: null, category: '', brand: '', price: 120, cost: 80, stock: 1.25, minStock: 0, unit: 'kg', plu: '', wholesaleEnabled: false, wholesalePrice: 0, wholesaleMinQty: 0, vatRate: 19, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false, isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null, note: null, sku: null };
for (const lang of ['fr', 'ar']) for (const vp of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`shots ${lang} ${vp.width}`, async ({ page, kr }) => {
    await page.setViewportSize(vp);
    const authToken = await kr.managerToken();
    await kr.call('upsert_product', { product: { ...base, id: 'a1', name: 'Fromage rouge à la coupe', barcodes: ['6131234567893'], barcode: '6131234567893' }, authToken });
    await kr.call('upsert_product', { product: { ...base, id: 'a2', name: 'Eau 1,5 L', unit: 'pcs', stock: 24, category: 'Boissons', barcodes: ['6130000000012'], barcode: '6130000000012' }, authToken });
    await signIn(page, kr, '6829');
    if (lang === 'ar') { await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken }); await page.reload(); }
    await page.waitForTimeout(1500);
    await page.screenshot({ path: `/tmp/fx22b/list-${lang}-${vp.width}.png` });
    await page.keyboard.press('Control+n');
    await page.waitForTimeout(1200);
    await page.screenshot({ path: `/tmp/fx22b/form-${lang}-${vp.width}.png` });
    const sw = await page.evaluate(() => [...document.querySelectorAll('*')].filter((e) => e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible').map((e) => `${e.tagName}.${e.className} ${e.scrollWidth}/${e.clientWidth}`));
    console.log(lang, vp.width, JSON.stringify(sw));
  });
}
