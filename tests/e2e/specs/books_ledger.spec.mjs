import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { installDesktopChannel } from '../support/desktop_channel.mjs';
import { sheetRow, unzip } from '../support/console.mjs';
import { addProduct, loseFirstAnswer, openTill, TODAY } from './till_support.mjs';

/** The shell's save dialog answers a path in `folder` under the proposed name. */
const saveInto = (page, folder) =>
  installDesktopChannel(page, (name, args, folder) => (name === 'plugin:dialog|save' ? `${folder}/${args.options.defaultPath}` : undefined), folder);

/** The names of a workbook's sheets and the text of its cells. */
async function workbook(path) {
  const files = await unzip(path);
  const names = [...files.get('xl/workbook.xml').matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1]);
  const cells = (xml) => [...xml.matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((m) => m[1].replace(/&amp;/g, '&'));
  const sheets = names.map((_, i) => cells(files.get(`xl/worksheets/sheet${i + 1}.xml`) ?? ''));
  return { files, names, sheets, strings: sheets.flat() };
}

const monthStart = () => `${TODAY.slice(0, 7)}-01`;

/** The ledger's manual entry form opened and filled: a debit on its first line, a credit on its second. */
async function manualEntry(panel, reference, description, debit, credit) {
  await panel.getByRole('button', { name: 'Écriture manuelle' }).click();
  const form = panel.getByTestId('gl-manual-form');
  await form.getByLabel('Référence').fill(reference);
  await form.getByLabel('Description obligatoire').fill(description);
  const lines = form.getByTestId('gl-manual-line');
  await lines.nth(0).getByLabel('Débit').fill(debit);
  await lines.nth(1).getByLabel('Crédit').fill(credit);
  return { form, lines };
}

