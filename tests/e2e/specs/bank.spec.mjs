import { createHash } from 'node:crypto';
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { TODAY } from './till_support.mjs';

const frToday = () => `${TODAY.slice(8, 10)}/${TODAY.slice(5, 7)}/${TODAY.slice(0, 4)}`;
const csv = (text, name = 'releve.csv') => ({ name, mimeType: 'text/csv', buffer: Buffer.from(text, 'utf8') });

test.describe('bank reconciliation', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: refused files, a two-line statement checked and imported, a line matched on a larger entry, a fee booked, then signed`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      const day = frToday();
      await page.setViewportSize(viewport);
      const authToken = await kr.managerToken();
      await kr.call('expense_create', { draft: { category: 'Loyer', amount: 50, paymentMethod: 'card', note: '', businessDate: TODAY }, authToken });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/reports?view=reconciliation');
      const panel = page.getByTestId('bank-panel');
      await expect(panel).toContainText('Aucun relevé importé.');
      await expect(panel).toContainText('Sélectionnez ou importez un relevé.');
      const file = panel.getByLabel('Importer CSV');

      // Files refused before anything is sent.
      await file.setInputFiles(csv('Date;Montant\n'));
      await expect(page.getByTestId('toast')).toContainText('Le CSV ne contient aucune opération');
      await file.setInputFiles(csv('Jour;Montant\n01/01/2024;10\n'));
      await expect(page.getByTestId('toast')).toContainText('Colonnes requises: date et montant, ou débit/crédit');
      await file.setInputFiles(csv(`Date;Montant\n${`${day};1\n`.repeat(400_000)}`));
      await expect(page.getByTestId('toast')).toContainText('Relevé trop volumineux (4 Mo au plus).');
      await expect(page.getByTestId('bank-preview')).toHaveCount(0);

      // The statement of the paper: opening 0, two debits, closing −42,50.
      const text = `Date;Référence;Libellé;Montant\n${day};R1;Paiement CB;-30,00\n${day};R2;Frais tenue de compte;-12,50\n`;
      await panel.getByLabel('Solde clôture').fill('-42');
      await file.setInputFiles(csv(text));
      const preview = page.getByTestId('bank-preview');
      await expect(preview).toContainText('2 opérations lues dans releve.csv.');
      await expect(preview.getByTestId('bank-preview-line')).toHaveCount(2);
      const importButton = preview.getByRole('button', { name: 'Importer 2 opérations' });
      await expect(preview.getByTestId('bank-unbalanced')).toContainText('donne -42,50 DA, mais le solde de clôture saisi est -42,00 DA');
      await expect(importButton).toBeDisabled();
      // A balance that does not read is said so, never taken for 0.
      await preview.getByLabel('Solde clôture').fill('-42 DA');
      await expect(preview.getByTestId('bank-balance-unreadable')).toContainText('Un solde ne se lit pas : saisissez-le comme 1 234,56.');
      await expect(preview.getByTestId('bank-unbalanced')).toHaveCount(0);
      await expect(importButton).toBeDisabled();
      await preview.getByLabel('Solde clôture').fill('-42,50');
      await expect(preview.getByTestId('bank-unbalanced')).toHaveCount(0);
      await expect(preview.getByTestId('bank-balance-unreadable')).toHaveCount(0);
      // Lines outside the period keep the import closed until the period is taken from them.
      await preview.getByLabel('Du').fill('2000-01-01');
      await preview.getByLabel('Au').fill('2000-01-31');
      await expect(preview.getByTestId('bank-outside')).toContainText('2 opérations tombent hors de la période 01/01/2000 – 31/01/2000.');
      await expect(importButton).toBeDisabled();
      await preview.getByRole('button', { name: `Prendre ${day}` }).click();
      await expect(preview.getByTestId('bank-outside')).toHaveCount(0);
      await importButton.click();
      const sha = createHash('sha256').update(text, 'utf8').digest('hex');
      await expect(page.getByTestId('toast')).toContainText('Relevé importé');
      await expect(page.getByTestId('toast').locator('.toast-description')).toHaveText(`2 opérations, empreinte ${sha.slice(0, 12)}…`);
      await expect(preview).toHaveCount(0);

      const detail = page.getByTestId('bank-detail');
      await expect(panel.getByTestId('bank-statements')).toContainText('À rapprocher');
      const sign = detail.getByRole('button', { name: 'Signer définitivement' });
      await expect(detail.getByTestId('bank-sign-state')).toHaveText('Relevé encore incomplet');
      await expect(sign).toBeDisabled();
      const [first, second] = [detail.getByTestId('bank-line').nth(0), detail.getByTestId('bank-line').nth(1)];
      await expect(first).toContainText('R1');
      // −30 is matched on the card payment of −50, whose −20 stays open.
      await first.getByRole('button', { name: /Loyer · -50,00/ }).click();
      await expect(first).toContainText('Rapprochée ✓');
      await expect(second.getByRole('button', { name: /Loyer · -20,00/ })).toBeVisible();
      await second.getByRole('button', { name: 'Comptabiliser en frais' }).click();
      await expect(second).toContainText('Rapprochée ✓');
      await expect(detail.getByTestId('bank-sign-state')).toHaveText('Relevé prêt à signer');
      await sign.click();
      await expect(detail.getByTestId('bank-sign-state')).toContainText('Signé par Admin le');
      await expect(panel.getByTestId('bank-statements')).toContainText('Signé');
      await expect(detail.getByRole('button', { name: 'Retirer le relevé' })).toHaveCount(0);
      const [stored] = await kr.call('bank_statements_list', { authToken });
      expect(stored).toMatchObject({ status: 'final', fileSha256: sha });
    });
  }

  test('in Arabic the panel and its preview read right to left; a statement is removed after asking', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/reports?view=reconciliation');
    const panel = page.getByTestId('bank-panel');
    await expect(panel).toContainText('التسوية البنكية');
    await panel.getByLabel('رصيد الإقفال').fill('10');
    await panel.getByLabel('استيراد CSV').setInputFiles(csv(`date,amount\n${TODAY},10\n`, 'b.csv'));
    const preview = page.getByTestId('bank-preview');
    await expect(preview).toContainText('تحقق من الكشف قبل استيراده');
    await preview.getByRole('button', { name: 'استيراد 1 عملية' }).click();
    await expect(page.getByTestId('toast')).toContainText('تم استيراد الكشف');
    await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');
    await page.getByTestId('bank-detail').getByRole('button', { name: 'سحب الكشف' }).click();
    await page.locator('[data-kr-question]').getByRole('button', { name: 'سحب الكشف' }).click();
    await expect(page.getByTestId('toast')).toContainText('تم سحب الكشف');
    await expect(panel).toContainText('لا يوجد كشف مستورد.');
  });
});
