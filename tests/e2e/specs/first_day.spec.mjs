// A shop's first day, walked as its owner would in the browser: sign in,
// three articles, a stock correction, the day opened, two tickets, a refund,
// a cash-out, the session ended, a cashier's view and Arabic once; at the
// two window sizes a shop's PC has.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { scan, TODAY } from './till_support.mjs';
import { scaled } from '../support/slowness.mjs';

const MILK = '6130000000012';
const BREAD = '6130000000029';
const CHEESE = '6130000000036';
const CASHIER = { name: 'Samir', role: 'cashier', passkey: '4321', permissions: {} };

/** Fills the open product form and saves it; checks it fits the window with its buttons in sight. */
async function createArticle(page, a) {
  const form = page.getByRole('dialog', { name: 'Nouvel article' });
  await expect(form.getByLabel('Désignation')).toBeFocused();
  expect(await form.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
  // One "no family" choice, never both an empty one and the core's own.
  const families = await form.locator('#pf-family option').allTextContents();
  expect(families.filter((f) => /Sans famille|Aucune/.test(f))).toHaveLength(1);
  await form.getByLabel('Désignation').fill(a.name);
  if (a.kilo) {
    await form.getByRole('button', { name: 'Kilo', exact: true }).click();
    await expect(form.getByLabel('Envoyer à la balance')).not.toBeChecked();
  }
  await form.getByLabel('Prix de vente').fill(a.price);
  await form.getByPlaceholder('Scanner ou saisir').first().fill(a.code);
  await form.getByLabel('Quantité', { exact: true }).fill(a.quantity);
  const save = form.getByRole('button', { name: 'Enregistrer', exact: true });
  await expect(save).toBeInViewport({ ratio: 1 });
  await save.click();
  await expect(form).toHaveCount(0);
}

/** Pays the cart in cash with the payment dialog's defaults. */
async function pay(page) {
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('cart-line')).toHaveCount(0);
}

/** After the count is declared: the till signs out, at once or once its summary is acknowledged. */
async function leaveAfterCount(page, kr) {
  const home = kr.url('/');
  const next = page.getByRole('dialog').getByRole('button', { name: /déconnecter|^Terminer|Continuer|^OK$/i });
  await expect.poll(async () => page.url() === home || (await next.first().isVisible())).toBe(true);
  if (page.url() !== home) await next.first().click();
  await expect(page).toHaveURL(home);
}

async function stockOf(kr, name) {
  return (await kr.call('get_products')).find((p) => p.name === name)?.stock;
}

