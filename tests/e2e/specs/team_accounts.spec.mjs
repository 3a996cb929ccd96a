import { expect, open, signIn, test } from '../support/fixtures.mjs';

test.describe('the team screen', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a new cashier gets the default permissions, then her boxes are edited; no key or a short key with a file is refused unsent; an account with its file and a file alone are saved`, async ({ page, kr }) => {
      // Three forms saved and re-read: more than one step's default time.
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      const creates = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/users_create')) creates.push(JSON.parse(r.postData() ?? '{}'));
      });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/users');
      await expect(page.getByText('Aucun employé pour l’instant')).toBeVisible();
      await page.getByRole('button', { name: 'Ajouter un accès' }).click();
      const form = page.getByTestId('account-form');
      await form.getByLabel('Nom').fill('Nadia');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText("Champs requis Nom et clé d'accès sont obligatoires.");
      expect(creates).toHaveLength(0);
      await form.getByLabel("Code d'accès unique").fill('5172');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Profil créé');
      await expect(page.getByTestId('team-account').filter({ hasText: 'Nadia' })).toContainText('Caissier');
      const users = await kr.call('users_list', { authToken: await kr.managerToken() });
      const nadia = users.find((u) => u.name === 'Nadia');
      expect(nadia.role).toBe('cashier');
      expect(creates[0].user.permissions.canViewSalesHistory).toBe(true);
      expect(creates[0].user.permissions.canProcessRefund).toBe(false);

      // Her permissions edited: the refund box ticked, the dashboard opened to her.
      await page.getByTestId('team-account').filter({ hasText: 'Nadia' }).getByRole('button', { name: 'Modifier' }).click();
      await expect(form.getByRole('heading', { name: 'Modifier le profil' })).toBeVisible();
      const boxes = form.getByTestId('permission-boxes');
      await expect(boxes.getByRole('group', { name: 'Actions caisse' }).getByLabel('Historique des ventes')).toBeChecked();
      await expect(boxes.getByLabel('Remboursement')).not.toBeChecked();
      await boxes.getByLabel('Remboursement').check();
      await boxes.getByRole('group', { name: 'Onglets Contrôle' }).getByLabel('Tableau de bord').check();
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Profil modifié');
      const edited = (await kr.call('users_list', { authToken: await kr.managerToken() })).find((u) => u.name === 'Nadia');
      expect(edited.permissions).toMatchObject({ canProcessRefund: true, canViewDashboard: true, canViewSalesHistory: true });

      // A manager has no boxes; back to cashier they start from her own flags.
      await page.getByTestId('team-account').filter({ hasText: 'Nadia' }).getByRole('button', { name: 'Modifier' }).click();
      await form.getByLabel('Rôle').selectOption('manager');
      await expect(form.getByTestId('permission-boxes')).toHaveCount(0);
      await form.getByLabel('Rôle').selectOption('cashier');
      await expect(form.getByLabel('Remboursement')).toBeChecked();
      await form.getByRole('button', { name: 'Annuler' }).click();

      // An account with a file: a 3-character key is refused unsent; four characters make both.
      await page.getByRole('button', { name: 'Ajouter un accès' }).click();
      await form.getByLabel('Nom').fill('Karim');
      await form.getByLabel("Code d'accès unique").fill('517');
      await form.getByLabel('Créer aussi une fiche employé').check();
      await form.getByLabel('Poste').fill('Vendeur');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Champs requis La clé d’accès doit compter au moins 4 caractères.');
      await form.getByLabel("Code d'accès unique").fill('5173');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Compte et fiche employé enregistrés et liés');
      await expect(form).toHaveCount(0);
      expect(creates).toHaveLength(1);
      await expect(page.getByTestId('team-member').filter({ hasText: 'Karim' })).toContainText('Vendeur');

      // An employee file: a photo over 2 MB and an end before the start are refused; then it is saved.
      await page.getByRole('button', { name: 'Ajouter une personne' }).click();
      const file = page.getByTestId('employee-form');
      await file.getByLabel('Photo').setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(2_000_001) });
      await expect(page.getByTestId('team-message')).toHaveText('Photo trop grande Maximum 2 Mo');
      await file.getByLabel('Nom').fill('Samir');
      await file.getByLabel('Date d’embauche').fill('2026-03-10');
      await file.getByLabel('Fin de contrat').fill('2026-03-01');
      await file.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toContainText('La fiche employé n’est pas valide');
      await file.getByLabel('Fin de contrat').fill('');
      await file.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('team-message')).toHaveText('Employé enregistré');
      await expect(file).toHaveCount(0);
      await expect(page.getByTestId('team-member').filter({ hasText: 'Samir' })).toBeVisible();
      await expect(page.getByTestId('team-account').filter({ hasText: 'Nadia' })).toBeVisible();
    });
  }

  test('in Arabic: the accounts and the form read right to left', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management/users');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await page.getByRole('button', { name: 'إضافة دخول' }).click();
    await expect(page.getByTestId('account-form')).toContainText('رمز دخول فريد');
    await expect(page.getByTestId('permission-boxes')).toContainText('صلاحيات الدخول');
    await expect(page.getByTestId('permission-boxes').getByLabel('استرجاع', { exact: true })).not.toBeChecked();
    await expect(page.locator('[data-screen="team"]')).not.toContainText(/Ajouter|Gestionnaire|Enregistrer|Nouveau profil|Droits|Remboursement|Impossible/);
  });
});
