import { expect, open, signIn, test } from '../support/fixtures.mjs';

async function cashierWith(kr, passkey, permissions) {
  const authToken = await kr.managerToken();
  await kr.call('users_create', { user: { name: `Caissier ${passkey}`, role: 'cashier', passkey, permissions }, authToken });
}

async function consoleStyle(kr) {
  const authToken = await kr.managerToken();
  await kr.call('settings_save', { key: 'kr-settings', value: { uiStyle: 'console' }, authToken });
}

test.describe('the console style of the management area', () => {
  test('header, modules, status bar and the "g" chords; every window of the PC follows', async ({ page, context, kr }) => {
    await consoleStyle(kr);
    await page.clock.install();
    await signIn(page, kr, '6829');
    await expect(page).toHaveURL(kr.url('/management'));
    await open(page, kr, '/management');
    await expect(page.locator('html')).toHaveClass(/console-ui/);
    const header = page.getByTestId('console-header');
    await expect(header).toContainText('KR // CONSOLE · gestion / tableau de bord');
    const [me] = (await kr.call('users_list', { authToken: await kr.managerToken() })).filter((u) => u.role === 'manager');
    await expect(header).toContainText(me.name.toLocaleUpperCase('fr'));
    const status = page.getByTestId('console-status');
    // The shop's name (none set yet: the program's), never the branding's "Kavrelo Store".
    await expect(status).toContainText('PROFIL · KAVRELO');
    await expect(status).not.toContainText('STORE');
    await expect(status).toContainText(/\d\d\/\d\d\/\d{4}/);
    await expect(status).toContainText('+ touche pour naviguer');
    await expect(status).toContainText(/CONSOLE$/);
    await expect(page.getByTestId('management-dock')).toHaveCount(0);

    await page.keyboard.press('g');
    await expect(header).toContainText('g …');
    await page.keyboard.press('p');
    await expect(page).toHaveURL(kr.url('/management/products'));

    await page.keyboard.press('g');
    await page.clock.fastForward(1_300);
    await expect(header).not.toContainText('g …');
    await page.keyboard.press('r');
    await page.waitForTimeout(200);
    await expect(page).toHaveURL(kr.url('/management/products'));

    const other = await context.newPage();
    await open(other, kr, '/management/reports');
    await expect(other.getByTestId('console-layout')).toBeVisible();
  });

  test('the team screen is for managers only in the console style', async ({ page, kr }) => {
    await cashierWith(kr, '5511', { canManageAttendance: true, canViewDashboard: true });
    await signIn(page, kr, '5511');
    await open(page, kr, '/management/users');
    await expect(page).toHaveURL(kr.url('/management/users'));
    await consoleStyle(kr);
    await page.evaluate(() => localStorage.setItem('kr-settings', JSON.stringify({ uiStyle: 'console' })));
    await open(page, kr, '/management/users');
    await expect(page).toHaveURL(kr.url('/'));
  });
});
