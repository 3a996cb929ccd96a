// The till's session as a new cashier meets it: what the header says before
// the first operation, the end of a session with its figures, the pause
// that asks first, the language key, a command this version lacks, and a
// window that belongs to no register.
import { expect, open, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, scan, sellAtTill, setSetting, TODAY } from './till_support.mjs';

test.describe('the till session', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('the header says the session starts with the first operation, then shows it', async ({ page, kr }) => {
    // The core stamps the session with its own clock: the page's must read the
    // same time of day, or the length shown is the gap between the two.
    await page.clock.setSystemTime(new Date());
    const till = await openTill(page, kr, '6829', 0);
    const head = till.locator('.till-head');
    await expect(head).toContainText('La session commencera à la première opération');
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    await expect(head).toContainText(/Session : \d\d:\d\d \(00h 0\dm\)/);
  });

  test('ending a session shows counted, expected and difference before signing out', async ({ page, kr }) => {
    await setSetting(kr, 'cash_control_mode', 'light');
    await openTill(page, kr, '6829', 1000);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    await page.locator('[data-action="action.stop"]').click();
    const end = page.getByTestId('drawer-dialog').getByTestId('drawer-end');
    await end.getByRole('textbox').first().fill('1300');
    await end.getByRole('button', { name: 'Déclarer' }).click();
    // A count that differs is locked and asks for its explanation first.
    const locked = page.getByTestId('drawer-locked');
    await locked.getByRole('textbox').fill('Billet de 50 trouvé sous le tiroir');
    await locked.getByRole('button', { name: 'Justifier et terminer' }).click();
    const summary = page.getByTestId('drawer-ended');
    await expect(summary).toBeVisible();
    await expect(summary.getByTestId('ended-counted')).toHaveText('1 300,00 DA');
    await expect(summary.getByTestId('ended-expected')).toHaveText('1 250,00 DA');
    await expect(summary.getByTestId('ended-difference')).toHaveText('+50,00 DA');
    // Still signed in until the cashier has read it.
    await expect(page).toHaveURL(/\/register/);
    await summary.getByRole('button', { name: 'Terminer et se déconnecter' }).click();
    await expect(page).toHaveURL(kr.url('/'));
  });

  test('PAUSER SESSION asks first; saying no keeps the till, yes signs out with the session still open', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    // A sale starts the work session; the next cart is waiting when the cashier pauses.
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    await scan(page, MILK);
    await page.getByTestId('till-pause').click();
    const ask = page.locator('[data-kr-question] [role="dialog"]');
    await expect(ask).toContainText('Mettre la session en pause ?');
    await ask.getByRole('button', { name: 'Annuler' }).click();
    await expect(page.getByTestId('till')).toBeVisible();
    await expect(page).toHaveURL(/\/register/);
    await page.getByTestId('till-pause').click();
    await ask.getByRole('button', { name: 'Mettre en pause' }).click();
    await expect(page).toHaveURL(kr.url('/'));
    const authToken = await kr.managerToken();
    const admin = (await kr.call('users_list', { authToken })).find((u) => u.role === 'manager');
    const session = await kr.call('session_get_active', {
      userId: admin.id,
      registerId: 'register-main',
      businessDate: TODAY,
      authToken,
    });
    expect(session?.status).toBe('active');
  });

  test('a line scanned just before the pause is kept: the till writes it as it is left', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    // Within the second the till waits before writing its carts.
    await page.getByTestId('till-pause').click();
    await page.locator('[data-kr-question] [role="dialog"]').getByRole('button', { name: 'Mettre en pause' }).click();
    await expect(page).toHaveURL(kr.url('/'));
    await expect
      .poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts?.['1']?.length)
      .toBe(1);
  });

  test('one click on the language key moves one language on, and only one', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    const key = page.getByTestId('till-language');
    await expect(key).toHaveText('FR');
    await key.click();
    await expect(key).toHaveText('AR');
    await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
    // Nothing else moves it on a moment later (the saved preference coming back, a second handler).
    await page.waitForTimeout(1500);
    await expect(key).toHaveText('AR');
    await key.click();
    await expect(key).toHaveText('EN');
    await page.waitForTimeout(1500);
    await expect(key).toHaveText('EN');
  });

  test('a command this version lacks shows its area’s sentence, never the core’s text', async ({ page, kr }) => {
    // Contacts are part of this build: play a program without them, as the bridge answers an unknown command.
    await page.route('**/__kr/invoke/get_contacts', (route) =>
      route.fulfill({ status: 404, contentType: 'application/json', body: JSON.stringify('Command get_contacts not found') }),
    );
    await openTill(page, kr, '6829', 0);
    await page.locator('[data-action="action.client"]').click();
    const dialog = page.getByRole('dialog', { name: 'Associer un client' });
    await expect(dialog).toContainText('Les clients ne sont pas encore disponibles dans cette version.');
    await expect(dialog).not.toContainText('Command');
  });
});

