import { createHash } from 'node:crypto';
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { expectChosenTabMarked, loseFirstAnswer, recordCalls, TODAY } from './till_support.mjs';

const MIB8 = 8 * 1024 * 1024;

/** A PDF receipt of `size` bytes. */
function receipt(name, size) {
  const buffer = Buffer.alloc(size, 0x20);
  buffer.write('%PDF-1.4\n');
  return { name, mimeType: 'application/pdf', buffer };
}

/** The charges' panel with a new rule's form filled: a rent of 100, paid as `method` says. */
async function newRentRule(page, kr, method) {
  await open(page, kr, '/management/reports?view=charges');
  const panel = page.getByTestId('recurring-panel');
  await panel.getByRole('button', { name: 'Nouvelle dépense récurrente' }).click();
  const rule = page.getByTestId('rule-form');
  await rule.getByLabel('Libellé').fill('Loyer du local');
  await rule.getByLabel('Montant (DA)').fill('100');
  await rule.getByLabel('Catégorie').fill('Loyer');
  await rule.getByLabel('Mode de règlement habituel').selectOption({ label: method });
  return { panel, rule };
}

test.describe('expenses and recurring charges', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: an expense by card with its 8 MiB receipt, reversed; a rent rule, a due date partly paid and another cancelled`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      const created = recordCalls(page, 'expense_create');
      const attached = recordCalls(page, 'expense_attachment_add');
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/reports');
      await expect(page.getByRole('heading', { name: 'Rapports et pilotage' })).toBeVisible();
      await page.getByTestId('report-card-expenses').click();
      await expect(page.getByTestId('report-expenses')).toContainText('Aucune dépense sur cette période.');
      await page.getByTestId('report-dialog').getByRole('button', { name: 'Fermer' }).click();

      // A second comma is no amount: nothing is sent.
      await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
      const dialog = page.getByTestId('expense-dialog');
      await expect(dialog.getByLabel('Montant (DA)')).toBeFocused();
      await expect(dialog).toContainText('Le montant sera retiré du tiroir actif');
      await dialog.getByLabel('Montant (DA)').fill('12,5,0');
      await dialog.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('toast')).toContainText('Montant invalide');
      await expect(page.getByTestId('toast')).toContainText('Saisissez un montant supérieur à zéro.');
      expect(created).toHaveLength(0);
      await dialog.getByLabel('Montant (DA)').fill('1 250,5');
      await dialog.getByLabel('Paiement').selectOption({ label: 'Carte' });
      await dialog.getByLabel('Justificatif / note').fill('  Facture 12  ');
      await dialog.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(page.getByTestId('toast')).toContainText('Dépense enregistrée');
      await expect(page.getByTestId('toast')).toContainText('1 250,50 DA · Loyer');
      await expect(dialog).toHaveCount(0);
      expect(created).toHaveLength(1);
      expect(created[0].draft).toMatchObject({ category: 'Loyer', amount: 1250.5, paymentMethod: 'card', note: 'Facture 12', businessDate: TODAY });
      await page.getByTestId('report-card-expenses').click();
      const report = page.getByTestId('report-expenses');
      const row = report.getByTestId('expense-row');
      await expect(row).toHaveCount(1);
      await expect(report.getByTestId('expenses-total')).toContainText('1 250,50 DA');

      // Receipts: one byte too many is refused unsent, 8 MiB are taken.
      const chooser = row.getByLabel('Joindre un justificatif à Loyer');
      await chooser.setInputFiles(receipt('trop.pdf', MIB8 + 1));
      await expect(page.getByTestId('toast')).toContainText('Le justificatif dépasse 8 Mo');
      expect(attached).toHaveLength(0);
      const file = receipt('facture.pdf', MIB8);
      await chooser.setInputFiles(file);
      await expect(page.getByTestId('toast')).toContainText('Justificatif joint', { timeout: 60_000 });
      const digest = createHash('sha256').update(file.buffer).digest('hex');
      await expect(page.getByTestId('toast').locator('.toast-description')).toHaveText(`facture.pdf · ${digest.slice(0, 12)}…`);
      await expect(row.locator('.chip')).toHaveText('facture.pdf');
      await expect(row.locator('.chip')).toHaveAttribute('title', /facture\.pdf · 8192 ko · SHA-256 [0-9a-f]{64}/);

      // The reversal keeps both lines, which cancel out.
      await row.getByRole('button', { name: 'Annuler' }).click();
      const reverse = page.getByTestId('reverse-dialog');
      await expect(reverse).toContainText("Une écriture d'annulation de 1 250,50 DA est enregistrée");
      await reverse.getByLabel('Motif').fill('ab');
      await expect(reverse.getByRole('button', { name: "Enregistrer l'annulation" })).toBeDisabled();
      await reverse.getByLabel('Motif').fill('Doublon');
      await reverse.getByRole('button', { name: "Enregistrer l'annulation" }).click();
      await expect(page.getByTestId('toast')).toContainText('Dépense annulée');
      await expect(report.getByTestId('expense-row')).toHaveCount(2);
      await expect(report.locator('[data-state="reversed"]')).toContainText('Doublon');
      await expect(report.locator('[data-state="reversal"]')).toContainText('Annulation');
      await expect(report.getByTestId('expenses-total')).toContainText('0,00 DA');

      // A monthly rent from today, first refused for its calendar.
      const { panel, rule } = await newRentRule(page, kr, 'Espèces');
      await rule.getByLabel('Répéter tous les').fill('3');
      await expect(rule).toContainText('Tous les 3 mois');
      await rule.getByLabel('Répéter tous les').fill('1');
      await expect(rule).toContainText('Chaque mois');
      await rule.getByLabel('Fin facultative').fill('2000-01-01');
      await rule.getByRole('button', { name: 'Enregistrer la règle' }).click();
      await expect(page.getByTestId('toast')).toContainText('Calendrier invalide');
      await rule.getByLabel('Fin facultative').fill('');
      await rule.getByRole('button', { name: 'Enregistrer la règle' }).click();
      await expect(page.getByTestId('toast')).toContainText('Dépense récurrente enregistrée');
      await expect(page.getByTestId('toast')).toContainText('Loyer du local · 100 DA');

      // Today's due date: more than is left is refused, a part is paid.
      const due = panel.getByTestId('obligation').first();
      await expect(due).toContainText('À payer');
      await due.getByRole('button', { name: 'Régler' }).click();
      const pay = page.getByTestId('pay-obligation');
      await pay.getByLabel('Montant').fill('100,01');
      await pay.getByRole('button', { name: 'Enregistrer le règlement' }).click();
      await expect(page.getByTestId('toast')).toContainText('Le montant ne peut pas dépasser le reste à payer.');
      await pay.getByLabel('Montant').fill('40');
      await pay.getByRole('button', { name: 'Enregistrer le règlement' }).click();
      // Paid in cash with no day open: the day is opened from here, then the payment goes.
      const forward = pay.getByTestId('day-forward');
      await expect(forward).toContainText('Ouvrez la journée avant cette opération.');
      await forward.getByRole('button', { name: /^Ouvrir la journée du \d{2}\/\d{2}\/\d{4} et enregistrer$/ }).click();
      const day = page.getByTestId('day-dialog');
      await day.getByRole('textbox').fill('1000');
      await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
      await expect(page.getByTestId('toast').last()).toContainText('Règlement enregistré');
      await expect(pay).toHaveCount(0);
      await expect(due).toContainText('Paiement partiel');
      await expect(due).toContainText('1 règlement');
      await expect(due.getByRole('button', { name: 'Autres actions' })).toHaveCount(0);

      // The next due date is cancelled with its reason.
      const next = panel.getByTestId('obligation').nth(1);
      await next.getByRole('button', { name: 'Autres actions' }).click();
      await next.getByRole('menuitem', { name: 'Annuler l’échéance' }).click();
      const cancel = page.getByTestId('cancel-obligation');
      await cancel.getByLabel('Motif').fill('Local fermé');
      await cancel.getByRole('button', { name: 'Confirmer l’annulation' }).click();
      await expect(page.getByTestId('toast')).toContainText('Échéance annulée');
      await panel.getByRole('tab', { name: 'Historique' }).click();
      await expect(panel.getByTestId('obligation').first()).toContainText('Local fermé');
      await panel.getByRole('tab', { name: 'Règles' }).click();
      await expect(panel.getByTestId('rule')).toContainText('Chaque mois');
    });
  }

  test('an expense whose reply is lost, saved again with its note edited, is recorded once and shown saved', async ({ page, kr }) => {
    const created = recordCalls(page, 'expense_create');
    await loseFirstAnswer(page, '**/__kr/invoke/expense_create');
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/reports');
    await page.getByRole('button', { name: 'Nouvelle dépense' }).click();
    const dialog = page.getByTestId('expense-dialog');
    await dialog.getByLabel('Catégorie').selectOption({ label: 'Électricité' });
    await dialog.getByLabel('Montant (DA)').fill('50');
    await dialog.getByLabel('Paiement').selectOption({ label: 'Carte' });
    await dialog.getByLabel('Justificatif / note').fill('Facture EDF');
    await dialog.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Dépense non enregistrée');
    await expect(dialog).toBeVisible();
    await dialog.getByLabel('Justificatif / note').fill('Facture EDF mars');
    await dialog.getByLabel('Montant (DA)').fill('60');
    await dialog.getByRole('button', { name: 'Enregistrer' }).click();
    // What was stored is what the message tells.
    await expect(page.getByTestId('toast').last()).toContainText('Dépense enregistrée');
    await expect(page.getByTestId('toast').last()).toContainText('50,00 DA · Électricité');
    await expect(dialog).toHaveCount(0);
    expect(new Set(created.map((c) => c.requestId)).size).toBe(1);
    const stored = await kr.call('expenses_list', { authToken: await kr.managerToken() });
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ amount: 50, note: 'Facture EDF' });
  });

  test('a standing charge and its payment whose replies are lost, saved again edited, are recorded once', async ({ page, kr }) => {
    const saved = recordCalls(page, 'recurring_charge_save');
    const paid = recordCalls(page, 'recurring_obligation_pay');
    await loseFirstAnswer(page, '**/__kr/invoke/recurring_charge_save');
    await loseFirstAnswer(page, '**/__kr/invoke/recurring_obligation_pay');
    await signIn(page, kr, '6829');
    const { panel, rule } = await newRentRule(page, kr, 'Banque');
    await rule.getByRole('button', { name: 'Enregistrer la règle' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Dépense non enregistrée');
    await rule.getByLabel('Montant (DA)').fill('120');
    await rule.getByRole('button', { name: 'Enregistrer la règle' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Loyer du local · 120 DA');
    await expect(rule).toHaveCount(0);
    expect(new Set(saved.map((c) => c.requestId)).size).toBe(1);
    const authToken = await kr.managerToken();
    expect(await kr.call('recurring_charges_list', { authToken })).toHaveLength(1);

    // Its first due date: 40 paid, the reply lost, sent again as 50.
    const due = panel.getByTestId('obligation').first();
    await due.getByRole('button', { name: 'Régler' }).click();
    const pay = page.getByTestId('pay-obligation');
    await pay.getByLabel('Montant').fill('40');
    await pay.getByRole('button', { name: 'Enregistrer le règlement' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Règlement refusé');
    await pay.getByLabel('Montant').fill('50');
    await pay.getByRole('button', { name: 'Enregistrer le règlement' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Loyer du local · 40 DA');
    await expect(pay).toHaveCount(0);
    await expect(due).toContainText('1 règlement');
    expect(new Set(paid.map((c) => c.requestId)).size).toBe(1);
    const expenses = await kr.call('expenses_list', { authToken });
    expect(expenses.map((e) => e.amount)).toEqual([40]);
  });

  test('in Arabic at 1024×768: an expense found from the dock, saved with the keyboard, shown in the report and reversed', async ({ page, kr }) => {
    test.setTimeout(90_000);
    await page.setViewportSize({ width: 1024, height: 768 });
    const authToken = await kr.managerToken();
    const created = recordCalls(page, 'expense_create');
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await page.reload();
    await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
    await page.getByTestId('management-dock').getByRole('button', { name: 'التقارير' }).click();
    await expect(page.getByRole('heading', { name: 'التقارير والقيادة' })).toBeVisible();

    await page.getByRole('button', { name: 'مصروف جديد' }).click();
    const dialog = page.getByTestId('expense-dialog');
    await expect(dialog).toContainText('سيُسحب المبلغ من الدرج النشط');
    const amount = dialog.getByLabel('المبلغ (دج)');
    await expect(amount).toBeFocused();
    await amount.fill('12,5,0');
    await amount.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('مبلغ غير صالح');
    expect(created).toHaveLength(0);
    await dialog.getByLabel('الدفع').selectOption({ label: 'بطاقة' });
    await dialog.getByLabel('المستند / ملاحظة').fill('فاتورة 12');
    await amount.fill('1 250,5');
    await amount.press('Enter');
    await expect(page.getByTestId('toast').filter({ hasText: 'تم تسجيل المصروف' })).toContainText('إيجار');
    await expect(dialog).toHaveCount(0);
    expect(created).toHaveLength(1);
    expect(created[0].draft).toMatchObject({ category: 'Loyer', amount: 1250.5, paymentMethod: 'card', note: 'فاتورة 12', businessDate: TODAY });
    // The result after expenses follows the new expense.
    await expect(page.getByTestId('card-result')).toContainText(/1.25[01]/);

    await page.getByTestId('report-card-expenses').click();
    const report = page.getByTestId('report-expenses');
    const row = report.getByTestId('expense-row');
    await expect(row).toHaveCount(1);
    await expect(row).toContainText('بطاقة');
    await expect(row).toContainText('فاتورة 12');
    await expect(report.getByTestId('expenses-total')).toContainText(/1.250,50/);
    await expect(report).not.toContainText(/Loyer|Carte|Annuler/);

    await row.getByRole('button', { name: 'إلغاء' }).click();
    const reverse = page.getByTestId('reverse-dialog');
    await expect(reverse).toContainText('يُحتفظ بالمصروف الأصلي.');
    await reverse.getByLabel('السبب').fill('مكرر');
    await reverse.getByRole('button', { name: 'تسجيل الإلغاء' }).click();
    await expect(page.getByTestId('toast').filter({ hasText: 'تم إلغاء المصروف' })).toBeVisible();
    await expect(reverse).toHaveCount(0);
    await expect(report.getByTestId('expense-row')).toHaveCount(2);
    await expect(report.locator('[data-state="reversed"]')).toContainText('مكرر');
    await expect(report.locator('[data-state="reversal"]')).toContainText('إلغاء');
    await expect(report.getByTestId('expenses-total')).toContainText(/0,00/);
    await page.getByTestId('report-dialog').getByRole('button', { name: 'إغلاق' }).click();
    await expect(page.getByTestId('card-result')).not.toContainText(/1.25[01]/);
  });

  test('in Arabic the charges read right to left', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('recurring_charge_save', {
      draft: { label: 'Internet', category: 'Internet', amount: 3000, paymentMethod: 'bank', frequency: 'quarterly', intervalCount: 2, startDate: TODAY, endDate: null, note: '', active: true },
      authToken,
    });
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/reports?view=charges');
    await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');
    const panel = page.getByTestId('recurring-panel');
    await expect(panel).toContainText('المصاريف الدورية');
    await panel.getByRole('tab', { name: 'القواعد' }).click();
    await expectChosenTabMarked(panel.getByRole('tablist'));
    await expect(panel.getByTestId('rule')).toContainText('كل 2 فصول');
    await expect(panel).not.toContainText(/Échéance|Régler|Chaque/);
  });
});
