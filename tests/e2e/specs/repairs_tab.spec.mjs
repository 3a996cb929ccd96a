import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { onTestDay, openTill, TODAY } from './till_support.mjs';

/** Fills the new-ticket form and saves it. */
async function newTicket(page) {
  await page.getByRole('button', { name: 'Nouvelle réparation' }).click();
  const form = page.getByTestId('repair-form');
  await form.getByLabel('Nouveau client').fill('Amel');
  await form.getByLabel('Téléphone').fill('05 50 12 34 56');
  await form.getByPlaceholder('Ex. Samsung Galaxy A52').fill('Galaxy A12');
  await form.getByLabel('Panne').fill('Écran cassé');
  await form.getByLabel('Prix convenu').fill('5000');
  await form.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('repairs-message')).toHaveText(/^Réparation REP-\d{4} créée : imprimez le bon$/);
}

/** Takes a deposit of 2,000 on the open ticket; the ticket. */
async function takeDeposit(page) {
  const ticket = page.getByTestId('repair-ticket');
  await ticket.getByRole('button', { name: 'Acompte', exact: true }).click();
  await ticket.getByLabel('Montant reçu').fill('2000');
  await ticket.getByRole('button', { name: 'Encaisser l’acompte' }).click();
  await expect(page.getByTestId('repairs-message')).toContainText(/Acompte de 2[\s\u202f\u00a0]000,00/);
  return ticket;
}

