// The console settings walked as a new user would: reached with "g ,", a
// search that keeps only what matches, a theme changed and counted, a
// search without result, and the database kept behind its test.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { consoleStyle } from '../support/console.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

test.describe('the console settings', () => {
  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: searched, a theme changed and counted, nothing found, the database behind its test`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await consoleStyle(kr);
      await signIn(page, kr, '6829');
      await open(page, kr, '/management');
      await expect(page.locator('[data-screen="console-dashboard"]')).toBeVisible();
      await page.keyboard.press('g');
      await page.keyboard.press(',');
      await expect(page).toHaveURL(kr.url('/settings'));
      const screen = page.locator('[data-screen="console-settings"]');
      await expect(page.getByTestId('console-header')).toContainText('KR // CONSOLE · paramètres');
      const count = page.getByTestId('console-modified-count');
      // The console style is the one setting away from its default.
      await expect(count).toHaveText('1 PARAMÈTRE MODIFIÉ');
      await expect(screen.locator('[data-setting="uiStyle"]').getByTestId('console-modified')).toHaveText('Modifié');
      await expect(page.getByTestId('console-status')).toContainText(/CONSOLE$/);
      await expect(screen.locator('[data-setting="printer.port"]')).toContainText('COM3, IP réseau (192.168.1.50) ou nom du périphérique.');
      await expect(screen.locator('[data-setting="hotkey:action.payment"]')).toContainText('Raccourci clavier — défaut : F9.');

      // "/" and a word: only the matching setting stays.
      await page.keyboard.press('/');
      await page.keyboard.type('thème');
      await expect(screen.locator('[data-setting]')).toHaveCount(1);
      const theme = screen.locator('[data-setting="theme"]');
      await expect(theme.getByTestId('console-modified')).toHaveCount(0);
      await theme.getByRole('combobox').selectOption('dark');
      await expect(theme.getByTestId('console-modified')).toHaveText('Modifié');
      await expect(count).toHaveText('2 PARAMÈTRES MODIFIÉS');
      await expect.poll(async () => (await kr.call('settings_get', { key: 'kr-settings' }))?.theme).toBe('dark');

      const search = screen.getByPlaceholder('Rechercher…  ( / )');
      await search.fill('xyz');
      await expect(page.getByTestId('console-settings-none')).toHaveText('Aucun paramètre ne correspond à « xyz »');
      await expect(screen.locator('[data-setting]')).toHaveCount(0);

      // The database: a shop server is applied only once its test passed.
      await search.fill('base de données');
      const form = page.getByTestId('database-advanced');
      await form.locator('summary').click();
      await form.getByRole('radio', { name: 'Serveur dans le magasin' }).click();
      await expect(form.getByRole('button', { name: 'Tester avant d’activer' })).toBeDisabled();
      await page.keyboard.press('Escape');
      await search.fill('');
      await expect(screen.locator('[data-setting]').first()).toBeVisible();
    });
  }

  test('in Arabic: right to left, no French', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await consoleStyle(kr, { language: 'ar' });
    await open(page, kr, '/settings');
    const screen = page.locator('[data-screen="console-settings"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    // The style and the language are the settings away from their defaults.
    await expect(page.getByTestId('console-modified-count')).toHaveText('2 إعدادات معدلة');
    await screen.getByPlaceholder('بحث…  ( / )').fill('xyz');
    await expect(page.getByTestId('console-settings-none')).toHaveText('لا يوجد إعداد يطابق « xyz »');
    await screen.getByPlaceholder('بحث…  ( / )').fill('');
    await expect(screen.locator('[data-category="hardware"]')).not.toContainText(/Imprimante|Lecteur|Raccourci|Thème|Modifié/);
  });
});
