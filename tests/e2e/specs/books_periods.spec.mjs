import { countCalls, expect, open, signIn, test } from '../support/fixtures.mjs';
import { TODAY, addProduct, openTill } from './till_support.mjs';

/** A cash sale of `quantity` pieces of milk, as the till sends it. */
async function sellMilk(kr, id, quantity) {
  const authToken = await kr.managerToken();
  const items = [{ id: 'p-milk', name: 'Lait', quantity, price: 100, cost: 60, vatRate: 0 }];
  const total = 100 * quantity;
  return kr.call('sales_create', {
    sale: { id, timestamp: new Date().toISOString(), items, subtotal: total, discount: 0, discountType: 'percent', total, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
    authToken,
  });
}

const frDate = (d) => `${d.slice(8, 10)}/${d.slice(5, 7)}/${d.slice(0, 4)}`;

async function openPeriods(page, kr, workspace, tool) {
  await open(page, kr, '/management/reports');
  await page.getByRole('tab', { name: workspace }).click();
  await page.getByRole('button', { name: tool }).click();
  return page.getByTestId('periods-panel');
}

test.describe('accounting periods', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a period opened on its first day, its unclosed days named, then closed with its result and sources`, async ({ page, kr }) => {
      test.setTimeout(150_000);
      await page.setViewportSize(viewport);
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 100, cost: 60, stock: 10 });
      await signIn(page, kr, '6829');
      let panel = await openPeriods(page, kr, /Comptabilité/, /^Périodes comptables/);
      await expect(panel.getByTestId('periods-list')).toHaveText('Aucune période comptable.');
      // A new shop is told to open the first period before the first sale; opened later the same day, it takes the day in whole.
      await expect(panel.getByTestId('periods-first')).toHaveText('Ouvrez la première période comptable avant la première vente : la comptabilité de la boutique commence avec elle.');
      await expect(panel.getByTestId('periods-hint')).toHaveText('La date de début est aujourd’hui : la période reprend toute la journée, ce qui y est déjà enregistré compris.');

      // The form: its default name, a blank name refused, then the period opened up to today.
      await panel.getByRole('button', { name: 'Ouvrir une période' }).click();
      const form = panel.getByTestId('periods-open-form');
      const name = form.getByLabel('Nom de la période');
      await expect(name).toHaveValue(`Période ${TODAY.slice(5, 7)}/${TODAY.slice(0, 4)}`);
      const freeze = form.getByRole('button', { name: 'Figer l’ouverture' });
      await name.fill('  ');
      await expect(form.getByTestId('periods-open-message')).toHaveText('Indiquez un nom pour la période.');
      await expect(freeze).toBeDisabled();
      await name.fill('Exercice du jour');
      await form.getByLabel('Date de fin').fill(TODAY);
      await expect(freeze).toBeEnabled();
      await freeze.click();
      await expect(page.getByTestId('toast').filter({ hasText: 'Période ouverte' })).toContainText('La situation d’ouverture est maintenant figée.');
      await expect(form).toHaveCount(0);
      await expect(panel.getByRole('button', { name: 'Ouvrir une période' })).toHaveCount(0);
      await expect(panel.getByTestId('periods-hint')).toHaveText('Une période est déjà ouverte. Clôturez-la avant d’en ouvrir une autre.');
      await expect(panel.getByTestId('periods-list')).toContainText(`Exercice du jourOuverte${frDate(TODAY)}`);
      await expect(panel.getByTestId('periods-first')).toHaveCount(0);
      const position = panel.getByTestId('period-position');
      await expect(position).toContainText('Stock600 DAOuverture 600 DA');
      await expect(panel.getByTestId('period-results')).toHaveCount(0);

      // Three sales, not yet in a day closing, hold the closing back.
      await openTill(page, kr, '6829', 5000);
      for (const [i, quantity] of [1, 2, 3].entries()) await sellMilk(kr, `sale-period-00000${i}`, quantity);
      panel = await openPeriods(page, kr, /Comptabilité/, /^Périodes comptables/);
      const close = panel.getByTestId('periods-close');
      await expect(close.getByTestId('periods-close-message')).toContainText(/Clôturez d’abord les journées opérationnelles : \d+ opérations n’ont pas encore été incluses dans une clôture journalière\./);
      await expect(close.getByRole('button', { name: 'Clôturer' })).toBeDisabled();

      // The day closed, the conditions are met once checked again.
      const authToken = await kr.managerToken();
      const draft = await kr.call('closure_draft_get', { businessDate: TODAY, authToken });
      const registers = draft.registers.map((r) => ({ registerId: r.registerId, carried: 0 }));
      await kr.call('closure_finalize', { closureId: `closure-${TODAY}`, businessDate: TODAY, note: '', registers, authToken });
      await panel.getByRole('button', { name: 'Actualiser les conditions' }).click();
      // The books date sales in UTC: the period waits for its last day to end there.
      await expect(close.getByTestId('periods-close-message')).toHaveText(
        `Le ${frDate(TODAY)} n’est pas encore fini en temps universel (UTC), l’heure selon laquelle les livres datent les ventes : la finalisation sera possible après minuit UTC.`,
      );
      await expect(close.getByRole('button', { name: 'Clôturer' })).toBeDisabled();

      // The next day: the program started again a day later, the manager signed in again.
      await kr.halt();
      kr.env = { ...kr.env, KR_TEST_CLOCK_AHEAD_SECONDS: '86400' };
      expect(await kr.launch()).toBe(true);
      await signIn(page, kr, '6829');
      panel = await openPeriods(page, kr, /Comptabilité/, /^Périodes comptables/);
      await expect(close.getByTestId('periods-close-message')).toHaveText('Les conditions sont remplies. Clôturer figera les chiffres de cette période.');
      await close.getByLabel('Note de clôture').fill('Clôture de test');
      await close.getByRole('button', { name: 'Clôturer' }).click();
      await expect(page.getByTestId('toast').filter({ hasText: 'Période clôturée' })).toContainText('Le résultat et toutes ses sources sont désormais immuables.');
      await expect(close).toHaveCount(0);
      await expect(panel.getByTestId('periods-list')).toContainText('Exercice du jourClôturée');
      await expect(panel.getByTestId('period-detail')).toContainText(/Ouverte par \S.* · clôturée par \S/);
      // Six pieces sold out of ten: the closing stock is the large figure.
      await expect(position).toContainText('Stock240 DAOuverture 600 DA');
      const results = panel.getByTestId('period-results');
      for (const text of ['Ventes600 DA', 'Coût vendu360 DA', 'Marge brute240 DA', 'Résultat net240 DA']) await expect(results).toContainText(text);

      await panel.getByRole('button', { name: 'Sources (3)' }).click();
      await expect(panel.getByTestId('period-source')).toHaveCount(3);
      await expect(panel.getByTestId('period-source').first()).toContainText(`${frDate(TODAY)} Vente · #`);
      await panel.getByRole('button', { name: 'Inventaire (lignes : 1 + 1)' }).click();
      await expect(panel.getByTestId('period-inventory')).toContainText('ClôtureLait4');
      await panel.getByRole('button', { name: /^Tiers et trésorerie/ }).click();
      await expect(panel.getByTestId('period-balances')).toContainText('Caisse');
    });
  }

  test('in Arabic at 1024×768: the periods found from the dock, a blank name refused, a period opened up to today', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 100, cost: 60, stock: 10 });
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await page.reload();
    await page.getByTestId('management-dock').getByRole('button', { name: 'التقارير' }).click();
    await page.getByRole('tab', { name: /المحاسبة/ }).click();
    await page.getByRole('button', { name: /^الفترات المحاسبية/ }).click();
    const panel = page.getByTestId('periods-panel');
    await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');
    await expect(panel.getByTestId('periods-list')).toHaveText('لا توجد فترة محاسبية.');
    await panel.getByRole('button', { name: 'افتتاح فترة' }).click();
    const form = panel.getByTestId('periods-open-form');
    const name = form.getByLabel('اسم الفترة');
    await expect(name).toHaveValue(/\d{2}\/\d{4}$/);
    await expect(form).not.toContainText(/[A-Za-zé]{4,}/);
    const freeze = form.getByRole('button', { name: 'تثبيت الافتتاح' });
    await name.fill('  ');
    await expect(freeze).toBeDisabled();
    await name.fill('سنة المحل');
    await form.getByLabel('تاريخ النهاية').fill(TODAY);
    await freeze.click();
    await expect(page.getByTestId('toast').filter({ hasText: 'فُتحت الفترة' })).toBeVisible();
    await expect(form).toHaveCount(0);
    await expect(panel.getByRole('button', { name: 'افتتاح فترة' })).toHaveCount(0);
    await expect(panel.getByTestId('periods-list')).toContainText('سنة المحل');
    await expect(panel.getByTestId('periods-list')).toContainText('مفتوحة');
    await expect(panel.getByTestId('period-position')).toContainText(/600/);
    await expect(panel).not.toContainText(/Période|Ouverte|Stock/);
  });

  test('in Arabic the panel reads right to left, and checks its conditions again every 30 s while shown', async ({ page, kr }) => {
    await page.clock.install();
    const checks = countCalls(page, 'accounting_period_availability');
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    const panel = await openPeriods(page, kr, /المحاسبة/, /^الفترات المحاسبية/);
    await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');
    await expect(panel.getByTestId('periods-list')).toHaveText('لا توجد فترة محاسبية.');
    await expect(panel.getByRole('button', { name: 'افتتاح فترة' })).toBeVisible();
    await expect(panel).not.toContainText(/période|Période/);
    await expect.poll(() => checks.n).toBeGreaterThan(0);
    const before = checks.n;
    await page.clock.fastForward(30_000);
    await expect.poll(() => checks.n).toBeGreaterThan(before);
  });
});
