import { expect, open, signIn, test } from '../support/fixtures.mjs';

// Local dates and times of the browser (the program runs on the same machine).
async function localDay(page, offsetDays = 0) {
  return page.evaluate((offset) => {
    const d = new Date();
    d.setDate(d.getDate() + offset);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  }, offsetDays);
}

/** An instant of a local day at hh:mm, as the core reads times. */
async function instant(page, day, hm) {
  return page.evaluate(([d, t]) => new Date(`${d}T${t}`).toISOString(), [day, hm]);
}

test.describe('the team board', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a person and her access made together, clocked in from the sign-in screen, her month with a late arrival, an absence and a remark, then a colleague's contract ended`, async ({ page, context, kr }) => {
      // A whole afternoon of the screen: longer than one step's default.
      test.setTimeout(150_000);
      await page.setViewportSize(viewport);
      // Samia is expected at 00:01 and the board calls her late from six
      // minutes on: in the first minutes after midnight no arrival of today
      // can be late yet, so the case waits for the clock to get there.
      const sinceMidnight = await page.evaluate(() => { const d = new Date(); return d.getHours() * 60 + d.getMinutes(); });
      if (sinceMidnight < 8) {
        test.setTimeout(150_000 + (8 - sinceMidnight) * 60_000);
        await expect.poll(() => page.evaluate(() => { const d = new Date(); return d.getHours() * 60 + d.getMinutes(); }), { timeout: 9 * 60_000, intervals: [5_000] }).toBeGreaterThanOrEqual(8);
      }
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/users');
      const board = page.getByTestId('team-board');
      await expect(page.getByText('Aucun employé pour l’instant')).toBeVisible();

      // An account and its employee file on the "Équipe" screen.
      const today = await localDay(page);
      const yesterday = await localDay(page, -1);
      const hired = `${Number(today.slice(0, 4)) - 1}-01-01`;
      await page.getByRole('button', { name: 'Ajouter une personne' }).click();
      const file = page.getByTestId('employee-form');
      await file.getByLabel('Nom').fill('Samia');
      await file.getByLabel('Poste').fill('Vendeuse');
      await file.getByLabel('Date d’embauche').fill(hired);
      await file.getByLabel('Salaire de base').fill('30000');
      await file.getByLabel('Arrivée prévue').fill('00:01');
      await file.getByLabel('Créer un compte de connexion').check();
      await file.getByLabel("Code d'accès unique").fill('5173');
      await file.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Compte et fiche employé enregistrés et liés');
      const samia = board.getByTestId('team-member').filter({ hasText: 'Samia' });
      await expect(samia).toContainText('Attendu à 00:01');
      await expect(samia.getByRole('button', { name: 'Arrivée' })).toBeVisible();

      // A colleague's access made with his file from the account form;
      // his departure of yesterday was never noted.
      await page.getByRole('button', { name: 'Ajouter un accès' }).click();
      const account = page.getByTestId('account-form');
      await account.getByLabel('Nom').fill('Karim');
      await account.getByLabel("Code d'accès unique").fill('6284');
      await account.getByLabel('Créer aussi une fiche employé').check();
      await account.getByLabel('Poste').fill('Magasinier');
      await account.getByLabel('Date d’embauche').fill(hired);
      await account.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Compte et fiche employé enregistrés et liés');
      // The same words still stand from Samia's save: his file is made once the board shows him.
      await expect(board.getByTestId('team-member').filter({ hasText: 'Karim' })).toBeVisible();
      const token = await kr.managerToken();
      const karim = (await kr.call('employees_list', { authToken: token })).find((e) => e.name === 'Karim');
      const entry = await kr.call('attendance_add_past', { employeeId: karim.id, clockIn: await instant(page, yesterday, '09:00'), clockOut: await instant(page, yesterday, '10:00'), reason: 'oubli', note: '', authToken: token });
      await kr.call('attendance_correct', { id: entry.id, clockIn: entry.clockIn, reason: 'rouvert', authToken: token });
      await page.reload();
      const fix = page.getByTestId('team-fix');
      await expect(fix).toContainText('Karim : départ non noté depuis le');
      const karimRow = board.getByTestId('team-member').filter({ hasText: 'Karim' });
      await expect(karimRow).toContainText('Présent depuis');
      await fix.getByRole('button', { name: 'Noter le départ' }).click();
      const fixDialog = page.getByTestId('fix-dialog');
      await expect(fixDialog.getByRole('heading', { name: 'Départ oublié de Karim' })).toBeVisible();
      await expect(fixDialog.getByLabel('Départ')).toHaveValue(`${yesterday}T18:00`);
      await fixDialog.getByLabel('Départ').fill(`${yesterday}T09:00`);
      await fixDialog.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toContainText('Le départ doit être après l’arrivée');
      await fixDialog.getByLabel('Départ').fill(`${yesterday}T18:00`);
      await fixDialog.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Correction enregistrée et tracée');
      await expect(fix).toHaveCount(0);

      // Samia clocks in from the sign-in screen of another window.
      const till = await context.newPage();
      await till.setViewportSize(viewport);
      await open(till, kr, '/?window=clock');
      await till.getByPlaceholder("Clé d'accès").fill('5173');
      await till.getByRole('button', { name: 'Pointer' }).click();
      const clockDialog = till.getByRole('dialog');
      await expect(clockDialog).toContainText('Samia');
      await clockDialog.getByRole('button', { name: 'Noter mon arrivée' }).click();
      await expect(till.getByTestId('toast')).toContainText('Samia : arrivée notée à');
      await till.close();

      await page.reload();
      await expect(samia).toContainText('Présent depuis');
      await expect(samia).toContainText(/Retard de \d+ min/);
      await open(page, kr, '/management');
      await page.locator('[data-screen="dashboard"]').getByRole('button', { name: 'Personnaliser' }).click();
      const bar = page.getByTestId('dash-customize');
      await bar.getByLabel('Repartir d’un modèle').selectOption({ label: 'Responsable de caisse' });
      await bar.getByRole('button', { name: 'Terminé' }).click();
      await expect(page.locator('[data-block="teamToday"]')).toContainText('Samia');
      await expect(page.locator('[data-block="teamToday"]')).toContainText(/Retard de \d+ min/);
      await open(page, kr, '/management/users');

      // Her month: today's late arrival, an absence and a remark on yesterday.
      await samia.getByRole('button', { name: 'Samia' }).click();
      const sheet = page.getByTestId('person-sheet');
      await expect(sheet.getByTestId('sheet-month')).toHaveText(today.slice(0, 7));
      const cell = (day) => sheet.getByTestId('sheet-calendar').getByRole('button', { name: new RegExp(`^${day.slice(8, 10)}/${day.slice(5, 7)}/${day.slice(0, 4)} `) });
      await expect(cell(today)).toHaveAttribute('data-state', 'present');
      await expect(cell(today)).toHaveAttribute('data-late', 'true');
      await cell(today).click();
      await expect(sheet.getByTestId('sheet-shift')).toContainText('départ non noté');
      // The shift set right from her month: a reason is asked for, the
      // departure may stay open, and the correction is traced.
      await sheet.getByTestId('sheet-shift').getByRole('button', { name: 'Corriger' }).click();
      const correct = page.getByTestId('correct-dialog');
      await expect(correct.getByLabel('Départ')).toHaveValue('');
      await correct.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toContainText('Correction refusée');
      await expect(page.getByTestId('team-message')).toContainText('au moins 3 caractères');
      await correct.getByLabel('Motif').fill('Badge oublié à l’entrée');
      await correct.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Correction enregistrée et tracée');
      await expect(correct).toHaveCount(0);
      await expect(sheet.getByTestId('sheet-shift')).toContainText('départ non noté');
      if (yesterday.slice(0, 7) === today.slice(0, 7)) {
        await cell(yesterday).click();
        await sheet.getByRole('button', { name: 'Noter une absence' }).click();
        const absence = page.getByTestId('absence-dialog');
        await absence.getByLabel('Type d’absence').selectOption('maladie');
        await expect(absence.getByTestId('absence-proposed')).toContainText('Proposé : un jour de salaire');
        // A deduction that reads as no number is refused, not saved as 0;
        // one typed with its thousands apart reads.
        const kept = absence.getByRole('textbox', { name: /^Retenue/ });
        await kept.fill('un jour');
        await absence.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(page.getByTestId('team-message')).toContainText('La retenue ne se lit pas comme un montant');
        await kept.fill('1 034,48');
        await absence.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(page.getByTestId('team-message')).toHaveText('Absence approuvée');
        const absences = await kr.call('employee_absences_list', { authToken: await kr.managerToken() });
        expect(absences.map((a) => a.deduction)).toContain(1034.48);
        await expect(cell(yesterday)).toHaveAttribute('data-state', 'absent');
        await sheet.getByLabel('Remarque sur ce jour').fill('Certificat apporté');
        await sheet.getByRole('button', { name: 'Noter', exact: true }).click();
        await expect(page.getByTestId('team-message')).toHaveText('Remarque notée');
        await expect(sheet.getByTestId('sheet-remark')).toContainText('Certificat apporté');
        await expect(sheet.getByTestId('sheet-summary')).toContainText('1 retard · 1 absence');
      }

      await sheet.getByRole('button', { name: 'Fermer' }).click();

      // Karim's contract ends yesterday, his last day worked: the board shows
      // him gone and his cashier access is closed.
      await karimRow.getByRole('button', { name: 'Karim' }).click();
      await sheet.getByLabel('Dernier jour travaillé').fill(yesterday);
      await sheet.getByRole('button', { name: 'Terminer le contrat' }).click();
      await expect(page.getByTestId('end-confirm')).toContainText('sera le dernier jour de Karim');
      await page.getByTestId('end-confirm').getByRole('button', { name: 'Confirmer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Fin de contrat enregistrée');
      await sheet.getByRole('button', { name: 'Fermer' }).click();
      await expect(karimRow).toHaveCount(0);
      await page.getByRole('button', { name: 'Voir les anciens (1)' }).click();
      await expect(karimRow).toContainText('Parti le');
      const users = await kr.call('users_list', { authToken: token });
      expect(users.find((u) => u.name === 'Karim').active).toBe(false);
      await expect(kr.call('auth_login', { passkey: '6284' })).rejects.toThrow();
    });
  }

  test('in Arabic at 1024×768: a person and her access made together from the dock and her arrival noted', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await page.reload();
    await page.getByTestId('management-dock').getByRole('button', { name: 'الفريق' }).click();
    await expect(page.getByText('لا يوجد موظف حالياً')).toBeVisible();
    const today = await localDay(page);
    await page.getByRole('button', { name: 'إضافة شخص' }).click();
    const file = page.getByTestId('employee-form');
    await file.getByLabel('الاسم').fill('Samia');
    await file.getByLabel('المنصب').fill('بائعة');
    await file.getByLabel('تاريخ التوظيف').fill(`${Number(today.slice(0, 4)) - 1}-01-01`);
    await file.getByLabel('الأجر الأساسي').fill('30000');
    await file.getByLabel('إنشاء حساب دخول').check();
    await file.getByLabel('رمز دخول فريد').fill('5173');
    await file.getByRole('button', { name: 'حفظ' }).click();
    await expect(page.getByTestId('team-message')).toHaveText('تم حفظ الحساب وملف الموظف وربطهما');
    await expect(file).toHaveCount(0);
    const samia = page.getByTestId('team-board').getByTestId('team-member').filter({ hasText: 'Samia' });
    await samia.getByRole('button', { name: 'وصول', exact: true }).click();
    await expect(page.getByTestId('team-message')).toHaveText('تم تسجيل الوصول');
    await expect(samia).toContainText('حاضر منذ');
    const users = await kr.call('users_list', { authToken: await kr.managerToken() });
    expect(users.map((u) => u.name)).toContain('Samia');
    await expect(page.locator('[data-screen="team"]')).not.toContainText(/Présent|Arrivée|Enregistrer|Poste/);
  });

  test('in Arabic: the board, its actions and a person’s sheet read right to left', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    const token = await kr.managerToken();
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: token });
    await kr.call('employee_save', { employee: { name: 'Samia', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 30000 }, authToken: token });
    await open(page, kr, '/management/users');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const samia = page.getByTestId('team-member').filter({ hasText: 'Samia' });
    await samia.getByRole('button', { name: 'وصول', exact: true }).click();
    await expect(page.getByTestId('team-message')).toHaveText('تم تسجيل الوصول');
    await expect(samia).toContainText('حاضر منذ');
    await samia.getByRole('button', { name: 'Samia' }).click();
    await expect(page.getByTestId('person-sheet')).toContainText('الحضور');
    await page.getByTestId('sheet-calendar').locator('[data-state="present"]').click();
    await page.getByTestId('sheet-shift').getByRole('button', { name: 'تصحيح' }).click();
    await expect(page.getByTestId('correct-dialog')).toContainText('تصحيح حضور Samia');
    await expect(page.locator('[data-screen="team"]')).not.toContainText(/Présent|Arrivée|Départ|Absent|Fin de contrat|Remarque/);
  });
});
