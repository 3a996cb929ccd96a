// The contacts screen walked as a new manager would: a customer added, a
// debt settled at this till (an amount above it refused first), the export,
// an import matched by phone, the statement, and the recycle bin.
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { sheetRow, unzip } from '../support/console.mjs';
import { expect, open, test } from '../support/fixtures.mjs';
import { expectChosenTabMarked, loseFirstAnswer, openTill, recordCalls } from './till_support.mjs';

const customer = (over) => ({ type: 'client', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null, ...over });

async function openContacts(page, kr) {
  await openTill(page, kr, '6829', 500);
  await open(page, kr, '/management/contacts');
  await expect(page.getByTestId('contacts-screen')).toBeVisible();
}

for (const viewport of [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
]) {
  test(`a customer added, its debt settled in cash at this till (${viewport.width}×${viewport.height})`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', { contact: customer({ id: 'ct-karim', name: 'Karim', phone: '0555 12 34', balance: -1500 }), authToken });
    const settles = recordCalls(page, 'contacts_settle_credit');
    const upserts = recordCalls(page, 'upsert_contact');
    await openContacts(page, kr);

    // A new customer from the form.
    await page.getByRole('button', { name: 'Nouveau client' }).click();
    const form = page.getByTestId('contact-form');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByText('Le nom est obligatoire.').first()).toBeVisible();
    expect(upserts).toHaveLength(0);
    await form.getByLabel('Nom').fill('Nadia');
    await form.getByLabel('Téléphone').fill('+213 661');
    // A limit that reads as no number is refused, not saved as "no limit";
    // the French grouping of thousands reads.
    const limit = form.getByLabel(/^Plafond de crédit/);
    await limit.fill('50 000 DA');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByText('« Plafond de crédit (DA) » : tapez un nombre, par exemple 50 000 ou 12,50.').first()).toBeVisible();
    expect(upserts).toHaveLength(0);
    await limit.fill('50 000');
    await form.getByLabel(/^Solde initial/).fill('-1 250,50');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByText('Contact ajouté').first()).toBeVisible();
    expect(upserts[0].contact).toMatchObject({ creditLimit: 50000, balance: -1250.5 });
    expect(upserts[0].contact.id).toMatch(/^ct-/);
    expect(upserts[0].authToken).toBeTruthy();

    // The search keeps the typed spacing of a phone.
    const search = page.getByPlaceholder('Nom, téléphone ou email');
    await search.fill('55 12');
    await expect(page.locator('[data-contact-id]')).toHaveCount(1);
    await search.fill('');

    const karim = page.locator('[data-contact-id="ct-karim"]');
    await karim.getByRole('button', { name: 'Encaisser' }).click();
    const dialog = page.getByTestId('settle-dialog');
    await expect(dialog).toContainText('Reste dû : 1');
    await dialog.getByRole('textbox').fill('1500,02');
    await dialog.getByRole('button', { name: 'Encaisser' }).click();
    await expect(dialog.getByRole('alert')).toContainText('Montant invalide');
    await expect(dialog.getByRole('alert')).toContainText('Maximum 1');
    expect(settles).toHaveLength(0);

    await dialog.getByRole('textbox').fill('1500');
    await dialog.getByRole('button', { name: 'Encaisser' }).click();
    await expect(page.getByText('Règlement encaissé').first()).toBeVisible();
    expect(settles).toHaveLength(1);
    expect(settles[0]).toMatchObject({ contactId: 'ct-karim', amount: 1500 });
    expect(settles[0].registerId).toBeTruthy();
    expect(settles[0].authToken).toBeTruthy();
    await expect(karim.locator('[data-col="balance"]')).toHaveText(/^0,00$/);
    const moves = (await kr.call('cash_list', { authToken })).filter((m) => m.amount === 1500);
    expect(moves).toHaveLength(1);
    expect(moves[0].businessDate).toBe(settles[0].businessDate);

    // The statement: the payment under its column headers, its reference
    // short, nothing left due.
    await karim.getByRole('button', { name: 'Relevé client' }).click();
    const statement = page.getByTestId('statement-dialog');
    await expect(statement).toContainText('Solde dû 0,00');
    const entries = statement.getByTestId('statement-entries');
    await expect(entries.locator('thead th')).toHaveText(['Date', 'Type', 'Référence', 'Échéance', 'Débit', 'Crédit', 'Solde']);
    const payment = entries.locator('tbody tr').filter({ hasText: 'Règlement client' });
    await expect(payment).toHaveCount(1);
    await expect(payment.locator('td').nth(2)).toHaveText(/^#.{1,6}$/);
    await statement.getByRole('button', { name: 'Fermer' }).click();
    // Two customers, counted in the list's footer.
    await expect(page.getByTestId('contacts-screen').locator('tfoot')).toHaveText('2 clients');
  });
}

