// The console dashboard walked as a manager would after a first sale: the
// tiles are the core's report of the last 7 days, the sale is in the live
// feed, and the stock alerts and the open day are what is left to do.
import { expect, open, test } from '../support/fixtures.mjs';
import { consoleStyle } from '../support/console.mjs';
import { addProduct, localToday, MILK, openTill, scan } from './till_support.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

function weekAgo() {
  const d = new Date();
  d.setDate(d.getDate() - 6);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** Two litres of milk sold at the till, paid in cash; answers the sale's id. */
async function sellAtTill(page, kr) {
  await addProduct(kr, { id: 'p-milk', name: 'Lait', category: 'Crèmerie', price: 250, cost: 150, stock: 10, barcodes: [MILK] });
  await addProduct(kr, { id: 'p-low', name: 'Farine', price: 120, stock: 2, minStock: 5 });
  await addProduct(kr, { id: 'p-out', name: 'Sucre', price: 90, stock: 0, minStock: 1 });
  await openTill(page, kr, '6829', 5000);
  await scan(page, MILK);
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
  const sales = await kr.call('sales_between', { from: localToday(), to: localToday(), authToken: await kr.managerToken() });
  expect(sales).toHaveLength(1);
  return sales[0].id;
}

const tile = (page, id) => page.locator(`[data-tile="${id}"]`);

test.describe('the console dashboard', () => {
  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: the week's figures, the fresh sale in the feed, and what is left to do`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const saleId = await sellAtTill(page, kr);
      await consoleStyle(kr);
      await open(page, kr, '/management');
      const screen = page.locator('[data-screen="console-dashboard"]');
      await expect(screen).toBeVisible();
      await expect(page.getByTestId('console-header')).toContainText('gestion / tableau de bord');
      await expect(screen.getByRole('button', { name: '7 jours' })).toHaveAttribute('aria-pressed', 'true');

      const figures = await kr.call('reports_sales_figures', { from: weekAgo(), to: localToday(), aggregation: 'day', authToken: await kr.managerToken() });
      expect(figures.summary.ticketCount).toBe(1);
      await expect(tile(page, 'sales')).toContainText('Ventes · période');
      await expect(tile(page, 'sales').getByTestId('console-tile-value')).toHaveText(String(Math.round(figures.summary.netRevenue)));
      await expect(tile(page, 'sales')).toContainText('aucun retour');
      await expect(tile(page, 'profit')).toContainText('Bénéfice estimé');
      await expect(tile(page, 'profit').getByTestId('console-tile-value')).toHaveText(String(Math.round(figures.summary.margin)));
      await expect(tile(page, 'profit')).toContainText(`marge ${figures.summary.marginPercent.toFixed(1).replace('.', ',')}%`);
      await expect(tile(page, 'tickets').getByTestId('console-tile-value')).toHaveText(String(figures.summary.ticketCount));
      await expect(tile(page, 'tickets')).toContainText('panier moyen 500,00 DA');

      const feed = page.getByTestId('console-feed');
      await expect(feed).toContainText('Flux en direct');
      await expect(feed.getByTestId('console-feed-row')).toHaveCount(1);
      await expect(feed.getByTestId('console-feed-row')).toContainText(`#${saleId.slice(-6)}`);
      await expect(feed.getByTestId('console-feed-row')).toContainText('500,00');
      await expect(feed.getByTestId('console-feed-row')).toContainText('Espèces ·');

      // Two articles under their minimum, and the day still open.
      await expect(tile(page, 'alerts').getByTestId('console-tile-value')).toHaveText('2');
      await expect(tile(page, 'alerts')).toContainText('1 rupture');
      const todo = page.getByTestId('console-todo');
      await expect(todo.getByTestId('console-todo-count')).toHaveText('3');
      await expect(todo.getByTestId('console-alert')).toHaveCount(2);
      await expect(todo.getByTestId('console-alert').first()).toContainText('RUPTURE');
      await expect(todo.getByTestId('console-alert').nth(1)).toContainText('FAIBLE');
      await expect(todo.getByTestId('console-alert').nth(1)).toContainText('2 restants');
      await expect(todo).toContainText('Ouvrir Achats pour commander');
      await expect(todo).toContainText('Fournisseurs à régler · 0,00 DA');
      await expect(screen).toContainText('Par catégorie · période');
      await expect(screen).toContainText('Crèmerie');
      await expect(screen).not.toContainText(/\b(Sales|Tickets shown|No data)\b/);

      // The chord to the cash screen from the "to do" list's closing line.
      await todo.getByRole('link', { name: /Clôture à préparer|Caisse prête à clôturer/ }).click();
      await expect(page).toHaveURL(kr.url('/management/cash'));
    });
  }

  test('in Arabic: right to left, the figures and the ticket code whole', async ({ page, kr }) => {
    const saleId = await sellAtTill(page, kr);
    await consoleStyle(kr, { language: 'ar' });
    await open(page, kr, '/management');
    const screen = page.locator('[data-screen="console-dashboard"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    await expect(tile(page, 'sales').getByTestId('console-tile-value')).toHaveText('500');
    await expect(page.getByTestId('console-feed-row')).toContainText(`#${saleId.slice(-6)}`);
    await expect(screen).toContainText('المبيعات · الفترة');
    await expect(screen).not.toContainText(/Ventes|Bénéfice|Flux|À faire|rupture|aucun/);
  });
});
