// The till's keys and figures as a new cashier meets them: ANNULER asks and
// DÉFAIRE brings the cart back, a code typed by hand, a weighed article,
// labels that never break inside a word, the reachable last row, and the
// total as the largest figure.
import { expect, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, scan, setSetting } from './till_support.mjs';

const BREAD = '6130000000029';
const EGGS = '6130000000036';
const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

test.describe('till keys', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 20, stock: 10, barcodes: [BREAD] });
    await addProduct(kr, { id: 'p-eggs', name: 'Œufs', price: 30, stock: 10, barcodes: [EGGS] });
    await addProduct(kr, { id: 'p-apples', name: 'Pommes', price: 400, stock: 50, unit: 'kg', plu: '12' });
    await onTestDay(page);
  });

  test('ANNULER asks first, and DÉFAIRE then brings back the three lines', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    for (const code of [MILK, BREAD, EGGS, EGGS]) await scan(page, code);
    const lines = page.getByTestId('cart-line');
    await expect(lines).toHaveCount(3);
    const before = await lines.allInnerTexts();

    const ask = page.locator('[data-kr-question] [role="dialog"]');
    await page.keyboard.press('F12');
    await expect(ask).toContainText('Annuler la vente en cours ?');
    await page.keyboard.press('Escape');
    await expect(ask).toHaveCount(0);
    await expect(lines).toHaveCount(3);

    await page.keyboard.press('F12');
    await ask.getByRole('button', { name: 'Annuler la vente' }).click();
    await expect(lines).toHaveCount(0);
    await expect(page.getByTestId('till-total')).toContainText('0,00');

    await page.keyboard.press('Control+z');
    await expect(lines).toHaveCount(3);
    expect(await lines.allInnerTexts()).toEqual(before);
    await expect(page.getByTestId('till-total')).toContainText('330,00');
  });

  test('a code typed by hand and Enter adds its article in name mode as in code mode', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('till-search').click();
    const mode = page.getByTestId('till-search-mode');
    await expect(mode).toHaveText('Par nom');
    await expect(mode).toHaveAttribute('title', /Tab ou clic : chercher par code-barres/);
    await page.getByTestId('till-search').pressSequentially(MILK, { delay: 60 });
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');

    await page.getByTestId('till-search').click();
    await page.keyboard.press('Tab');
    await expect(page.getByTestId('till-search-mode')).toHaveText('Par code');
    await page.getByTestId('till-search').pressSequentially(BREAD, { delay: 60 });
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('cart-line')).toHaveCount(2);
  });

  test('a weighed article picked in the search asks its weight and shows its unit; the footer counts pieces and kilograms apart', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await page.getByTestId('till-search').click();
    await page.getByTestId('till-search').pressSequentially('Pomm', { delay: 40 });
    // Enter picks the highlighted row of the catalogue: wait until the apples are listed.
    await expect(page.getByRole('option', { name: /Pommes/ })).toBeVisible();
    await page.keyboard.press('Enter');
    const weighed = page.getByTestId('weighed-dialog');
    await expect(weighed).toContainText('Poids (kg)');
    await weighed.getByLabel('Poids (kg)').fill('1,25');
    await weighed.getByRole('button', { name: 'Ajouter' }).click();
    const apples = page.getByTestId('cart-line').filter({ hasText: 'Pommes' });
    await expect(apples.locator('[data-col="quantity"]')).toHaveText('1,250 kg');
    await expect(apples.locator('[data-col="total"]')).toContainText('500,00');
    await expect(page.locator('.till-footer')).toContainText('Total Qté : 1 pcs · 1,250 kg');
  });

  test('in the catalogue pane a weighed article asks its weight, unless a quantity was typed before its name', async ({ page, kr }) => {
    await setSetting(kr, 'kr-settings', { appearance: { layout: { arrangement: [['catalogue', 'cart', 'actions']] } } });
    await openTill(page, kr, '6829', 0);
    const entry = page.getByTestId('till-catalogue-entry');
    await entry.fill('pomm');
    // Enter picks the pane's highlighted row: wait until the catalogue lists the apples.
    await expect(page.locator('.ti-catalogue').getByRole('row', { name: /Pommes/ })).toBeVisible();
    await entry.press('Enter');
    const weighed = page.getByTestId('weighed-dialog');
    await weighed.getByLabel('Poids (kg)').fill('0,75');
    await weighed.getByRole('button', { name: 'Ajouter' }).click();
    const quantity = page.getByTestId('cart-line').locator('[data-col="quantity"]');
    await expect(quantity).toHaveText('0,750 kg');
    await entry.fill('1,5*pomm');
    await entry.press('Enter');
    await expect(weighed).toHaveCount(0);
    await expect(quantity).toHaveText('2,250 kg');
  });

  for (const size of [...SIZES, { ...SIZES[1], arabic: true }]) {
    test(`at ${size.width}×${size.height}${size.arabic ? ' in Arabic' : ''} key labels never break inside a word, the last key is reachable and TOTAL TTC is the largest figure`, async ({ page, kr }) => {
      await page.setViewportSize({ width: size.width, height: size.height });
      await openTill(page, kr, '6829', 0);
      if (size.arabic) {
        await page.getByTestId('till-language').click();
        await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
      }
      await scan(page, MILK);
      const broken = await page.locator('.till-actions button').evaluateAll((buttons) => {
        const out = [];
        for (const b of buttons) {
          const label = b.querySelector('.till-action-label') ?? b;
          const text = label.textContent ?? '';
          const walker = document.createTreeWalker(label, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const re = /\S+/g;
            for (let m = re.exec(node.data); m; m = re.exec(node.data)) {
              const range = document.createRange();
              range.setStart(node, m.index);
              range.setEnd(node, m.index + m[0].length);
              const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
              if (lines.size > 1) out.push(`${text} (${m[0]})`);
            }
          }
          if (label.scrollWidth > b.clientWidth + 1) out.push(`${text} overflows`);
        }
        return out;
      });
      expect(broken).toEqual([]);

      // The last row of action keys is on screen as the till opens (the quick
      // keys give up room above them), and the stock reads on one line.
      const last = page.locator('.till-actions button').last();
      await expect(last).toBeInViewport({ ratio: 1 });
      const stockLines = await page.locator('[data-testid="cart-line"] td[data-col="stock"]').first().evaluate((td) => {
        const range = document.createRange();
        range.selectNodeContents(td);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      });
      expect(stockLines).toBe(1);
      await last.scrollIntoViewIfNeeded();
      await expect(last).toBeInViewport({ ratio: 1 });
      const scrollers = await page.locator('.till-side, .till-side *').evaluateAll(
        (els) => els.filter((el) => ['auto', 'scroll'].includes(getComputedStyle(el).overflowY) && el.scrollHeight > el.clientHeight).length,
      );
      expect(scrollers).toBeLessThanOrEqual(1);

      const sizes = await page.getByTestId('till').evaluate((till) => {
        const total = parseFloat(getComputedStyle(till.querySelector('[data-testid="till-total"]')).fontSize);
        let largest = 0;
        for (const el of till.querySelectorAll('*')) {
          if (el.closest('[data-testid="till-total"]') || el.getClientRects().length === 0) continue;
          const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && /\d/.test(n.data));
          if (own) largest = Math.max(largest, parseFloat(getComputedStyle(el).fontSize));
        }
        return { total, largest };
      });
      expect(sizes.total).toBeGreaterThan(sizes.largest);
    });
  }
});
