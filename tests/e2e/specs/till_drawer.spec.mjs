import { expect, signIn, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, scan, setSetting, TODAY } from './till_support.mjs';

/** A cash sale of one milk at 250 through the payment dialog. */
async function sellMilk(page) {
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
}

/** The end of the session shows its figures first; the cashier then signs out. */
async function finishSession(page) {
  const summary = page.getByTestId('drawer-ended');
  await expect(summary).toBeVisible();
  await summary.getByRole('button', { name: 'Terminer et se déconnecter' }).click();
}

async function openDrawer(page) {
  await page.locator('[data-action="action.treasury"]').click();
  const drawer = page.getByTestId('drawer-dialog');
  await expect(drawer).toBeVisible();
  return drawer;
}

test.describe('day, drawer and work session', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('after a 5,000 float and a 250 sale, 1,000 can leave the drawer but 10,000 cannot', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 5000);
    await sellMilk(page);
    await page.locator('[data-action="action.drawer"]').click();
    let dialog = page.getByTestId('cash-dialog');
    await dialog.getByRole('textbox').first().fill('1000');
    await dialog.getByRole('button', { name: 'Valider' }).click();
    await expect(page.getByTestId('toast')).toContainText('Mouvement de caisse enregistré');

    await page.locator('[data-action="action.drawer"]').click();
    dialog = page.getByTestId('cash-dialog');
    await dialog.getByRole('textbox').first().fill('10000');
    await dialog.getByRole('button', { name: 'Valider' }).click();
    await expect(dialog.getByRole('alert')).toContainText('Espèces insuffisantes');
    await expect(dialog.getByRole('alert')).toContainText('Le retrait dépasse le solde du tiroir.');

    const authToken = await kr.managerToken();
    const summary = await kr.call('treasury_summary_get', { scope: { registerId: 'register-main', businessDate: TODAY }, authToken });
    expect(summary.custodyExpected).toBe(4250);
    const removed = (await kr.call('cash_list', { authToken })).filter((m) => m.type === 'remove');
    expect(removed.map((m) => m.amount)).toEqual([1000]);
  });

  test('a remembered float opens the day at once in light mode, and is asked for in full mode', async ({ page, kr }) => {
    await setSetting(kr, 'opening_float:register-main', 5000);
    await setSetting(kr, 'cash_control_mode', 'light');
    await openTill(page, kr, '6829');
    await expect(page.getByTestId('day-dialog')).toHaveCount(0);
    await expect(page.getByTestId('till')).toContainText('Fond : 5 000,00 DA');
    const shift = await kr.call('shift_get_active', { registerId: 'register-main', businessDate: TODAY });
    expect(shift.openingFloat).toBe(5000);
  });

  test('full mode asks for the float even when one is remembered', async ({ page, kr }) => {
    await setSetting(kr, 'opening_float:register-main', 5000);
    await setSetting(kr, 'cash_control_mode', 'full');
    await openTill(page, kr, '6829', 300);
    await expect(page.getByTestId('till')).toContainText('Fond : 300,00 DA');
  });

  test('a blind count that matches ends the session and signs the cashier out', async ({ page, kr }) => {
    await setSetting(kr, 'cash_control_mode', 'full');
    await openTill(page, kr, '6829', 0);
    await sellMilk(page);
    const drawer = await openDrawer(page);
    const end = drawer.getByTestId('drawer-end');
    await expect(end).toContainText('Comptage à l’aveugle');
    await expect(end.getByRole('button', { name: 'Fermer ma session sans compter' })).toHaveCount(0);
    const declare = end.getByRole('button', { name: 'Déclarer' });
    await expect(declare).toBeDisabled();
    await end.getByRole('textbox').first().fill('250');
    await declare.click();
    await finishSession(page);
    await expect(page.getByTestId('toast')).toContainText('Session terminée');
    await expect(page).toHaveURL(kr.url('/'));
  });

  test('a count that differs is locked until it is explained', async ({ page, kr }) => {
    await setSetting(kr, 'cash_control_mode', 'full');
    await openTill(page, kr, '6829', 0);
    await sellMilk(page);
    let drawer = await openDrawer(page);
    await drawer.getByTestId('drawer-end').getByRole('textbox').first().fill('200');
    await drawer.getByRole('button', { name: 'Déclarer' }).click();
    const locked = drawer.getByTestId('drawer-locked');
    await expect(locked).toContainText('Comptage enregistré et verrouillé');
    await expect(locked).toContainText('200,00 DA est définitif');
    // Opened again, the dialog shows the locked count at once.
    await drawer.getByRole('button', { name: 'Fermer' }).click();
    drawer = await openDrawer(page);
    const justify = drawer.getByRole('button', { name: 'Justifier et terminer' });
    await expect(justify).toBeDisabled();
    await drawer.getByPlaceholder('Constat, incident ou raison observée…').fill('Billet de 50 rendu en trop');
    await justify.click();
    await finishSession(page);
    await expect(page.getByTestId('toast')).toContainText('Session terminée');
    await expect(page).toHaveURL(kr.url('/'));
  });

  test('a handover leaves the drawer to the next cashier, who takes it over', async ({ page, kr }) => {
    await setSetting(kr, 'cash_control_mode', 'light');
    await openTill(page, kr, '6829', 0);
    await sellMilk(page);
    const drawer = await openDrawer(page);
    await drawer.getByTestId('drawer-end').getByRole('textbox').first().fill('250');
    await drawer.getByText('Passation', { exact: true }).click();
    await drawer.getByRole('button', { name: 'Déclarer' }).click();
    await finishSession(page);
    await expect(page.getByTestId('toast')).toContainText('Passation enregistrée');
    await expect(page).toHaveURL(kr.url('/'));

    await signIn(page, kr, '9473');
    await page.goto(kr.url('/register'));
    const handover = page.getByTestId('handover-dialog');
    await expect(handover).toContainText('Reprise du tiroir');
    await expect(handover).toContainText('Admin');
    await expect(handover).toContainText('250,00 DA');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'true');
    await handover.getByRole('button', { name: 'Accepter' }).click();
    await expect(page.getByTestId('toast')).toContainText('Tiroir repris');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    const authToken = (await kr.call('auth_login', { passkey: '9473' })).token;
    const session = await kr.call('session_get_active', { userId: '', registerId: 'register-main', businessDate: TODAY, authToken });
    expect(session).toMatchObject({ status: 'active', openingCash: 250 });
  });

  test('a handover recounted at another amount waits for a manager and signs the cashier out', async ({ page, kr }) => {
    await setSetting(kr, 'cash_control_mode', 'light');
    await openTill(page, kr, '6829', 0);
    await sellMilk(page);
    const drawer = await openDrawer(page);
    await drawer.getByTestId('drawer-end').getByRole('textbox').first().fill('250');
    await drawer.getByText('Passation', { exact: true }).click();
    await drawer.getByRole('button', { name: 'Déclarer' }).click();
    await finishSession(page);
    await expect(page).toHaveURL(kr.url('/'));

    await signIn(page, kr, '9473');
    await page.goto(kr.url('/register'));
    const handover = page.getByTestId('handover-dialog');
    await handover.getByRole('button', { name: 'Recompter' }).click();
    await handover.getByLabel('Montant physiquement recompté').fill('200');
    await handover.getByRole('button', { name: 'Valider le recomptage' }).click();
    await expect(page.getByTestId('toast')).toContainText('Intervention du responsable requise');
    await expect(handover).toContainText('Décision du responsable requise');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'true');
    expect(await page.evaluate(() => Object.keys(localStorage).some((k) => k.startsWith('kr-desktop-auth-token')))).toBe(false);
    await handover.getByRole('button', { name: 'Retour à l’identification' }).click();
    await expect(page).toHaveURL(kr.url('/'));
    const authToken = await kr.managerToken();
    const pending = await kr.call('handover_list_pending', { businessDate: TODAY, authToken });
    expect(pending.map((h) => h.status)).toEqual(['awaiting_manager']);
  });
});
