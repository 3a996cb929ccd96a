import { expect, open, signIn, test } from '../support/fixtures.mjs';

test.describe('page-wide behaviour', () => {
  test('a stored zoom of 87 shows 90; the keys stop at 150 and 50', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await page.evaluate(() => localStorage.setItem('kr-display-zoom', '87'));
    await open(page, kr, '/settings?section=personalize');
    const value = page.getByTestId('zoom-value');
    await expect(value).toHaveText('90 %');
    for (let i = 0; i < 8; i += 1) await page.keyboard.press('Control+Equal');
    await expect(value).toHaveText('150 %');
    await expect(page.locator('html')).toHaveAttribute('data-zoom', '150');
    for (let i = 0; i < 12; i += 1) await page.keyboard.press('Control+Minus');
    await expect(value).toHaveText('50 %');
    await page.keyboard.press('Control+0');
    await expect(value).toHaveText('100 %');
  });

  test('a narrow window goes to the phone pages unless "?desktop=1" was given once', async ({ browser, kr }) => {
    const narrow = await browser.newContext({ viewport: { width: 700, height: 800 } });
    await kr.admit(narrow);
    const page = await narrow.newPage();
    await open(page, kr, '/');
    await expect(page).toHaveURL(/\/m(\/login)?$/);
    await open(page, kr, '/?desktop=1');
    await expect(page.getByPlaceholder("Clé d'accès")).toBeVisible();
    await open(page, kr, '/');
    await page.waitForTimeout(300);
    await expect(page).toHaveURL(kr.url('/'));
    await narrow.close();
  });

  test('the manifest loads with the page\'s credentials; the secret leaves the address even beside a cookie', async ({ page, kr }) => {
    await open(page, kr, '/');
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel="manifest"]');
      // What the browser does for this link: credentials only when the link asks for them.
      const reply = await fetch(link.href, { credentials: link.crossOrigin === 'use-credentials' ? 'include' : 'omit' });
      return { status: reply.status, crossOrigin: link.crossOrigin };
    });
    expect(manifest).toEqual({ status: 200, crossOrigin: 'use-credentials' });
    // The context already holds the cookie: the secret still leaves the address bar.
    await page.goto(kr.url(`/?kr_secret=${kr.secret}&window=till-2`));
    await expect(page).toHaveURL(kr.url('/?window=till-2'));
  });

  test('"Connecter un téléphone" with a LAN server on loopback only says so instead of showing a QR code', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/connect');
    await expect(page.getByRole('heading', { name: 'Connecter un téléphone' })).toBeVisible();
    // The window reaches its own LAN server on the port it took.
    await expect(page.locator('.connect dd').nth(1)).toHaveText(String(kr.lanPort));
    await expect(page.getByTestId('connect-no-server')).toContainText('Cette adresse ne désigne que ce PC');
    await expect(page.locator('.connect svg[role="img"]')).toHaveCount(0);
    // An address on the shop's network gets its QR code.
    await page.getByRole('textbox', { name: 'Connecter un téléphone' }).fill('http://192.168.1.20:8080/m');
    await expect(page.locator('.connect svg[role="img"]')).toHaveCount(1);
    await expect(page.getByTestId('connect-no-server')).toHaveCount(0);
  });

  test('an unknown path shows the not-found page', async ({ page, kr }) => {
    const errors = [];
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    await open(page, kr, '/nulle-part');
    await expect(page.getByText('404', { exact: true })).toBeVisible();
    await expect(page.getByText('Page introuvable')).toBeVisible();
    await page.getByRole('link', { name: "Retour à l'accueil" }).click();
    await expect(page).toHaveURL(kr.url('/'));
    expect(errors.some((e) => e.includes('404 Error: User attempted to access non-existent route:'))).toBe(true);
  });

  test('"?" opens the keyboard shortcuts', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await page.locator('body').click();
    await page.keyboard.press('?');
    const help = page.getByRole('dialog');
    await expect(help).toContainText('Raccourcis clavier');
    await expect(help).toContainText('Alt + une lettre mène partout. Maintenez Alt pour voir les lettres à l’écran.');
    await expect(help).toContainText('Contrôle ⇄ caisse');
  });

  test('the till language "ar" sets the document and the screens right to left', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/');
    const html = page.locator('html');
    await expect(html).toHaveAttribute('lang', 'ar');
    await expect(html).toHaveClass(/font-arabic/);
    await expect(html).toHaveAttribute('dir', 'rtl');
    await expect(page.locator('main.home')).toHaveAttribute('dir', 'rtl');
    // Back to French: the document turns left to right again.
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'fr' }, authToken });
    await page.reload();
    await expect(html).toHaveAttribute('lang', 'fr');
    await expect(html).toHaveAttribute('dir', 'ltr');
  });
});
