// Money written for a day that is not open, walked as a manager would: an
// advance from the drawer without the manager's session starts it there and
// is recorded; once the day is closed, the till's pay-out and a cash expense
// say when the drawer opens again, and a card expense is offered the next
// business date.
import { expect, open, test } from '../support/fixtures.mjs';
import { addProduct, expectNoFrench, expectReachable, expectUncovered, MILK, onTestDay, openTill, openTillFromDock, scan, sellAtTill, setSetting, TODAY } from './till_support.mjs';

const DAY = 24 * 60 * 60 * 1000;
const next = (() => {
  const d = new Date(new Date(`${TODAY}T12:00:00`).getTime() + DAY);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
})();
/** "2026-12-29" as French writes it. */
const written = (date) => date.split('-').reverse().join('/');

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`at ${viewport.width}×${viewport.height}: a drawer advance starts the session it needs; after the closure cash waits for the next day and a card expense takes it`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await setSetting(kr, 'cash_control_mode', 'light');
    await onTestDay(page);
    const authToken = await kr.managerToken();
    await kr.call('employee_save', { employee: { name: 'Samia', jobTitle: 'Vendeuse', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 30000 }, authToken });

    // The day was opened at the till, but the manager has worked no session on its drawer yet:
    // the advance from the drawer is refused with the way forward.
    await openTill(page, kr, '6829', 5000);
    await open(page, kr, '/management/users');
    await page.getByRole('tab', { name: 'Paie' }).click();
    await page.getByTestId('pay-line').filter({ hasText: 'Samia' }).getByRole('button', { name: 'Avance' }).click();
    const advance = page.getByTestId('advance-dialog');
    await advance.getByLabel('Montant').fill('1000');
    await advance.getByRole('button', { name: 'Enregistrer' }).click();
    const forward = advance.getByTestId('day-forward');
    await expect(forward).toContainText('Ouvrez une session de caisse avant cette opération.');
    await forward.getByRole('button', { name: 'Ouvrir ma session de caisse et enregistrer' }).click();
    await expect(page.getByTestId('team-message')).toHaveText('Avance enregistrée');
    await expect(advance).toHaveCount(0);
    const paid = await kr.call('staff_payments_list', { from: TODAY, to: TODAY, authToken });
    expect(paid).toHaveLength(1);
    expect(paid[0]).toMatchObject({ kind: 'advance', amount: 1000, registerId: 'register-main' });

    // The till is open on the day; the day is then closed from elsewhere.
    await open(page, kr, '/register');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await kr.call('closure_finalize', { closureId: `closure-${viewport.width}`, businessDate: TODAY, note: 'Fin de journée', registers: [{ registerId: 'register-main', carried: 0 }], authToken });
    await page.locator('[data-action="action.drawer"]').click();
    const cash = page.getByTestId('cash-dialog');
    await cash.getByRole('textbox').first().fill('100');
    await cash.getByRole('button', { name: 'Valider' }).click();
    const waits = cash.getByTestId('day-forward');
    await expect(waits).toContainText('Cette journée est clôturée ou en cours de clôture');
    await expect(waits).toContainText(`La journée du ${written(TODAY)} est clôturée et ne se rouvre pas : la caisse rouvrira le ${written(next)}`);
    await expect(waits.getByRole('button')).toHaveCount(0);
    await cash.getByRole('button', { name: 'Annuler' }).click();

    // A cash expense waits too; by card it is offered the next business date.
    await open(page, kr, '/management/reports');
    await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
    const expense = page.getByTestId('expense-dialog');
    await expense.getByLabel('Montant (DA)').fill('500');
    await expense.getByRole('button', { name: 'Enregistrer' }).click();
    const offer = expense.getByTestId('day-forward');
    await expect(offer).toContainText(`la caisse rouvrira le ${written(next)}`);
    await expect(offer.getByRole('button')).toHaveCount(0);
    await expense.getByLabel('Paiement').selectOption({ label: 'Carte' });
    await expect(offer).toHaveCount(0);
    await expense.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(offer).toContainText('Cette journée est clôturée ou en cours de clôture');
    await offer.getByRole('button', { name: `Enregistrer au ${written(next)}` }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Dépense enregistrée');
    await expect(expense).toHaveCount(0);
    const expenses = await kr.call('expenses_list', { authToken });
    expect(expenses.filter((e) => e.category === 'Loyer').map((e) => [e.paymentMethod, e.businessDate, e.amount])).toEqual([['card', next, 500]]);
  });
}