// Sales on account of 0,10 and 0,20 settled by 0,30: every figure of the
// statement on the cent, nothing left reading "-0,00".
for (const { width, height, language } of [
  { width: 1280, height: 800, language: 'fr' },
  { width: 1024, height: 768, language: 'fr' },
  { width: 1280, height: 800, language: 'ar' },
  { width: 1024, height: 768, language: 'ar' },
]) {
  test(`a customer's statement on the cent, printed, in ${language} at ${width}×${height}`, async ({ page, kr }) => {
    await page.setViewportSize({ width, height });
    // The print goes through a hidden frame whose print() keeps the page for the test.
    await page.addInitScript(() => {
      window.print = () => {
        const top = window.top;
        top.__prints = [...(top.__prints ?? []), document.documentElement.outerHTML];
      };
    });
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', { contact: customer({ id: 'ct-lina', name: 'Lina', creditLimit: 1000 }), authToken });
    for (const [id, total] of [['sale-lina-1', 0.1], ['sale-lina-2', 0.2]])
      await kr.call('sales_create', {
        sale: { id, timestamp: new Date().toISOString(), items: [{ id: 'p-x', name: 'Bonbon', quantity: 1, price: total, cost: 0, vatRate: 0 }], subtotal: total, discount: 0, discountType: 'percent', total, paymentMethod: 'credit', clientId: 'ct-lina', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
        authToken,
      });
    await openContacts(page, kr);
    if (language === 'ar') {
      await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
      await page.reload();
    }
    // Opened straight from the till, the screen marks which list it shows.
    await expectChosenTabMarked(page.getByTestId('contacts-screen').getByRole('tablist').first());
    const lina = page.locator('[data-contact-id="ct-lina"]');
    await lina.getByRole('button', { name: language === 'ar' ? 'تحصيل' : 'Encaisser' }).click();
    const settle = page.getByTestId('settle-dialog');
    await settle.getByRole('textbox').fill('0,3');
    await settle.getByRole('button', { name: language === 'ar' ? 'تحصيل' : 'Encaisser' }).click();
    await expect(settle).toHaveCount(0);

    const st = await kr.call('customer_statement_get', { customerId: 'ct-lina', authToken });
    expect(st.openingBalance).toBe(0);
    expect(st.entries.map((e) => e.balance)).toEqual([0.1, 0.3, 0]);
    await lina.getByRole('button', { name: language === 'ar' ? 'كشف حساب الزبون' : 'Relevé client' }).click();
    const statement = page.getByTestId('statement-dialog');
    await expect(statement).toContainText(language === 'ar' ? 'الرصيد الافتتاحي 0,00' : "Solde d'ouverture 0,00");
    await expect(statement.getByTestId('statement-entries').locator('tbody tr').last().locator('td').last()).toHaveText('0,00');
    await expect(statement).not.toContainText(/-0,00|e-1\d|0,0099/);

    // The printed statement in the window's language, laid out as it reads.
    await statement.getByRole('button', { name: language === 'ar' ? 'طباعة' : 'Imprimer' }).click();
    await expect.poll(() => page.evaluate(() => (window.__prints ?? []).length)).toBe(1);
    const printed = await page.evaluate(() => window.__prints[0]);
    expect(printed).toContain(language === 'ar' ? 'الرصيد الافتتاحي' : "Solde d'ouverture");
    if (language === 'ar') {
      expect(printed).toMatch(/<html[^>]* dir="rtl"/);
      expect(printed).toMatch(/<html[^>]* lang="ar"/);
    } else expect(printed).not.toContain('dir="rtl"');
  });
}

// A sale on account: its due date in the shop's form on the statement, and
// a date of the statement's workbook.
test('a new customer saved again after a reply that never came is one customer, owing its opening balance once', async ({ page, kr }) => {
  await openContacts(page, kr);
  await page.getByRole('button', { name: 'Nouveau client' }).click();
  const form = page.getByTestId('contact-form');
  await form.getByLabel('Nom').fill('Yacine');
  await form.getByLabel(/^Solde initial/).fill('-800');
  // The core stores the customer; its answer is lost on the way back.
  await loseFirstAnswer(page, '**/__kr/invoke/upsert_contact');
  await form.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('toast').first()).toBeVisible();
  await expect(form).toBeVisible();
  await form.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByText('Contact ajouté').first()).toBeVisible();
  const made = (await kr.call('get_contacts', { authToken: await kr.managerToken() })).filter((c) => c.name === 'Yacine');
  expect(made.map((c) => c.balance)).toEqual([-800]);
});