test('a window of this PC that no register is bound to shows "Caisse non identifiée" on the till', async ({ page, kr }) => {
  // The binding is checked before anything else on a money route, signed in or not.
  await open(page, kr, '/register?window=till-9');
  const guard = page.getByTestId('binding-guard');
  await expect(guard).toContainText('Caisse non identifiée');
  await expect(guard).toContainText(
    'Impossible de déterminer quelle caisse est cette machine. Aucune opération ne peut être enregistrée tant que ce problème persiste.',
  );
  await expect(guard.locator('pre')).not.toBeEmpty();
  await expect(page.getByTestId('till')).toHaveCount(0);
});

test.describe('a pause and the way back', () => {
  const WORDS = {
    fr: { key: "Clé d'accès", dock: 'Vente (caisse)', openDay: 'Ouvrir la caisse', pause: 'PAUSER SESSION', ask: 'Mettre la session en pause ?', cancel: 'Annuler', confirm: 'Mettre en pause' },
    ar: { key: 'مفتاح الدخول', dock: 'البيع (الصندوق)', openDay: 'فتح الصندوق', pause: 'إيقاف الجلسة مؤقتاً', ask: 'إيقاف الجلسة مؤقتًا؟', cancel: 'إلغاء', confirm: 'إيقاف مؤقت' },
  };

  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  /** Types the key on the home screen, as the shop's language shows it. */
  async function signInAs(page, kr, w) {
    await open(page, kr, '/');
    const field = page.getByPlaceholder(w.key);
    await expect(field).toBeFocused();
    await field.fill('6829');
    await field.press('Enter');
    await expect(page).toHaveURL(/\/management$/);
  }

  async function tillFromDock(page, w) {
    const button = page.getByTestId('management-dock').getByRole('button', { name: w.dock });
    await button.click();
    await expect(page).toHaveURL(/\/register$/);
  }

  for (const [viewport, language] of [[{ width: 1280, height: 800 }, 'fr'], [{ width: 1024, height: 768 }, 'fr'], [{ width: 1024, height: 768 }, 'ar']]) {
    const w = WORDS[language];
    test(`at ${viewport.width}×${viewport.height} in ${language === 'fr' ? 'French' : 'Arabic'}: a sale, a cart left waiting, the pause asked and taken, and the cashier back on the same session and cart`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      if (language === 'ar') await setSetting(kr, 'kr-settings', { language: 'ar' });
      await signInAs(page, kr, w);
      await tillFromDock(page, w);
      const till = page.getByTestId('till');
      if (language === 'ar') await expect(till).toHaveAttribute('dir', 'rtl');
      const day = page.getByTestId('day-dialog');
      await day.getByRole('textbox').fill('0');
      await day.getByRole('button', { name: w.openDay }).click();
      await expect(till).toHaveAttribute('data-blocked', 'false');

      await sellAtTill(page, [MILK]);
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      const authToken = await kr.managerToken();
      const admin = (await kr.call('users_list', { authToken })).find((u) => u.role === 'manager');
      const before = await kr.call('session_get_active', { userId: admin.id, registerId: 'register-main', businessDate: TODAY, authToken });
      expect(before?.status).toBe('active');

      const pause = page.getByTestId('till-pause');
      await expect(pause).toHaveText(w.pause);
      await pause.scrollIntoViewIfNeeded();
      await expect(pause).toBeInViewport({ ratio: 1 });
      await pause.click();
      const ask = page.locator('[data-kr-question] [role="dialog"]');
      await expect(ask).toContainText(w.ask);
      if (language === 'ar') await expect.poll(async () => (await ask.innerText()).match(/[A-Za-zÀ-ÿ]{3,}/g) ?? []).toEqual([]);
      await ask.getByRole('button', { name: w.cancel }).click();
      await expect(ask).toBeHidden();
      await expect(page).toHaveURL(/\/register$/);
      await pause.click();
      await ask.getByRole('button', { name: w.confirm }).click();
      await expect(page).toHaveURL(kr.url('/'));

      // Back from the pause: no day to open, the same session, the waiting line.
      await signInAs(page, kr, w);
      await tillFromDock(page, w);
      await expect(till).toHaveAttribute('data-blocked', 'false');
      await expect(page.getByTestId('day-dialog')).toHaveCount(0);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(page.getByTestId('cart-line')).toContainText('Lait');
      const after = await kr.call('session_get_active', { userId: admin.id, registerId: 'register-main', businessDate: TODAY, authToken });
      expect(after).toMatchObject({ id: before.id, status: 'active' });
    });
  }
});
