import { expect, open, signIn, test } from '../support/fixtures.mjs';

async function localDay(page) {
  return page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
}

test.describe('a person’s sheet for a manager', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a person made with her access, her pay of the month, her salary changed, her access withdrawn and reopened, her contract ended`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/users');
      await expect(page.getByRole('tab', { name: /Équipe/ })).toContainText('Présences, contrats et accès');
      await expect(page.getByRole('tab', { name: /Paie/ })).toContainText('Salaires, avances et paiements');
      const today = await localDay(page);
      const hired = `${today.slice(0, 7)}-01`;

      await page.getByRole('button', { name: 'Ajouter une personne' }).click();
      const form = page.getByTestId('employee-form');
      await form.getByLabel('Nom').fill('Samia');
      await form.getByLabel('Poste').fill('Vendeuse');
      await form.getByLabel('Date d’embauche').fill(hired);
      await form.getByLabel('Salaire de base').fill('30000');
      await form.getByLabel('Créer un compte de connexion').check();
      await form.getByLabel('Rôle').selectOption('manager');
      await form.getByLabel("Code d'accès unique").fill('5173');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Compte et fiche employé enregistrés et liés');

      // The list: her shield and her pay of the month.
      const row = page.getByTestId('team-member').filter({ hasText: 'Samia' });
      await expect(row.getByTestId('member-shield')).toBeVisible();
      await expect(row.getByTestId('member-pay')).toHaveText(/^À payer : /);

      await row.getByRole('button', { name: 'Samia' }).click();
      const sheet = page.getByTestId('person-sheet');
      await expect(sheet.getByTestId('sheet-pay-line')).toContainText('À payer : ');
      await expect(sheet.getByTestId('sheet-access')).toContainText('Se connecte comme Gestionnaire');
      await expect(sheet.getByTestId('sheet-salary')).toHaveText(/^Mensuel : 30\s?000,00/);

      // The contract changed from her sheet: the form opens on her stored file.
      await sheet.getByRole('button', { name: 'Modifier le contrat' }).click();
      await expect(form.getByLabel('Nom')).toHaveValue('Samia');
      await form.getByLabel('Salaire de base').fill('abc');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toContainText('La fiche employé n’est pas valide');
      await form.getByLabel('Salaire de base').fill('32000');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Employé enregistré');
      await expect(sheet.getByTestId('sheet-salary')).toHaveText(/^Mensuel : 32\s?000,00/);
      const files = await kr.call('employees_list', { authToken: await kr.managerToken() });
      expect(files.filter((e) => e.name === 'Samia')).toHaveLength(1);

      // Her access withdrawn, then reopened.
      await sheet.getByRole('button', { name: "Retirer l'accès" }).click();
      await page.getByRole('dialog').filter({ hasText: 'Archiver Samia ?' }).getByRole('button', { name: 'Archiver' }).click();
      await expect(sheet.getByTestId('sheet-access')).toContainText('Accès fermé');
      await expect(kr.call('auth_login', { passkey: '5173' })).rejects.toThrow();
      // In reach: scrolled into the window, nothing drawn over it.
      const reopen = sheet.getByRole('button', { name: "Rouvrir l'accès" });
      await reopen.scrollIntoViewIfNeeded();
      await expect(reopen).toBeInViewport();
      expect(await reopen.evaluate((b) => {
        const r = b.getBoundingClientRect();
        const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return top === b || b.contains(top);
      })).toBe(true);
      await reopen.click();
      await expect(sheet.getByTestId('sheet-access')).toContainText('Se connecte comme Gestionnaire');
      expect((await kr.call('auth_login', { passkey: '5173' })).name).toBe('Samia');

      // Her contract ends today.
      await sheet.getByLabel('Dernier jour travaillé').fill(today);
      await sheet.getByRole('button', { name: 'Terminer le contrat' }).click();
      await page.getByTestId('end-confirm').getByRole('button', { name: 'Confirmer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Fin de contrat enregistrée');
      await expect(sheet).toContainText('Contrat terminé le');
    });
  }

  test('the seeded cashier, once given a file, keeps her access reachable; a cashier who manages attendance sees the list without money', async ({ page, kr }) => {
    const token = await kr.managerToken();
    await kr.call('employee_save', { employee: { name: 'Caissier', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 25000, linkedUserId: 'cashier-1' }, authToken: token });
    await kr.call('users_create', {
      user: {
        name: 'Lina', role: 'cashier', passkey: '4646',
        permissions: { canViewDashboard: false, canViewProducts: false, canViewPurchases: false, canViewContacts: false, canViewCashHistory: false, canViewReports: false, canViewStoreInfo: false, canViewDayTreasury: false, canManageAttendance: true },
      },
      authToken: token,
    });
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/users');
    await page.getByTestId('team-member').filter({ hasText: 'Caissier' }).getByRole('button', { name: 'Caissier' }).click();
    const sheet = page.getByTestId('person-sheet');
    await expect(sheet.getByTestId('sheet-access')).toContainText('Se connecte comme Caissier');
    await sheet.getByTestId('sheet-access').getByRole('button', { name: 'Modifier' }).click();
    const account = page.getByTestId('account-form');
    await account.getByLabel("Code d'accès unique").fill('8181');
    await account.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByTestId('team-message')).toHaveText('Profil modifié');
    expect((await kr.call('auth_login', { passkey: '8181' })).id).toBe('cashier-1');

    await signIn(page, kr, '4646');
    await open(page, kr, '/management/users');
    const row = page.getByTestId('team-member').filter({ hasText: 'Caissier' });
    await expect(row).toBeVisible();
    await expect(page.getByRole('tab')).toHaveCount(0);
    await expect(page.getByTestId('member-pay')).toHaveCount(0);
    await expect(page.getByTestId('team-account')).toHaveCount(0);
    await row.getByRole('button', { name: 'Caissier' }).click();
    await expect(sheet.getByTestId('sheet-pay')).toHaveCount(0);
    await expect(sheet.getByTestId('sheet-access')).toHaveCount(0);
  });

  test('in Arabic: the sheet’s pay, access and contract read right to left', async ({ page, kr }) => {
    const token = await kr.managerToken();
    await kr.call('employee_save', { employee: { name: 'Samia', employmentStart: '2024-01-01', payBasis: 'monthly', baseRate: 30000 }, authToken: token });
    // Signed in first: the sign-in page would turn Arabic under the typed key, and its French field be gone.
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: token });
    await open(page, kr, '/management/users');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const row = page.getByTestId('team-member').filter({ hasText: 'Samia' });
    await expect(row.getByTestId('member-pay')).toContainText('للدفع');
    await row.getByRole('button', { name: 'Samia' }).click();
    const sheet = page.getByTestId('person-sheet');
    await expect(sheet.getByTestId('sheet-access')).toContainText('لا يدخل إلى البرنامج.');
    await sheet.getByRole('button', { name: 'منح دخول' }).click();
    const form = page.getByTestId('employee-form');
    await form.getByLabel('رمز دخول فريد').fill('5173');
    await form.getByRole('button', { name: 'حفظ' }).click();
    await expect(sheet.getByTestId('sheet-access')).toContainText('يدخل بصفة');
    await expect(sheet.getByTestId('sheet-file')).toContainText('تعديل العقد');
    await expect(page.locator('[data-screen="team"]')).not.toContainText(/À payer|Accès|Contrat et salaire|Modifier|Payé/);
  });
});