test('a sale on account: its due date on the statement and in its workbook, and the footer counting one client', async ({ page, kr }) => {
  const authToken = await kr.managerToken();
  await kr.call('upsert_contact', { contact: customer({ id: 'ct-samir', name: 'Samir', paymentTermsDays: 30, creditLimit: 10000 }), authToken });
  await openContacts(page, kr);
  await expect(page.getByTestId('contacts-screen').locator('tfoot')).toHaveText('1 client');
  const items = [{ id: 'p-x', name: 'Riz', quantity: 1, price: 700, cost: 0, vatRate: 0 }];
  await kr.call('sales_create', {
    sale: { id: 'sale-samir-1', timestamp: new Date().toISOString(), items, subtotal: 700, discount: 0, discountType: 'percent', total: 700, paymentMethod: 'credit', clientId: 'ct-samir', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
    authToken,
  });
  const due = (await kr.call('customer_statement_get', { customerId: 'ct-samir', authToken })).entries.find((e) => e.kind === 'sale').dueDate;
  const shown = `${due.slice(8, 10)}/${due.slice(5, 7)}/${due.slice(0, 4)}`;
  await page.reload();
  await page.locator('[data-contact-id="ct-samir"]').getByRole('button', { name: 'Relevé client' }).click();
  const statement = page.getByTestId('statement-dialog');
  const sale = statement.getByTestId('statement-entries').locator('tbody tr').filter({ hasText: 'Vente à crédit' });
  await expect(sale.locator('td').nth(3)).toHaveText(shown);
  await statement.getByRole('button', { name: 'Excel' }).click();
  const typed = page.getByTestId('typed-path-dialog');
  await typed.getByLabel('Chemin complet').fill(join(kr.dir, 'releve.xlsx'));
  await typed.getByRole('button', { name: 'Enregistrer ici' }).click();
  // The file is written in place: it is there before it is whole.
  const whole = async () => {
    try {
      return existsSync(join(kr.dir, 'releve.xlsx')) && (await unzip(join(kr.dir, 'releve.xlsx'))).has('xl/worksheets/sheet1.xml');
    } catch {
      return false;
    }
  };
  await expect.poll(whole).toBe(true);
  const sheet = (await unzip(join(kr.dir, 'releve.xlsx'))).get('xl/worksheets/sheet1.xml');
  // The due date is a date cell (its day number), not the text "2026-…".
  const row = [4, 5, 6, 7].map((n) => sheetRow(sheet, n)).find((r) => Number(r.F?.value) === 700);
  expect(Number(row.E.value)).toBe((Date.UTC(+due.slice(0, 4), +due.slice(5, 7) - 1, +due.slice(8, 10)) - Date.UTC(1899, 11, 30)) / 86_400_000);
  expect(sheet).not.toContain(due);
});

test('export, import by phone, statement to .xlsx, recycle bin', async ({ page, kr }) => {
  const authToken = await kr.managerToken();
  await kr.call('upsert_contact', { contact: customer({ id: 'ct-ali1', name: 'Ali', phone: '0555', balance: -900 }), authToken });
  await kr.call('upsert_contact', { contact: customer({ id: 'ct-ali2', name: 'Ali', email: 'ali@x.dz' }), authToken });
  await openContacts(page, kr);
  // The export writes the customers listed and the import matches its rows against
  // them: wait, as the manager would, until both Alis are on the screen.
  await expect(page.locator('[data-contact-id="ct-ali1"], [data-contact-id="ct-ali2"]')).toHaveCount(2);

  await page.getByRole('button', { name: 'Importer ou exporter les clients' }).click();
  const transfer = page.getByTestId('transfer-dialog');
  const download = page.waitForEvent('download');
  await transfer.getByRole('button', { name: 'Exporter les clients (.csv)' }).click();
  await page.getByTestId('typed-path-dialog').getByRole('button', { name: 'Télécharger' }).click();
  const file = await download;
  const today = new Date().toISOString().slice(0, 10);
  expect(file.suggestedFilename()).toBe(`clients_${today}.csv`);
  const text = await readFile(await file.path(), 'utf8');
  expect(text.startsWith('\ufeff"Nom";"Téléphone";"Email";"Adresse";"Notes";"Solde"\r\n')).toBe(true);

  // "ali" comes first, while two customers are named Ali: it is a new customer.
  const csv = 'Nom;Téléphone;Email;Solde\r\nali;;;\r\nAli Ben;0555;;50\r\n;0777;;\r\nOmar;;;abc\r\n';
  await transfer.getByLabel('Importer un fichier .csv').setInputFiles({ name: 'clients.csv', mimeType: 'text/csv', buffer: Buffer.from(csv) });
  await expect(transfer.getByTestId('import-preview')).toHaveText('Aperçu · 2 lignes valides · 2 ignorées');
  await transfer.getByRole('button', { name: 'Importer 2 clients' }).click();
  await expect(page.getByText('Clients créés : 1 · mis à jour : 1.').first()).toBeVisible();
  const all = await kr.call('get_contacts', { authToken: await kr.managerToken() });
  expect(all.find((c) => c.id === 'ct-ali1')).toMatchObject({ name: 'Ali Ben', balance: -900 });
  expect(all.filter((c) => c.name.toLowerCase() === 'ali')).toHaveLength(2);

  // The list is read again after the import: the statement is opened once the row bears the new name.
  await expect(page.locator('[data-contact-id="ct-ali1"]')).toContainText('Ali Ben');
  await page.locator('[data-contact-id="ct-ali1"]').getByRole('button', { name: 'Relevé client' }).click();
  const statement = page.getByTestId('statement-dialog');
  await expect(statement).toContainText('Relevé client · Ali Ben');
  // 900 owed: the due balance, the credit left and the ageing buckets.
  await expect(statement).toContainText('Solde dû 900,00');
  await expect(statement).toContainText('Crédit disponible');
  await expect(statement.getByTestId('statement-ages').locator('th')).toHaveText(['À échoir', '1–30 j', '31–60 j', '61–90 j', 'Plus de 90 j']);
  const xlsx = page.waitForEvent('download');
  await statement.getByRole('button', { name: 'Excel' }).click();
  await page.getByTestId('typed-path-dialog').getByRole('button', { name: 'Télécharger' }).click();
  expect((await xlsx).suggestedFilename()).toBe('releve_Ali_Ben.xlsx');
  await statement.getByRole('button', { name: 'Fermer' }).click();

  await page.locator('[data-contact-id="ct-ali2"]').getByRole('button', { name: 'Supprimer' }).click();
  await expect(page.getByText('Contact supprimé').first()).toBeVisible();
  await page.getByRole('tab', { name: 'Corbeille (1)' }).click();
  await page.locator('[data-contact-id="ct-ali2"]').getByRole('button', { name: 'Restaurer' }).click();
  await expect(page.getByText('Client restauré').first()).toBeVisible();
});

test('in Arabic the list reads right to left and the settlement still checks its maximum', async ({ page, kr }) => {
  await page.setViewportSize({ width: 1024, height: 768 });
  const authToken = await kr.managerToken();
  await kr.call('upsert_contact', { contact: customer({ id: 'ct-karim', name: 'Karim', balance: -100 }), authToken });
  await openContacts(page, kr);
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await page.reload();
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  await expect(page.getByRole('heading', { name: 'الزبائن' })).toBeVisible();
  await expect(page.getByTestId('contacts-screen').locator('tfoot')).toHaveText('1 زبون');
  const karim = page.locator('[data-contact-id="ct-karim"]');
  await karim.getByRole('button', { name: 'تحصيل' }).click();
  const dialog = page.getByTestId('settle-dialog');
  await dialog.getByRole('textbox').fill('100.02');
  await dialog.getByRole('button', { name: 'تحصيل' }).click();
  await expect(dialog.getByRole('alert')).toContainText('مبلغ غير صالح');
  await dialog.getByRole('textbox').fill('100');
  await dialog.getByRole('button', { name: 'تحصيل' }).click();
  await expect(page.getByText('تم تحصيل التسديد').first()).toBeVisible();
  await karim.getByRole('button', { name: 'كشف حساب الزبون' }).click();
  await expect(page.getByTestId('statement-ages').locator('th').first()).toHaveText('غير مستحق بعد');
});
