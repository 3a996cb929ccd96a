import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, recordCalls, scan, setSetting } from './till_support.mjs';

async function places(kr) {
  return kr.call('cash_locations_list', { authToken: await kr.managerToken() });
}

/** Picks the place whose option text contains `kind`. */
async function pick(select, kind) {
  const options = await select.locator('option').allTextContents();
  const label = options.find((o) => o.startsWith(kind));
  await select.selectOption({ label });
}

// A milk sold in cash on a till opened on 5,000: the drawer gets its work
// session, which a transfer out of it needs.
async function sellOneMilk(page, kr) {
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
  await openTill(page, kr, '6829', 5000);
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('cart-line')).toHaveCount(0);
}

test.describe('the treasury', () => {
  test.beforeEach(async ({ page, kr }) => {
    // A seeded shop starts in light cash control: these cases walk the full treasury.
    await setSetting(kr, 'cash_control_mode', 'full');
    await onTestDay(page);
  });

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: safe to safe is refused unsent; till to safe is recorded once across a lost reply`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const sent = recordCalls(page, 'cash_transfer_create');
      await sellOneMilk(page, kr);
      await open(page, kr, '/management/cash');
      await expect(page.getByTestId('treasury-session')).toHaveCount(1);
      const form = page.getByTestId('treasury-transfer');
      await expect(page.getByRole('heading', { name: 'Transfert de trésorerie' })).toBeVisible();
      const [from, to] = [form.locator('select').nth(0), form.locator('select').nth(1)];
      await pick(from, 'Coffre');
      await pick(to, 'Coffre');
      await form.getByLabel('Montant').fill('1000');
      await form.getByRole('button', { name: 'Transférer' }).click();
      await expect(page.getByTestId('treasury-message')).toHaveText('Choisissez deux lieux différents.');
      await pick(from, 'Caisse');
      await form.getByLabel('Montant').fill('0');
      await form.getByRole('button', { name: 'Transférer' }).click();
      await expect(page.getByTestId('treasury-message')).toHaveText('Saisissez un montant de transfert valide.');
      expect(sent).toHaveLength(0);

      let first = true;
      await page.route('**/__kr/invoke/cash_transfer_create', async (route) => {
        if (!first) return route.continue();
        first = false;
        await route.fetch();
        await route.abort('connectionreset');
      });
      await form.getByLabel('Montant').fill('1000');
      await form.getByLabel('Note').fill('Dépôt coffre');
      await form.getByRole('button', { name: 'Transférer' }).click();
      // Its reply lost, the screen finds it stored and says it is done, once.
      await expect(page.getByTestId('treasury-message')).toContainText('Transfert enregistré');
      await expect(page.getByTestId('treasury-message')).toContainText(/1[\s\u202f\u00a0]000,00/);
      await expect(form.getByLabel('Montant')).toHaveValue('');
      expect(sent).toHaveLength(1);
      const transfers = await kr.call('cash_transfers_list', { authToken: await kr.managerToken() });
      expect(transfers).toHaveLength(1);
      expect(transfers[0]).toMatchObject({ amount: 1000, note: 'Dépôt coffre' });
      await expect(page.getByTestId('treasury-transfers')).toContainText('Dépôt coffre');
      // The drawer's side of the transfer is the session's own movement; its sale is not.
      await page.getByTestId('treasury-session').getByRole('button', { name: 'Admin', exact: true }).click();
      const detail = page.getByTestId('treasury-session-detail');
      await expect(detail).toContainText('Mouvements attribués');
      await expect(detail.locator('li')).toHaveCount(1);
      await expect(detail).toContainText(/−1[\s\u202f\u00a0]000,00/);
      expect((await places(kr)).some((p) => p.kind === 'safe')).toBe(true);
    });
  }

  test('in Arabic at 1024×768: the drawer’s cash moved to the safe from the dock, a same-place transfer refused first', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    const sent = recordCalls(page, 'cash_transfer_create');
    await sellOneMilk(page, kr);
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/management');
    await page.getByTestId('management-dock').getByRole('button', { name: 'الصندوق والخزينة' }).click();
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const form = page.getByTestId('treasury-transfer');
    await expect(page.getByRole('heading', { name: 'تحويل الخزينة' })).toBeVisible();
    const [from, to] = [form.locator('select').nth(0), form.locator('select').nth(1)];
    await pick(to, 'خزنة');
    await pick(from, 'خزنة');
    await form.getByLabel('المبلغ').fill('1000');
    await form.getByRole('button', { name: 'تحويل', exact: true }).click();
    await expect(page.getByTestId('treasury-message')).toHaveText('اختر مكانين مختلفين.');
    expect(sent).toHaveLength(0);
    await pick(from, 'صندوق');
    await form.getByLabel('ملاحظة').fill('إيداع في الخزنة');
    await form.getByRole('button', { name: 'تحويل', exact: true }).click();
    await expect(page.getByTestId('treasury-message')).toContainText('تم تسجيل التحويل');
    await expect(form.getByLabel('المبلغ')).toHaveValue('');
    expect(sent).toHaveLength(1);
    expect(sent[0].transfer).toMatchObject({ amount: 1000, note: 'إيداع في الخزنة' });
    await expect(page.getByTestId('treasury-transfers')).toContainText('إيداع في الخزنة');
    await expect(page.locator('[data-screen="treasury"]')).not.toContainText(/Transfert|Montant|Espèces|Note/);
  });

  test('in Arabic: the figures and the transfer form read right to left', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 5000);
    await page.getByTestId('till-language').click();
    await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
    await open(page, kr, '/management/cash');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await expect(page.getByRole('heading', { name: 'تحويل الخزينة' })).toBeVisible();
    await expect(page.getByTestId('treasury-figures')).toContainText('النقد النظري');
    await expect(page.getByTestId('treasury-closure').getByRole('tab')).toHaveText(['1. الحل', '2. العدّ', '3. التحقق']);
    await page.getByTestId('treasury-closure').getByRole('tab', { name: '2. العدّ' }).click();
    await expect(page.getByTestId('closing-counts')).toContainText('الفارق');
    await page.getByTestId('treasury-closure').getByRole('button', { name: 'تقرير X' }).click();
    const report = await lastPrinted(page);
    expect(report).toContain('dir="rtl"');
    expect(report).toContain('قراءة مؤقتة');
    await expect(page.locator('[data-screen="treasury"]')).not.toContainText(/Transfert|Clôture|Fond d|Espèces/);
  });
});

test('closing the day: what stays in the drawer, what goes to the safe, one closure across a lost reply', async ({ page, kr }) => {
  await setSetting(kr, 'cash_control_mode', 'full');
  await onTestDay(page);
  const sent = recordCalls(page, 'closure_finalize');
  // Full control closes only counted drawers: a sale, then the blind count of 5,250 ends the session.
  await sellOneMilk(page, kr);
  await page.locator('[data-action="action.treasury"]').click();
  await page.getByTestId('drawer-end').getByRole('textbox').first().fill('5250');
  await page.getByTestId('drawer-dialog').getByRole('button', { name: 'Déclarer' }).click();
  await page.getByTestId('drawer-ended').getByRole('button', { name: 'Terminer et se déconnecter' }).click();
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/cash');
  const closure = page.getByTestId('treasury-closure');
  const row = closure.getByTestId('closure-register');
  await expect(row).toHaveCount(1);
  await row.getByLabel('Fond laissé en caisse demain').fill('3000');
  await expect(row.getByTestId('closure-to-safe')).toContainText(/2[\s\u202f\u00a0]250,00/);
  let first = true;
  await page.route('**/__kr/invoke/closure_finalize', async (route) => {
    if (!first) return route.continue();
    first = false;
    await route.fetch();
    await route.abort('connectionreset');
  });
  await closure.getByRole('button', { name: 'Clôturer la journée' }).click();
  await closure.getByRole('button', { name: 'Confirmer la clôture définitive' }).click();
  await expect(page.getByTestId('treasury-message')).toHaveAttribute('role', 'alert');
  await closure.getByRole('button', { name: 'Confirmer la clôture définitive' }).click();
  await expect(page.getByTestId('treasury-message')).toHaveText('Journée clôturée');
  expect(sent).toHaveLength(2);
  expect(sent[1].closureId).toBe(sent[0].closureId);
  expect(sent[1].registers).toEqual([{ registerId: 'register-main', carried: 3000 }]);
  await expect(closure).toContainText(/Finalisée à \d{2}:\d{2} · rapport immuable/);
});

/** The HTML the last system print was asked for. */
async function lastPrinted(page) {
  const frame = page.locator('iframe[aria-hidden="true"]').last();
  await expect(frame).toBeAttached();
  return frame.getAttribute('srcdoc');
}

/** Sells one milk in cash at the till on screen. */
async function sellMilk(page) {
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('cart-line')).toHaveCount(0);
}

/** Declares the drawer's blind count and ends the session, which signs the till out. */
async function endWithCount(page, amount) {
  await page.locator('[data-action="action.treasury"]').click();
  await page.getByTestId('drawer-end').getByRole('textbox').first().fill(amount);
  await page.getByTestId('drawer-dialog').getByRole('button', { name: 'Déclarer' }).click();
  await page.getByTestId('drawer-ended').getByRole('button', { name: 'Terminer et se déconnecter' }).click();
}

const NB = '[\\s\u202f\u00a0]';

/** Full cash control, the milk in the catalogue, and Samir a cashier with the code 4321. */
async function samirAtAFullControlTill(page, kr) {
  await setSetting(kr, 'cash_control_mode', 'full');
  await onTestDay(page);
  await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
  await kr.call('users_create', { user: { name: 'Samir', role: 'cashier', passkey: '4321', permissions: {} }, authToken: await kr.managerToken() });
}

test.describe('the day closure in three steps', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a cashier then the manager on one drawer; Résoudre names the open session; the day keeps the drawer's last count, closes, and its sealed report prints again`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await samirAtAFullControlTill(page, kr);
      // Samir opens the day on 5,000, sells a milk and counts his 5,250.
      await openTill(page, kr, '4321', 5000);
      await sellMilk(page);
      await endWithCount(page, '5250');
      // The manager takes the same drawer over and sells another milk.
      await openTill(page, kr, '6829');
      await sellMilk(page);
      await open(page, kr, '/management/cash');
      const closure = page.getByTestId('treasury-closure');
      // The session still open is the first thing to resolve; the last step says why it cannot close.
      await expect(closure.getByRole('tab', { name: '1. Résoudre' })).toHaveAttribute('aria-selected', 'true');
      await expect(closure.getByTestId('closure-resolve')).toContainText('1 session encore ouverte');
      await closure.getByRole('tab', { name: '3. Vérifier' }).click();
      await expect(closure.getByTestId('closure-unavailable')).toContainText('Finalisation indisponible');
      await expect(closure.getByTestId('closure-unavailable')).toContainText('Revenez aux étapes précédentes pour résoudre les éléments bloquants.');
      // While the day is open its report is a provisional reading.
      await closure.getByRole('button', { name: 'Rapport X' }).click();
      const interim = await lastPrinted(page);
      expect(interim).toContain('Lecture provisoire : ce rapport ne clôture ni la caisse ni les services.');
      expect(interim).toContain('Services ouverts : Admin · Généré le');

      // The manager counts 5,500: the drawer holds the day's cash, Samir's 5,250 included.
      await open(page, kr, '/register');
      await endWithCount(page, '5500');
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/cash');
      await expect(page.getByTestId('treasury-drawers')).toContainText(new RegExp(`Total compté 5${NB}500,00 DA · Écart total 0,00`));
      await expect(closure.getByRole('tab', { name: '3. Vérifier' })).toHaveAttribute('aria-selected', 'true');
      await expect(closure.getByTestId('closure-unavailable')).toHaveCount(0);
      await closure.getByRole('tab', { name: '2. Compter' }).click();
      await expect(closure.getByTestId('closure-count-register')).toContainText(new RegExp(`5${NB}500,00.*Compté`));
      await expect(closure.getByTestId('closing-count-status')).toHaveText('Enregistré');
      await expect(closure.getByTestId('closing-counts')).toContainText(new RegExp(`Comptage\\s*5${NB}500,00${NB}DA · Écart\\s*0,00`));
      await closure.getByRole('button', { name: 'Étape suivante' }).click();
      const row = closure.getByTestId('closure-register');
      await row.getByLabel('Fond laissé en caisse demain').fill('3000');
      await expect(row.getByTestId('closure-to-safe')).toContainText(new RegExp(`2${NB}500,00`));
      await closure.getByRole('button', { name: 'Clôturer la journée' }).click();
      await expect(closure.getByRole('alertdialog')).toContainText('Dernière confirmation');
      await closure.getByRole('button', { name: 'Confirmer la clôture définitive' }).click();
      await expect(page.getByTestId('treasury-message')).toHaveText('Journée clôturée');
      await expect(closure).toContainText(/Finalisée à \d{2}:\d{2} · rapport immuable/);

      // Closed: the sealed count and variance, and the sealed report printed again, final.
      await expect(closure.getByTestId('closing-count-status')).toHaveText('Enregistré');
      await expect(closure.getByTestId('closing-counts')).toContainText(new RegExp(`Comptage\\s*5${NB}500,00${NB}DA · Écart\\s*0,00`));
      await closure.getByRole('button', { name: 'Rapport définitif' }).click();
      await expect.poll(async () => (await page.locator('iframe[aria-hidden="true"]').last().getAttribute('srcdoc')) ?? '').toContain('Rapport définitif · ');
      const sealed = await lastPrinted(page);
      expect(sealed).toContain('Journée clôturée : chiffres définitifs, scellés par la clôture.');
      expect(sealed).not.toContain('provisoire');
      expect(sealed).toMatch(new RegExp(`Comptage</td><td class="v">5${NB}500,00`));
      expect(sealed).toContain('Clôturée le ');
      // Nothing is left to decide on a closed day, and it is not offered again for closing.
      await expect(page.getByTestId('treasury-day-closed')).toHaveText('Journée clôturée · rapport immuable');
      await expect(page.locator('[data-screen="treasury"]')).not.toContainText('La journée peut être vérifiée puis clôturée.');
    });
  }
});