test.describe('general ledger and financial statements', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: the balance of an expense, a manual entry balanced to the cent, both workbooks read back, and a statement line traced to its entry`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      await saveInto(page, kr.dir);
      const authToken = await kr.managerToken();
      await kr.call('expense_create', { draft: { category: 'Loyer', amount: 1250.5, paymentMethod: 'card', note: '', businessDate: TODAY }, authToken });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/reports');
      await page.getByRole('tab', { name: /Comptabilité/ }).click();
      await page.getByRole('button', { name: /^Grand livre/ }).click();
      const panel = page.getByTestId('ledger-panel');
      await expect(panel.getByTestId('gl-balanced')).toHaveText('Balance équilibrée · 1 250,50 DA');
      await expect(panel.getByTestId('gl-trial')).toContainText('610000');
      await expect(panel.getByTestId('gl-trial')).toContainText('Charges d’exploitation');
      await expect(panel.getByText('Journal (1 écriture)')).toBeVisible();
      await panel.getByTestId('gl-entry').click();
      await expect(panel.getByTestId('gl-entry-line').first()).toContainText('610000 — Charges d’exploitation');
      await expect(panel.getByTestId('gl-entry-line').first()).toContainText('D 1 250,50');

      // A manual entry: 100 against 99.99 cannot be posted.
      const { form, lines } = await manualEntry(panel, 'OD-1', 'Apport en caisse', '100', '99,99');
      const post = form.getByRole('button', { name: 'Valider définitivement' });
      await expect(post).toBeDisabled();
      await lines.nth(1).getByLabel('Crédit').fill('100');
      await expect(form.getByTestId('gl-manual-totals')).toHaveText('Débit 100,00 · Crédit 100,00');
      await expect(lines.nth(0).getByRole('button', { name: 'Retirer la ligne' })).toBeDisabled();
      await post.click();
      await expect(page.getByTestId('toast')).toContainText('Écriture validée');
      await expect(form).toHaveCount(0);
      await expect(panel.getByText('Journal (2 écritures)')).toBeVisible();
      await expect(panel.getByTestId('gl-journal')).toContainText('OD-1');

      // The ledger's workbook: its two sheets and their columns.
      await panel.getByRole('button', { name: 'Exporter Excel' }).click();
      const ledgerFile = `grand_livre_${monthStart()}_${TODAY}.xlsx`;
      await expect(page.getByTestId('toast')).toContainText('Classeur Excel généré');
      await expect(page.getByTestId('toast')).toContainText(ledgerFile);
      const ledger = await workbook(join(kr.dir, ledgerFile));
      expect(ledger.names).toEqual(['Balance', 'Journal']);
      for (const header of ['Compte', 'Libellé', 'Type', 'Débit', 'Crédit', 'Solde', 'Référence', 'Utilisateur', 'Libellé compte', 'Libellé écriture', 'Écriture manuelle', 'OD-1'])
        expect(ledger.strings).toContain(header);

      // The statements: the expense line leads to its entry.
      await page.getByRole('button', { name: /^États financiers/ }).click();
      const statements = page.getByTestId('statements-panel');
      const line = statements.getByTestId('fin-line').filter({ hasText: '610000 — Charges d’exploitation' });
      await line.click();
      await expect(statements.getByTestId('fin-sources')).toContainText('Sources — 610000 — Charges d’exploitation');
      await expect(statements.getByTestId('fin-source')).toContainText('1 250,50 DA');
      await expect(statements.getByTestId('fin-source-kind')).toHaveText('· Dépense');
      await line.click();
      await expect(statements.getByTestId('fin-sources')).toHaveCount(0);
      await statements.getByRole('tab', { name: 'Bilan' }).click();
      await expect(statements.getByTestId('fin-table')).toContainText('Total passif ✓');
      await statements.getByRole('tab', { name: 'Flux de trésorerie' }).click();
      await expect(statements.getByTestId('fin-table')).toContainText('Trésorerie de clôture ✓');
      await statements.getByRole('button', { name: 'Exporter Excel' }).click();
      const statementsFile = `etats_financiers_${monthStart()}_${TODAY}.xlsx`;
      await expect(page.getByTestId('toast')).toContainText(statementsFile);
      const book = await workbook(join(kr.dir, statementsFile));
      expect(book.names).toEqual(['Compte de résultat', 'Bilan', 'Flux de trésorerie']);
      for (const text of ['Compte de résultat comparatif', 'Bilan comparatif', 'Flux de trésorerie comparatifs', 'Section', 'Rubrique', 'Période actuelle', 'Comparatif', 'Écart', 'Résultat net', 'Trésorerie de clôture (réconciliée)'])
        expect(book.strings).toContain(text);
      // The first row of the profit and loss: the expense line and its difference.
      const first = sheetRow(book.files.get('xl/worksheets/sheet1.xml'), 5);
      expect(Number(first.C.value)).toBe(1250.5);
      expect(Number(first.E.value)).toBe(1250.5);

      // A comparative period that ends before it starts cannot be computed.
      const comparative = statements.locator('fieldset').nth(1);
      await comparative.getByLabel('Au').fill('2000-01-01');
      await expect(statements.getByRole('button', { name: 'Calculer' })).toBeDisabled();
    });
  }

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: each journal says its kind, the stock's beside the others, on its row and in the workbook`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await saveInto(page, kr.dir);
      const authToken = await kr.managerToken();
      await kr.call('expense_create', { draft: { category: 'Loyer', amount: 300, paymentMethod: 'card', note: '', businessDate: TODAY }, authToken });
      await addProduct(kr, { id: 'p-tea', name: 'Thé', price: 20, cost: 8, stock: 5 });
      await kr.call('stock_adjust', { productId: 'p-tea', delta: -2, reason: 'damage', authToken });
      // The shop trades now: a catalogue read again with two teas fewer is a
      // correction, its loss at the teas' cost, no longer opening stock.
      const tea = (await kr.call('get_products')).find((p) => p.id === 'p-tea');
      await kr.call('bulk_import_products', { products: [{ ...tea, stock: 1 }], authToken });
      // A customer settles part of a debt at the till.
      await kr.call('upsert_contact', { contact: { id: 'ct-lina', type: 'client', name: 'Lina', phone: '', email: '', address: '', notes: '', balance: -100, creditLimit: 0, paymentTermsDays: 0, vatRate: null }, authToken });
      await openTill(page, kr, '6829', 500);
      await kr.call('contacts_settle_credit', { contactId: 'ct-lina', amount: 40, userId: '', userName: '', registerId: 'register-main', businessDate: TODAY, authToken });
      await open(page, kr, '/management/reports');
      await page.getByRole('tab', { name: /Comptabilité/ }).click();
      await page.getByRole('button', { name: /^Grand livre/ }).click();
      const panel = page.getByTestId('ledger-panel');
      const kind = (text) => panel.getByTestId('gl-entry').filter({ hasText: text }).getByTestId('gl-entry-kind');
      await expect(kind('Loyer')).toHaveText('· Dépense');
      await expect(kind('Thé · Casse ou dommage')).toHaveText('· Correction de stock');
      await expect(kind('Règlement client')).toHaveText('· Règlement client');
      await expect(panel.getByTestId('gl-entry').filter({ hasText: '· Stock initial' })).toContainText('Thé');
      const imported = panel.getByTestId('gl-entry').filter({ hasText: 'Thé · Import du catalogue' });
      await expect(imported.getByTestId('gl-entry-kind')).toHaveText('· Correction de stock');
      await imported.click();
      await expect(panel.getByTestId('gl-entry-line').filter({ hasText: '600000' })).toContainText('D 16,00');
      await expect(panel.getByTestId('gl-entry-line').filter({ hasText: '300000' })).toContainText('C 16,00');
      await imported.click();
      await expect(panel.getByTestId('gl-entry').filter({ hasText: '· Stock initial' })).toHaveCount(1);
      await expect(panel.getByTestId('gl-journal')).not.toContainText(/stock_adjustment|stock_opening/);
      await panel.getByRole('button', { name: 'Exporter Excel' }).click();
      await expect(page.getByTestId('toast')).toContainText('Classeur Excel généré');
      const ledger = await workbook(join(kr.dir, `grand_livre_${monthStart()}_${TODAY}.xlsx`));
      for (const name of ['Dépense', 'Correction de stock', 'Stock initial', 'Règlement client']) expect(ledger.strings).toContain(name);
      expect(ledger.strings).not.toContain('stock_adjustment');
    });
  }

  test('a manual entry whose reply is lost, posted again with its description edited, is recorded once', async ({ page, kr }) => {
    await loseFirstAnswer(page, '**/__kr/invoke/gl_manual_journal_post');
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/reports');
    await page.getByRole('tab', { name: /Comptabilité/ }).click();
    await page.getByRole('button', { name: /^Grand livre/ }).click();
    const panel = page.getByTestId('ledger-panel');
    const { form } = await manualEntry(panel, 'OD-7', 'Apport', '100', '100');
    await form.getByRole('button', { name: 'Valider définitivement' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Écriture refusée');
    await expect(form).toBeVisible();
    await form.getByLabel('Description obligatoire').fill('Apport en caisse');
    await form.getByRole('button', { name: 'Valider définitivement' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Écriture validée');
    await expect(form).toHaveCount(0);
    await expect(panel.getByText('Journal (1 écriture)')).toBeVisible();
    await expect(panel.getByTestId('gl-journal')).toContainText('Apport');
  });

  test('in Arabic the ledger names its accounts in Arabic and reads right to left', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await kr.call('expense_create', { draft: { category: 'Loyer', amount: 300, paymentMethod: 'card', note: '', businessDate: TODAY }, authToken });
    await addProduct(kr, { id: 'p-tea', name: 'Thé', price: 20, cost: 8, stock: 5 });
    await kr.call('stock_adjust', { productId: 'p-tea', delta: -2, reason: 'damage', authToken });
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/reports');
    await page.getByRole('tab', { name: /المحاسبة/ }).click();
    await page.getByRole('button', { name: /^الدفتر الكبير/ }).click();
    const panel = page.getByTestId('ledger-panel');
    await expect(panel.getByTestId('gl-trial')).toContainText('أعباء الاستغلال');
    await expect(panel.getByTestId('gl-trial')).toContainText('البنك / البطاقة');
    await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');
    await expect(panel).not.toContainText(/Charges|Banque|Débit/);
    for (const kind of ['· مصروف', '· تصحيح مخزون', '· مخزون افتتاحي'])
      await expect(panel.getByTestId('gl-entry-kind').filter({ hasText: kind })).toHaveCount(1);
  });

  // A day of more sales than one reply lists: the screens read every page.
  const BULK = 20_005;
  /** Sales written straight into the shop's file, as years of history would have left them. */
  const seedSales = (kr) =>
    execFileSync('sqlite3', [join(kr.dir, 'data', 'kavrelo', 'pos.sqlite')], {
      input:
        '.timeout 20000\n' +
        `WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < ${BULK}) ` +
        'INSERT INTO sales (id, timestamp, business_date, items_json, subtotal, total, payment_method, cashier_name) ' +
        `SELECT 'bulk-' || printf('%06d', i), '${TODAY}T09:00:00.000Z', '${TODAY}', ` +
        `'[{"id":"p1","name":"Pain","quantity":1,"price":1.19,"cost":0.5,"vatRate":19}]', 1.19, 1.19, 'cash', 'Admin' FROM k;\n`,
    });
  /** The end of a long list, scrolled to until it shows `text`. */
  const atEnd = (list, text) =>
    expect(async () => {
      await list.evaluate((e) => e.scrollTo(0, e.scrollHeight));
      await expect(list).toContainText(text, { timeout: 2_000 });
    }).toPass({ timeout: 60_000 });
  for (const { width, height, language } of [
    { width: 1280, height: 800, language: 'fr' },
    { width: 1024, height: 768, language: 'fr' },
    { width: 1280, height: 800, language: 'ar' },
  ]) {
    test(`at ${width}×${height} in ${language === 'fr' ? 'French' : 'Arabic'}: a day of more sales than one reply lists, every entry in the ledger, the statements and the VAT register`, async ({ page, kr }) => {
      test.setTimeout(180_000);
      await page.setViewportSize({ width, height });
      seedSales(kr);
      const authToken = await kr.managerToken();
      await signIn(page, kr, '6829');
      if (language === 'ar') await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
      const fr = language === 'fr';
      await open(page, kr, '/management/reports');
      await page.getByRole('tab', { name: fr ? /Comptabilité/ : /المحاسبة/ }).click();

      // The ledger: the count of every page, and the last sale at the end of the journal.
      await page.getByRole('button', { name: fr ? /^Grand livre/ : /^الدفتر الكبير/ }).click();
      const ledger = page.getByTestId('ledger-panel');
      await expect(ledger.getByRole('heading', { name: fr ? /^Journal \(20\s?005 écritures\)$/ : /20\s?005/ })).toBeVisible({ timeout: 60_000 });
      await atEnd(ledger.getByTestId('gl-journal'), '#020005');
      if (!fr) await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');

      // The statements: the sales line leads to every sale, the last one among them.
      await page.getByRole('button', { name: fr ? /^États financiers/ : /^القوائم المالية/ }).click();
      const statements = page.getByTestId('statements-panel');
      await statements.getByTestId('fin-line').filter({ hasText: '700000' }).click();
      await atEnd(statements.getByTestId('fin-sources').locator('.statement-sources'), '#020005');

      // The VAT register: a line per sale, the last one at the end.
      await page.getByRole('button', { name: fr ? /^Journal de TVA/ : /^سجل الرسم/ }).click();
      const vat = page.getByTestId('vat-panel');
      await expect(vat.getByTestId('vat-totals')).toContainText(fr ? /3\s800,95/ : /3\.800,95/, { timeout: 60_000 });
      await atEnd(vat.getByTestId('vat-lines'), '#020005');
    });
  }
});