test.describe('the repairs tab', () => {
  test.beforeEach(async ({ page }) => {
    await onTestDay(page);
  });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a ticket taken, a deposit of 2,000 on 5,000 leaves 3,000, ready with a deposit is sold at the till`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await openTill(page, kr, '6829', 5000);
      await open(page, kr, '/management/repairs');
      await newTicket(page);
      const ticket = await takeDeposit(page);
      // The deposit column is hidden at first: the deposit joins the price.
      await expect(page.getByTestId('repair-row').locator('[data-col="price"]')).toHaveText(/^5[\s\u202f\u00a0]000,00 DA · Acompte 2[\s\u202f\u00a0]000,00/);
      await expect(ticket.getByTestId('repair-deposit-line')).toContainText(/Reste 3[\s\u202f\u00a0]000,00/);
      // Holding a deposit, the ticket keeps its customer; the form shows what is left.
      await ticket.getByRole('button', { name: 'Modifier' }).click();
      const form = page.getByTestId('repair-form');
      await expect(form.getByTestId('repair-form-deposit')).toContainText(/Acompte 2[\s\u202f\u00a0]000,00 DA · Reste 3[\s\u202f\u00a0]000,00/);
      await expect(form.getByLabel('Nouveau client')).toBeDisabled();
      await form.getByRole('button', { name: 'Annuler', exact: true }).click();
      await ticket.getByRole('button', { name: 'Prête', exact: true }).click();
      await expect(page.getByTestId('repairs-message')).toHaveText(/est prête : prévenez le client/);
      await expect(ticket.getByRole('button', { name: 'Rendre sans encaisser' })).toHaveCount(0);
      await ticket.getByRole('button', { name: 'Encaisser', exact: true }).click();
      await expect(page).toHaveURL(/\/register/);
      await expect(page.getByTestId('repair-dialog')).toBeVisible();
      await expect(page.getByTestId('repair-labour')).toHaveValue('5000');
    });
  }

  // The deposit is on the customer's account: a customer deleted meanwhile
  // would be sold the whole repair with the deposit left aside, so the till
  // says what to do instead of opening the sale.
  test('a ticket whose customer holding its deposit was deleted is not sold without the deposit', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 5000);
    await open(page, kr, '/management/repairs');
    await newTicket(page);
    const ticket = await takeDeposit(page);
    await ticket.getByRole('button', { name: 'Prête', exact: true }).click();
    const authToken = await kr.managerToken();
    const amel = (await kr.call('get_contacts', { authToken })).find((c) => c.name === 'Amel');
    await kr.call('delete_contact', { id: amel.id, authToken });
    await ticket.getByRole('button', { name: 'Encaisser', exact: true }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Client du ticket introuvable');
    await expect(page.getByTestId('repair-dialog')).toHaveCount(0);
  });

  // A day left open past midnight is still the shop's current one: the
  // deposit goes into it, where the tab sent the window's new date and was
  // refused until the day was closed.
  test('a deposit taken past midnight goes into the day still open', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 5000);
    await open(page, kr, '/management/repairs');
    await newTicket(page);
    const next = new Date(`${TODAY}T12:00:00`);
    next.setDate(next.getDate() + 1);
    next.setHours(0, 30, 0, 0);
    await page.clock.setSystemTime(next);
    const ticket = await takeDeposit(page);
    await expect(ticket.getByTestId('repair-deposit-line')).toContainText(/Reste 3[\s\u202f\u00a0]000,00/);
  });

  test('a deposit with no open day asks to open it at the till first', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/repairs');
    await newTicket(page);
    const ticket = page.getByTestId('repair-ticket');
    await ticket.getByRole('button', { name: 'Acompte', exact: true }).click();
    await ticket.getByLabel('Montant reçu').fill('2000');
    await ticket.getByRole('button', { name: 'Encaisser l’acompte' }).click();
    await expect(page.getByTestId('repairs-message')).toHaveText('Ouvrez d’abord la journée à la caisse : l’acompte entre dans son tiroir');
  });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: shown columns and the sort are the account's own and come back`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await openTill(page, kr, '6829', 5000);
      await open(page, kr, '/management/repairs');
      await newTicket(page);
      const ticket = await takeDeposit(page);
      // A second ticket, to estimate, goes into repair.
      await page.getByRole('button', { name: 'Nouvelle réparation' }).click();
      const form = page.getByTestId('repair-form');
      await form.getByLabel('Nouveau client').fill('Bilal');
      await form.getByPlaceholder('Ex. Samsung Galaxy A52').fill('iPhone 11');
      await form.getByRole('button', { name: 'Enregistrer' }).click();
      await ticket.getByRole('button', { name: 'Commencer' }).click();
      await expect(page.getByTestId('repairs-message')).toHaveText('État de la réparation enregistré');
      const rows = page.getByTestId('repair-row');
      await expect(rows).toHaveCount(2);

      // Show what is left to pay; hide the device.
      const columnsButton = page.getByRole('button', { name: 'Colonnes 5/16' });
      await columnsButton.click();
      const menu = page.getByRole('dialog', { name: 'Colonnes 5/16' });
      await menu.getByRole('checkbox', { name: 'Reste' }).check();
      await page.getByRole('dialog', { name: 'Colonnes 6/16' }).getByRole('checkbox', { name: 'Appareil' }).uncheck();
      await expect(page.getByRole('button', { name: 'Colonnes 5/16' })).toBeVisible();
      await page.getByRole('heading', { name: 'Réparations' }).click();
      await expect(page.getByRole('columnheader', { name: 'Appareil' })).toHaveCount(0);
      await expect(rows.filter({ hasText: 'Amel' }).getByTestId('repair-rest')).toHaveText(/^3[\s\u202f\u00a0]000,00/);
      await expect(rows.filter({ hasText: 'Bilal' }).getByTestId('repair-rest')).toHaveText('—');

      // Status sorts received before in repair; a second click reverses.
      const status = page.getByRole('columnheader', { name: 'État' });
      await status.getByRole('button').click();
      await expect(rows.first()).toContainText('Amel');
      await status.getByRole('button').click();
      await expect(status).toHaveAttribute('aria-sort', 'descending');
      await expect(rows.first()).toContainText('Bilal');

      await page.reload();
      await expect(page.getByRole('columnheader', { name: 'État' })).toHaveAttribute('aria-sort', 'descending');
      await expect(rows.first()).toContainText('Bilal');
      await expect(page.getByRole('columnheader', { name: 'Reste' })).toBeVisible();
      await expect(page.getByRole('columnheader', { name: 'Appareil' })).toHaveCount(0);
      // Kept with the account's screen preferences in the database, not only in this browser.
      const stored = async () => kr.call('settings_get', { key: 'kr-screen-prefs:manager-1', authToken: await kr.managerToken() });
      await expect.poll(async () => (await stored())?.repairs?.sort).toEqual({ column: 'status', dir: 'desc' });
      expect((await stored()).listColumns.repairs.filter((c) => c.visible).map((c) => c.id)).toEqual(['number', 'customer', 'status', 'price', 'remaining']);
    });
  }

  test('in Arabic: the tab and its form read right to left', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    const ticket = { customerId: null, customerName: 'Amel', customerPhone: '', device: 'Galaxy A12', serial: '', fault: '', accessories: '', notes: '', quote: 0, promisedFor: null };
    await kr.call('repairs_save', { ticket, authToken: await kr.managerToken() });
    await page.getByTestId('till-language').click();
    await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
    await open(page, kr, '/management/repairs');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await expect(page.getByRole('button', { name: 'الأعمدة 5/16' })).toBeVisible();
    await expect(page.getByRole('columnheader', { name: 'الحالة' })).toBeVisible();
    await page.getByRole('button', { name: 'تصليح جديد' }).click();
    await expect(page.getByTestId('repair-form')).toContainText('السعر المتفق عليه');
    await expect(page.locator('[data-screen="repairs"]')).not.toContainText(/Réparation|Acompte|atelier/);
  });
});
