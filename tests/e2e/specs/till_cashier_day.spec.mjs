// A cashier's whole day at the till, as someone new to the program does it:
// signed in, the till reached from the dock, the day opened with its float,
// a sale paid in cash with change given, cash taken out of the drawer, and
// the session ended on a count that matches, which signs the cashier out
// (the light cash control a new shop starts with).
// At both window sizes in French and once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, cashSales, expectNoFrench, expectReachable, MILK, onTestDay, scan, TODAY } from './till_support.mjs';

const WORDS = {
  fr: {
    dock: 'Vente (caisse)',
    openDay: 'Ouvrir la caisse',
    change: 'À rendre',
    drawer: 'Mon tiroir',
    cashOut: 'Sortie',
    cashOutTitle: 'Retirer des espèces',
    ok: 'Valider',
    endTitle: 'Fin de session',
    closes: 'La caisse ferme',
    declare: 'Déclarer',
    done: 'Terminer et se déconnecter',
  },
  ar: {
    dock: 'البيع (الصندوق)',
    openDay: 'فتح الصندوق',
    change: 'الباقي',
    drawer: 'درجي',
    cashOut: 'خروج',
    cashOutTitle: 'سحب نقد',
    ok: 'تأكيد',
    endTitle: 'نهاية الجلسة',
    closes: 'الصندوق يُغلق',
    declare: 'تصريح',
    done: 'إنهاء وتسجيل الخروج',
  },
};

const CASES = [
  [{ width: 1280, height: 800 }, 'fr'],
  [{ width: 1024, height: 768 }, 'fr'],
  [{ width: 1024, height: 768 }, 'ar'],
];

test.describe('a cashier’s day at the till', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  for (const [viewport, language] of CASES) {
    const w = WORDS[language];
    test(`at ${viewport.width}×${viewport.height} in ${language === 'fr' ? 'French' : 'Arabic'}: day opened from the dock, a sale with change, cash out, a matching count signs out`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await signIn(page, kr, '6829');
      if (language === 'ar') {
        await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
        await open(page, kr, '/management');
        await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
      }
      const dockButton = page.getByTestId('management-dock').getByRole('button', { name: w.dock });
      await expectReachable(dockButton);
      await dockButton.click();
      await expect(page).toHaveURL(/\/register$/);
      const till = page.getByTestId('till');
      await expect(till).toBeVisible();

      // The day opens with 2,000 in the drawer.
      const day = page.getByTestId('day-dialog');
      await expect(day).toBeVisible();
      if (language === 'ar') await expectNoFrench(day, ['Admin']);
      await day.getByRole('textbox').fill('2000');
      const openDay = day.getByRole('button', { name: w.openDay });
      await expectReachable(openDay);
      await openDay.click();
      await expect(till).toHaveAttribute('data-blocked', 'false');

      // Two milks at 250, paid with a 1,000 note: 500 back.
      await scan(page, MILK);
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(page.getByTestId('cart-line').locator('[data-col="quantity"]')).toHaveText('2');
      await page.keyboard.press('F9');
      const pay = page.getByTestId('payment-dialog');
      await expect(pay).toBeVisible();
      await pay.getByTestId('pay-received').fill('1000');
      await expect(pay.getByTestId('pay-change')).toContainText(w.change);
      await expect(pay.getByTestId('pay-change')).toContainText(language === 'fr' ? '500,00' : /500[,٫]00/);
      if (language === 'ar') await expectNoFrench(pay, ['Admin']);
      await expectReachable(pay.getByTestId('pay-green'));
      await page.keyboard.press('Enter');
      await expect(pay).toBeHidden();
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      await expect.poll(async () => (await cashSales(kr)).length).toBe(1);

      // 300 leave the drawer, with a note.
      const drawerKey = page.locator('[data-action="action.treasury"]');
      await expectReachable(drawerKey);
      await drawerKey.click();
      const drawer = page.getByTestId('drawer-dialog');
      await expect(drawer.getByRole('heading', { name: w.drawer })).toBeVisible();
      await expect(drawer.getByTestId('drawer-expected')).toContainText(/2[\s\u202f.\u066c]?500/);
      await drawer.getByRole('button', { name: w.cashOut, exact: true }).click();
      const cash = page.getByTestId('cash-dialog');
      await expect(cash.getByRole('heading', { name: w.cashOutTitle })).toBeVisible();
      if (language === 'ar') await expectNoFrench(cash, ['Admin']);
      await cash.getByRole('textbox').first().fill('300');
      await cash.getByRole('textbox').nth(1).fill(language === 'fr' ? 'Monnaie pour la boulangerie' : 'فكة للمخبزة');
      const ok = cash.getByRole('button', { name: w.ok });
      await expectReachable(ok);
      await ok.click();
      await expect(cash).toBeHidden();
      await expect.poll(async () => (await kr.call('cash_list', { authToken: await kr.managerToken() })).filter((m) => m.type === 'remove').map((m) => m.amount)).toEqual([300]);

      // The count matches what the drawer should hold: 2,000 + 500 − 300.
      // The movement closes the drawer's dialog: it is opened again for the count.
      await expect(drawer).toBeHidden();
      await drawerKey.click();
      await expect(drawer.getByTestId('drawer-expected')).toContainText(/2[\s\u202f.\u066c]?200/);
      const end = drawer.getByTestId('drawer-end');
      await expect(end.getByRole('heading', { name: w.endTitle })).toBeVisible();
      // The money stays for the day unless the cashier hands it over.
      await expect(end.getByRole('radio', { name: new RegExp(w.closes) })).toBeChecked();
      if (language === 'ar') await expectNoFrench(drawer, ['Admin', 'Lait']);
      await end.getByRole('textbox').first().fill('2200');
      const declare = end.getByRole('button', { name: w.declare });
      await expectReachable(declare);
      await declare.click();
      const ended = page.getByTestId('drawer-ended');
      await expect(ended).toBeVisible();
      await expect(ended.getByTestId('ended-counted')).toContainText(/2[\s\u202f.\u066c]?200/);
      if (language === 'ar') await expectNoFrench(ended, ['Admin']);
      const done = ended.getByRole('button', { name: w.done });
      await expectReachable(done);
      await done.click();
      await expect(page).toHaveURL(kr.url('/'));

      const authToken = await kr.managerToken();
      const [movement] = await cashSales(kr);
      const sale = await kr.call('sale_find', { id: movement.sourceId, authToken });
      expect(sale).toMatchObject({ total: 500, paymentMethod: 'cash' });
      const summary = await kr.call('treasury_summary_get', { scope: { registerId: 'register-main', businessDate: TODAY }, authToken });
      expect(summary.custodyExpected).toBe(2200);
      const sessions = await kr.call('session_list_by_date', { businessDate: TODAY, authToken });
      expect(sessions.map((s) => [s.status, s.actualCash])).toEqual([['completed', 2200]]);
    });
  }
});
