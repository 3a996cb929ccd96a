// The console reports walked as a manager would: the week's sales by day,
// the key "2" for the categories (not while typing a date), "Ctrl E" saving
// the table as a workbook whose sums leave out the percentages, and a range
// without sales.
import { expect, open, test } from '../support/fixtures.mjs';
import { consoleStyle, sheetRow, unzip } from '../support/console.mjs';
import { addProduct, localToday, MILK, openTill, scan } from './till_support.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

async function sellAtTill(page, kr) {
  await addProduct(kr, { id: 'p-milk', name: 'Lait', category: 'Crèmerie', price: 250, cost: 150, stock: 10, barcodes: [MILK] });
  await openTill(page, kr, '6829', 5000);
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
}

test.describe('the console reports', () => {
  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: by day, by category with "2", exported with Ctrl E, and an empty range`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await sellAtTill(page, kr);
      await kr.call('upsert_contact', {
        contact: { id: 'ct-karim', type: 'client', name: 'Karim', phone: '', email: '', address: '', notes: '', balance: -700, creditLimit: 0, paymentTermsDays: 0, vatRate: null },
        authToken: await kr.managerToken(),
      });
      await consoleStyle(kr);
      await open(page, kr, '/management');
      await expect(page.locator('[data-screen="console-dashboard"]')).toBeVisible();
      await page.keyboard.press('g');
      await page.keyboard.press('r');
      await expect(page).toHaveURL(kr.url('/management/reports'));
      const screen = page.locator('[data-screen="console-reports"]');
      await expect(page.getByTestId('console-header')).toContainText('gestion / rapports');
      await expect(page.getByTestId('console-report-title')).toHaveText('Ventes par jour');
      const report = page.getByTestId('console-report');
      await expect(report.locator('tbody tr')).toHaveCount(7);
      const [y, m, d] = localToday().split('-');
      const todayRow = report.locator('tbody tr').filter({ hasText: `${d}/${m}/${y}` });
      await expect(todayRow).toContainText('250,00');
      await expect(todayRow).toContainText('100,00');
      await expect(todayRow).toContainText('40,0 %');
      await expect(report.locator('tbody tr').first()).toContainText('—');
      await expect(page.getByTestId('console-report-footer')).toContainText(/^période \d\d\/\d\d\/\d{4} → \d\d\/\d\d\/\d{4} · agrégation jour$/);

      // "2" typed in a date field is the field's; outside it picks the categories.
      await screen.getByLabel('Du').focus();
      await page.keyboard.press('2');
      await expect(page.getByTestId('console-report-title')).toHaveText('Ventes par jour');
      await screen.getByRole('button', { name: '7 jours' }).click();
      await expect(report.locator('tbody tr')).toHaveCount(7);
      await page.keyboard.press('2');
      await expect(page.getByTestId('console-report-title')).toHaveText('Par catégorie');
      await expect(report.locator('tbody tr')).toHaveCount(1);
      await expect(report).toContainText('Crèmerie');
      await page.keyboard.press('6');
      await expect(page.getByTestId('console-report-title')).toHaveText('Crédits clients');
      await expect(report).toContainText('Karim');
      await expect(report).toContainText('700,00');
      await page.keyboard.press('1');

      // The daily table saved as a workbook: sums under the numbers, none under the margin rate.
      const download = page.waitForEvent('download');
      await page.keyboard.press('Control+e');
      // No save dialog in this window: an empty path downloads the workbook.
      await expect(page.getByTestId('typed-path-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      const file = await download;
      expect(file.suggestedFilename()).toMatch(/^rapport_daily_\d{4}-\d\d-\d\d_\d{4}-\d\d-\d\d\.xlsx$/);
      const parts = await unzip(await file.path());
      const sheet = parts.get('xl/worksheets/sheet1.xml');
      const totals = sheetRow(sheet, 12);
      expect(totals.B.formula).toMatch(/^SUBTOTAL\(109,/);
      expect(Number(totals.B.value)).toBe(1);
      expect(Number(totals.C.value)).toBe(250);
      expect(Number(totals.D.value)).toBe(100);
      expect(totals.E?.formula).toBeUndefined();
      expect(totals.E?.value).toBeUndefined();
      const todayCells = Object.values(sheetRow(sheet, 11));
      expect(Number(todayCells[4].value)).toBeCloseTo(0.4);

      // A range before any sale.
      await screen.getByLabel('Du').fill('2020-01-01');
      await screen.getByLabel('Au').fill('2020-01-31');
      await expect(page.getByTestId('console-empty')).toHaveText('Aucune donnée sur la période');
      await expect(page.getByTestId('console-report-footer')).toHaveText('période 01/01/2020 → 31/01/2020 · agrégation jour');
    });
  }

  test('in Arabic: right to left, the figures whole', async ({ page, kr }) => {
    await sellAtTill(page, kr);
    await consoleStyle(kr, { language: 'ar' });
    await open(page, kr, '/management/reports');
    const screen = page.locator('[data-screen="console-reports"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    await expect(page.getByTestId('console-report-title')).toHaveText('المبيعات حسب اليوم');
    await expect(page.getByTestId('console-report')).toContainText('250,00');
    await expect(screen).not.toContainText(/Ventes|période|agrégation|Marge|Aucune/);
  });
});
