import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { expectNoFrench, expectUncovered, openDay, setSetting, signInAs } from './till_support.mjs';

async function cashierWith(kr, passkey, permissions) {
  const authToken = await kr.managerToken();
  await kr.call('users_create', { user: { name: `Caissier ${passkey}`, role: 'cashier', passkey, permissions }, authToken });
}

test.describe('guards, dock and keyboard sections', () => {
  test('a cashier without view rights is sent from the management area to "/"', async ({ page, kr }) => {
    await signIn(page, kr, '9473');
    await open(page, kr, '/management');
    await expect(page).toHaveURL(kr.url('/'));
  });

  test('with only canViewReports the dock shows reports only and Alt+D is refused', async ({ page, kr }) => {
    await cashierWith(kr, '5151', { canViewReports: true, canManageRepairs: false });
    await signIn(page, kr, '5151');
    await open(page, kr, '/management/reports');
    await expect(page).toHaveURL(kr.url('/management/reports'));
    const dock = page.getByTestId('management-dock');
    await expect(dock.locator('[data-dock-area]')).toHaveCount(1);
    await expect(dock.locator('[data-dock-area="/management/reports"]')).toBeVisible();
    await page.keyboard.press('Alt+d');
    const toast = page.getByTestId('toast');
    await expect(toast).toContainText('Accès refusé : Tableau de bord');
    await expect(toast).toContainText('Ce compte n’a pas ce droit. Demandez à un responsable.');
    await expect(page).toHaveURL(kr.url('/management/reports'));
  });

  test('the team screen needs canManageAttendance; the connect screen stays managers only', async ({ page, kr }) => {
    await cashierWith(kr, '6262', {
      canViewProducts: true,
      canViewContacts: true,
      canViewReports: true,
      canViewDashboard: true,
      canViewStoreInfo: true,
    });
    await cashierWith(kr, '7373', { canManageAttendance: true, canViewDashboard: true });
    await signIn(page, kr, '6262');
    await open(page, kr, '/management/users');
    await expect(page).toHaveURL(kr.url('/'));

    await signIn(page, kr, '7373');
    await open(page, kr, '/management/users');
    await expect(page).toHaveURL(kr.url('/management/users'));
    await open(page, kr, '/management/connect');
    await expect(page).toHaveURL(kr.url('/'));
  });

  test('Alt+G goes from the settings to the till, and from the till to the management area', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await open(page, kr, '/settings');
    await expect(page.getByRole('heading', { name: 'Paramètres' })).toBeVisible();
    await page.keyboard.press('Alt+g');
    await expect(page).toHaveURL(kr.url('/register'));
    await page.keyboard.press('Alt+g');
    await expect(page).toHaveURL(kr.url('/management'));
  });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`the dock stays on screen at ${viewport.width}×${viewport.height}, names its areas and answers a tap`, async ({ browser, kr }) => {
      const touch = await browser.newContext({ viewport, hasTouch: true });
      await kr.admit(touch);
      const page = await touch.newPage();
      await page.clock.install();
      await signIn(page, kr, '6829');
      const dock = page.getByTestId('management-dock');
      await page.clock.fastForward(5_000);
      await expect(dock).toBeInViewport({ ratio: 1 });
      for (const label of ['Articles', 'Achats', 'Rapports', 'Équipe', 'Balances']) {
        const button = dock.getByRole('button', { name: label, exact: true });
        await expect(button).toBeVisible();
        await expect(button.locator('.dock-label')).toHaveText(label);
        await expect(button.locator('svg')).toHaveCount(1);
        expect((await button.boundingBox()).height).toBeGreaterThanOrEqual(44);
      }
      // No area name is cut inside a word.
      const broken = await dock.locator('.dock-label').evaluateAll((labels) =>
        labels.filter((l) => l.scrollWidth > l.clientWidth + 1).map((l) => l.textContent));
      expect(broken).toEqual([]);
      await dock.getByRole('button', { name: 'Rapports', exact: true }).tap();
      await expect(page).toHaveURL(/\/management\/reports$/);
      await expect(dock).toBeInViewport({ ratio: 1 });
      await touch.close();
    });
  }

  test('open mode: two ways in, the gear, no key field, and every guard passes', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('auth_set_mode', { mode: 'open', authToken });
    await open(page, kr, '/');
    await expect(page.getByRole('button', { name: 'Caisse', exact: true })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Gestion', exact: true })).toBeVisible();
    await expect(page.getByRole('button', { name: 'Paramètres' })).toBeVisible();
    await expect(page.getByPlaceholder("Clé d'accès")).toHaveCount(0);

    for (const path of ['/management', '/management/users', '/management/connect', '/management/products', '/settings']) {
      await open(page, kr, path);
      await expect(page).toHaveURL(kr.url(path));
    }
    await open(page, kr, '/management');
    const dock = page.getByTestId('management-dock');
    const areas = ['/management', '/management/products', '/management/purchases', '/management/cash', '/management/reports',
      '/management/users', '/management/store', '/management/contacts', '/management/repairs', '/management/scales'];
    await expect(dock.locator('[data-dock-area]')).toHaveCount(areas.length);
    expect(await dock.locator('[data-dock-area]').evaluateAll((els) => els.map((e) => e.dataset.dockArea))).toEqual(areas);
    await expect(dock).toContainText('Mode ouvert');
    // At the smaller window the whole dock fits, its right end included, and repairs opens from it.
    await page.setViewportSize({ width: 1024, height: 768 });
    await expect.poll(() => dock.evaluate((d) => d.scrollWidth - d.clientWidth)).toBeLessThanOrEqual(0);
    await expect(dock.getByRole('button', { name: 'Paramètres' })).toBeInViewport({ ratio: 1 });
    await dock.getByRole('button', { name: 'Réparations' }).click();
    await expect(page).toHaveURL(kr.url('/management/repairs'));
    await page.setViewportSize({ width: 1280, height: 800 });
    // The sign-out button only goes back to "/".
    await dock.getByRole('button', { name: 'Déconnexion' }).click();
    await expect(page).toHaveURL(kr.url('/'));
    await expect(page.getByRole('button', { name: 'Gestion', exact: true })).toBeVisible();
  });

  // Two cashiers new to an Arabic shop at the smaller window meet the dock's
  // guards: the one with no management right at all is refused the control
  // area from the till and sent back from a typed address; the one with the
  // default rights reaches the repairs from the till, finds them alone in the
  // dock, and is refused the dashboard and the treasury by their keys, each
  // refusal with its message in Arabic.
  test('at 1024×768 in Arabic: what the dock refuses a cashier without rights, and what it says', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await setSetting(kr, 'kr-settings', { language: 'ar' });
    await cashierWith(kr, '5252', { canManageRepairs: false });
    const names = ['Caissier 1', 'Caissier 5252', 'Alt'];
    const toast = page.getByTestId('toast');
    const refused = async (area) => {
      const shown = toast.filter({ hasText: `الوصول مرفوض: ${area}` });
      await expect(shown).toHaveCount(1);
      await expect(shown).toContainText('هذا الحساب لا يملك هذا الحق. اطلب من مسؤول.');
      await expectUncovered(shown);
      await expectNoFrench(shown, names);
    };
    const control = page.getByTestId('till-control');

    await signInAs(page, kr, '5252', 'ar');
    await expect(page).toHaveURL(/\/register$/);
    // The first cashier of the day opens it.
    await openDay(page, 0, 'فتح الصندوق');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await expect(control).toHaveText('التحكم');
    await expectUncovered(control);
    await control.click();
    await refused('التحكم');
    await expect(page).toHaveURL(/\/register$/);
    await open(page, kr, '/management/repairs');
    await expect(page).toHaveURL(kr.url('/'));
    await expect(page.getByPlaceholder('مفتاح الدخول')).toBeVisible();

    await signInAs(page, kr, '9473', 'ar');
    await expect(page).toHaveURL(/\/register$/);
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await expectUncovered(control);
    await control.click();
    await expect(page).toHaveURL(/\/management\/repairs$/);
    const dock = page.getByTestId('management-dock');
    await expect(dock).toBeInViewport({ ratio: 1 });
    await expect(dock.locator('[data-dock-area]')).toHaveCount(1);
    const repairs = dock.locator('[data-dock-area="/management/repairs"]');
    await expect(repairs).toHaveText('التصليحات');
    await expectUncovered(repairs);
    await expectNoFrench(dock, names);
    await page.keyboard.press('Alt+d');
    await refused('لوحة القيادة');
    await expect(page).toHaveURL(/\/management\/repairs$/);
    await page.keyboard.press('Alt+t');
    await refused('الصندوق والخزينة');
    await expect(page).toHaveURL(/\/management\/repairs$/);
    await page.keyboard.press('Control+n');
    await refused('المواد');
    await expect(page).toHaveURL(/\/management\/repairs$/);
    // The settings open from the dock, and show what a cashier may change.
    const gear = dock.getByRole('button', { name: 'الإعدادات' });
    await expectUncovered(gear);
    await gear.click();
    await expect(page).toHaveURL(/\/settings/);
    await expect(page.getByRole('heading', { name: 'الإعدادات' }).first()).toBeVisible();
    // The languages are named in their own, the keys as the keyboard prints them, the seeded register in French.
    await expectNoFrench(page.locator('body'), [...names, 'Caisse principale', 'Français', 'English', 'Ctrl', 'Shift']);
    await page.keyboard.press('Alt+g');
    await expect(page).toHaveURL(/\/register$/);
    await control.click();
    await expect(page).toHaveURL(/\/management\/repairs$/);
    // The dock takes it back to the till.
    const toTill = dock.getByRole('button', { name: 'البيع (الصندوق)' });
    await expectUncovered(toTill);
    await toTill.click();
    await expect(page).toHaveURL(/\/register$/);
  });
});
