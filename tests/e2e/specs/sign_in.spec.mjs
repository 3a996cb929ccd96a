import { countCalls, expect, open, signIn, test } from '../support/fixtures.mjs';

test.describe('home screen and sign-in', () => {
  test('a fresh installation shows the key field, the sign-in button and the recovery link', async ({ page, kr }) => {
    await open(page, kr, '/');
    const field = page.getByPlaceholder("Clé d'accès");
    await expect(field).toBeFocused();
    await expect(field).toHaveAttribute('maxlength', '32');
    await expect(page.getByRole('button', { name: 'Connexion' })).toBeVisible();
    await expect(page.getByText('Vous changez de PC ? Récupérez vos données')).toBeVisible();
    // Nobody has a file with an account yet: no "Pointer" button.
    await expect(page.getByRole('button', { name: 'Pointer' })).toHaveCount(0);
  });

  test('a wrong key shows the toast, empties and refocuses the field; a blank key sends nothing', async ({ page, kr }) => {
    const logins = countCalls(page, 'auth_login');
    await open(page, kr, '/');
    const field = page.getByPlaceholder("Clé d'accès");
    await expect(field).toBeFocused();

    await field.fill('   ');
    await field.press('Enter');
    await page.getByRole('button', { name: 'Connexion' }).click();
    await page.waitForTimeout(200);
    expect(logins.n).toBe(0);

    await field.fill('0000');
    await field.press('Enter');
    const toast = page.getByTestId('toast');
    await expect(toast).toContainText("Clé d'accès invalide");
    await expect(toast).toContainText('Veuillez réessayer.');
    await expect(field).toHaveValue('');
    await expect(field).toBeFocused();
    expect(logins.n).toBe(1);
  });

  test('the manager key opens the management area on the dashboard, with its dock', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await expect(page).toHaveURL(kr.url('/management'));
    await expect(page.getByText('Cet écran arrive bientôt.')).toHaveCount(0);
    const dock = page.getByTestId('management-dock');
    await expect(dock).toBeVisible();
    await expect(dock).toContainText('Admin');
    // Every area that has a screen, the settings button.
    for (const label of ['Tableau de bord', 'Articles', 'Achats', 'Rapports', 'Équipe', 'Magasin', 'Contacts', 'Balances']) {
      await expect(dock.getByRole('button', { name: label, exact: true })).toBeVisible();
    }
    await expect(dock.getByRole('button', { name: 'Paramètres' })).toBeVisible();
  });

  test('the cashier key opens the till of this PC, bound at start', async ({ page, kr }) => {
    await signIn(page, kr, '9473');
    await expect(page).toHaveURL(kr.url('/register'));
    // A fresh data folder binds this PC to the main register at start, so no guard stands in the way.
    await expect(page.getByRole('heading', { name: 'Caisse' })).toBeVisible();
    await expect(page.getByTestId('binding-guard')).toHaveCount(0);
  });

  test('a till window keeps its own token; the main window stays signed out', async ({ page, kr, context }) => {
    const windows = new Set();
    page.on('request', (r) => r.url().includes('/__kr/invoke/') && windows.add(r.headers()['x-kr-window'] ?? 'main'));
    await signIn(page, kr, '9473', 'till-2');
    // The label came from the address once and stays for the life of the page.
    expect([...windows]).toEqual(['till-2']);
    await expect(page).toHaveURL(kr.url('/register'));
    const stored = await page.evaluate(() => ({ ...localStorage }));
    expect(stored['kr-desktop-auth-token@till-2']).toBeTruthy();
    expect(stored['kr-desktop-auth-token']).toBeUndefined();
    for (const [key, value] of Object.entries(stored)) {
      if (key.startsWith('kr-current-user')) expect(value).not.toContain(stored['kr-desktop-auth-token@till-2']);
      if (key.startsWith('kr-current-user')) expect(JSON.parse(value)).not.toHaveProperty('token');
    }
    // The token was issued for the till window's calls.
    const main = await context.newPage();
    await open(main, kr, '/settings');
    await expect(main).toHaveURL(kr.url('/'));
    await expect(main.getByPlaceholder("Clé d'accès")).toBeVisible();
  });

  test('an account deactivated elsewhere starts signed out, its token removed', async ({ page, kr }) => {
    await signIn(page, kr, '9473');
    await expect(page).toHaveURL(kr.url('/register'));
    const token = await kr.managerToken();
    await kr.call('users_update', { id: 'cashier-1', patch: { active: false }, authToken: token });
    await open(page, kr, '/settings');
    await expect(page).toHaveURL(kr.url('/'));
    await expect(page.getByPlaceholder("Clé d'accès")).toBeFocused();
    const stored = await page.evaluate(() => ({ ...localStorage }));
    expect(stored['kr-desktop-auth-token']).toBeUndefined();
    expect(stored['kr-current-user']).toBeUndefined();
  });
});