// An Arabic till in light mode, reached from the dock on a drawer of 5,000,
// milk on its shelf; the manager's token for the closure.
async function arabicLightTill(page, kr) {
  await setSetting(kr, 'cash_control_mode', 'light');
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
  await setSetting(kr, 'kr-settings', { language: 'ar' });
  await onTestDay(page);
  const authToken = await kr.managerToken();
  // The names the shop gave, and the keys' names as the keyboard prints them.
  const names = ['Lait', 'Admin', 'Alt', 'Ctrl', 'Shift', 'Esc', 'Enter', 'Tab'];
  const till = await openTillFromDock(page, kr, 'ar', 5000);
  return { authToken, names, till };
}

// What a new cashier and manager are told in Arabic when the day was closed
// under them: the sale in the cart is not booked and stays there, a cash
// movement waits for the next day, and the back office's expense by card is
// offered the next business date; every notice in Arabic and whole.
test('in Arabic at 1024×768: after the closure the sale stays in the cart, a cash movement waits and a card expense takes the next day', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  const { authToken, names, till } = await arabicLightTill(page, kr);
  // A first sale starts the cashier's session on the drawer.
  await sellAtTill(page, [MILK]);
  await expect.poll(async () => (await kr.call('sales_between', { from: TODAY, to: TODAY, authToken })).length).toBe(1);
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await kr.call('closure_finalize', { closureId: 'closure-ar', businessDate: TODAY, note: 'Fin de journée', registers: [{ registerId: 'register-main', carried: 0 }], authToken });

  // The sale: refused, the cart kept.
  await page.keyboard.press('F9');
  const payment = page.getByTestId('payment-dialog');
  await expect(payment).toBeVisible();
  await page.keyboard.press('Enter');
  // Told that the day is closed and the till opens again tomorrow, not to open the day.
  const notice = page.getByTestId('toast').filter({ hasText: 'أُغلق اليوم: لا يُباع فيه شيء بعد الآن. يُعاد فتح الصندوق غداً.' });
  await expect(notice).toContainText('خطأ أثناء الدفع');
  await expect(notice).toBeVisible();
  await expectNoFrench(notice, names);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  expect(await kr.call('sales_between', { from: TODAY, to: TODAY, authToken })).toHaveLength(1);
  await expectNoFrench(till, names);
  if (await payment.isVisible()) await page.keyboard.press('Escape');
  await expect(payment).toHaveCount(0);

  // A return of the line is told the same.
  await page.getByTestId('cart-line').getByText('Lait').click();
  await page.locator('[data-action="action.return"]').click();
  const refund = page.getByTestId('return-dialog');
  await refund.getByLabel('سبب الاسترداد *').fill('منتج منتهي الصلاحية');
  await refund.getByRole('button', { name: 'استرداد', exact: true }).click();
  const refused = page.getByTestId('toast').filter({ hasText: 'أُغلق اليوم: لا يُباع فيه شيء بعد الآن. يُعاد فتح الصندوق غداً.' });
  await expect(refused).toContainText('خطأ في الاسترداد');
  await expectNoFrench(refused, names);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  if (await refund.isVisible()) await refund.getByRole('button', { name: 'إلغاء' }).click();
  await expect(refund).toHaveCount(0);
  expect(await kr.call('sales_between', { from: TODAY, to: TODAY, authToken })).toHaveLength(1);

  // A cash movement from the drawer waits for the next day.
  const drawer = page.locator('[data-action="action.drawer"]');
  await expectUncovered(drawer);
  await drawer.click();
  const cash = page.getByTestId('cash-dialog');
  await cash.getByRole('textbox').first().fill('100');
  await cash.getByRole('button', { name: 'تأكيد' }).click();
  const waits = cash.getByTestId('day-forward');
  await expect(waits).toContainText('هذا اليوم مغلق أو قيد الإغلاق');
  await expect(waits).toContainText('يُفتح الصندوق من جديد في');
  await expect(waits.getByRole('button')).toHaveCount(0);
  await expectNoFrench(cash, names);
  await expectUncovered(waits);
  const cancel = cash.getByRole('button', { name: 'إلغاء' });
  await expectUncovered(cancel);
  await cancel.click();
  await expect(cash).toHaveCount(0);
  expect((await kr.call('cash_list', { authToken })).filter((m) => m.amount === 100)).toHaveLength(0);

  // The back office: a cash expense waits too; by card it takes the next business date.
  await page.getByTestId('till-control').click();
  const reports = page.getByTestId('management-dock').getByRole('button', { name: 'التقارير' });
  await expectReachable(reports);
  await reports.click();
  const create = page.getByRole('button', { name: 'مصروف جديد' });
  await expectUncovered(create);
  await create.click();
  const expense = page.getByTestId('expense-dialog');
  await expense.getByLabel(/^المبلغ/).fill('500');
  await expense.getByRole('button', { name: 'حفظ' }).click();
  const offer = expense.getByTestId('day-forward');
  await expect(offer).toContainText('يُفتح الصندوق من جديد في');
  await expect(offer.getByRole('button')).toHaveCount(0);
  await expectNoFrench(expense, names);
  await expectUncovered(offer);
  await expense.getByLabel('الدفع').selectOption({ label: 'بطاقة' });
  await expect(offer).toHaveCount(0);
  await expense.getByRole('button', { name: 'حفظ' }).click();
  await expect(offer).toContainText('هذا اليوم مغلق أو قيد الإغلاق');
  const dated = offer.getByRole('button', { name: /^سجّل بتاريخ / });
  await expectUncovered(dated);
  await expectNoFrench(expense, names);
  await dated.click();
  await expect(page.getByTestId('toast').filter({ hasText: 'تم تسجيل المصروف' }).first()).toBeVisible();
  await expect(expense).toHaveCount(0);
  const expenses = await kr.call('expenses_list', { authToken });
  expect(expenses.map((e) => [e.paymentMethod, e.businessDate, e.amount])).toEqual([['card', next, 500]]);
});

