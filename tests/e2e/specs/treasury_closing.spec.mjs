import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, MILK, onTestDay, openTill, recordCalls, scan, setSetting, TODAY } from './till_support.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

/** A cash sale of one milk at 250. */
async function sellMilk(page) {
  await scan(page, MILK);
  await expect(page.getByTestId('cart-line')).toHaveCount(1);
  await page.keyboard.press('F9');
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
}

/** The HTML the last system print was asked for. */
async function lastPrinted(page) {
  const frame = page.locator('iframe[aria-hidden="true"]').last();
  await expect(frame).toBeAttached();
  return frame.getAttribute('srcdoc');
}

test.describe('closing the day with light cash control', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await setSetting(kr, 'cash_control_mode', 'light');
    await onTestDay(page);
  });

  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: Rapport X, then the four steps close the till once across a lost reply`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const sent = recordCalls(page, 'closure_finalize');
      const authToken = await kr.managerToken();
      const profile = await kr.call('profile_get_active');
      profile.legalIdentity = { ...(profile.legalIdentity ?? {}), tradeName: 'Épicerie Nour' };
      await kr.call('profile_save_active', { profile, authToken });
      await openTill(page, kr, '6829', 5000);
      await sellMilk(page);
      await open(page, kr, '/management/cash');
      const flow = page.getByTestId('closing-flow');
      await expect(flow).toBeVisible();
      await expect(flow.getByRole('tab', { name: /Préparer · 0 blocages/ })).toBeVisible();
      await expect(flow.getByRole('tab', { name: /Ventes · 1 vente\b/ })).toBeVisible();
      await expect(flow).toContainText('1 service encore ouvert. En contrôle souple, il sera soldé lors de la clôture.');
      await expect(flow.getByTestId('closing-open-session')).toContainText(/Admin · 250,00/);

      await flow.getByRole('button', { name: 'Rapport X' }).click();
      const report = await lastPrinted(page);
      // Headed with the shop's name.
      expect(report).toContain('<h1>Épicerie Nour</h1><p>Rapport de contrôle</p>');
      expect(report).toMatch(/Rapport X · \S/);
      expect(report).toContain('Lecture provisoire : ce rapport ne clôture ni la caisse ni les services.');
      expect(report).toContain('Services ouverts : Admin · Généré le');
      const labels = ['Ventes encaissées', 'dont espèces', 'autres règlements', 'Retours et remboursements', 'Transactions nettes', 'Fond d’ouverture', 'Entrées de caisse', 'Sorties de caisse', 'Espèces théoriques'];
      const at = labels.map((l) => report.indexOf(l));
      expect(at.every((i) => i > 0)).toBe(true);
      expect([...at].sort((a, b) => a - b)).toEqual(at);
      // Printing closed nothing.
      expect((await kr.call('closure_get', { businessDate: TODAY, authToken: await kr.managerToken() })) ?? null).toBeNull();

      await flow.getByRole('button', { name: 'Étape suivante' }).click();
      await expect(flow.getByTestId('closing-sales')).toContainText(/Ventes encaissées\s*250,00/);
      await flow.getByRole('button', { name: 'Étape suivante' }).click();
      await expect(flow.getByTestId('closing-cash')).toContainText(/Espèces théoriques\s*5[\s\u202f\u00a0]250,00/);
      await flow.getByRole('button', { name: 'Étape suivante' }).click();

      const finalize = flow.getByTestId('closing-finalize');
      await finalize.getByRole('button', { name: 'Clôturer la caisse' }).click();
      const confirm = finalize.getByRole('alertdialog');
      await expect(confirm).toContainText('Clôturer la caisse');
      await expect(confirm).toContainText('Admin : 1 service sera soldé.');
      let first = true;
      await page.route('**/__kr/invoke/closure_finalize', async (route) => {
        if (!first) return route.continue();
        first = false;
        await route.fetch();
        await route.abort('connectionreset');
      });
      const button = confirm.getByRole('button').last();
      await button.click();
      await expect(page.getByTestId('treasury-message')).toHaveAttribute('role', 'alert');
      await button.click();
      await expect(page.getByTestId('treasury-message')).toHaveText('Journée clôturée');
      expect(sent).toHaveLength(2);
      expect(sent[1].closureId).toBe(sent[0].closureId);
      await expect(flow.getByRole('tab', { name: /Finaliser · Clôturée/ })).toBeVisible();

      // Closed: nobody counted the drawer in the light closing, and the seal
      // says so instead of a count; the sealed report printed again, final
      // and no longer provisional.
      await flow.getByRole('tab', { name: /Espèces/ }).click();
      await expect(flow.getByTestId('closing-counts')).toContainText('Comptage Non compté · Écart —');
      await flow.getByRole('button', { name: 'Rapport définitif' }).click();
      await expect.poll(async () => (await page.locator('iframe[aria-hidden="true"]').last().getAttribute('srcdoc')) ?? '').toContain('Rapport définitif · ');
      const sealed = await lastPrinted(page);
      expect(sealed).toContain('Journée clôturée : chiffres définitifs, scellés par la clôture.');
      expect(sealed).not.toContain('provisoire');
      expect(sealed).toMatch(/Comptage<\/td><td class="v">Non compté/);
      expect(sealed).not.toMatch(/Comptage<\/td><td class="v">5[\s\u202f\u00a0]250,00/);
      expect(sealed).toContain('Clôturée le ');
      expect(sealed).toContain('<h1>Épicerie Nour</h1>');
      // The first step says the day is closed, not that it may be closed.
      await flow.getByRole('tab', { name: /Préparer/ }).click();
      await expect(flow.getByTestId('closing-day-closed')).toHaveText('Journée clôturée · rapport immuable');
      await expect(flow).not.toContainText('Aucun blocage');
    });
  }

  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: the manager takes a cashier's till over and counts it 5 short; the day closes on that count`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const authToken = await kr.managerToken();
      await kr.call('users_create', { user: { name: 'Samir', role: 'cashier', passkey: '4321', permissions: {} }, authToken });
      await openTill(page, kr, '4321', 5000);
      await sellMilk(page);
      // The manager signs in on the same till: Samir's session ends
      // uncounted, and the manager counts the whole drawer at 5,245.
      const session = await kr.call('session_start', { registerId: 'register-main', businessDate: TODAY, authToken });
      await kr.call('session_end', { sessionId: session.id, actualCash: 5245, note: 'reprise de la caisse', authToken });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/cash');
      const flow = page.getByTestId('closing-flow');
      await flow.getByRole('tab', { name: /Espèces/ }).click();
      await expect(flow.getByTestId('closing-count-status')).toHaveText('Enregistré');
      await expect(flow.getByTestId('closing-counts')).toContainText(/Comptage\s*5[\s\u202f\u00a0]245,00\s*DA · Écart\s*-5,00/);
      await flow.getByRole('tab', { name: /Finaliser/ }).click();
      const finalize = flow.getByTestId('closing-finalize');
      await finalize.getByRole('textbox').fill('5 manquants à la reprise');
      await finalize.getByRole('button', { name: 'Clôturer la caisse' }).click();
      await finalize.getByRole('alertdialog').getByRole('button').last().click();
      await expect(page.getByTestId('treasury-message')).toHaveText('Journée clôturée');
      // Sealed with the manager's count, and what was counted went to the safe.
      const sealed = await kr.call('closure_get', { businessDate: TODAY, authToken });
      expect(sealed.registers[0]).toMatchObject({ counted: 5245, variance: -5, countedAssumed: false });
      const carried = sealed.registers[0].carried;
      const places = await kr.call('cash_locations_list', { authToken });
      expect(places.find((p) => p.id === 'safe-main').balance).toBeCloseTo(5245 - carried, 6);
      await flow.getByRole('tab', { name: /Espèces/ }).click();
      await flow.getByRole('button', { name: 'Rapport définitif' }).click();
      await expect.poll(async () => (await page.locator('iframe[aria-hidden="true"]').last().getAttribute('srcdoc')) ?? '').toContain('Rapport définitif · ');
      expect(await lastPrinted(page)).toMatch(/Comptage<\/td><td class="v">5[\s\u202f\u00a0]245,00/);
    });
  }

  test('in Arabic: the steps and Rapport X read right to left', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 5000);
    await page.getByTestId('till-language').click();
    await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
    await open(page, kr, '/management/cash');
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    const flow = page.getByTestId('closing-flow');
    await expect(flow.getByRole('tab', { name: /التحضير/ })).toBeVisible();
    await flow.getByRole('button', { name: 'تقرير X' }).click();
    const report = await lastPrinted(page);
    expect(report).toContain('dir="rtl"');
    expect(report).toContain('قراءة مؤقتة');
    await flow.getByRole('tab', { name: /النقد/ }).click();
    await expect(flow.getByTestId('closing-counts')).toContainText('الفارق');
    // Nobody counted the drawer yet: it reads as such, never with the expected cash.
    await expect(flow.getByTestId('closing-counts')).toContainText('غير معدود');
    await expect(page.locator('[data-screen="treasury"]')).not.toContainText(/Clôture|Préparer|Espèces|Rapport/);
    // Once closed, the first step says so.
    const authToken = await kr.managerToken();
    await kr.call('closure_finalize', { closureId: 'closure-ar', businessDate: TODAY, note: '', registers: [{ registerId: 'register-main', carried: 0 }], authToken });
    await page.reload();
    await expect(page.getByTestId('closing-flow').getByTestId('closing-day-closed')).toHaveText('اليوم مقفل · تقرير نهائي');
  });
});

