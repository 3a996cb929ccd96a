import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { MILK, addProduct, expectNoFrench, expectUncovered, openTill, scan, setSetting, signInAs } from './till_support.mjs';

/** The tutorial record of the page's account, and its key (a record that is
 * not JSON, as a case writes it before the screen mends it, as its text). */
async function record(page) {
  return page.evaluate(() => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('kr-tutorial-v3:'));
    if (!key) return null;
    const text = localStorage.getItem(key);
    try {
      return { key, value: JSON.parse(text) };
    } catch {
      return { key, value: text };
    }
  });
}

/** The page's visible controls that the guide's box `testId` lies over (their texts). */
function coveredBy(page, testId) {
  return page.evaluate((id) => {
    const box = document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
    const controls = document.querySelectorAll('button, a[href], input, select, textarea, [role="button"]');
    return [...controls]
      .filter((el) => !el.closest('.guide-container'))
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.width > 0 && r.height > 0 && r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom;
      })
      .map((el) => el.getAttribute('aria-label') || el.textContent.trim());
  }, testId);
}

const panel = (page) => page.getByTestId('guide-panel');
const hub = (page) => page.getByTestId('guide-hub');
const row = (page, id) => hub(page).locator(`[data-tour-id="${id}"]`);

test.describe('guided tours', () => {
  test.use({ guideWelcome: true });
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: the welcome once, the hub, a product tour walked to its end, the day's closing by cash control`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await page.clock.install();
      await signIn(page, kr, '6829');
      await expect(page).toHaveURL(/\/management/);

      // The welcome shows by itself and leaves the focus where it was.
      const welcome = page.getByTestId('guide-welcome');
      await expect(welcome).toContainText('Apprenez KR sur vos propres écrans');
      expect(await welcome.evaluate((w) => w.contains(document.activeElement))).toBe(false);
      // It lies over no control: the dock's right end (the bell, the guide, the settings) stays free.
      expect(await coveredBy(page, 'guide-welcome')).toEqual([]);
      await welcome.getByRole('button', { name: 'Plus tard' }).click();
      await expect(welcome).toBeHidden();
      // The record is written just after the prompt goes.
      await expect.poll(() => record(page)).not.toBeNull();
      const kept = await record(page);
      expect(kept.key).toMatch(/^kr-tutorial-v3:[^:]+:[^:]+$/);
      expect(kept.value).toMatchObject({ skipAutoPrompt: true, completed: [] });
      await page.reload();
      await expect(page.getByTestId('guide-launcher')).toBeVisible();
      await page.clock.runFor(2000);
      await expect(welcome).toBeHidden();

      // Shift+F1 opens the hub and closes it again.
      await page.keyboard.press('Shift+F1');
      await expect(hub(page)).toContainText('Visites guidées');
      await expect(hub(page)).toContainText('Aucune visite ne commence sur cet écran.');
      await page.keyboard.press('Shift+F1');
      await expect(hub(page)).toBeHidden();

      // A search without accents finds the tour; it opens its own screen and waits for the real control.
      await page.getByTestId('guide-launcher').click();
      await hub(page).getByPlaceholder('Comment faire… (rembourser, créer un produit)').fill('creer un PRODUIT');
      await expect(row(page, 'create-product')).toContainText('7 étapes · 4 min');
      await row(page, 'create-product').getByRole('button', { name: 'Commencer' }).click();
      await expect(page).toHaveURL(/\/management\/products$/);
      // The first step moves on by itself: the new-product button is already there.
      await expect(panel(page)).toHaveAttribute('data-step', 'create-product/search');
      await expect(panel(page)).toContainText('2 / 7');
      await expect(page.locator('.guide-ring')).toBeVisible();
      await panel(page).getByRole('button', { name: /Suivant/ }).click();
      await expect(panel(page)).toHaveAttribute('data-step', 'create-product/new');
      await expect(panel(page)).toContainText('La visite continue toute seule.');
      await page.locator('[data-tour="product.new"]').click();
      await expect(panel(page)).toHaveAttribute('data-step', 'create-product/identity');
      for (const step of ['prices', 'barcodes', 'save']) {
        await panel(page).getByRole('button', { name: /Suivant/ }).click();
        await expect(panel(page)).toHaveAttribute('data-step', `create-product/${step}`);
      }
      // The form is still open behind the panel: pressing the panel kept it.
      await expect(page.locator('[data-tour="product.form"]')).toBeVisible();
      await page.locator('[data-tour="product.form"]').press('Escape');
      const done = page.getByTestId('guide-done');
      await expect(done).toContainText('Visite terminée');
      await expect.poll(async () => (await record(page))?.value).toEqual({ skipAutoPrompt: true, completed: ['create-product'] });
      await done.getByRole('button', { name: 'Autres visites' }).click();
      await expect(hub(page)).toContainText('Sur cet écran');
      await expect(row(page, 'create-product').getByRole('button', { name: 'Revoir' })).toBeVisible();

      // Closing the day: 11 steps in the catalogue, 4 with full cash control, 6 with light.
      await setSetting(kr, 'cash_control_mode', 'full');
      await hub(page).getByTestId('guide-track-shop').click();
      await expect(row(page, 'close-day')).toContainText('11 étapes · 3 min');
      await row(page, 'close-day').getByRole('button', { name: 'Commencer' }).click();
      await expect(page).toHaveURL(/\/management\/cash$/);
      await expect(panel(page)).toContainText('1 / 4');
      await panel(page).getByRole('button', { name: 'Quitter la visite' }).click();
      await expect(panel(page)).toBeHidden();
      await setSetting(kr, 'cash_control_mode', 'light');
      await page.getByTestId('guide-launcher').click();
      await expect(row(page, 'close-day').getByRole('button', { name: 'Reprendre' })).toBeVisible();
      await row(page, 'close-day').getByRole('button', { name: 'Reprendre' }).click();
      await expect(panel(page)).toContainText('1 / 6');
      await panel(page).getByRole('button', { name: /Suivant/ }).focus();
      await page.keyboard.press('Escape');
      await expect(panel(page)).toBeHidden();

      // A click inside the step's control moves the tour on.
      await page.getByTestId('guide-launcher').click();
      await hub(page).getByTestId('guide-track-setup').click();
      await row(page, 'store-details').getByRole('button', { name: 'Commencer' }).click();
      await expect(page).toHaveURL(/\/management\/store$/);
      await panel(page).getByRole('button', { name: /Suivant/ }).click();
      await expect(panel(page)).toHaveAttribute('data-step', 'store-details/tax-tab');
      await page.locator('[data-tour="store.section-tax"]').click();
      await expect(panel(page)).toHaveAttribute('data-step', 'store-details/tax');
      await expect(page.locator('[data-tour="store.tax"]')).toBeVisible();
      await panel(page).getByRole('button', { name: 'Quitter la visite' }).click();

      // Resetting the progress keeps the welcome off.
      await page.keyboard.press('Shift+F1');
      await hub(page).getByRole('button', { name: 'Réinitialiser ma progression' }).click();
      await expect.poll(async () => (await record(page))?.value).toEqual({ skipAutoPrompt: true, completed: [] });
      await page.reload();
      await expect(page.getByTestId('guide-launcher')).toBeVisible();
      await page.clock.runFor(2000);
      await expect(welcome).toBeHidden();
    });
  }

  test('a cashier away from the till: its tours closed and a way to sign in there; at the till they run, watching the cart', async ({ page, kr }) => {
    await page.clock.install();
    const authToken = await kr.managerToken();
    await kr.call('users_update', { id: 'cashier-1', patch: { permissions: { canViewDashboard: true } }, authToken });
    await addProduct(kr, { id: 'milk', name: 'Lait', price: 120, barcodes: [MILK], stock: 10 });
    await signIn(page, kr, '9473');
    await open(page, kr, '/management');
    await page.getByTestId('guide-welcome').getByRole('button', { name: 'Voir les visites' }).click();
    await hub(page).getByTestId('guide-track-till').click();
    await expect(hub(page).getByTestId('guide-till-note')).toContainText('Ces visites se suivent à la caisse.');
    const closed = row(page, 'first-sale').getByRole('button', { name: 'À la caisse' });
    await expect(closed).toBeDisabled();
    await expect(closed).toHaveAttribute('title', /connectez-vous à la caisse avec votre propre code/);
    await hub(page).getByRole('button', { name: 'Changer d’utilisateur' }).click();
    await expect(page).toHaveURL(/\/$/);
    await expect(hub(page)).toBeHidden();

    // At the till the same tours start; a day already open skips the two optional steps.
    await openTill(page, kr, '9473', 1000);
    await page.getByTitle('Guide (Maj+F1)').click();
    await hub(page).locator('.guide-here').getByRole('button', { name: 'Ouvrir la caisse' }).click();
    await expect(panel(page)).toHaveAttribute('data-step', 'open-day/session');
    await expect(panel(page)).toContainText('La caisse est ouverte');
    await panel(page).getByRole('button', { name: 'Terminer' }).click();
    await page.getByTestId('guide-done').getByRole('button', { name: 'Autres visites' }).click();

    // The first sale waits for a line in the cart, and going back does not bounce forward.
    await row(page, 'first-sale').getByRole('button', { name: 'Commencer' }).click();
    await expect(panel(page)).toHaveAttribute('data-step', 'first-sale/scan');
    await expect(panel(page)).toContainText('Ajoutez un article au panier.');
    await scan(page, MILK);
    await expect(panel(page)).toHaveAttribute('data-step', 'first-sale/check');
    await panel(page).getByRole('button', { name: /Précédent/ }).click();
    await expect(panel(page)).toHaveAttribute('data-step', 'first-sale/scan');
    await expect(page.locator('[data-tour="register.cart-line"]')).toBeVisible();
    await page.clock.runFor(1000);
    await expect(panel(page)).toHaveAttribute('data-step', 'first-sale/scan');
    await panel(page).getByRole('button', { name: 'Passer cette étape' }).click();
    for (const step of ['check', 'total']) {
      await expect(panel(page)).toHaveAttribute('data-step', `first-sale/${step}`);
      await panel(page).getByRole('button', { name: /Suivant/ }).click();
    }
    await expect(panel(page)).toHaveAttribute('data-step', 'first-sale/pay');
    // The key of the action is the one set in the settings.
    await expect(panel(page)).toContainText('appuyez sur F9');
    await page.keyboard.press('F9');
    await expect(panel(page)).toHaveAttribute('data-step', 'first-sale/method');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    // Closing the dialog ends the last step: the end card.
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('guide-done')).toContainText('Visite terminée');

    // Leaving the till during one of its tours ends it and opens the hub.
    await page.getByTestId('guide-done').getByRole('button', { name: 'Autres visites' }).click();
    await row(page, 'two-customers').getByRole('button', { name: 'Commencer' }).click();
    await expect(panel(page)).toHaveAttribute('data-step', 'two-customers/tabs');
    // The shade keeps the pointer off the rest of the screen; the keyboard still reaches it.
    await page.getByRole('button', { name: 'Réglages' }).dispatchEvent('click');
    await expect(page).toHaveURL(/\/settings/);
    await expect(hub(page)).toBeVisible();
    await expect(panel(page)).toBeHidden();
  });

  test('in English a picture that only French has comes from the French folder', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'en' }, authToken: await kr.managerToken() });
    await page.reload();
    await page.getByTestId('guide-welcome').getByRole('button', { name: 'See the tours' }).click();
    await expect(hub(page)).toContainText('Guided tours');
    await hub(page).getByTestId('guide-track-till').click();
    await expect(row(page, 'open-day').locator('.guide-cover')).toHaveAttribute('src', '/tutorial/fr/open-day-float.webp');
    await expect(row(page, 'first-sale').locator('.guide-cover')).toHaveAttribute('src', '/tutorial/en/first-sale-cart.webp');
  });

  test('“Plus tard” is kept for the person, in a browser that never saw it too; an unreadable record without that answer counts as new; an older record that welcomed does not ask again', async ({ page, kr }) => {
    await page.clock.install();
    await signIn(page, kr, '6829');
    const welcome = page.getByTestId('guide-welcome');
    await welcome.getByRole('button', { name: 'Plus tard' }).click();
    // The answer is stored once the prompt has closed, not with the click.
    await expect.poll(() => record(page)).not.toBeNull();
    const { key } = await record(page);
    const prefsKey = `kr-screen-prefs:${key.split(':')[2]}`;
    await expect.poll(() => kr.call('settings_get', { key: prefsKey })).toMatchObject({ guide: { welcomed: [expect.any(String)] } });
    // Another till or browser: nothing of this one's storage, the same person.
    await page.evaluate(() => localStorage.clear());
    await signIn(page, kr, '6829');
    await expect(page.getByTestId('guide-launcher')).toBeVisible();
    await page.clock.runFor(2000);
    await expect(welcome).toBeHidden();
    // Without the person's answer, an unreadable record asks again.
    await kr.call('settings_save', { key: prefsKey, value: {}, authToken: await kr.managerToken() });
    await page.evaluate((k) => {
      for (const name of Object.keys(localStorage)) if (name.startsWith('kr-screen-prefs')) localStorage.removeItem(name);
      localStorage.setItem(k, '{');
    }, key);
    await page.reload();
    await expect(welcome).toBeVisible();
    // Shift+F1 goes past the prompt to the hub: the prompt counts as seen.
    await page.keyboard.press('Shift+F1');
    await expect(hub(page)).toBeVisible();
    await expect(welcome).toBeHidden();
    await expect.poll(async () => (await record(page))?.value).toEqual({ skipAutoPrompt: true, completed: [] });
    await page.evaluate((k) => localStorage.setItem(k, JSON.stringify({ welcomed: true, completed: [] })), key);
    await page.reload();
    await expect(page.getByTestId('guide-launcher')).toBeVisible();
    await page.clock.runFor(2000);
    await expect(welcome).toBeHidden();
    // Nothing of the guide on the sign-in screen: Shift+F1 does nothing there.
    await open(page, kr, '/');
    await page.keyboard.press('Shift+F1');
    await expect(hub(page)).toBeHidden();
  });

  test('in open mode a till tour started from the management goes to the till; the lock is not offered', async ({ page, kr }) => {
    await kr.call('auth_set_mode', { mode: 'open', authToken: await kr.managerToken() });
    await open(page, kr, '/management');
    await page.getByTestId('guide-welcome').getByRole('button', { name: 'Voir les visites' }).click();
    await hub(page).getByTestId('guide-track-till').click();
    await expect(hub(page).getByTestId('guide-till-note')).toHaveCount(0);
    await expect(row(page, 'lock')).toHaveCount(0);
    await row(page, 'two-customers').getByRole('button', { name: 'Commencer' }).click();
    await expect(page).toHaveURL(/\/register$/);
    await expect(panel(page)).toHaveAttribute('data-step', 'two-customers/tabs');
  });

  test('in the Console style the steps are explained without pointing and move only by the buttons', async ({ page, kr }) => {
    await kr.call('settings_save', { key: 'kr-settings', value: { uiStyle: 'console' }, authToken: await kr.managerToken() });
    await signIn(page, kr, '6829');
    await open(page, kr, '/management');
    await expect(page.locator('html')).toHaveClass(/console-ui/);
    await page.getByTestId('guide-welcome').getByRole('button', { name: 'Plus tard' }).click();
    // No launcher in the console's frame: the floating button, over none of its controls, opens the hub.
    await expect(page.getByTestId('guide-float')).toBeVisible();
    expect(await coveredBy(page, 'guide-float')).toEqual([]);
    await page.getByTestId('guide-float').click();
    await expect(hub(page)).toContainText('En style Console, les visites expliquent chaque étape sans désigner les commandes.');
    await expect(hub(page).locator('.guide-cover')).toHaveCount(0);
    await hub(page).getByTestId('guide-track-shop').click();
    await row(page, 'customers').getByRole('button', { name: 'Commencer' }).click();
    await expect(panel(page)).toHaveAttribute('data-step', 'customers/list');
    await expect(panel(page)).toContainText('En style Console');
    await panel(page).getByRole('button', { name: /Suivant/ }).click();
    await expect(panel(page)).toHaveAttribute('data-step', 'customers/new');
    await expect(page.locator('.guide-ring')).toHaveCount(0);
    await expect(panel(page).getByTestId('guide-picture')).toHaveCount(0);
    await expect(panel(page).getByRole('button', { name: /Suivant/ })).toBeVisible();
  });

  // The Console till has no launcher: the floating "Guide" pill stands over
  // none of its figures; the Console frame's status bar names the shop.
  for (const [viewport, lang] of [[{ width: 1280, height: 800 }, 'fr'], [{ width: 1024, height: 768 }, 'fr'], [{ width: 1280, height: 800 }, 'ar']]) {
    test(`at ${viewport.width}×${viewport.height}${lang === 'ar' ? ' in Arabic' : ''} the guide's pill leaves the Console till's total in sight`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const authToken = await kr.managerToken();
      const profile = await kr.call('profile_get_active');
      profile.legalIdentity = { ...(profile.legalIdentity ?? {}), tradeName: 'Épicerie Nour' };
      await kr.call('profile_save_active', { profile, authToken });
      await kr.call('settings_save', { key: 'kr-settings', value: { uiStyle: 'console', ...(lang === 'ar' ? { language: 'ar' } : {}) }, authToken });
      await page.goto(kr.url('/'));
      await page.locator('input[type="password"], input').first().fill('6829');
      await page.keyboard.press('Enter');
      await expect(page).not.toHaveURL(/\/(\?.*)?$/);
      await open(page, kr, '/management');
      await page.getByTestId('guide-welcome').getByRole('button').first().click();
      await expect(page.getByTestId('console-status')).toContainText(lang === 'ar' ? 'ÉPICERIE NOUR' : 'PROFIL · ÉPICERIE NOUR');
      await open(page, kr, '/register');
      await expect(page.locator('[data-screen="console-till"]')).toBeVisible();
      const pill = page.getByTestId('guide-float');
      await expect(pill).toBeVisible();
      const pay = page.getByTestId('console-pay');
      for (const figure of [pay.locator('[data-keep-clear]'), page.getByTestId('console-total')]) {
        const [a, b] = [await pill.boundingBox(), await figure.boundingBox()];
        const apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
        expect(apart, `${JSON.stringify(a)} over ${JSON.stringify(b)}`).toBe(true);
      }
    });
  }

  test('in Arabic the guide reads right to left, and a step whose part of the screen is not there yet shows its note', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management/reports');
    const welcome = page.getByTestId('guide-welcome');
    await expect(welcome).toContainText('تعلّم KR على شاشاتك الخاصة');
    await welcome.getByRole('button', { name: 'لاحقاً' }).click();
    await page.keyboard.press('Shift+F1');
    await expect(page.getByTestId('guide-root')).toHaveAttribute('dir', 'rtl');
    await expect(hub(page)).toContainText('الجولات الموجهة');
    await row(page, 'accounting-period').getByRole('button').click();
    // The workspace and the tool steps move on by themselves once their control has been used (or was already).
    for (const [step, marker] of [['ws', 'reports.ws-accounting'], ['tool', 'reports.tool-periods']]) {
      await expect(panel(page)).toHaveAttribute('data-step', /accounting-period\/(ws|tool|open)/);
      // The step can move on between the reading and the click (its control was already in use): the click is
      // then no longer wanted, and the shade of the next step would take it.
      await expect(async () => {
        if ((await panel(page).getAttribute('data-step')) !== `accounting-period/${step}`) return;
        await page.locator(`[data-tour="${marker}"]`).click({ timeout: 5000 });
      }).toPass();
    }
    await expect(panel(page)).toHaveAttribute('data-step', 'accounting-period/open');
    await panel(page).getByRole('button', { name: 'تخطي هذه المرحلة' }).click();
    // The form is not open: its optional step is passed without a panel.
    await expect(panel(page)).toHaveAttribute('data-step', 'accounting-period/list');
    await panel(page).getByRole('button', { name: /التالي/ }).click();
    await expect(panel(page)).toHaveAttribute('data-step', 'accounting-period/metrics');
    await expect(panel(page)).toContainText('ليس لديك واحد بعد: تُظهر الصورة كيف سيبدو.');
    await expect(panel(page).getByTestId('guide-picture')).toHaveAttribute('src', '/tutorial/ar/periods-detail.webp');
    await expect(page.locator('.guide-ring')).toHaveCount(0);
    await expect(panel(page).getByRole('button', { name: /التالي/ })).toContainText('←');
  });

  // A new manager's first steps with the guide in Arabic at the smaller
  // window: the welcome put off, the dock's launcher opening the hub, a search
  // finding the product tour, and the tour walked on the real screen to its
  // end card; every view right to left, in Arabic, its controls whole.
  test('in Arabic at 1024×768: the welcome, the dock’s launcher and the hub, a product tour walked to its end', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await setSetting(kr, 'kr-settings', { language: 'ar' });
    const names = ['KR', 'Admin', 'Shift'];
    await signInAs(page, kr, '6829', 'ar');
    const welcome = page.getByTestId('guide-welcome');
    await expect(welcome).toContainText('تعلّم KR على شاشاتك الخاصة');
    await expectNoFrench(welcome, names);
    expect(await coveredBy(page, 'guide-welcome')).toEqual([]);
    await expectUncovered(welcome.getByRole('button', { name: 'لاحقاً' }));
    await welcome.getByRole('button', { name: 'لاحقاً' }).click();
    await expect(welcome).toBeHidden();

    const launcher = page.getByTestId('management-dock').getByTestId('guide-launcher');
    await expectUncovered(launcher);
    await launcher.click();
    await expect(page.getByTestId('guide-root')).toHaveAttribute('dir', 'rtl');
    await expect(hub(page)).toContainText('الجولات الموجهة');
    await expectNoFrench(hub(page), names);
    const search = hub(page).getByPlaceholder('كيف أقوم… (استرداد، إنشاء منتج)');
    await expectUncovered(search);
    await search.fill('إنشاء منتج');
    const start = row(page, 'create-product').getByRole('button', { name: 'ابدأ' });
    await expectUncovered(start);
    await expectNoFrench(hub(page), names);
    await start.click();
    await expect(page).toHaveURL(/\/management\/products$/);
    await expect(panel(page)).toHaveAttribute('data-step', 'create-product/search');
    await expectNoFrench(panel(page), names);
    const next = panel(page).getByRole('button', { name: /التالي/ });
    await expectUncovered(next);
    await next.click();
    await expect(panel(page)).toHaveAttribute('data-step', 'create-product/new');
    await expect(panel(page)).toContainText('تستمر الجولة تلقائياً.');
    await expectNoFrench(panel(page), names);
    const create = page.locator('[data-tour="product.new"]');
    await expectUncovered(create);
    await create.click();
    await expect(panel(page)).toHaveAttribute('data-step', 'create-product/identity');
    for (const step of ['prices', 'barcodes', 'save']) {
      await expectNoFrench(panel(page), names);
      await expectUncovered(panel(page).getByRole('button', { name: /التالي/ }));
      await panel(page).getByRole('button', { name: /التالي/ }).click();
      await expect(panel(page)).toHaveAttribute('data-step', `create-product/${step}`);
    }
    await expectNoFrench(panel(page), names);
    await page.locator('[data-tour="product.form"]').press('Escape');
    const done = page.getByTestId('guide-done');
    await expect(done).toContainText('انتهت الجولة');
    await expectNoFrench(done, names);
    await expectUncovered(done.getByRole('button', { name: 'جولات أخرى' }));
    await done.getByRole('button', { name: 'جولات أخرى' }).click();
    await expect(row(page, 'create-product').getByRole('button', { name: 'مراجعة' })).toBeVisible();
    await expectNoFrench(hub(page), names);
  });
});
