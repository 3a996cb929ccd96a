import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { openTill, TODAY } from './till_support.mjs';

const month = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
};

/** The month's line of one person, as the core answers it. */
async function lineOf(kr, name) {
  const pay = await kr.call('pay_month_open', { month: month(), prepare: false, authToken: await kr.managerToken() });
  return pay.lines.find((l) => l.employeeName === name);
}

test.describe('the pay tab', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a hand-decided pay decided, refused from an empty safe, paid once the safe holds the money, then cancelled`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      const authToken = await kr.managerToken();
      await kr.call('employee_save', { employee: { name: 'Samia', jobTitle: 'Vendeuse', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 30000, payDecided: true }, authToken });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/users');
      await page.getByRole('tab', { name: 'Paie' }).click();
      const samia = page.getByTestId('pay-line').filter({ hasText: 'Samia' });
      await expect(samia).toContainText('Montant à décider');

      // Deciding: a remark is needed for nothing, letters are no amount.
      await samia.getByRole('button', { name: 'Décider' }).click();
      const decide = page.getByTestId('decide-dialog');
      await expect(decide).toContainText('Aucune absence notée ce mois-ci.');
      await decide.getByLabel('Montant du mois').fill('0');
      await expect(decide).toContainText('Pour un montant de 0, écrivez la raison dans la remarque.');
      await expect(decide.getByRole('button', { name: /^Fixer à/ })).toBeDisabled();
      await decide.getByLabel('Montant du mois').fill('vingt');
      await expect(decide).toContainText('Montant invalide');
      await decide.getByLabel('Montant du mois').fill('25000');
      await decide.getByRole('button', { name: 'Fixer à 25 000,00' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Montant décidé');
      expect(await lineOf(kr, 'Samia')).toMatchObject({ state: 'due', toPay: 25000 });

      // The safe is empty: the shortfall is named and nothing can be sent.
      await samia.getByRole('button', { name: 'Payer' }).click();
      const pay = page.getByTestId('pay-dialog');
      await expect(pay.getByTestId('pay-problem')).toHaveText('Solde insuffisant : il manque 25 000,00. Approvisionnez ce compte ou choisissez-en un autre.');
      // With the safe and the bank both empty, the dialog says how cash reaches the safe.
      await expect(pay.getByTestId('pay-hint')).toContainText('Transfert de trésorerie');
      await expect(pay.getByRole('button', { name: 'Payer' })).toBeDisabled();
      await pay.getByRole('button', { name: 'Annuler' }).click();

      // 30 000 put in the drawer at the opening and moved to the safe.
      await openTill(page, kr, '6829', 30000);
      await kr.call('session_start', { registerId: 'register-main', businessDate: TODAY, authToken });
      await kr.call('cash_transfer_create', {
        transfer: { id: 'safe-top-up', fromLocation: 'register-main', toLocation: 'safe-main', amount: 30000, note: '', actorId: '', actorName: '', occurredAt: '' },
        authToken,
      });
      await open(page, kr, '/management/users');
      await page.getByRole('tab', { name: 'Paie' }).click();
      await expect(page.getByLabel('Payer depuis')).toContainText('Coffre · 30 000,00');
      await samia.getByRole('button', { name: 'Payer' }).click();
      await expect(pay).toContainText('25 000,00 sortent de « Coffre ».');
      await pay.getByRole('button', { name: 'Payer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Paiement enregistré pour Samia');
      await expect(samia).toHaveAttribute('data-state', 'paid');
      await expect(samia).toContainText('Coffre');

      // Cancelling needs a reason of three characters; the line is due again.
      await samia.getByRole('button', { name: 'Annuler le paiement' }).click();
      const cancel = page.getByTestId('cancel-payment-dialog');
      await expect(cancel).toContainText('25 000,00 reviennent dans « Coffre » et la ligne redevient à payer.');
      await cancel.getByLabel('Motif').fill('ab');
      await expect(cancel.getByRole('button', { name: 'Annuler ce paiement' })).toBeDisabled();
      await cancel.getByLabel('Motif').fill('Erreur de montant');
      await cancel.getByRole('button', { name: 'Annuler ce paiement' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Paiement annulé');
      await expect(samia).toHaveAttribute('data-state', 'due');
      expect(await lineOf(kr, 'Samia')).toMatchObject({ state: 'due', toPay: 25000 });
    });
  }

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a new shop's month paid from the bank once the ledger holds the bank's opening balance`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      const authToken = await kr.managerToken();
      await kr.call('employee_save', { employee: { name: 'Samia', jobTitle: 'Vendeuse', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 30000, payDecided: true }, authToken });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/users');
      await page.getByRole('tab', { name: 'Paie' }).click();
      const samia = page.getByTestId('pay-line').filter({ hasText: 'Samia' });
      await samia.getByRole('button', { name: 'Décider' }).click();
      const decide = page.getByTestId('decide-dialog');
      await decide.getByLabel('Montant du mois').fill('30000');
      await decide.getByRole('button', { name: 'Fixer à 30 000,00' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Montant décidé');

      // The bank is the ledger's bank account, which knows no money yet: the
      // dialog says where its balance comes from.
      const from = page.getByLabel('Payer depuis');
      await expect(from).toContainText('Banque · 0,00');
      await from.selectOption('bank-main');
      await samia.getByRole('button', { name: 'Payer' }).click();
      const pay = page.getByTestId('pay-dialog');
      await expect(pay.getByTestId('pay-problem')).toHaveText('Solde insuffisant : il manque 30 000,00. Approvisionnez ce compte ou choisissez-en un autre.');
      await expect(pay.getByTestId('pay-hint')).toContainText('compte 102000 au grand livre');
      await pay.getByRole('button', { name: 'Annuler' }).click();

      // The manager records the bank's opening balance in the ledger.
      await open(page, kr, '/management/reports');
      await page.getByRole('tab', { name: /Comptabilité/ }).click();
      await page.getByRole('button', { name: /^Grand livre/ }).click();
      const panel = page.getByTestId('ledger-panel');
      await panel.getByRole('button', { name: 'Écriture manuelle' }).click();
      const form = panel.getByTestId('gl-manual-form');
      await form.getByLabel('Référence').fill('OUV-BANQUE');
      await form.getByLabel('Description obligatoire').fill('Solde d’ouverture de la banque');
      const lines = form.getByTestId('gl-manual-line');
      await lines.nth(0).getByLabel('Compte').selectOption('102000');
      await lines.nth(0).getByLabel('Débit').fill('100000');
      await lines.nth(1).getByLabel('Compte').selectOption('890000');
      await lines.nth(1).getByLabel('Crédit').fill('100000');
      await form.getByRole('button', { name: 'Valider définitivement' }).click();
      await expect(page.getByTestId('toast')).toContainText('Écriture validée');
      await expect(panel.getByTestId('gl-trial')).toContainText('102000');

      // The pay dialog now reads the same bank, and pays from it.
      await open(page, kr, '/management/users');
      await page.getByRole('tab', { name: 'Paie' }).click();
      await expect(page.getByLabel('Payer depuis')).toContainText('Banque · 100 000,00');
      await page.getByLabel('Payer depuis').selectOption('bank-main');
      await samia.getByRole('button', { name: 'Payer' }).click();
      await expect(pay).toContainText('30 000,00 sortent de « Banque ».');
      await pay.getByRole('button', { name: 'Payer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Paiement enregistré pour Samia');
      await expect(samia).toHaveAttribute('data-state', 'paid');
      await expect(page.getByLabel('Payer depuis')).toContainText('Banque · 70 000,00');
      const bank = (await kr.call('cash_locations_list', { authToken })).find((l) => l.id === 'bank-main');
      expect(bank.balance).toBe(70000);
    });
  }

  test('in Arabic at 1024×768: a hand-decided pay decided, paid from the safe and cancelled', async ({ page, kr }) => {
    test.setTimeout(120_000);
    await page.setViewportSize({ width: 1024, height: 768 });
    const authToken = await kr.managerToken();
    await kr.call('employee_save', { employee: { name: 'Samia', jobTitle: 'Vendeuse', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 30000, payDecided: true }, authToken });
    await openTill(page, kr, '6829', 30000);
    await kr.call('session_start', { registerId: 'register-main', businessDate: TODAY, authToken });
    await kr.call('cash_transfer_create', {
      transfer: { id: 'safe-top-up', fromLocation: 'register-main', toLocation: 'safe-main', amount: 30000, note: '', actorId: '', actorName: '', occurredAt: '' },
      authToken,
    });
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await page.getByTestId('management-dock').getByRole('button', { name: 'الفريق' }).click();
    await page.getByRole('tab', { name: 'الأجور' }).click();
    const samia = page.getByTestId('pay-line').filter({ hasText: 'Samia' });
    await expect(samia).toContainText('مبلغ للتحديد');

    await samia.getByRole('button', { name: 'تحديد' }).click();
    const decide = page.getByTestId('decide-dialog');
    await decide.getByLabel('مبلغ الشهر').fill('25000');
    await decide.getByRole('button', { name: /^تحديد بـ 25.000,00$/ }).click();
    await expect(page.getByTestId('team-message')).toHaveText('تم تحديد المبلغ');
    expect(await lineOf(kr, 'Samia')).toMatchObject({ state: 'due', toPay: 25000 });

    await expect(page.getByLabel('الدفع من')).toContainText(/30.000,00/);
    await samia.getByRole('button', { name: 'دفع' }).click();
    const pay = page.getByTestId('pay-dialog');
    await expect(pay).toContainText(/يخرج 25.000,00 من « Coffre »/);
    await pay.getByRole('button', { name: 'دفع' }).click();
    await expect(page.getByTestId('team-message')).toHaveText('تم تسجيل الدفع لـ Samia');
    await expect(samia).toHaveAttribute('data-state', 'paid');
    // The safe's balance offered for the next pay follows the payment, and its cancellation.
    await expect(page.getByLabel('الدفع من')).toContainText(/5.000,00/);

    await samia.getByRole('button', { name: 'إلغاء الدفع' }).click();
    const cancel = page.getByTestId('cancel-payment-dialog');
    await expect(cancel).toContainText(/يعود 25.000,00 إلى « Coffre »/);
    await cancel.getByLabel('السبب').fill('خطأ في المبلغ');
    await cancel.getByRole('button', { name: 'إلغاء هذا الدفع' }).click();
    await expect(page.getByTestId('team-message')).toHaveText('تم إلغاء الدفع');
    await expect(samia).toHaveAttribute('data-state', 'due');
    await expect(page.getByLabel('الدفع من')).toContainText(/30.000,00/);
    await expect(page.getByTestId('payroll')).not.toContainText(/Payer|Montant|Annuler/);
    expect(await lineOf(kr, 'Samia')).toMatchObject({ state: 'due', toPay: 25000 });
  });

  test('in Arabic the pay tab reads right to left; a cashier sees no pay tab', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('employee_save', { employee: { name: 'Karim', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 20000 }, authToken });
    await kr.call('users_create', { user: { name: 'Nadia', role: 'cashier', passkey: '5151', permissions: { canManageAttendance: true, canViewDashboard: true } }, authToken });
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/users');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await page.getByRole('tab', { name: 'الأجور' }).click();
    const karim = page.getByTestId('pay-line').filter({ hasText: 'Karim' });
    await expect(karim).toContainText('شهر كامل');
    await karim.getByRole('button', { name: 'تسبيق' }).click();
    const advance = page.getByTestId('advance-dialog');
    await advance.getByLabel('المبلغ').fill('12,5,0');
    await expect(advance).toContainText('مبلغ غير صالح');
    // From the drawer with no day open: the way forward opens it, in Arabic.
    await advance.getByLabel('المبلغ').fill('1000');
    await advance.getByRole('button', { name: 'حفظ' }).click();
    const forward = advance.getByTestId('day-forward');
    await expect(forward).toContainText('افتح اليوم قبل هذه العملية.');
    await expect(forward).not.toContainText(/Ouvr|journée/);
    await forward.getByRole('button', { name: /^افتح يوم .* وسجّل$/ }).click();
    const day = page.getByTestId('day-dialog');
    await day.getByRole('textbox').fill('5000');
    await day.getByRole('button', { name: 'فتح الصندوق' }).click();
    await expect(page.getByTestId('team-message')).toHaveText('تم تسجيل التسبيق');
    await expect(page.getByTestId('payroll')).not.toContainText(/Payer|Montant|Avance/);
    // Paid from a bank the ledger knows no money in: where its balance comes from, in Arabic.
    await page.getByTestId('payroll').locator('select').first().selectOption('bank-main');
    await karim.getByRole('button', { name: 'دفع' }).click();
    await expect(page.getByTestId('pay-dialog').getByTestId('pay-hint')).toContainText('102000');
    await expect(page.getByTestId('pay-dialog').getByTestId('pay-hint')).toContainText('الدفتر الكبير');
    await page.getByTestId('pay-dialog').getByRole('button', { name: 'إلغاء' }).click();

    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'fr' }, authToken });
    await signIn(page, kr, '5151');
    await open(page, kr, '/management/users');
    await expect(page.getByTestId('team-board')).toBeVisible();
    await expect(page.getByRole('tab')).toHaveCount(0);
  });
});
