import { expect, open, signIn, test } from '../support/fixtures.mjs';

test.describe('the team screen', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a new cashier gets the default permissions; no key is refused unsent; the staff section says it is not there yet`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const creates = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/users_create')) creates.push(JSON.parse(r.postData() ?? '{}'));
      });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/users');
      await expect(page.getByTestId('team-staff-error')).toHaveText('Cette fonction n’est pas encore disponible dans cette version.');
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
    });
  }

  test('in Arabic: the accounts and the form read right to left', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management/users');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await page.getByRole('button', { name: 'إضافة دخول' }).click();
    await expect(page.getByTestId('account-form')).toContainText('رمز دخول فريد');
    await expect(page.locator('[data-screen="team"]')).not.toContainText(/Ajouter|Gestionnaire|Enregistrer|Nouveau profil/);
  });
});
