import { join } from 'node:path';
import { expect, open, test } from '../support/fixtures.mjs';
import { installDesktopChannel } from '../support/desktop_channel.mjs';
import { sheetRow, unzip } from '../support/console.mjs';
import { TODAY, addProduct, openTill } from './till_support.mjs';

const saveInto = (page, folder) =>
  installDesktopChannel(page, (name, args, folder) => (name === 'plugin:dialog|save' ? `${folder}/${args.options.defaultPath}` : undefined), folder);

/** A cash sale of one article at 19 % VAT, as the till sends it. */
async function sellTaxed(kr, id, price) {
  const authToken = await kr.managerToken();
  const items = [{ id: 'p-vat', name: 'Café', quantity: 1, price, cost: 0, vatRate: 19 }];
  return kr.call('sales_create', {
    sale: { id, timestamp: new Date().toISOString(), items, subtotal: price, discount: 0, discountType: 'percent', total: price, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
    authToken,
  });
}

const monthStart = () => `${TODAY.slice(0, 7)}-01`;
const frDate = (d) => `${d.slice(8, 10)}/${d.slice(5, 7)}/${d.slice(0, 4)}`;

/** The cells of a register line at these positions show their whole text, inside the line; the one at `readable` (the first by default) is at least 40 px wide. */
async function expectCellsWhole(line, positions, readable = positions[0]) {
  const cells = await line.evaluate((row, at) => {
    const box = row.getBoundingClientRect();
    return at.map((i) => {
      const c = row.children[i];
      const r = c.getBoundingClientRect();
      return { text: c.textContent, width: r.width, cut: c.scrollWidth > c.clientWidth + 1, inside: r.left >= box.left - 1 && r.right <= box.right + 1 };
    });
  }, [...positions, readable]);
  const shown = cells.pop();
  for (const c of cells) expect(c, c.text).toMatchObject({ cut: false, inside: true });
  expect(shown.width, shown.text).toBeGreaterThan(40);
}

async function openVat(page, kr, workspace, tool) {
  await open(page, kr, '/management/reports');
  await page.getByRole('tab', { name: workspace }).click();
  await page.getByRole('button', { name: tool }).click();
  return page.getByTestId('vat-panel');
}

test.describe('the VAT register', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a sale's VAT line, an adjustment into a credit, the range filed and locked, and its workbook read back`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      await saveInto(page, kr.dir);
      await addProduct(kr, { id: 'p-vat', name: 'Café', price: 1190, cost: 0, stock: 10, vatRate: 19 });
      await openTill(page, kr, '6829', 5000);
      await sellTaxed(kr, 'sale-vat-a1b2c3', 1190);
      const panel = await openVat(page, kr, /Comptabilité/, /^Journal de TVA/);

      await expect(panel.getByTestId('vat-totals')).toContainText('TVA collectée190,00 DA');
      await expect(panel.getByTestId('vat-net')).toHaveText('TVA à payer190,00 DA');
      const line = panel.getByTestId('vat-line');
      await expect(line).toHaveCount(1);
      for (const text of ['#a1b2c3 (collectée)', 'Vente client', '19%', '1 000,00 DA', '190,00 DA']) await expect(line).toContainText(text);
      // Every cell of the line in its column: the description read, the amounts whole.
      await expectCellsWhole(line, [2, 3, 4, 5]);

      // A range that ends before it starts cannot be computed.
      const compute = panel.getByRole('button', { name: 'Calculer' });
      await panel.getByLabel('Au').fill('2000-01-01');
      await expect(compute).toBeDisabled();
      await panel.getByLabel('Au').fill(TODAY);
      await expect(compute).toBeEnabled();

      // An adjustment: a tax under a cent keeps the button disabled; 400 deducted turns the net into a credit.
      await panel.getByRole('button', { name: 'Ajustement', exact: true }).click();
      const form = panel.getByTestId('vat-adjust-form');
      await form.getByLabel('Sens').selectOption({ label: 'TVA déductible' });
      await form.getByLabel('TVA', { exact: true }).fill('0.004');
      await form.getByLabel('Motif obligatoire').fill('Facture fournisseur reçue en retard');
      const save = form.getByRole('button', { name: 'Enregistrer l’ajustement' });
      await expect(save).toBeDisabled();
      await form.getByLabel('Base HT').fill('2105,26');
      await form.getByLabel('TVA', { exact: true }).fill('400');
      await save.click();
      await expect(page.getByTestId('toast').filter({ hasText: 'Ajustement TVA enregistré' })).toContainText('L’écriture est append-only et restera traçable.');
      await expect(form).toHaveCount(0);
      await expect(panel.getByTestId('vat-net')).toHaveText('Crédit de TVA210,00 DA');
      await expect(panel.getByTestId('vat-totals')).toContainText('Ajustements nets-400,00 DA');
      await expect(line).toHaveCount(2);
      await expect(line.filter({ hasText: '(déductible)' })).toContainText('Facture fournisseur reçue en retard');
      // Opened again, the form kept its direction and rate and lost its amounts and reason.
      await panel.getByRole('button', { name: 'Ajustement', exact: true }).click();
      await expect(form.getByLabel('Sens')).toHaveValue('input');
      await expect(form.getByLabel('Taux %')).toHaveValue('19');
      await expect(form.getByLabel('Motif obligatoire')).toHaveValue('');

      // Filing locks the range.
      await panel.getByRole('button', { name: 'Déposer et verrouiller' }).click();
      const ask = page.getByRole('dialog').filter({ hasText: `Déposer et verrouiller la TVA du ${frDate(monthStart())} au ${frDate(TODAY)} ?` });
      await ask.getByRole('button', { name: 'Déposer et verrouiller' }).click();
      await expect(page.getByTestId('toast').filter({ hasText: 'Période TVA déposée' })).toContainText('désormais immuables');
      await expect(panel.getByTestId('vat-filed-by')).toHaveText(/^Déposée par \S/);
      await expect(panel.getByRole('button', { name: 'Déposer et verrouiller' })).toHaveCount(0);
      await expect(panel.getByTestId('vat-filed-periods')).toHaveText(
        `Périodes déposées: ${monthStart() === TODAY ? frDate(TODAY) : `${frDate(monthStart())} – ${frDate(TODAY)}`}`,
      );

      // A date of the filed range takes no more adjustment; the form keeps what was typed.
      await form.getByLabel('TVA', { exact: true }).fill('10');
      await form.getByLabel('Motif obligatoire').fill('Après dépôt');
      await form.getByRole('button', { name: 'Enregistrer l’ajustement' }).click();
      await expect(page.getByTestId('toast').filter({ hasText: 'Ajustement refusé' })).toContainText('Cette date appartient à une période TVA déjà déposée');
      await expect(form.getByLabel('Motif obligatoire')).toHaveValue('Après dépôt');

      // The workbook.
      await panel.getByRole('button', { name: 'Exporter Excel' }).click();
      const file = `TVA_${monthStart()}_${TODAY}.xlsx`;
      await expect(page.getByTestId('toast').filter({ hasText: 'Classeur Excel généré' })).toContainText(file);
      const files = await unzip(join(kr.dir, file));
      expect([...files.get('xl/workbook.xml').matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1])).toEqual(['Registre TVA']);
      const strings = [...files.get('xl/worksheets/sheet1.xml').matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((m) => m[1]);
      for (const text of ['Registre TVA détaillé', `${frDate(monthStart())} au ${frDate(TODAY)} · Période déposée`, 'Sens', 'Type de source', 'Numéro', 'Total TTC', 'Collectée', 'Déductible', 'sale', 'adjustment', '#a1b2c3'])
        expect(strings).toContain(text);
      // Lines in the register's order: the adjustment, then the sale.
      const rows = [5, 6].map((n) => sheetRow(files.get('xl/worksheets/sheet1.xml'), n));
      expect(rows.map((r) => Number(r.F.value))).toEqual([0.19, 0.19]);
      expect(rows.map((r) => Number(r.H.value))).toEqual([400, 190]);
      // A long reason keeps a readable width (the rest in its tooltip); the amounts stay whole.
      for (const l of await line.all()) await expectCellsWhole(l, [3, 4, 5], 2);
    });
  }

  test('in Arabic the register reads right to left and names its figures in Arabic', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-vat', name: 'Café', price: 1190, cost: 0, stock: 10, vatRate: 19 });
    await openTill(page, kr, '6829', 5000);
    await sellTaxed(kr, 'sale-vat-ar0001', 1190);
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    const panel = await openVat(page, kr, /المحاسبة/, /^سجل الرسم/);
    await expect(page.locator('[data-screen="reports"]')).toHaveAttribute('dir', 'rtl');
    await expect(panel.getByTestId('vat-net')).toContainText('الرسم الواجب دفعه');
    await expect(panel.getByTestId('vat-net')).toContainText('190,00 دج');
    await expect(panel.getByTestId('vat-line')).toContainText('(محصّل)');
    await expect(panel.getByTestId('vat-line')).toContainText('بيع لزبون');
    await page.setViewportSize({ width: 1024, height: 768 });
    await expectCellsWhole(panel.getByTestId('vat-line'), [2, 3, 4, 5]);
    await expect(panel).not.toContainText(/TVA|collectée|Vente/);
  });
});
