import { expect, open, signIn, test } from '../support/fixtures.mjs';

test.describe('the store information screen', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: the sections are filled to a ready profile; a 4-digit postal code blocks the save; an exempt shop without reason is saved but not ready`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const saves = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/profile_save_active')) saves.push(JSON.parse(r.postData() ?? '{}'));
      });
      await signIn(page, kr, '6829');
      // The form is filled from the profile the shell reads, then from the identity
      // the screen reads itself, and each fill replaces what was typed. A fresh
      // shop's screen looks the same before and after: wait for both replies.
      const reads = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/profile_get_active')) reads.push(r);
      });
      await open(page, kr, '/management/store');
      const screen = page.locator('[data-screen="store"]');
      await expect(screen).toBeVisible();
      await expect.poll(() => reads.length).toBeGreaterThanOrEqual(2);
      for (const r of reads) await (await r.response())?.finished();
      const tab = (name) => screen.getByRole('tab', { name: new RegExp(`^${name}`) });
      const readiness = page.getByTestId('store-readiness');
      const message = page.getByTestId('store-message');
      await expect(readiness).toHaveText('Complétez Entreprise, Adresse et Fiscalité avant d’émettre des documents.');
      await expect(tab('Documents')).toHaveAttribute('data-complete', 'true');

      // Entreprise: a SARL needs its share capital.
      await expect(tab('Entreprise')).toHaveAttribute('aria-selected', 'true');
      await screen.getByLabel('Raison sociale').fill('Épicerie Amel');
      await screen.getByLabel('Activité').fill('Alimentation');
      await screen.getByLabel('Forme juridique').selectOption('SARL');
      await expect(screen.getByLabel('Capital social (obligatoire)')).toBeVisible();
      await expect(tab('Entreprise')).toHaveAttribute('data-complete', 'false');
      await screen.getByLabel('Capital social (obligatoire)').fill('100000');
      await expect(tab('Entreprise')).toHaveAttribute('data-complete', 'true');

      await tab('Adresse').click();
      await screen.getByRole('textbox', { name: 'Adresse', exact: true }).fill('12 rue Didouche');
      await screen.getByLabel('Ville').fill('Alger');
      await screen.getByLabel('Wilaya').fill('16');
      await screen.getByLabel('Code postal').fill('1600');
      await expect(tab('Adresse')).toHaveAttribute('data-complete', 'true');

      await tab('Fiscalité').click();
      await screen.getByLabel('RC').fill('16/00-1234567A');
      await screen.getByLabel('NIF').fill('12 34 AB 5678 9012 3456 78');
      await expect(screen.getByLabel('NIF')).toHaveValue('123456789012345');
      await screen.getByLabel('NIS').fill('123456789012345');
      await screen.getByLabel('AI').fill('1234567890123');
      await expect(screen.getByLabel('AI')).toHaveValue('12345678901');
      await screen.getByLabel('Régime fiscal').selectOption('exempt');
      await expect(tab('Fiscalité')).toHaveAttribute('data-complete', 'false');

      await screen.getByRole('button', { name: 'Enregistrer', exact: true }).click();
      await expect(message).toHaveText('Identifiants algériens à corriger Code postal : 5 chiffres');
      expect(saves).toHaveLength(0);

      await tab('Adresse').click();
      await screen.getByLabel('Code postal').fill('16000');
      await screen.getByRole('button', { name: 'Enregistrer le profil' }).click();
      await expect(message).toContainText('Informations enregistrées');
      await expect(message).toContainText('attendent le profil légal complet');
      await expect(readiness).toHaveText('Complétez Entreprise, Adresse et Fiscalité avant d’émettre des documents.');
      let saved = await kr.call('profile_get_active');
      expect(saved.legalIdentity).toMatchObject({ legalName: 'Épicerie Amel', legalForm: 'SARL', shareCapital: '100000', nif: '123456789012345', postalCode: '16000', taxRegime: 'exempt' });

      // Back to VAT with a blank currency: ready, the reason and the currency as they must be.
      await tab('Fiscalité').click();
      await screen.getByLabel('Régime fiscal').selectOption('vat');
      await expect(readiness).toHaveText('Profil prêt pour les factures, avoirs, proformas et bons.');
      await tab('Documents').click();
      await screen.getByLabel('Devise').fill(' ');
      await screen.getByRole('button', { name: 'Enregistrer', exact: true }).click();
      await expect(message).toHaveText('Informations enregistrées Identité légale enregistrée dans la base partagée.');
      saved = await kr.call('profile_get_active');
      expect(saved.legalIdentity).toMatchObject({ taxRegime: 'vat', exemptionReason: '' });
      expect(saved.defaults.currency).toBe('DA');
      await expect(screen.getByLabel('Devise')).toHaveValue('DA');
      expect(saves).toHaveLength(2);
    });
  }

  test('in Arabic: the form reads right to left', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management/store');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const screen = page.locator('[data-screen="store"]');
    await expect(screen.getByRole('heading', { name: 'المعلومات القانونية الجزائرية' })).toBeVisible();
    await screen.getByLabel('الاسم القانوني').fill('Amel');
    await screen.getByRole('tab', { name: /^العنوان/ }).click();
    await screen.getByLabel('الرمز البريدي').fill('1600');
    await screen.getByRole('button', { name: 'حفظ', exact: true }).click();
    await expect(page.getByTestId('store-message')).toContainText('معرّفات جزائرية يجب تصحيحها');
    await expect(screen).not.toContainText(/Raison|Enregistrer|Complétez|Entreprise|Fiscalité/);
  });
});
