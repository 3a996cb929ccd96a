import { expect, open, signIn, test } from '../support/fixtures.mjs';

test.describe('the store information screen', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: the NIF keeps its digits, a 4-digit postal code blocks the save, an exempt shop without reason is saved but not ready`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const saves = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/profile_save_active')) saves.push(JSON.parse(r.postData() ?? '{}'));
      });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/store');
      const screen = page.locator('[data-screen="store"]');
      await screen.getByLabel('Raison sociale').fill('Épicerie Amel');
      await screen.getByLabel('NIF').fill('12 34 AB 5678 9012 3456 78');
      await expect(screen.getByLabel('NIF')).toHaveValue('123456789012345');
      await screen.getByLabel('Code postal').fill('1600');
      await screen.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('store-message')).toHaveText('Identifiants algériens à corriger Code postal : 5 chiffres');
      expect(saves).toHaveLength(0);

      await screen.getByLabel('Code postal').fill('16000');
      await screen.getByLabel('Régime fiscal').selectOption('exempt');
      await screen.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('store-message')).toContainText('Informations enregistrées');
      await expect(page.getByTestId('store-message')).toContainText('attendent le profil légal complet');
      await expect(page.getByTestId('store-readiness')).toHaveText('Complétez Entreprise, Adresse et Fiscalité avant d’émettre des documents.');
      const saved = await kr.call('profile_get_active');
      expect(saved.legalIdentity).toMatchObject({ legalName: 'Épicerie Amel', nif: '123456789012345', postalCode: '16000', taxRegime: 'exempt' });
      expect(saved.defaults.currency).toBe('DA');
    });
  }

  test('in Arabic: the form reads right to left', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management/store');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const screen = page.locator('[data-screen="store"]');
    await expect(screen.getByRole('heading', { name: 'المعلومات القانونية الجزائرية' })).toBeVisible();
    await screen.getByLabel('الرمز البريدي').fill('1600');
    await screen.getByLabel('الاسم القانوني').fill('Amel');
    await screen.getByRole('button', { name: 'حفظ' }).click();
    await expect(page.getByTestId('store-message')).toContainText('معرّفات جزائرية يجب تصحيحها');
    await expect(screen).not.toContainText(/Raison|Enregistrer|Complétez/);
  });
});
