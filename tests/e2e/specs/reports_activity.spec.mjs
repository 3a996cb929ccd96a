import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { countCalls } from '../support/fixtures.mjs';
import { installDesktopChannel } from '../support/desktop_channel.mjs';
import { sheetRow, unzip } from '../support/console.mjs';
import { addProduct, openTill } from './till_support.mjs';

const saveInto = (page, folder) =>
  installDesktopChannel(page, (name, args, folder) => (name === 'plugin:dialog|save' ? `${folder}/${args.options.defaultPath}` : undefined), folder);

/** A sale recorded at the open till, as the till sends it. */
async function sell(kr, authToken, id, lines, extra = {}) {
  const items = lines.map(([productId, name, quantity, price]) => ({ id: productId, name, quantity, price, cost: 0, vatRate: 0 }));
  const subtotal = items.reduce((s, i) => s + i.price * i.quantity, 0);
  return kr.call('sales_create', {
    sale: { id, timestamp: new Date().toISOString(), items, subtotal, discount: 0, discountType: 'percent', total: subtotal, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1', ...extra },
    authToken,
  });
}

const pad = (n) => String(n).padStart(2, '0');
const today = () => {
  const d = new Date();
  return { iso: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, short: `${pad(d.getDate())}/${pad(d.getMonth() + 1)}`, full: `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`, file: `${pad(d.getDate())}-${pad(d.getMonth() + 1)}-${d.getFullYear()}` };
};

test.describe('the activity workspace', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: the day's cards and charts, a report read back as a workbook, its PDF and its printout`, async ({ page, kr }) => {
      test.setTimeout(150_000);
      await page.setViewportSize(viewport);
      await saveInto(page, kr.dir);
      const salesList = countCalls(page, 'sales_list');
      const authToken = await kr.managerToken();
      const profile = await kr.call('profile_get_active');
      profile.legalIdentity = { ...(profile.legalIdentity ?? {}), tradeName: 'Épicerie Nour' };
      await kr.call('profile_save_active', { profile, authToken });
      await addProduct(kr, { id: 'p-odd', name: '<b>x</b>', price: 1250, cost: 1000, stock: 10, category: 'Épicerie' });
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 100, cost: 60, stock: 50 });
      await openTill(page, kr, '6829', 5000);
      await sell(kr, authToken, 'sale-odd-1', [['p-odd', '<b>x</b>', 1, 1250]]);
      await sell(kr, authToken, 'sale-milk-1', [['p-milk', 'Lait', 3, 100]], { paymentMethod: 'card' });
      // On account, 50 of it paid since: 150 still owed, read for every customer in one call.
      await kr.call('upsert_contact', { contact: { id: 'ct-nadia', type: 'client', name: 'Nadia', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 30, vatRate: null }, authToken });
      await sell(kr, authToken, 'sale-credit-1', [['p-milk', 'Lait', 2, 100]], { paymentMethod: 'credit', clientId: 'ct-nadia' });
      await kr.call('contacts_settle_credit', { contactId: 'ct-nadia', amount: 50, userId: 'manager-1', userName: 'Admin', registerId: '', businessDate: today().iso, authToken });
      const statements = countCalls(page, 'customer_statement_get');
      const accounts = countCalls(page, 'customer_credit_accounts');
      await open(page, kr, '/management/reports');
      const activity = page.getByTestId('activity');

      await activity.getByRole('button', { name: "Aujourd'hui" }).click();
      await expect(activity.getByRole('button', { name: "Aujourd'hui" })).toHaveAttribute('aria-pressed', 'true');
      await expect(activity.getByTestId('card-revenue')).toContainText('1 750,00 DA');
      await expect(activity.getByTestId('card-revenue')).toContainText('Encaissé : 1 600,00 DA');
      await expect(activity.getByTestId('card-count')).toContainText('3');
      await expect(activity.getByTestId('card-result')).toContainText('450,00 DA');
      expect(statements.n).toBe(0);
      expect(accounts.n).toBeGreaterThan(0);
      await activity.getByRole('button', { name: 'Carte', exact: true }).click();
      await expect(activity.getByTestId('card-revenue')).toContainText('300,00 DA');
      await activity.getByRole('button', { name: 'Tout', exact: true }).click();

      // A hint of the sales chart reads the hour's amount.
      const hour = `${pad(new Date().getHours())}h`;
      await activity.getByTestId('chart-sales').locator(`[data-testid="chart-band"][aria-label="${hour}"]`).hover();
      await expect(activity.getByTestId('chart-sales').getByTestId('chart-hint')).toHaveText(`${hour} · 1 750,00 DA`);

      // The transactions, one unfolded, then the workbook read back.
      await activity.getByTestId('report-card-transactions').click();
      const dialog = page.getByTestId('report-dialog');
      await expect(dialog.getByTestId('report-period')).toHaveText(`${today().full} — ${today().full}`);
      await dialog.getByTestId('report-sale').filter({ hasText: '#milk-1' }).click();
      await expect(dialog.getByTestId('report-sale-lines')).toContainText('Lait');
      await dialog.getByRole('button', { name: 'Exporter Excel' }).click();
      const file = `rapport_transactions_${today().file}_${today().file}.xlsx`;
      await expect(page.getByTestId('toast')).toContainText(file);
      const files = await unzip(join(kr.dir, file));
      expect([...files.get('xl/workbook.xml').matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1])).toEqual(['Transactions']);
      const sheet = files.get('xl/worksheets/sheet1.xml');
      const headers = Object.values(sheetRow(sheet, 4));
      expect(headers).toHaveLength(7);
      expect(sheet).toContain('Articles');
      expect(sheet).toContain('&lt;b&gt;x&lt;/b&gt; ×1');
      await dialog.getByRole('button', { name: 'Fermer' }).click();

      // Profitability: the categories sheet, then the articles sheet.
      await activity.getByTestId('report-card-profitability').click();
      await expect(dialog.getByTestId('report-table')).toContainText('Épicerie');
      await dialog.getByRole('button', { name: 'Exporter Excel' }).click();
      const profitFile = `rapport_profitability_${today().file}_${today().file}.xlsx`;
      await expect(page.getByTestId('toast')).toContainText(profitFile);
      const profit = await unzip(join(kr.dir, profitFile));
      expect([...profit.get('xl/workbook.xml').matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1])).toEqual(['Catégories', 'Articles']);
      expect(profit.get('xl/worksheets/sheet1.xml')).toContain('Taux de marge');

      // The preview, its PDF written by the core, and the printout.
      await dialog.getByRole('button', { name: 'Aperçu / PDF' }).click();
      const preview = page.getByTestId('report-preview');
      await expect(preview.getByTestId('preview-page')).toHaveCount(1);
      await expect(preview).toContainText('Page 1/1');
      await preview.getByRole('button', { name: 'PDF' }).click();
      const pdf = `rapport_profitability_${today().file}_${today().file}.pdf`;
      await expect(page.getByTestId('toast')).toContainText('PDF généré');
      const text = execFileSync('pdftotext', ['-layout', join(kr.dir, pdf), '-'], { encoding: 'utf8' });
      // Headed with the shop's name, its amounts to the cent.
      expect(text).toContain('Épicerie Nour');
      expect(text).toContain('Rentabilité');
      expect(text).toMatch(/1\s250,00 DA/);
      expect(text).toContain('Page 1/1');
      await preview.getByRole('button', { name: 'Imprimer' }).click();
      const printed = await page.waitForFunction(() => document.querySelector('iframe[srcdoc]')?.getAttribute('srcdoc'));
      const html = await printed.jsonValue();
      expect(html).toContain('&lt;b&gt;x&lt;/b&gt;');
      expect(html).not.toContain('<b>x</b>');
      expect(salesList.n).toBe(0);
    });
  }

  test('every report exported as a workbook reads back with its sheets and column headers', async ({ page, kr }) => {
    test.setTimeout(150_000);
    await saveInto(page, kr.dir);
    const authToken = await kr.managerToken();
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 100, cost: 60, stock: 50, category: 'Crèmerie' });
    await addProduct(kr, { id: 'p-old', name: 'Conserve', price: 300, cost: 200, stock: 4 });
    await openTill(page, kr, '6829', 5000);
    await sell(kr, authToken, 'sale-book-1', [['p-milk', 'Lait', 3, 100]]);
    await sell(kr, authToken, 'sale-book-2', [['p-milk', 'Lait', 1, 100]], { paymentMethod: 'card', discount: 10, discountType: 'fixed', total: 90 });
    await kr.call('expense_create', { draft: { category: 'Loyer', amount: 500, paymentMethod: 'card', note: '', businessDate: today().iso }, authToken });
    const lastSold = countCalls(page, 'items_last_sold');
    await open(page, kr, '/management/reports');
    const activity = page.getByTestId('activity');
    await activity.getByRole('button', { name: "Aujourd'hui" }).click();
    const dialog = page.getByTestId('report-dialog');
    const texts = (xml) => [...xml.matchAll(/<t[^>]*>([^<]*)<\/t>/g)].map((m) => m[1].replace(/&apos;/g, "'").replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
    const books = {
      top_products: [['Produits'], ['Rang', 'Article', 'Quantité vendue', "Chiffre d'affaires", 'Dernière vente']],
      slow_products: [['Faible rotation'], ['Article', 'Quantité vendue', "Chiffre d'affaires", 'Dernière vente']],
      payment_breakdown: [['Paiements'], ['Mode de paiement', 'Transactions', 'Montant']],
      expenses: [['Dépenses'], ['Date', 'Catégorie', 'Paiement', 'Fournisseur', 'Note', 'État', 'Montant']],
      cashier_performance: [['Caissiers'], ['Caissier', 'Tickets', 'Ticket moyen', 'Ventes', 'Marge']],
      profitability: [['Catégories', 'Articles'], ['Catégorie', 'Quantité', 'Ventes', 'Coût', 'Marge', 'Taux de marge']],
      dormant_stock: [['Stock dormant'], ['Article', 'Catégorie', 'Stock', 'Valeur', 'Dernière vente', 'Jours sans vente', 'État']],
      sales_audit: [['Contrôle ventes'], ['Date', 'Référence', 'Caissier', 'Opération', 'Remise', 'Remboursé', 'Vente nette']],
      transactions: [['Transactions'], ['Date', 'Référence', 'Articles', 'Caissier', 'Paiement', 'Bénéfice', 'Total']],
    };
    for (const [id, [sheets, headers]] of Object.entries(books)) {
      await activity.getByTestId(`report-card-${id}`).click();
      await expect(dialog.getByTestId('report-period')).toBeVisible();
      if (id === 'dormant_stock') {
        // The article never sold is dormant, the one sold today is not: read from each article's last sale.
        await expect(dialog.getByTestId('report-table')).toContainText('Conserve');
        await expect(dialog.getByTestId('report-table')).toContainText('Jamais vendu');
        await expect(dialog.getByTestId('report-table')).not.toContainText('Lait');
        expect(lastSold.n).toBeGreaterThan(0);
      }
      await dialog.getByRole('button', { name: 'Exporter Excel' }).click();
      const file = `rapport_${id}_${today().file}_${today().file}.xlsx`;
      await expect(page.getByTestId('toast').filter({ hasText: file })).toBeVisible();
      const files = await unzip(join(kr.dir, file));
      expect([...files.get('xl/workbook.xml').matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1]), id).toEqual(sheets);
      expect(texts(files.get('xl/worksheets/sheet1.xml')), id).toEqual(expect.arrayContaining(headers));
      await dialog.getByRole('button', { name: 'Fermer' }).click();
      await expect(dialog).toBeHidden();
    }
  });

  // 6 × 200 DA at 19 % VAT, cost 800: 1 008,40 DA before VAT, 208,40 DA of margin, 20,7 %.
  async function sellJuice(kr, authToken) {
    await addProduct(kr, { id: 'p-jus', name: 'Jus d’orange', price: 200, cost: 800 / 6, stock: 60, category: 'Boissons', vatRate: 19 });
    const items = [{ id: 'p-jus', name: 'Jus d’orange', quantity: 6, price: 200, cost: 800 / 6, vatRate: 19 }];
    await kr.call('sales_create', {
      sale: { id: 'sale-jus-1', timestamp: new Date().toISOString(), items, subtotal: 1200, discount: 0, discountType: 'percent', total: 1200, paymentMethod: 'card', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
      authToken,
    });
  }
  const LONG_SHOP = 'Épicerie fine et produits du terroir de la Casbah — Maison Benali & Fils, depuis 1962, Alger Centre, Bab El Oued';
  const words = (pdf, dir) => {
    const bbox = execFileSync('pdftotext', ['-bbox', join(dir, pdf), '-'], { encoding: 'utf8' });
    return [...bbox.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((m) => ({ x0: +m[1], y0: +m[2], x1: +m[3], y1: +m[4], text: m[5] }));
  };
  const unmarked = (text) => text.replace(/[\u202a-\u202e]/g, '');

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: profitability on one base before VAT, on screen, in the workbook and in a PDF headed by a long shop name`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      await saveInto(page, kr.dir);
      const authToken = await kr.managerToken();
      const profile = await kr.call('profile_get_active');
      profile.legalIdentity = { ...(profile.legalIdentity ?? {}), tradeName: LONG_SHOP };
      await kr.call('profile_save_active', { profile, authToken });
      await openTill(page, kr, '6829', 5000);
      await sellJuice(kr, authToken);
      await open(page, kr, '/management/reports');
      const activity = page.getByTestId('activity');
      await activity.getByRole('button', { name: "Aujourd'hui" }).click();
      await activity.getByTestId('report-card-profitability').click();
      const dialog = page.getByTestId('report-dialog');
      const item = dialog.getByTestId('report-table').locator('tr').filter({ hasText: 'Jus d’orange' });
      // Ventes − Coût = Marge, and Taux = Marge ÷ Ventes.
      await expect(item).toContainText(/1[\s\u202f]008,40 DA\s*800,00 DA\s*208,40 DA\s*20,7 %/);

      await dialog.getByRole('button', { name: 'Exporter Excel' }).click();
      const book = `rapport_profitability_${today().file}_${today().file}.xlsx`;
      await expect(page.getByTestId('toast').filter({ hasText: book })).toBeVisible();
      const articles = (await unzip(join(kr.dir, book))).get('xl/worksheets/sheet2.xml');
      const row = sheetRow(articles, 5);
      expect([row.C.value, row.D.value, row.E.value]).toEqual(['1008.4', '800', '208.4']);
      expect(Number(row.F.value)).toBeCloseTo(0.2067, 4);

      await dialog.getByRole('button', { name: 'Aperçu / PDF' }).click();
      await page.getByTestId('report-preview').getByRole('button', { name: 'PDF' }).click();
      await expect(page.getByTestId('toast').filter({ hasText: 'PDF généré' })).toBeVisible();
      const pdf = `rapport_profitability_${today().file}_${today().file}.pdf`;
      const text = execFileSync('pdftotext', [join(kr.dir, pdf), '-'], { encoding: 'utf8' });
      expect(text).toMatch(/1[\s\u202f]008,40 DA/);
      // The name wraps inside the page, beside the page number and never over it.
      const all = words(pdf, kr.dir);
      const width = Number(/Page size:\s+([\d.]+)/.exec(execFileSync('pdfinfo', [join(kr.dir, pdf)], { encoding: 'utf8' }))[1]);
      for (const w of all) expect(w.x1, w.text).toBeLessThanOrEqual(width - 41);
      const number = all.filter((w) => w.text === 'Page' || w.text === '1/1');
      expect(number).toHaveLength(2);
      for (const w of all.filter((w) => !number.includes(w))) {
        for (const n of number) expect(w.x1 <= n.x0 || w.x0 >= n.x1 || w.y1 <= n.y0 || w.y0 >= n.y1, `${w.text} over ${n.text}`).toBe(true);
      }
      expect(text.replace(/\s+/g, ' ')).toContain(LONG_SHOP);
    });
  }

  test('in Arabic the profitability PDF reads right to left, with its page number and footer in Arabic and its words whole', async ({ page, kr }) => {
    test.setTimeout(120_000);
    await saveInto(page, kr.dir);
    const authToken = await kr.managerToken();
    await openTill(page, kr, '6829', 5000);
    await sellJuice(kr, authToken);
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/reports');
    const activity = page.getByTestId('activity');
    await activity.getByRole('button', { name: 'اليوم', exact: true }).click();
    await activity.getByTestId('report-card-profitability').click();
    const dialog = page.getByTestId('report-dialog');
    await expect(dialog.getByTestId('report-table')).toContainText('20,7 %');
    await dialog.getByRole('button', { name: 'معاينة / PDF' }).click();
    await page.getByTestId('report-preview').getByRole('button', { name: 'PDF', exact: true }).click();
    await expect(page.getByTestId('toast').filter({ hasText: 'PDF' }).filter({ hasText: '.pdf' })).toBeVisible();
    const pdf = `rapport_profitability_${today().file}_${today().file}.pdf`;
    const text = unmarked(execFileSync('pdftotext', [join(kr.dir, pdf), '-'], { encoding: 'utf8' }));
    for (const piece of ['المردودية', 'صفحة 1/1', 'أُنشئ بواسطة Kavrelo', 'المادة', 'الفئة', 'المبيعات', 'التكلفة', 'الهامش', 'النسبة', 'Jus', 'd’orange']) {
      expect(text, piece).toContain(piece);
    }
    expect(text).not.toContain('Généré');
    // The first column on the right, the last on the left.
    // pdftotext's boxes hold an Arabic word's letters from left to right.
    const all = words(pdf, kr.dir);
    const find = (word) => all.find((w) => w.text === word || [...w.text].reverse().join('') === word);
    const level = find('المستوى');
    const rate = find('النسبة');
    expect(level.x0).toBeGreaterThan(rate.x1);
  });

  // The stored range is the one read, and one the screen does not know counts as the last 14 days.
  for (const [stored, firstDay, pressed] of [
    ['year', (d) => new Date(d.getFullYear(), 0, 1), ['Cette année', 'Tout']],
    ['quarter', (d) => new Date(d.getFullYear(), d.getMonth(), d.getDate() - 13), ['Tout']],
  ]) {
    test(`a stored range "${stored}" opens the screen from ${stored === 'year' ? '1 January' : '13 days ago'}`, async ({ page, kr }) => {
      const authToken = await kr.managerToken();
      const [me] = (await kr.call('users_list', { authToken })).filter((u) => u.role === 'manager');
      await kr.call('settings_save', { key: `kr-screen-prefs:${me.id}`, value: { reports: { range: stored, workspace: 'activity' } }, authToken });
      await signIn(page, kr, '6829');
      await open(page, kr, '/management/reports');
      const activity = page.getByTestId('activity');
      const d = new Date();
      const day = (x) => `${pad(x.getDate())}/${pad(x.getMonth() + 1)}/${x.getFullYear()}`;
      await expect(activity.getByTestId('activity-from')).toContainText(day(firstDay(d)));
      await expect(activity.getByTestId('activity-to')).toContainText(day(d));
      await expect(activity.locator('[aria-pressed="true"]')).toHaveText(pressed);
    });
  }

  test('in Arabic the charts run right to left with the values on the right', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 100, cost: 60, stock: 50 });
    await openTill(page, kr, '6829', 5000);
    await sell(kr, authToken, 'sale-ar-1', [['p-milk', 'Lait', 2, 100]]);
    // On account, 100 of it paid since: 200 still owed.
    await kr.call('upsert_contact', { contact: { id: 'ct-amine', type: 'client', name: 'Amine', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 30, vatRate: null }, authToken });
    await sell(kr, authToken, 'sale-ar-credit', [['p-milk', 'Lait', 3, 100]], { paymentMethod: 'credit', clientId: 'ct-amine' });
    await kr.call('contacts_settle_credit', { contactId: 'ct-amine', amount: 100, userId: 'manager-1', userName: 'Admin', registerId: '', businessDate: today().iso, authToken });
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/reports');
    await page.getByTestId('activity').getByRole('button', { name: 'اليوم', exact: true }).click();
    await expect(page.getByTestId('card-revenue')).toContainText('المحصل : 300,00 دج');
    await expect(page.getByTestId('card-revenue')).toContainText('200,00 دج');
    const chart = page.getByTestId('chart-sales');
    await expect(chart).toHaveAttribute('data-dir', 'rtl');
    const xs = await chart.locator('text.chart-x').evaluateAll((els) => els.map((e) => Number(e.getAttribute('x'))));
    expect(xs[0]).toBeGreaterThan(xs[xs.length - 1]);
    const ys = await chart.locator('text.chart-y').evaluateAll((els) => els.map((e) => Number(e.getAttribute('x'))));
    expect(Math.min(...ys)).toBeGreaterThan(500);
    await expect(page.getByTestId('activity')).toContainText('دليل التقارير');
    await expect(page.getByTestId('activity')).not.toContainText(/Catalogue|Ventes|Bénéfice/);
  });
});