test.describe('a count left waiting for its reason', () => {
  test('at 1280×800: the cashier counts short and leaves; the manager confirms the count with a reason and the day can close', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1280, height: 800 });
    await samirAtAFullControlTill(page, kr);
    // Samir opens on 5,000, sells a milk, counts 5,200 and goes without explaining the 50 short.
    await openTill(page, kr, '4321', 5000);
    await sellMilk(page);
    await page.locator('[data-action="action.treasury"]').click();
    await page.getByTestId('drawer-end').getByRole('textbox').first().fill('5200');
    await page.getByTestId('drawer-dialog').getByRole('button', { name: 'Déclarer' }).click();
    await expect(page.getByTestId('drawer-locked')).toBeVisible();

    await signIn(page, kr, '6829');
    await open(page, kr, '/management/cash');
    const closure = page.getByTestId('treasury-closure');
    await expect(closure.getByTestId('closure-resolve')).toContainText('1 session encore ouverte');
    // The manager can finish it: the recorded count comes prefilled, a reason is asked.
    await page.getByTestId('treasury-session').getByRole('button', { name: 'Compter Samir' }).click();
    const count = page.getByTestId('treasury-count');
    await expect(count.getByLabel('Montant compté')).toHaveValue('5200');
    await count.getByLabel('Motif').fill('Samir parti sans expliquer les 50 manquants');
    await count.getByRole('button', { name: 'Compter Samir' }).click();
    await expect(page.getByTestId('treasury-message')).toHaveText('Comptage enregistré');
    // Nothing is left to resolve: the closure goes to its last step, and may be finalised.
    await expect(closure.getByRole('tab', { name: '3. Vérifier' })).toHaveAttribute('aria-selected', 'true');
    await expect(closure.getByTestId('closure-unavailable')).toHaveCount(0);
    await expect(page.getByTestId('treasury-drawers')).toContainText(new RegExp(`Total compté 5${NB}200,00 DA · Écart total [-\u2212]50,00`));
  });
});
