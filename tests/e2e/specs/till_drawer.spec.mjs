import { expect, signIn, test } from '../support/fixtures.mjs';
import { addProduct, expectNoFrench, expectUncovered, MILK, onTestDay, openDay, openTill, scan, sellAtTill, setSetting, signInAs, TODAY } from './till_support.mjs';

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

// The same handover and disputed counts walked as two cashiers new to the
// program do them, from the dock, at the smaller window in French and in
// Arabic: a blind count short of the drawer explained and handed over, the
// next cashier taking the drawer and handing it on in turn, and a recount at
// another amount leaving the till to a manager, who settles it in the
// treasury and works the drawer on the amount retained.
const WORDS = {
  fr: {
    key: "Clé d'accès",
    dock: 'Vente (caisse)',
    openDay: 'Ouvrir la caisse',
    handover: 'Passation',
    declare: 'Déclarer',
    locked: 'Comptage enregistré et verrouillé',
    explanation: 'Billet de 50 rendu en trop',
    justify: 'Justifier et terminer',
    handedOver: 'Passation enregistrée',
    done: 'Terminer et se déconnecter',
    takeOver: 'Reprise du tiroir',
    accept: 'Accepter',
    recount: 'Recompter',
    recounted: 'Montant physiquement recompté',
    confirmRecount: 'Valider le recomptage',
    manager: 'Décision du responsable requise',
    back: 'Retour à l’identification',
    cash: 'Caisse et trésorerie',
    decide: 'Décider',
    retained: 'Montant retenu',
    note: 'Note',
    noteText: 'Recompté devant les deux caissiers',
    resolve: 'Attribuer le tiroir',
    resolved: 'Tiroir attribué',
    refuse: 'Refuser',
    refuseReason: 'Motif du refus',
    reason: 'Scellé du tiroir endommagé',
    confirmRefuse: 'Confirmer le refus',
    cancel: 'Annuler la passation',
    cancelled: 'Passation annulée',
  },
  ar: {
    key: 'مفتاح الدخول',
    dock: 'البيع (الصندوق)',
    openDay: 'فتح الصندوق',
    handover: 'تسليم',
    declare: 'تصريح',
    locked: 'سُجّل العدّ وأُقفل',
    explanation: 'ورقة 50 أُعيدت زيادة',
    justify: 'التبرير والإنهاء',
    handedOver: 'سُجّل التسليم',
    done: 'إنهاء وتسجيل الخروج',
    takeOver: 'تولي الدرج',
    accept: 'قبول',
    recount: 'إعادة العدّ',
    recounted: 'المبلغ المعاد عدّه فعلياً',
    confirmRecount: 'تأكيد إعادة العدّ',
    manager: 'مطلوب قرار المسؤول',
    back: 'العودة إلى التعريف',
    cash: 'الصندوق والخزينة',
    decide: 'اتخاذ القرار',
    retained: 'المبلغ المعتمد',
    note: 'ملاحظة',
    noteText: 'أعيد العدّ أمام الصرافين',
    resolve: 'إسناد الدرج',
    resolved: 'تم إسناد الدرج',
    refuse: 'رفض',
    refuseReason: 'سبب الرفض',
    reason: 'ختم الدرج تالف',
    confirmRefuse: 'تأكيد الرفض',
    cancel: 'إلغاء التسليم',
    cancelled: 'تم إلغاء التسليم',
  },
};

/** An amount as the till shows it, in either language's separators. */
const shown = (whole) => new RegExp(`${whole}[,\u066b]00`);

// The handover's decision confirmed: the till waits for a manager, and the
// cashier leaves it from the dialog.
async function confirmThenAwaitAManager(page, kr, handover, confirm, w, language, names) {
  await expectUncovered(confirm);
  await confirm.click();
  await expect(handover.getByRole('heading', { name: w.manager })).toBeVisible();
  await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'true');
  if (language === 'ar') await expectNoFrench(handover, names);
  const back = handover.getByRole('button', { name: w.back });
  await expectUncovered(back);
  await back.click();
  await expect(page).toHaveURL(kr.url('/'));
}

