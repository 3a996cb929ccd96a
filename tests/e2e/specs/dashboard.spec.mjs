import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, commandLog, MILK, openTill, scan } from './till_support.mjs';

async function sellMilk(page, kr) {
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 84.35, stock: 10, barcodes: [MILK] });
  await openTill(page, kr, '6829', 5000);
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
}

const block = (page, id) => page.locator(`[data-block="${id}"]`);

// A notice raised at the till still shows when the dashboard opens: it
// stands over none of the period's buttons and fields.
for (const [viewport, lang] of [[{ width: 1280, height: 800 }, 'fr'], [{ width: 1024, height: 768 }, 'fr'], [{ width: 1024, height: 768 }, 'ar']]) {
  test(`at ${viewport.width}×${viewport.height}${lang === 'ar' ? ' in Arabic' : ''} a notice leaves the dashboard's period buttons in reach`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await page.clock.install();
    if (lang === 'ar') await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 84.35, stock: 10, barcodes: [MILK] });
    await page.goto(kr.url('/'));
    const key = page.locator('input').first();
    await expect(key).toBeFocused();
    await key.fill('6829');
    await key.press('Enter');
    await expect(page).not.toHaveURL(/\/(\?.*)?$/);
    await open(page, kr, '/register');
    const till = page.getByTestId('till');
    await expect(till).toBeVisible();
    const dayDialog = page.getByTestId('day-dialog');
    await expect(dayDialog).toBeVisible();
    await dayDialog.getByRole('textbox').fill('5000');
    await dayDialog.locator('button.primary').click();
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    const toast = page.getByTestId('toast');
    await expect(toast).toBeVisible();
    // The notice is kept on screen while the dashboard opens in the same page.
    // Paused a second ahead of the page's clock: the notice's four seconds stop there.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.evaluate(() => {
      history.pushState(null, '', '/management');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    const bar = page.locator('[data-screen="dashboard"] [aria-pressed]').first().locator('..');
    await expect(bar).toBeVisible();
    // Scrolled down as far as the page goes (on a small window the period's
    // buttons then stand at the top, where notices show).
    await bar.evaluate((el) => el.closest('.management-frame').scrollBy(0, el.getBoundingClientRect().top - 20));
    await page.clock.runFor(100);
    await expect(toast).toBeVisible();
    const box = await toast.boundingBox();
    const controls = await bar.locator('button, input').all();
    expect(controls.length).toBeGreaterThan(4);
    for (const c of controls) {
      const r = await c.boundingBox();
      const apart = box.x + box.width <= r.x || r.x + r.width <= box.x || box.y + box.height <= r.y || r.y + r.height <= box.y;
      expect(apart, `${await c.textContent()} under the notice`).toBe(true);
    }
  });
}

// A sale whose VAT leaves a long fraction: 1 417,22 at 19 % earns 1 190,94
// before VAT, on the card and in the core's figures that every screen reads.
for (const [viewport, lang] of [[{ width: 1280, height: 800 }, 'fr'], [{ width: 1024, height: 768 }, 'fr'], [{ width: 1280, height: 800 }, 'ar']]) {
  test(`at ${viewport.width}×${viewport.height}${lang === 'ar' ? ' in Arabic' : ''} the day's margin is on the cent`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await kr.managerToken();
    await addProduct(kr, { id: 'p-oil', name: 'Huile', price: 1417.22, cost: 0, stock: 10, vatRate: 19, barcodes: [MILK] });
    await openTill(page, kr, '6829', 5000);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    if (lang === 'ar') await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management');
    await expect(block(page, 'profit').getByTestId('dash-value')).toContainText(lang === 'ar' ? '1.190,94' : /^1[\s\u202f]190,94/);
    const today = await page.evaluate(() => {
      const d = new Date();
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    });
    const figures = await kr.call('reports_sales_figures', { from: today, to: today, authToken });
    expect(figures.summary.margin).toBe(1190.94);
    expect(figures.productLines.map((l) => l.margin)).toEqual([1190.94]);
  });
}

