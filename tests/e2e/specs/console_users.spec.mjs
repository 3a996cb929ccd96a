// The console users walked as a manager would: a cashier created with the
// keyboard (a three-character key refused first), a permission switched and
// saved at once, and one's own account kept active.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { consoleStyle } from '../support/console.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

async function accounts(kr) {
  return kr.call('users_list', { authToken: await kr.managerToken() });
}

test.describe('the console users', () => {
  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: a cashier created, a switch saved, one's own account kept`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await consoleStyle(kr);
      await signIn(page, kr, '6829');
      await open(page, kr, '/management');
      // The chords once the dashboard has come: its arrival draws the layout anew.
      await expect(page.locator('[data-screen="console-dashboard"]')).toBeVisible();
      await page.keyboard.press('g');
      await page.keyboard.press('u');
      await expect(page).toHaveURL(kr.url('/management/users'));
      const screen = page.locator('[data-screen="console-users"]');
      await expect(screen).toBeVisible();
      const before = (await accounts(kr)).length;

      // n, a name and a key of three characters: refused, nothing created.
      // The screen can show a moment before its keys are listened to: n is pressed again until the form comes,
      // never once it is there (the name field would take the letter).
      const form = page.getByTestId('console-user-new');
      await expect(async () => {
        if (!(await form.isVisible())) await page.keyboard.press('n');
        await expect(form).toBeVisible({ timeout: 2000 });
      }).toPass();
      await expect(form).toContainText('Nom et clé (4 caractères min).');
      await expect(form.getByLabel('Nom')).toBeFocused();
      await page.keyboard.type('Yasmine');
      await form.getByLabel("Clé d'accès").fill('abc');
      await form.getByLabel("Clé d'accès").press('Enter');
      await expect(page.getByTestId('toast').filter({ hasText: 'Clé trop courte' })).toContainText('4 caractères minimum.');
      expect(await accounts(kr)).toHaveLength(before);

      await form.getByLabel("Clé d'accès").fill('5821');
      await expect(form.getByLabel('Rôle')).toHaveValue('cashier');
      await form.getByRole('button', { name: 'Créer' }).click();
      await expect(page.getByText('Utilisateur créé.').first()).toBeVisible();
      const made = (await accounts(kr)).find((u) => u.name === 'Yasmine');
      expect(made).toMatchObject({ role: 'cashier', active: true });
      expect(made.permissions).toMatchObject({ canVoidTransaction: true, canApplyDiscount: true, canPerformCashIn: true, canProcessRefund: false, canViewDashboard: false, canCloseDay: false });

      // Its sheet: the refund switch is saved at once.
      const sheet = page.getByTestId('console-user-sheet');
      await expect(sheet).toContainText('Yasmine');
      for (const group of ['Caisse', 'Trésorerie', 'Gestion (panneau Contrôle)']) await expect(sheet.getByRole('group', { name: group })).toBeVisible();
      await sheet.getByRole('switch', { name: 'Remboursement' }).click();
      await expect(sheet.getByRole('switch', { name: 'Remboursement' })).toBeChecked();
      await expect.poll(async () => (await accounts(kr)).find((u) => u.id === made.id).permissions.canProcessRefund).toBe(true);
      // The first Escape leaves the switch, the second closes the sheet.
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await expect(sheet).toHaveCount(0);

      // One's own account, reached with the arrows: switches locked, never deactivated.
      const [me] = (await accounts(kr)).filter((u) => u.role === 'manager');
      const rows = page.getByTestId('console-users').locator('tbody tr');
      const ids = await rows.evaluateAll((trs) => trs.map((tr) => tr.getAttribute('data-user-id')));
      for (let i = 0; i <= ids.indexOf(me.id); i += 1) await page.keyboard.press('ArrowDown');
      await expect(rows.nth(ids.indexOf(me.id))).toHaveAttribute('aria-selected', 'true');
      await page.keyboard.press('Enter');
      await expect(sheet).toContainText(me.name);
      await expect(sheet.getByRole('switch', { name: 'Remboursement' })).toBeDisabled();
      await expect(sheet.getByRole('switch', { name: 'Remboursement' })).toBeChecked();
      await sheet.getByRole('button', { name: 'Désactiver' }).click();
      await expect(page.getByTestId('toast').filter({ hasText: 'Action impossible' })).toContainText('Vous ne pouvez pas désactiver votre propre compte.');
      expect((await accounts(kr)).find((u) => u.id === me.id).active).toBe(true);
      await page.keyboard.press('Enter');
      await expect(sheet).toHaveCount(0);
    });
  }

  test('in Arabic: right to left, no French', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await consoleStyle(kr, { language: 'ar' });
    await open(page, kr, '/management/users');
    const screen = page.locator('[data-screen="console-users"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    await page.keyboard.press('n');
    await expect(page.getByTestId('console-user-new')).toContainText('الاسم والمفتاح (4 أحرف على الأقل).');
    await expect(screen).not.toContainText(/Nom|Clé|Gérant|Créer|Actif/);
  });
});