test.describe('the handover walked by new cashiers', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  for (const language of ['fr', 'ar']) {
    const w = WORDS[language];
    const names = ['Admin', 'Caissier 1', 'Lait', 'DA'];
    test(`at 1024×768 in ${language === 'fr' ? 'French' : 'Arabic'}: a short count explained and handed over, taken over, handed on, recounted at another amount and settled by the manager`, async ({ page, kr }) => {
      await page.setViewportSize({ width: 1024, height: 768 });
      await setSetting(kr, 'cash_control_mode', 'full');
      if (language === 'ar') await setSetting(kr, 'kr-settings', { language: 'ar' });

      // The manager starts on the dashboard and goes to the till from the
      // dock; the cashier's account starts on the till.
      const signInAs = async (key) => {
        await page.goto(kr.url('/'));
        const field = page.getByPlaceholder(w.key);
        await expect(field).toBeFocused();
        await field.fill(key);
        await field.press('Enter');
        await expect(page).toHaveURL(key === '6829' ? /\/management/ : /\/register$/);
        if (language === 'ar') await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
        if (key !== '6829') return expect(page.getByTestId('till')).toBeVisible();
        const dockButton = page.getByTestId('management-dock').getByRole('button', { name: w.dock });
        await expectUncovered(dockButton);
        await dockButton.click();
        await expect(page).toHaveURL(/\/register$/);
        await expect(page.getByTestId('till')).toBeVisible();
      };
      const sell = async () => {
        await sellAtTill(page, [MILK]);
      };
      const handOver = async (count) => {
        const drawer = await openDrawer(page);
        const end = drawer.getByTestId('drawer-end');
        await end.getByRole('textbox').first().fill(String(count));
        const radio = end.getByRole('radio', { name: new RegExp(`^${w.handover}`) });
        await expectUncovered(radio);
        await radio.check();
        if (language === 'ar') await expectNoFrench(drawer, names);
        const declare = end.getByRole('button', { name: w.declare });
        await expectUncovered(declare);
        await declare.click();
        return drawer;
      };
      const finish = async () => {
        const ended = page.getByTestId('drawer-ended');
        await expect(ended.getByRole('heading', { name: w.handedOver })).toBeVisible();
        if (language === 'ar') await expectNoFrench(ended, names);
        const done = ended.getByRole('button', { name: w.done });
        await expectUncovered(done);
        await done.click();
        await expect(page).toHaveURL(kr.url('/'));
      };

      // The first cashier opens the day on an empty drawer and sells a milk.
      await signInAs('6829');
      const day = page.getByTestId('day-dialog');
      await day.getByRole('textbox').fill('0');
      await day.getByRole('button', { name: w.openDay }).click();
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
      await sell();

      // Counted blind at 200 where 250 should be: locked until explained.
      const drawer = await handOver(200);
      const locked = drawer.getByTestId('drawer-locked');
      await expect(locked.getByRole('heading', { name: w.locked })).toBeVisible();
      await expect(locked).toContainText(shown(200));
      await expect(locked.getByRole('radio', { name: new RegExp(`^${w.handover}`) })).toBeChecked();
      if (language === 'ar') await expectNoFrench(drawer, names);
      await locked.getByRole('textbox').fill(w.explanation);
      const justify = locked.getByRole('button', { name: w.justify });
      await expectUncovered(justify);
      await justify.click();
      await finish();

      // The next cashier takes the drawer on the 200 counted.
      await signInAs('9473');
      let handover = page.getByTestId('handover-dialog');
      await expect(handover.getByRole('heading', { name: w.takeOver })).toBeVisible();
      await expect(handover).toContainText('Admin');
      await expect(handover).toContainText(shown(200));
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'true');
      if (language === 'ar') await expectNoFrench(handover, names);
      const accept = handover.getByRole('button', { name: w.accept, exact: true });
      await expectUncovered(accept);
      await accept.click();
      await expect(handover).toBeHidden();
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
      await sell();

      // Counted right at 450 and handed back.
      await handOver(450);
      await finish();

      // The first cashier finds 400 and says so: the till waits for a manager.
      await signInAs('6829');
      handover = page.getByTestId('handover-dialog');
      await expect(handover).toContainText('Caissier 1');
      await expect(handover).toContainText(shown(450));
      await handover.getByRole('button', { name: w.recount }).click();
      await handover.getByLabel(w.recounted).fill('400');
      if (language === 'ar') await expectNoFrench(handover, names);
      await confirmThenAwaitAManager(page, kr, handover, handover.getByRole('button', { name: w.confirmRecount }), w, language, names);

      const authToken = await kr.managerToken();
      const sessions = await kr.call('session_list_by_date', { businessDate: TODAY, authToken });
      // The newest session first.
      expect(sessions.map((s) => [s.status, s.openingCash, s.actualCash]).reverse()).toEqual([
        ['completed', 0, 200],
        ['completed', 200, 450],
      ]);
      const pending = await kr.call('handover_list_pending', { businessDate: TODAY, authToken });
      expect(pending.map((h) => [h.status, h.fromUserName, h.offeredAmount, h.recountedAmount])).toEqual([['awaiting_manager', 'Caissier 1', 450, 400]]);

      // The manager settles it in the treasury, reached from the dock, giving
      // the drawer at the 400 recounted, then goes back to the till on it.
      await page.goto(kr.url('/'));
      const field = page.getByPlaceholder(w.key);
      await expect(field).toBeFocused();
      await field.fill('6829');
      await field.press('Enter');
      await expect(page).toHaveURL(/\/management/);
      const dock = page.getByTestId('management-dock');
      const cash = dock.getByRole('button', { name: w.cash });
      await expectUncovered(cash);
      await cash.click();
      await expect(page).toHaveURL(/\/management\/cash$/);
      const row = page.getByTestId('treasury-handover');
      await expect(row).toHaveCount(1);
      await expect(row).toContainText('Caissier 1');
      await expect(row).toContainText(shown(450));
      await expect(row).toContainText(shown(400));
      const decide = row.getByRole('button', { name: w.decide });
      await expectUncovered(decide);
      await decide.click();
      const decision = page.getByTestId('treasury-handover-decision');
      await expect(decision.getByLabel(w.retained)).toHaveValue('400');
      await decision.getByLabel(w.note).fill(w.noteText);
      // The shop's seeded places keep their French names; the sessions' table writes a name in capitals.
      if (language === 'ar') await expectNoFrench(page.locator('[data-screen="treasury"]'), [...names, 'CAISSIER 1', w.noteText, 'Caisse principale', 'Coffre', 'Banque']);
      const resolve = decision.getByRole('button', { name: w.resolve });
      await expectUncovered(resolve);
      await resolve.click();
      const message = page.getByTestId('treasury-message');
      await expect(message).toHaveText(w.resolved);
      await expectUncovered(message);
      await expect(row).toHaveCount(0);
      expect(await kr.call('handover_list_pending', { businessDate: TODAY, authToken })).toEqual([]);

      const toTill = dock.getByRole('button', { name: w.dock });
      await expectUncovered(toTill);
      await toTill.click();
      await expect(page).toHaveURL(/\/register$/);
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
      await expect(page.getByTestId('handover-dialog')).toHaveCount(0);
      const session = await kr.call('session_get_active', { userId: '', registerId: 'register-main', businessDate: TODAY, authToken });
      expect(session).toMatchObject({ status: 'active', openingCash: 400 });
    });

    // The next cashier refuses the drawer, giving her reason; the manager
    // cancels the handover in the treasury, and she then works the drawer
    // in a session of her own.
    test(`at 1024×768 in ${language === 'fr' ? 'French' : 'Arabic'}: a handover refused with its reason and cancelled by the manager`, async ({ page, kr }) => {
      await page.setViewportSize({ width: 1024, height: 768 });
      await setSetting(kr, 'cash_control_mode', 'full');
      if (language === 'ar') await setSetting(kr, 'kr-settings', { language: 'ar' });
      const dock = page.getByTestId('management-dock');

      await signInAs(page, kr, '6829', language);
      const toTill = dock.getByRole('button', { name: w.dock });
      await expectUncovered(toTill);
      await toTill.click();
      await openDay(page, 0, w.openDay);
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
      await sellAtTill(page, [MILK]);
      const drawer = await openDrawer(page);
      const end = drawer.getByTestId('drawer-end');
      await end.getByRole('textbox').first().fill('250');
      await end.getByRole('radio', { name: new RegExp(`^${w.handover}`) }).check();
      await end.getByRole('button', { name: w.declare }).click();
      const ended = page.getByTestId('drawer-ended');
      await ended.getByRole('button', { name: w.done }).click();
      await expect(page).toHaveURL(kr.url('/'));

      await signInAs(page, kr, '9473', language);
      const handover = page.getByTestId('handover-dialog');
      await expect(handover.getByRole('heading', { name: w.takeOver })).toBeVisible();
      const refuse = handover.getByRole('button', { name: w.refuse, exact: true });
      await expectUncovered(refuse);
      await refuse.click();
      const reason = handover.getByLabel(w.refuseReason);
      await expect(reason).toBeFocused();
      const confirm = handover.getByRole('button', { name: w.confirmRefuse });
      await expect(confirm).toBeDisabled();
      await reason.fill(w.reason);
      if (language === 'ar') await expectNoFrench(handover, names);
      await confirmThenAwaitAManager(page, kr, handover, confirm, w, language, names);

      await signInAs(page, kr, '6829', language);
      const cash = dock.getByRole('button', { name: w.cash });
      await expectUncovered(cash);
      await cash.click();
      const row = page.getByTestId('treasury-handover');
      await expect(row).toHaveCount(1);
      await expect(row).toContainText(shown(250));
      const decide = row.getByRole('button', { name: w.decide });
      await expectUncovered(decide);
      await decide.click();
      const decision = page.getByTestId('treasury-handover-decision');
      if (language === 'ar') await expectNoFrench(page.getByTestId('treasury-handovers'), names);
      const cancel = decision.getByRole('button', { name: w.cancel });
      await expectUncovered(cancel);
      await cancel.click();
      await expect(page.getByTestId('treasury-message')).toHaveText(w.cancelled);
      await expect(row).toHaveCount(0);
      const authToken = await kr.managerToken();
      expect(await kr.call('handover_list_pending', { businessDate: TODAY, authToken })).toEqual([]);

      // The drawer is no longer offered: she sells on it in her own session.
      await signInAs(page, kr, '9473', language);
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
      await expect(handover).toHaveCount(0);
      await sellAtTill(page, [MILK]);
      const sessions = await kr.call('session_list_by_date', { businessDate: TODAY, authToken });
      // The newest session first: hers opens on the 250 left in the drawer, which is no one's handover any more.
      expect(sessions.map((s) => [s.userName, s.status, s.openingCash, s.actualCash ?? null, s.handoverAmount ?? null])).toEqual([
        ['Caissier 1', 'active', 250, null, null],
        ['Admin', 'completed', 0, 250, null],
      ]);
    });
  }
});