for (const viewport of [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
]) {
  test(`a first day from sign-in to the session's end at ${viewport.width}×${viewport.height}`, async ({ page, kr }) => {
    test.setTimeout(scaled(240_000));
    await page.setViewportSize(viewport);
    await page.clock.install({ time: new Date(`${TODAY}T14:30:00`) });
    const authToken = await kr.managerToken();
    await kr.call('users_create', { user: CASHIER, authToken });

    // Sign-in: the manager lands on the dashboard; the dock leads to the articles, which invite to create the first one.
    await signIn(page, kr, '6829');
    await expect(page).toHaveURL(kr.url('/management'));
    const dock = page.getByTestId('management-dock');
    await expect(dock).toBeInViewport({ ratio: 1 });
    await dock.getByRole('button', { name: 'Articles', exact: true }).click();
    await expect(page).toHaveURL(kr.url('/management/products'));
    await expect(dock.getByRole('button', { name: 'Articles', exact: true })).toHaveAttribute('aria-current', 'page');
    await expect(dock.locator('.dock-clock')).toHaveText(/^14:3\d$/);
    const first = page.getByTestId('products-first');
    await expect(first).toContainText('Votre catalogue est vide');
    await first.getByRole('button', { name: 'Créer mon premier article' }).click();

    // Three articles.
    await createArticle(page, { name: 'Lait', price: '120', code: MILK, quantity: '20' });
    await page.getByRole('button', { name: 'Nouveau produit', exact: true }).click();
    await createArticle(page, { name: 'Pain', price: '30', code: BREAD, quantity: '50' });
    await page.getByRole('button', { name: 'Nouveau produit', exact: true }).click();
    await createArticle(page, { name: 'Fromage', price: '1500', code: CHEESE, quantity: '1,25', kilo: true });
    await expect(page.getByTestId('products-count')).toContainText('3 / 3');
    const cheese = page.getByRole('row').filter({ hasText: 'Fromage' });
    await expect(cheese.locator('[data-col="stock"]')).toHaveText('1,25');
    expect(await stockOf(kr, 'Fromage')).toBe(1.25);

    // Stock: the bread counted again on the shelf.
    const bread = page.getByRole('row').filter({ hasText: 'Pain' });
    await bread.locator('[data-col="stock"]').click();
    await bread.locator('[data-col="stock"] input').fill('60');
    await page.keyboard.press('Enter');
    await expect.poll(() => stockOf(kr, 'Pain')).toBe(60);

    // The day opens with a 5 000 float.
    await dock.getByRole('button', { name: 'Vente (caisse)' }).click();
    await expect(page).toHaveURL(kr.url('/register'));
    const till = page.getByTestId('till');
    await expect(till.locator('.till-head')).toContainText(/14:3\d:\d\d/);
    const day = page.getByTestId('day-dialog');
    await expect(day).toBeVisible();
    // A shop without an accounting period is told to open the first one before its first sale.
    await expect(day.getByTestId('day-first-period')).toContainText('Ouvrez la première période comptable avant la première vente');
    await expect(day.getByRole('button', { name: 'Ouvrir la caisse' })).toBeInViewport({ ratio: 1 });
    await day.getByRole('textbox').fill('5000');
    await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
    await expect(till).toHaveAttribute('data-blocked', 'false');

    // Two tickets: two milks and a bread, then a bread.
    await scan(page, MILK);
    await scan(page, MILK);
    await scan(page, BREAD);
    await expect(page.getByTestId('cart-line')).toHaveCount(2);
    await expect(page.getByTestId('till-total')).toContainText('270,00');
    await pay(page);
    await scan(page, BREAD);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await pay(page);
    expect(await stockOf(kr, 'Lait')).toBe(18);
    expect(await stockOf(kr, 'Pain')).toBe(58);

    // A refund: a milk brought back.
    await scan(page, MILK);
    await page.getByTestId('cart-line').getByText('Lait').click();
    await page.locator('[data-action="action.return"]').click();
    const refund = page.getByTestId('return-dialog');
    await refund.getByLabel('Motif du remboursement *').fill('Produit périmé');
    await refund.getByRole('button', { name: 'Rembourser' }).click();
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    expect(await stockOf(kr, 'Lait')).toBe(19);

    // A cash-out of 1 000.
    await page.locator('[data-action="action.drawer"]').click();
    const cash = page.getByTestId('cash-dialog');
    await cash.getByRole('textbox').first().fill('1000');
    await cash.getByRole('button', { name: 'Valider' }).click();
    await expect(cash).toHaveCount(0);
    const summary = await kr.call('treasury_summary_get', { scope: { registerId: 'register-main', businessDate: TODAY }, authToken });
    expect(summary.custodyExpected).toBe(5000 + 270 + 30 - 120 - 1000);

    // The session ends on a count that matches.
    await page.locator('[data-action="action.treasury"]').click();
    const end = page.getByTestId('drawer-dialog').getByTestId('drawer-end');
    await end.getByRole('textbox').first().fill('4180');
    await end.getByRole('button', { name: 'Déclarer' }).click();
    await leaveAfterCount(page, kr);

    // A cashier's view: the till of this PC, no management area.
    await signIn(page, kr, CASHIER.passkey);
    await expect(page).toHaveURL(kr.url('/register'));
    await expect(till.locator('.till-head')).toContainText('Samir');
    await expect(page.getByTestId('management-dock')).toHaveCount(0);
    await open(page, kr, '/management/products');
    await expect(page).toHaveURL(kr.url('/'));

    // Arabic once: the document turns right to left, times stay on 24 hours.
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/register');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
    await expect(till.locator('.till-title')).toHaveText('الصندوق');
    await expect(till.locator('.till-head')).toContainText(/14:3\d:\d\d/);
    await expect(till.locator('.till-head')).not.toContainText(/[مص]\s*$/);
  });
}