test.describe('a disputed handover settled in the treasury', () => {
  // Light control settles it in the closing's first step, full control in the treasury: one size each.
  for (const [viewport, mode] of [[VIEWPORTS[0], 'light'], [VIEWPORTS[1], 'full']]) {
    test(`at ${viewport.width}×${viewport.height}, ${mode} control: the manager gives the drawer at the recounted amount`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await setSetting(kr, 'cash_control_mode', mode);
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
      await onTestDay(page);
      await openTill(page, kr, '6829', 0);
      await sellMilk(page);
      await page.locator('[data-action="action.treasury"]').click();
      const drawer = page.getByTestId('drawer-dialog');
      await drawer.getByTestId('drawer-end').getByRole('textbox').first().fill('250');
      await drawer.getByText('Passation', { exact: true }).click();
      await drawer.getByRole('button', { name: 'Déclarer' }).click();
      await page.getByTestId('drawer-ended').getByRole('button', { name: 'Terminer et se déconnecter' }).click();
      await expect(page).toHaveURL(kr.url('/'));

      await signIn(page, kr, '9473');
      await page.goto(kr.url('/register'));
      const handover = page.getByTestId('handover-dialog');
      await handover.getByRole('button', { name: 'Recompter' }).click();
      await handover.getByLabel('Montant physiquement recompté').fill('200');
      await handover.getByRole('button', { name: 'Valider le recomptage' }).click();
      await handover.getByRole('button', { name: 'Retour à l’identification' }).click();
      await expect(page).toHaveURL(kr.url('/'));

      const sent = recordCalls(page, 'handover_manager_resolve');
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/cash');
      if (mode === 'light') await expect(page.getByRole('tab', { name: /Préparer · 1 blocage\b/ })).toBeVisible();
      const row = page.getByTestId('treasury-handover');
      await expect(row).toHaveCount(1);
      await expect(row).toContainText(/Admin → .+ · déclaré 250,00.* · décision du responsable requise · recompté 200,00/);
      await row.getByRole('button', { name: 'Décider' }).click();
      const decision = page.getByTestId('treasury-handover-decision');
      await expect(decision.getByLabel('Montant retenu')).toHaveValue('200');
      await decision.getByLabel('Montant retenu').fill('-5');
      await decision.getByRole('button', { name: 'Attribuer le tiroir' }).click();
      await expect(page.getByTestId('treasury-message')).toHaveText('Saisissez un montant retenu valide.');
      expect(sent).toHaveLength(0);
      await decision.getByLabel('Montant retenu').fill('200');
      await decision.getByLabel('Note').fill('Recompté devant les deux caissiers');
      await decision.getByRole('button', { name: 'Attribuer le tiroir' }).click();
      await expect(page.getByTestId('treasury-message')).toHaveText('Tiroir attribué');
      expect(sent[0]).toMatchObject({ action: 'resolve', resolutionAmount: 200, note: 'Recompté devant les deux caissiers' });
      await expect(page.getByTestId('treasury-handover')).toHaveCount(0);
      if (mode === 'light') await expect(page.getByRole('tab', { name: /Préparer · 0 blocages/ })).toBeVisible();
      // The full treasury follows the drawer from one cashier to the next.
      else await expect(page.getByTestId('treasury-chain')).toContainText(/Admin 250,00 DA \(\s*passation\) → \S+/);
      const pending = await kr.call('handover_list_pending', { businessDate: TODAY, authToken: await kr.managerToken() });
      expect(pending).toEqual([]);
    });
  }
});
