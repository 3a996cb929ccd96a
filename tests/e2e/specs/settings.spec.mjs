import { expect, open, signIn, test } from '../support/fixtures.mjs';

const section = (page, id) => page.locator(`[data-section-link="${id}"]`);

test.describe('the settings screen', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: language, theme, a shortcut, the printer and the receipt are kept after a reload`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await signIn(page, kr, '6829');
      await open(page, kr, '/settings?section=personalize');
      await expect(page.getByRole('heading', { name: 'Paramètres', level: 1 })).toBeVisible();
      await expect(page.getByRole('heading', { name: 'Interface', level: 2 })).toBeVisible();
      for (const id of ['preferences', 'interface', 'till', 'commands', 'hardware', 'documents', 'system']) await expect(section(page, id)).toBeVisible();

      // Language and theme.
      await page.getByRole('radio', { name: 'English' }).click();
      await expect(page.getByRole('heading', { name: 'Settings', level: 1 })).toBeVisible();
      await page.getByRole('radio', { name: 'Dark' }).click();
      await expect(page.locator('html')).toHaveClass(/dark/);
      await page.getByRole('radio', { name: 'Français' }).click();
      await expect(page.getByRole('heading', { name: 'Paramètres', level: 1 })).toBeVisible();

      // A shortcut: a plain letter is refused; F9 is taken from the payment.
      await section(page, 'commands').click();
      await page.locator('[data-hotkey="action.add"]').click();
      await expect(page.locator('[data-hotkey="action.add"]')).toHaveText('Appuyer...');
      await page.keyboard.press('a');
      await expect(page.getByText('Raccourci impossible')).toBeVisible();
      await expect(page.locator('[data-hotkey="action.add"]')).toHaveText('F3');
      await page.locator('[data-hotkey="action.lock"]').click();
      await page.keyboard.press('F9');
      await expect(page.getByText('Raccourci modifié')).toBeVisible();
      await expect(page.getByText(/retiré de PAIEMENT/)).toBeVisible();
      await expect(page.locator('[data-hotkey="action.lock"]')).toHaveText('F9');
      await expect(page.locator('[data-hotkey="action.payment"]')).toHaveText('—');

      // The receipt printer and the receipt's thank-you text.
      await section(page, 'hardware').click();
      const printer = page.locator('[data-tour="settings-printer"]');
      await printer.getByLabel('Activé').check();
      await page.getByTestId('printer-port').fill('COM7');
      await expect(page.locator('[data-device="printer"]')).toContainText('Prête');
      await printer.getByRole('button', { name: 'Imprimer un test' }).click();
      await expect(printer.locator('.settings-message')).toBeVisible();
      await section(page, 'documents').click();
      await page.getByTestId('receipt-thanks').fill('Merci et à bientôt');
      await expect(page.getByTestId('receipt-preview')).toBeVisible();
      await page.getByRole('button', { name: 'Aperçu : Facture', exact: true }).click();
      await expect(page.frameLocator('[data-testid="template-preview"]').getByText('Article exemple')).toBeVisible();

      // What the core keeps, then the screen after a reload that lost the local copy.
      await expect
        .poll(async () => (await kr.call('settings_get', { key: 'kr-settings' }))?.receipt?.thanks)
        .toBe('Merci et à bientôt');
      const stored = await kr.call('settings_get', { key: 'kr-settings' });
      expect(stored).toMatchObject({
        language: 'fr',
        theme: 'dark',
        customHotkeys: { 'action.lock': 'F9', 'action.payment': '' },
        hardware: { printer: { enabled: true, port: 'COM7' } },
      });
      await page.evaluate(() => localStorage.removeItem('kr-settings'));
      await open(page, kr, '/settings?section=hardware');
      await expect(page.getByTestId('printer-port')).toHaveValue('COM7');
      await expect(page.locator('html')).toHaveClass(/dark/);
      await section(page, 'commands').click();
      await expect(page.locator('[data-hotkey="action.lock"]')).toHaveText('F9');
      await section(page, 'documents').click();
      await expect(page.getByTestId('receipt-thanks')).toHaveValue('Merci et à bientôt');
    });
  }

  test('"?section=tills" opens the system section; the back button returns where the screen was opened from', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await open(page, kr, '/settings?section=tills');
    await expect(page.getByRole('heading', { name: 'Système', level: 2 })).toBeVisible();
    await page.getByRole('button', { name: /Retour/ }).click();
    await expect(page).toHaveURL(kr.url('/'));
  });

  test('Mes préférences: the "Rapide" entry order becomes the account\'s own and stays after a reload', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await open(page, kr, '/settings?section=preferences');
    await expect(page.getByRole('heading', { name: 'Mes préférences', level: 2 })).toBeVisible();
    const quick = page.getByRole('button', { name: 'Rapide', exact: true });
    await quick.click();
    await expect(quick).toHaveClass(/chosen/);
    await expect(page.getByTestId('entry-fields').getByRole('button', { name: /^1\. / })).toHaveCount(1);
    await page.getByTestId('entry-fields').getByRole('button', { name: /^3\. / }).click();
    await expect(quick).not.toHaveClass(/chosen/);
    await page.getByRole('button', { name: 'Rapide', exact: true }).click();
    await open(page, kr, '/settings?section=preferences');
    await expect(page.getByRole('button', { name: 'Rapide', exact: true })).toHaveClass(/chosen/);
    await expect(page.getByRole('button', { name: 'Revenir à la boutique' })).toBeVisible();
  });

  test('at 1024×768 Arabic chosen on the interface section turns the screen right to left at once, a shortcut is set in it, and both stay after a reload', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await signIn(page, kr, '6829');
    await open(page, kr, '/settings?section=personalize');
    await expect(page.getByRole('heading', { name: 'Paramètres', level: 1 })).toBeVisible();
    await page.getByRole('radio', { name: 'العربية' }).click();
    await expect(page.getByRole('heading', { name: 'الإعدادات', level: 1 })).toBeVisible();
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await section(page, 'commands').click();
    await expect(page.getByRole('heading', { name: 'الأوامر', level: 2 })).toBeVisible();
    await page.locator('[data-hotkey="action.drawer"]').click();
    await page.keyboard.press('Control+Shift+K');
    await expect(page.getByText('عُدّل الاختصار')).toBeVisible();
    await page.reload();
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await section(page, 'commands').click();
    await expect(page.locator('[data-hotkey="action.drawer"]')).toHaveText('Ctrl+Shift+K');
    await expect(page.locator('.settings-screen')).not.toContainText(/Paramètres|Raccourci|Enregistrer/);
    await section(page, 'interface').click();
    await page.getByRole('radio', { name: 'Français' }).click();
    await expect(page.getByRole('heading', { name: 'Paramètres', level: 1 })).toBeVisible();
    await expect(page.locator('html')).not.toHaveAttribute('dir', 'rtl');
  });

  test('in Arabic: the screen reads right to left and a shortcut is set', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/settings?section=commands');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await expect(page.getByRole('heading', { name: 'الإعدادات', level: 1 })).toBeVisible();
    await expect(page.getByRole('heading', { name: 'الأوامر', level: 2 })).toBeVisible();
    await page.locator('[data-hotkey="action.drawer"]').click();
    await page.keyboard.press('Control+Shift+K');
    await expect(page.getByText('عُدّل الاختصار')).toBeVisible();
    await expect(page.locator('[data-hotkey="action.drawer"]')).toHaveText('Ctrl+Shift+K');
    await section(page, 'interface').click();
    await expect(page.getByRole('radio', { name: 'داكن' })).toBeVisible();
    await expect(page.locator('.settings-screen')).not.toContainText(/Paramètres|Raccourci|Enregistrer/);
  });
});