test.describe('the dashboard', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: the cards show a till sale, and a template chosen in the customisation stays`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await sellMilk(page, kr);
      const log = commandLog(page);
      await open(page, kr, '/management');
      const screen = page.locator('[data-screen="dashboard"]');
      await expect(screen.getByRole('heading', { name: 'Tableau de bord' })).toBeVisible();
      await expect(screen.getByRole('button', { name: 'Aujourd’hui' })).toHaveAttribute('aria-pressed', 'true');

      // The figures are the core's report of the day.
      const today = await page.evaluate(() => {
        const d = new Date();
        return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      });
      const figures = await kr.call('reports_sales_figures', { from: today, to: today, authToken: await kr.managerToken() });
      expect(figures.summary.ticketCount).toBe(1);
      await expect(block(page, 'receipts').getByTestId('dash-value')).toHaveText('1');
      await expect(block(page, 'netSales').getByTestId('dash-value')).toContainText('250');
      await expect(block(page, 'netSales')).toContainText('Aucun retour');
      // The margin in the language's number form.
      await expect(block(page, 'profit')).toContainText('Marge 66,3 %');
      await expect(block(page, 'latestReceipts').getByTestId('dash-receipt')).toHaveCount(1);
      await expect(block(page, 'latestReceipts')).toContainText('250');
      await expect(block(page, 'stockAttention').getByTestId('dash-value')).toHaveText('0');
      await expect(block(page, 'priorities').getByTestId('dash-priority')).toHaveCount(3);
      const draft = await kr.call('closure_draft_get', { businessDate: today, authToken: await kr.managerToken() });
      await expect(block(page, 'priorities').getByTestId('dash-priority').first()).toContainText(draft.canFinalize ? 'Caisse prête à clôturer' : 'Clôture à préparer');
      await expect(block(page, 'priorities')).toContainText('0,00 DA dus aux fournisseurs');
      expect(log).toContain('reports_sales_figures');
      expect(log).toContain('sales_page_between');
      expect(log).not.toContain('sales_list');

      // The cashier lead's board: the till of the day and the team (nobody on it yet).
      await screen.getByRole('button', { name: 'Personnaliser' }).click();
      const bar = page.getByTestId('dash-customize');
      await bar.getByLabel('Repartir d’un modèle').selectOption({ label: 'Responsable de caisse' });
      await bar.getByLabel('Ouvrir sur').selectOption({ label: '7 jours' });
      await expect(block(page, 'todayTill')).toBeVisible();
      await page.getByRole('button', { name: 'Options du bloc « Ventes par heure »' }).click();
      await page.getByRole('menu').getByRole('button', { name: 'Cacher ce bloc' }).click();
      await expect(block(page, 'salesByHour')).toHaveCount(0);
      await expect(page.getByRole('complementary').getByRole('listitem').filter({ hasText: 'Ventes par heure' }).getByRole('button', { name: '+ Ventes par heure' })).toBeVisible();
      await bar.getByRole('button', { name: 'Terminé' }).click();
      await expect(bar).toHaveCount(0);

      await page.reload();
      await expect(screen.getByRole('button', { name: '7 jours' })).toHaveAttribute('aria-pressed', 'true');
      await expect(block(page, 'todayTill').getByTestId('dash-till')).toHaveCount(1);
      await expect(block(page, 'todayTill')).toContainText('en service');
      await expect(block(page, 'teamToday')).toContainText('Présents : 0 · en retard : 0 · absents : 0');
      await expect(block(page, 'salesByHour')).toHaveCount(0);
      await expect(block(page, 'netSales').getByTestId('dash-value')).toContainText('250');
    });
  }

  test('a cashier with the dashboard but not the purchases sees no supply block and reads no purchases', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('users_create', { user: { name: 'Caissier 5151', role: 'cashier', passkey: '5151', permissions: { canViewDashboard: true } }, authToken });
    await kr.call('settings_save', { key: 'dashboard.shop', value: { layout: [{ id: 'netSales' }, { id: 'supply' }, { id: 'stockValue' }], openOn: 'today' }, authToken });
    await signIn(page, kr, '5151');
    const log = commandLog(page);
    await open(page, kr, '/management');
    await expect(block(page, 'netSales').getByTestId('dash-value')).toBeVisible();
    await expect(block(page, 'stockValue')).toBeVisible();
    await expect(block(page, 'supply')).toHaveCount(0);
    await expect(page.getByText('Consultation des achats refusée')).toHaveCount(0);
    expect(log).not.toContain('purchases_list');
  });

  test('an open dashboard follows a sale made at the till of another window', async ({ page, context, kr }) => {
    await sellMilk(page, kr);
    const board = await context.newPage();
    // The core's changes reach a window by its event stream, from the moment
    // the stream is open: the sale waits for the board's.
    const stream = board.waitForResponse((r) => r.url().includes('/__kr/events'));
    await open(board, kr, '/management');
    await expect(block(board, 'receipts').getByTestId('dash-value')).toHaveText('1');
    await stream;
    await page.bringToFront();
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    await expect(block(board, 'receipts').getByTestId('dash-value')).toHaveText('2');
    await expect(block(board, 'latestReceipts').getByTestId('dash-receipt')).toHaveCount(2);
  });

  test('in Arabic: the blocks read right to left', async ({ page, kr }) => {
    await sellMilk(page, kr);
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const screen = page.locator('[data-screen="dashboard"]');
    await expect(block(page, 'receipts').getByTestId('dash-value')).toHaveText('1');
    await expect(block(page, 'netSales')).toContainText('صافي المبيعات');
    await expect(screen).not.toContainText(/Ventes|Tickets|Aujourd|Personnaliser/);
  });
});