// A cashier whose session would start with the first operation, the day
// closed before it: the sale and the cash movement cannot start the session,
// and the till says the day is closed and opens again tomorrow (it cannot
// open "the next day" now). Nothing is written.
test('in Arabic: the day closed before the cashier’s first operation, the sale and a cash movement say it opens again tomorrow', async ({ page, kr }) => {
  const { authToken, names, till } = await arabicLightTill(page, kr);
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await kr.call('closure_finalize', { closureId: 'closure-first', businessDate: TODAY, note: 'Fin de journée', registers: [{ registerId: 'register-main', carried: 0 }], authToken });
  const closedText = 'أُغلق اليوم: لا يُباع فيه شيء بعد الآن. يُعاد فتح الصندوق غداً.';

  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  const notice = page.getByTestId('toast').filter({ hasText: closedText }).first();
  await expect(notice).toBeVisible();
  await expectNoFrench(notice, names);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await expectNoFrench(till, names);

  if (await page.getByTestId('payment-dialog').isVisible()) await page.keyboard.press('Escape');
  await expect(page.getByTestId('payment-dialog')).toHaveCount(0);
  for (const toast of await page.getByTestId('toast').getByRole('button').all()) await toast.click();
  await expect(page.getByTestId('toast')).toHaveCount(0);
  await page.locator('[data-action="action.drawer"]').click();
  const cash = page.getByTestId('cash-dialog');
  await cash.getByRole('textbox').first().fill('100');
  await cash.getByRole('button', { name: 'تأكيد' }).click();
  await expect(page.getByTestId('toast').filter({ hasText: closedText }).first()).toBeVisible();
  await cash.getByRole('button', { name: 'إلغاء' }).click();
  expect(await kr.call('sales_between', { from: TODAY, to: TODAY, authToken })).toHaveLength(0);
  expect((await kr.call('cash_list', { authToken })).filter((m) => m.amount === 100)).toHaveLength(0);

  // The till opened again that day says the day is closed and when selling resumes.
  await page.reload();
  const day = page.getByTestId('day-dialog');
  await expect(day).toBeVisible();
  await expect(day).toContainText('مُغلق — البيع ممكن ابتداءً من');
  await expectNoFrench(day, names);
  for (const b of await day.getByRole('button').all()) await expectUncovered(b);
});