test.describe('first sign-in of a new installation', () => {
  test.use({ firstStart: true });

  for (const size of [
    { width: 1280, height: 800 },
    { width: 1024, height: 768 },
  ]) {
    test(`the original manager key asks for a key of one's own first (${size.width}×${size.height})`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      await open(page, kr, '/');
      const field = page.getByPlaceholder("Clé d'accès");
      await expect(field).toBeFocused();
      // The cashier's original key waits for a manager.
      await field.fill('9473');
      await field.press('Enter');
      await expect(page.getByTestId('toast')).toContainText("Ce code doit d'abord être confirmé par un responsable");

      await field.fill('6829');
      await field.press('Enter');
      await expect(page.getByRole('heading', { name: "Choisissez votre clé d'accès" })).toBeVisible();
      await expect(page).toHaveURL(kr.url('/'));
      const first = page.getByPlaceholder('Nouvelle clé');
      const again = page.getByPlaceholder('Confirmez la clé');
      const save = page.getByRole('button', { name: 'Enregistrer et continuer' });
      await expect(first).toBeInViewport();
      await expect(save).toBeInViewport();
      await first.fill('2580');
      await again.fill('2581');
      await save.click();
      await expect(page.getByRole('alert')).toHaveText('Les deux clés ne correspondent pas');
      await again.fill('6829');
      await first.fill('6829');
      await save.click();
      await expect(page.getByRole('alert')).toHaveText("Choisissez un code différent du code d'origine");
      // Another account's code is refused without saying whose it is.
      await first.fill('9473');
      await again.fill('9473');
      await save.click();
      await expect(page.getByRole('alert')).toHaveText('Ce code est déjà pris : choisissez-en un autre.');
      await first.fill('2580');
      await again.fill('2580');
      await save.click();
      await expect(page).toHaveURL(kr.url('/management'));
      await expect(page.getByTestId('management-dock')).toContainText('Admin');
      // The cashier's original code waits for this manager: the notice says where.
      const notice = page.getByTestId('toast');
      await expect(notice).toContainText('Confirmez le code du caissier');
      await expect(notice).toContainText('« Équipe »');
      await notice.getByRole('button', { name: 'Ouvrir « Équipe »' }).click();
      await expect(page).toHaveURL(kr.url('/management/users'));
      // The new key opens the shop; the original one no longer does.
      expect((await kr.call('auth_login', { passkey: '2580' })).mustChangePasskey).toBeUndefined();
      await expect(kr.call('auth_login', { passkey: '6829' })).rejects.toThrow('Invalid passkey');
    });
  }

  test('in Arabic the step reads right to left and cancelling signs nobody in', async ({ page, kr }) => {
    // Nobody may save settings before the first key is chosen, so the till's
    // language is answered here as an Arabic shop would have it stored.
    const first = await kr.call('auth_login', { passkey: '6829' });
    await expect(kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: first.token })).rejects.toThrow(
      "Choisissez d'abord un nouveau code d'accès",
    );
    await page.route('**/__kr/invoke/settings_get', async (route) => {
      if (JSON.parse(route.request().postData() ?? '{}').key !== 'kr-settings') return route.continue();
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ language: 'ar' }) });
    });
    await page.addInitScript(() => localStorage.setItem('kr-settings', JSON.stringify({ language: 'ar' })));
    await open(page, kr, '/');
    const field = page.getByPlaceholder('مفتاح الدخول').first();
    await field.fill('6829');
    await field.press('Enter');
    const step = page.getByRole('heading', { name: 'اختر مفتاح الدخول الخاص بك' });
    await expect(step).toBeVisible();
    await expect(page.locator('main.home')).toHaveAttribute('dir', 'rtl');
    await page.getByRole('button', { name: 'إلغاء' }).click();
    await expect(step).toHaveCount(0);
    await expect(page).toHaveURL(kr.url('/'));
    const stored = await page.evaluate(() => ({ ...localStorage }));
    expect(stored['kr-desktop-auth-token']).toBeUndefined();

    // Choosing the key this time: the notice on the cashier's code reads in Arabic.
    await field.fill('6829');
    await field.press('Enter');
    await expect(step).toBeVisible();
    await page.getByPlaceholder('المفتاح الجديد').fill('2580');
    await page.getByPlaceholder('أكّد المفتاح').fill('2580');
    await page.getByRole('button', { name: 'حفظ ومتابعة' }).click();
    const notice = page.getByTestId('toast');
    await expect(notice).toContainText('أكّد رمز أمين الصندوق');
    await expect(notice).toHaveAttribute('dir', 'rtl');
    await expect(notice.getByRole('button', { name: 'فتح «الفريق»' })).toBeVisible();
  });
});
