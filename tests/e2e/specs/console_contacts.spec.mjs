// The console contacts walked with the keyboard as a new manager would: a
// contact added (a blank name refused first), the list moved with the
// arrows, and a customer's debt settled in cash at this till.
import { expect, open, test } from '../support/fixtures.mjs';
import { consoleStyle } from '../support/console.mjs';
import { openTill, recordCalls } from './till_support.mjs';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];
const contact = (over) => ({ phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null, ...over });

async function seed(kr) {
  const authToken = await kr.managerToken();
  await kr.call('upsert_contact', { contact: contact({ id: 'ct-karim', type: 'client', name: 'Karim', phone: '0555 12 34', balance: -1500 }), authToken });
  await kr.call('upsert_contact', { contact: contact({ id: 'ct-bilal', type: 'reseller', name: 'Bilal' }), authToken });
  await kr.call('upsert_contact', { contact: contact({ id: 'ct-gros', type: 'supplier', name: 'Grossiste', balance: -9000 }), authToken });
}

test.describe('the console contacts', () => {
  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: a contact added, the list walked with the keys, a debt of 500 settled into the drawer`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await seed(kr);
      await openTill(page, kr, '6829', 2000);
      await consoleStyle(kr);
      const upserts = recordCalls(page, 'upsert_contact');
      await open(page, kr, '/management/contacts');
      const screen = page.locator('[data-screen="console-contacts"]');
      await expect(screen).toBeVisible();
      await expect(page.getByTestId('console-header')).toContainText('gestion / contacts');
      for (const chip of ['Tous · 3', 'Clients · 1', 'Fournisseurs · 1', 'Revendeurs · 1', 'Avec dette · 1'])
        await expect(screen.getByRole('button', { name: chip })).toBeVisible();
      await expect(page.locator('[data-tile="credits"]').getByTestId('console-tile-value')).toHaveText('1');
      await expect(page.locator('[data-tile="debts"]').getByTestId('console-tile-value')).toHaveText('1 500,00');
      const rows = page.getByTestId('console-contacts').locator('tbody tr');
      await expect(rows).toHaveCount(3);
      await expect(rows.nth(1)).toContainText('FOURN.');
      await expect(rows.nth(0)).toContainText('REVENDEUR');

      // n opens a new contact; a blank name is refused and nothing is written.
      await page.keyboard.press('n');
      const sheet = page.getByTestId('console-contact-sheet');
      await expect(sheet).toContainText('Nouveau contact');
      await expect(sheet.getByLabel('Nom *')).toBeFocused();
      await page.keyboard.press('Control+Enter');
      await expect(sheet.getByRole('alert')).toHaveText('Nom requis');
      expect(upserts).toHaveLength(0);
      await sheet.getByLabel('Nom *').fill('Nadia');
      await sheet.getByLabel('Téléphone').fill('0661 00 11');
      await expect(sheet).toContainText('Solde initial · DA');
      await expect(sheet).toContainText('(négatif = dette client)');
      await page.keyboard.press('Escape');
      await expect(sheet.getByLabel('Téléphone')).not.toBeFocused();
      await expect(sheet).toBeVisible();
      await page.keyboard.press('Control+Enter');
      await expect(page.getByText('Contact créé.').first()).toBeVisible();
      await expect(sheet).toHaveCount(0);
      expect((await kr.call('get_contacts', { authToken: await kr.managerToken() })).find((c) => c.name === 'Nadia')).toMatchObject({ type: 'client', phone: '0661 00 11' });
      await expect(rows).toHaveCount(4);


      // "/" searches; arrows wrap; Enter opens the selected contact.
      await page.keyboard.press('/');
      const search = screen.getByPlaceholder('Rechercher…  ( / )');
      await expect(search).toBeFocused();
      await page.keyboard.type('nad');
      await expect(rows).toHaveCount(1);
      await search.fill('');
      await page.keyboard.press('Escape');
      await expect(search).not.toBeFocused();
      await page.keyboard.press('ArrowUp');
      await expect(rows.nth(3)).toHaveAttribute('aria-selected', 'true');
      await page.keyboard.press('ArrowDown');
      await expect(rows.nth(0)).toHaveAttribute('aria-selected', 'true');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await expect(rows.nth(2)).toContainText('Karim');
      await expect(rows.nth(2)).toHaveAttribute('aria-selected', 'true');
      await page.keyboard.press('Enter');
      await expect(sheet).toContainText('Fiche contact');
      await expect(sheet.getByLabel('Nom *')).toHaveValue('Karim');

      // The debt: 500 collected in cash, into this till's drawer.
      const settle = page.getByTestId('console-settle');
      await expect(settle).toContainText('Règlement crédit');
      await expect(settle).toContainText('Crédite le solde et enregistre un versement espèces au tiroir.');
      await settle.getByLabel('Montant reçu').fill('500');
      await settle.getByLabel('Montant reçu').press('Enter');
      await expect(page.getByText('Règlement encaissé').first()).toBeVisible();
      await expect(rows.nth(2)).toContainText('-1 000,00');
      const moves = (await kr.call('cash_list', { authToken: await kr.managerToken() })).filter((m) => m.amount === 500);
      expect(moves).toHaveLength(1);
      expect((await kr.call('get_contacts', { authToken: await kr.managerToken() })).find((c) => c.id === 'ct-karim').balance).toBe(-1000);
      await page.keyboard.press('Escape');
      await page.keyboard.press('Escape');
      await expect(sheet).toHaveCount(0);

      // A new supplier's opening figure is what the shop owes it, whatever its sign.
      await page.keyboard.press('n');
      await sheet.getByLabel('Nom *').fill('Grossiste Atlas');
      await sheet.getByRole('combobox').selectOption('supplier');
      await expect(sheet).toContainText('(ce que vous lui devez)');
      await sheet.getByRole('textbox', { name: /^Solde initial/ }).fill('5000');
      await page.keyboard.press('Control+Enter');
      await expect(page.getByText('Contact créé.').first()).toBeVisible();
      expect((await kr.call('get_contacts', { authToken: await kr.managerToken() })).find((c) => c.name === 'Grossiste Atlas')).toMatchObject({ type: 'supplier', balance: -5000 });
    });
  }

  test('in Arabic: right to left, the balances whole', async ({ page, kr }) => {
    await seed(kr);
    await openTill(page, kr, '6829', 2000);
    await consoleStyle(kr, { language: 'ar' });
    await open(page, kr, '/management/contacts');
    const screen = page.locator('[data-screen="console-contacts"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    await expect(screen.getByRole('button', { name: 'الكل · 3' })).toBeVisible();
    await expect(page.locator('[data-contact-id="ct-karim"]')).toContainText('-1.500,00');
    await expect(page.locator('[data-contact-id="ct-karim"]')).toContainText('0555 12 34');
    await page.keyboard.press('n');
    await expect(page.getByTestId('console-contact-sheet')).toContainText('جهة اتصال جديدة');
    await expect(screen).not.toContainText(/Clients|Fournisseurs|Nom|Solde|Rechercher|Tous/);
  });
});
