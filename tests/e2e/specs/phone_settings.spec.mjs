// The phone's settings from start to end: the selling options and the cash
// control saved one change at a time over what the shop holds, the morning
// reminder and the cache, the legal identity with its digit counts, the
// receipt printer (Bluetooth absent, a Wi-Fi address checked, a test
// receipt), the accounts with their rules, products and customers imported
// from CSV and workbook files with the refused lines shared; in Arabic the
// screens read right to left; on a phone that follows a PC the accounts
// are changed on the PC.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 } from 'node:zlib';
import { expect, test } from '../support/fixtures.mjs';
import { labelSink } from '../support/labels.mjs';
import { PHONES, linkedPhone, phoneOf, setUpAlone } from '../support/phone.mjs';
import { addProduct } from './till_support.mjs';

const toast = (page) => page.getByTestId('toast').locator('.toast-title');
const tokenOf = async (phone) => (await phone.call('auth_login', { passkey: '4321' })).token;
/** A shared file's text, or null while it is not there. */
const sharedText = (folder, name) => {
  try {
    return readFileSync(join(folder, name), 'utf8');
  } catch {
    return null;
  }
};

/** A zip archive of stored entries. */
function zipOf(entries) {
  const files = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of entries) {
    const nameBytes = Buffer.from(name);
    const data = Buffer.from(text);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt32LE(crc32(data), 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const entry = Buffer.alloc(46);
    entry.writeUInt32LE(0x02014b50, 0);
    entry.writeUInt16LE(20, 4);
    entry.writeUInt16LE(20, 6);
    entry.writeUInt32LE(crc32(data), 16);
    entry.writeUInt32LE(data.length, 20);
    entry.writeUInt32LE(data.length, 24);
    entry.writeUInt16LE(nameBytes.length, 28);
    entry.writeUInt32LE(offset, 42);
    files.push(local, nameBytes, data);
    central.push(entry, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const size = central.reduce((n, b) => n + b.length, 0);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(size, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...files, ...central, end]);
}

/** A workbook of one sheet with shared strings, as a spreadsheet program saves it. */
function workbookOf(rows) {
  const strings = [];
  const index = (s) => (strings.includes(s) ? strings.indexOf(s) : strings.push(s) - 1);
  const sheet = rows
    .map((cells, r) => `<row r="${r + 1}">${cells.map((c, i) => (typeof c === 'number' ? `<c r="${String.fromCharCode(65 + i)}${r + 1}"><v>${c}</v></c>` : `<c r="${String.fromCharCode(65 + i)}${r + 1}" t="s"><v>${index(c)}</v></c>`)).join('')}</row>`)
    .join('');
  const ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"';
  return zipOf([
    ['[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'],
    ['xl/workbook.xml', `<workbook ${ns} xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Clients" sheetId="1" r:id="rId1"/></sheets></workbook>`],
    ['xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>'],
    ['xl/sharedStrings.xml', `<sst ${ns}>${strings.map((s) => `<si><t>${s.replace(/&/g, '&amp;')}</t></si>`).join('')}</sst>`],
    ['xl/worksheets/sheet1.xml', `<worksheet ${ns}><sheetData>${sheet}</sheetData></worksheet>`],
  ]);
}

/** A phone set up alone whose shared files land in a folder of the test's own. */
async function sharingPhone(browser, viewport) {
  const shared = mkdtempSync(join(tmpdir(), 'kr-shared-'));
  const made = await phoneOf(browser, viewport, { KR_PHONE_SHARE_DIR: shared });
  await setUpAlone(made.page, made.phone);
  return { ...made, shared, done: () => rmSync(shared, { recursive: true, force: true }) };
}

async function chooseFile(page, name, buffer) {
  await page.getByLabel('Choisir un fichier').setInputFiles({ name, mimeType: 'application/octet-stream', buffer });
}

test.describe('the phone settings', () => {
  for (const size of PHONES) {
    test(`at ${size.width}×${size.height}: selling options, cash control, reminder, cache, legal identity and the receipt printer`, async ({ browser }) => {
      const { phone, context, page } = await phoneOf(browser, size);
      const sink = await labelSink();
      try {
        await setUpAlone(page, phone);
        const authToken = await tokenOf(phone);
        await page.getByRole('link', { name: 'Plus' }).click();
        await page.getByRole('link', { name: 'Paramètres' }).click();
        const settings = page.getByTestId('settings-page');
        await expect(settings.getByTestId('settings-shop')).toContainText('Boutique enregistréeÉpicerie Nour');
        await expect(settings.getByTestId('settings-shop')).toContainText('À compléter pour émettre des documents');

        // Another till turns the stamp duty on meanwhile: the phone's change keeps it.
        const sale = settings.getByTestId('settings-sale');
        await expect(sale.getByRole('switch', { name: 'Vendre même sans stock' })).toBeChecked();
        const options = await phone.call('pos_options_get', { authToken });
        await phone.call('pos_options_save', { options: { ...options, enableStampDuty: true }, authToken });
        await sale.getByRole('switch', { name: 'Vendre même sans stock' }).click();
        await expect(toast(page)).toHaveText('Réglage enregistré');
        await expect(sale.getByRole('switch', { name: 'Vendre même sans stock' })).not.toBeChecked();
        await expect(sale.getByRole('switch', { name: 'Timbre fiscal sur les paiements en espèces' })).toBeChecked();
        expect(await phone.call('pos_options_get', { authToken })).toMatchObject({ allowNegativeStock: false, enableStampDuty: true });
        await sale.getByRole('radio', { name: /^Léger/ }).click();
        await expect(sale.getByRole('radio', { name: /^Léger/ })).toHaveAttribute('aria-checked', 'true');
        expect(await phone.call('settings_get', { key: 'cash_control_mode' })).toBe('light');

        // This machine has no fingerprint reader: the switch is not offered.
        await expect(settings.getByTestId('settings-security').getByRole('button', { name: 'Changer mon code' })).toBeVisible();
        await expect(settings.getByRole('switch', { name: "Déverrouiller avec l'empreinte" })).toHaveCount(0);

        // This machine sends no notices: the reminder stays off with the refusal.
        const reminders = settings.getByTestId('settings-reminders');
        await reminders.getByRole('switch', { name: 'Rappel du matin' }).click();
        await expect(reminders.getByRole('alert')).toHaveText(
          "Android n'autorise pas KR à envoyer des notifications. Autorisez-les dans les réglages du téléphone, puis réessayez.",
        );
        await expect(reminders.getByRole('switch', { name: 'Rappel du matin' })).not.toBeChecked();
        await expect(settings.getByTestId('settings-cache')).toContainText(/Taille\d+ Ko/);
        await settings.getByRole('button', { name: 'Vider le cache' }).click();
        await expect(toast(page)).toHaveText('Cache vidé');

        // The legal identity: 14 digits of NIF and a postal code of 4 write nothing.
        await settings.getByRole('button', { name: /^Identité légale/ }).click();
        const identity = page.getByTestId('identity-page');
        const fields = {
          'Raison sociale': 'Épicerie Nour', Activité: 'Alimentation générale', Adresse: '12 rue Didouche', Ville: 'Alger', Wilaya: 'Alger',
          'Code postal': '1600', RC: '16/00-1234567B22', NIF: '000 123 456 789 01', NIS: '000123456789012', AI: '16123456789',
        };
        for (const [label, value] of Object.entries(fields)) await identity.getByLabel(label, { exact: true }).fill(value);
        await identity.getByLabel('Forme juridique').selectOption('Personne physique');
        await identity.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(identity.getByText('NIF : 15 chiffres')).toBeVisible();
        await expect(identity.getByText('Code postal : 5 chiffres')).toBeVisible();
        expect((await phone.call('profile_get_active')).legalIdentity?.nif ?? '').toBe('');
        // Another till adds a category meanwhile: the save replaces the legal identity only.
        const profile = await phone.call('profile_get_active');
        await phone.call('profile_save_active', { profile: { ...profile, catalog: { ...profile.catalog, categories: [...(profile.catalog?.categories ?? []), 'Épicerie fine'] } }, authToken });
        await identity.getByLabel('NIF', { exact: true }).fill('000 123 456 789 012');
        await identity.getByLabel('Code postal', { exact: true }).fill('');
        await identity.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(toast(page)).toHaveText('Identité légale enregistrée');
        const saved = await phone.call('profile_get_active');
        expect(saved.legalIdentity).toMatchObject({ nif: '000 123 456 789 012', legalName: 'Épicerie Nour', postalCode: '' });
        expect(saved.catalog.categories).toContain('Épicerie fine');
        await page.getByRole('button', { name: 'Retour' }).click();
        await expect(page.getByTestId('settings-shop')).toContainText('Prête pour les factures et les bons');

        // The printer: no Bluetooth here; a bad Wi-Fi address refused; a test receipt printed.
        await page.goto(phone.url('/m/plus/imprimante'));
        const printer = page.getByTestId('printer-page');
        await expect(printer).toContainText('Aucune imprimante');
        await printer.getByRole('button', { name: 'Choisir une imprimante' }).click();
        await printer.getByRole('button', { name: 'Imprimante Bluetooth' }).click();
        await expect(printer.getByTestId('bluetooth-choice').getByRole('alert')).toHaveText("Ce téléphone n'a pas de Bluetooth.");
        await printer.getByRole('button', { name: 'Annuler' }).click();
        await printer.getByRole('button', { name: 'Choisir une imprimante' }).click();
        await printer.getByRole('button', { name: 'Imprimante sur le Wi-Fi' }).click();
        const address = printer.getByLabel("Adresse de l'imprimante");
        for (const bad of ['192.168.1.256', '192.168.1.50:70000']) {
          await address.fill(bad);
          await printer.getByRole('button', { name: 'Enregistrer' }).click();
          await expect(printer.getByRole('alert')).toHaveText("Ce n'est pas une adresse IP.");
        }
        await address.fill(sink.address.replace(/\./g, ','));
        await printer.getByRole('button', { name: 'Enregistrer' }).click();
        const chosen = printer.getByTestId('printer-chosen');
        await expect(chosen).toContainText(sink.address);
        expect(JSON.parse(await page.evaluate(() => localStorage.getItem('kr-phone-prefs'))).printer.destination).toBe(sink.address);
        await chosen.getByRole('radio', { name: '80 mm' }).click();
        await chosen.getByRole('button', { name: "Ticket d'essai" }).click();
        await expect(toast(page)).toHaveText("Ticket d'essai envoyé");
        await expect.poll(() => sink.received.length).toBe(1);
        expect([...sink.received[0].subarray(0, 2)]).toEqual([0x1b, 0x40]);
        await chosen.getByRole('button', { name: "Retirer l'imprimante" }).click();
        await expect(toast(page)).toHaveText('Imprimante retirée');
        await expect(printer).toContainText('Aucune imprimante');

        // One's own code, changed on this phone.
        await page.goto(phone.url('/m/plus/parametres'));
        await page.getByRole('button', { name: 'Changer mon code' }).click();
        const code = page.getByTestId('code-sheet');
        await code.getByLabel('Nouveau code').fill('12');
        await code.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(code.getByRole('alert')).toHaveText('Le code fait de 4 à 64 caractères.');
        await code.getByLabel('Nouveau code').fill('4329');
        await code.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(toast(page)).toHaveText("Code modifié. L'empreinte est désactivée : réactivez-la avec le nouveau code.");
        expect((await phone.call('auth_login', { passkey: '4329' })).name).toBe('Nour');
      } finally {
        sink.close();
        await context.close();
        await phone.stop();
      }
    });

    test(`at ${size.width}×${size.height}: accounts with their rules, products and customers imported, refused lines shared`, async ({ browser }) => {
      const { phone, context, page, shared, done } = await sharingPhone(browser, size);
      try {
        const authToken = await tokenOf(phone);
        await addProduct({ call: phone.call.bind(phone), managerToken: async () => authToken }, { id: 'p-oil', name: 'Huile', price: 300, cost: 200, stock: 4, barcodes: ['6130000000017'] });
        const blank = { email: '', address: '', notes: '', creditLimit: 0, paymentTermsDays: 0 };
        await phone.call('upsert_contact', { contact: { ...blank, id: 'ct-amina', type: 'client', name: 'Amina', phone: '0550123456', balance: -100 }, authToken });

        // Accounts: a cashier added, the last manager kept, a taken code refused, a deletion asked.
        await page.getByRole('link', { name: 'Plus' }).click();
        await page.getByRole('link', { name: 'Utilisateurs' }).click();
        const users = page.getByTestId('users-page');
        await expect(users.getByTestId('user-rows')).toContainText('NourGérant · Vous');
        await users.getByRole('button', { name: 'Nouvel utilisateur' }).click();
        let sheet = page.getByTestId('user-sheet');
        await sheet.getByLabel('Nom').fill('Samia');
        await sheet.getByLabel('Code').fill('4321');
        await sheet.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(sheet.getByRole('alert')).toHaveText('Ce code est déjà utilisé. Choisissez-en un autre.');
        await sheet.getByLabel('Code').fill('5555');
        await sheet.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(toast(page)).toHaveText('Utilisateur enregistré');
        // The installation's own cashier, never used, stays last.
        await expect(users.getByTestId('user-rows').getByRole('listitem')).toHaveText(['NourGérant · Vous', 'SamiaCaissier', 'Caissier 1Caissier · Désactivé']);
        await users.getByRole('button', { name: /^Nour/ }).click();
        sheet = page.getByTestId('user-sheet');
        await sheet.getByRole('radio', { name: /^Caissier/ }).click();
        await sheet.getByRole('button', { name: 'Enregistrer' }).click();
        await expect(sheet.getByRole('alert')).toHaveText('Il faut garder au moins un gérant actif.');
        await sheet.getByRole('button', { name: 'Supprimer' }).click();
        await expect(users.getByRole('alert')).toHaveText('Vous ne pouvez pas supprimer votre propre compte.');
        await users.getByRole('button', { name: /^Samia/ }).click();
        await page.getByTestId('user-sheet').getByRole('button', { name: 'Supprimer' }).click();
        const ask = page.getByTestId('delete-user-sheet');
        await expect(ask).toContainText('Il ne pourra plus se connecter. Ses ventes passées restent à son nom.');
        await ask.getByRole('button', { name: 'Supprimer' }).click();
        await expect(toast(page)).toHaveText('Utilisateur supprimé');
        // The account is kept, switched off, for the sales made in its name.
        await expect(users.getByTestId('user-rows').getByRole('listitem')).toHaveText(['NourGérant · Vous', 'Caissier 1Caissier · Désactivé', 'SamiaCaissier · Désactivé']);

        // Files that cannot be imported.
        await page.goto(phone.url('/m/plus/import'));
        const importer = page.getByTestId('import-page');
        await chooseFile(page, 'vide.csv', Buffer.from('Nom;Prix\r\n'));
        await expect(importer.getByRole('alert')).toHaveText("Ce fichier n'a pas de lignes à importer.");
        await chooseFile(page, 'photo.csv', Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0xc3, 0x28]));
        await expect(importer.getByRole('alert')).toHaveText("Ce fichier n'a pas pu être lu. Choisissez un fichier Excel (.xlsx) ou CSV.");

        // Products from CSV: the known code skipped, a bad price refused and shared.
        await chooseFile(page, 'articles.csv', Buffer.from('\uFEFFDésignation;Code-barres;Prix de vente;Stock;Couleur\r\nHuile neuve;6130000000017;320;;\r\nThé vert;7000;"1 250,50";3;vert\r\nCafé;;beaucoup;;\r\n'));
        const preview = importer.getByTestId('import-preview');
        await expect(preview).toContainText('Lignes dans le fichier3');
        await expect(preview).toContainText('Prêtes à importer1');
        await expect(preview).toContainText('Déjà dans le catalogue1');
        await expect(preview).toContainText('Lignes refusées1');
        await expect(preview).toContainText('Colonnes reconnues : Désignation, Code-barres, Prix de vente, Stock.');
        await expect(preview).toContainText('Ignorées : Couleur.');
        await expect(preview.getByTestId('refused-lines')).toHaveText(['Ligne 4 · Prix de venteLe prix doit être un nombre']);
        await preview.getByRole('button', { name: 'Partager les lignes refusées' }).click();
        // The file shows in the folder as its copy begins: its whole text is waited for.
        await expect.poll(() => sharedText(shared, 'lignes-refusees.csv')).toBe('\uFEFFLigne;Colonne;Problème\r\n4;Prix de vente;Le prix doit être un nombre\r\n');
        await preview.getByRole('button', { name: 'Importer 1 produit' }).click();
        await expect(importer.getByTestId('import-done')).toContainText('Ajoutés1');
        const products = await phone.call('get_products');
        expect(products.find((p) => p.name === 'Thé vert')).toMatchObject({ price: 1250.5, stock: 3, barcodes: ['7000'] });
        expect(products.filter((p) => p.name === 'Huile neuve')).toHaveLength(0);

        // Customers from a workbook: Amina updated by her phone, a debt of -5 refused.
        await importer.getByRole('radio', { name: 'Clients' }).click();
        await chooseFile(page, 'clients.xlsx', workbookOf([
          ['Nom', 'Téléphone', 'Dette'],
          ['Amina Benali', '0550123456', ''],
          ['Karim', '0661 22 33 44', 250],
          ['Omar', '', -5],
        ]));
        await expect(preview).toContainText('Prêtes à importer2');
        await expect(preview).toContainText('Dont déjà connus, mis à jour1');
        await expect(preview.getByTestId('refused-lines')).toHaveText(["Ligne 4 · DetteLe montant n'est pas un nombre."]);
        await preview.getByRole('button', { name: 'Importer 2 clients' }).click();
        await expect(importer.getByTestId('import-done')).toContainText('Ajoutés1');
        await expect(importer.getByTestId('import-done')).toContainText('Mis à jour1');
        const contacts = await phone.call('get_contacts', { authToken });
        expect(contacts.find((c) => c.id === 'ct-amina')).toMatchObject({ name: 'Amina Benali', balance: -100 });
        expect(contacts.find((c) => c.name === 'Karim')).toMatchObject({ type: 'client', phone: '0661 22 33 44', balance: -250 });
        expect(contacts.find((c) => c.name === 'Karim').id).toMatch(/^ct-[0-9a-f-]{36}$/);

        // The template to fill.
        await importer.getByRole('radio', { name: 'Fournisseurs' }).click();
        await importer.getByRole('button', { name: 'Partager un modèle à remplir' }).click();
        await expect.poll(() => sharedText(shared, 'modele-fournisseurs.csv')).toBe('\uFEFFNom;Téléphone;E-mail;Adresse;Notes;Dette\r\n');
      } finally {
        await context.close();
        await phone.stop();
        done();
      }
    });
  }

  test('in Arabic: the settings, printer, accounts and import pages read right to left', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await setUpAlone(page, phone);
      const authToken = await tokenOf(phone);
      const doc = (await phone.call('settings_get', { key: 'kr-settings' })) ?? {};
      await phone.call('settings_save', { key: 'kr-settings', value: { ...doc, language: 'ar' }, authToken });
      await page.goto(phone.url('/m/plus/parametres'));
      const settings = page.getByTestId('settings-page');
      await expect(settings).toHaveAttribute('dir', 'rtl');
      await expect(settings.getByTestId('settings-cache').locator('bdi')).toHaveText(/^\d+ ك\.ب$/);
      for (const [path, id] of [['/m/plus/imprimante', 'printer-page'], ['/m/plus/utilisateurs', 'users-page'], ['/m/plus/import', 'import-page'], ['/m/plus/parametres/identite', 'identity-page']]) {
        await page.goto(phone.url(path));
        await expect(page.getByTestId(id)).toHaveAttribute('dir', 'rtl');
      }
      await expect(page.getByTestId('identity-page')).toContainText('الهوية القانونية');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('linked to a PC: accounts made and a code changed on the PC, the new code kept for offline sign-in, nothing changed while the PC is out of reach', async ({ browser, kr }) => {
    const { phone, context, page } = await linkedPhone(browser, kr, PHONES[1], '6829');
    try {
      await page.goto(phone.url('/m/plus/utilisateurs'));
      const users = page.getByTestId('users-page');
      await expect(users).toContainText('Ce sont les comptes du PC : ce que vous changez ici y est enregistré.');
      await users.getByRole('button', { name: 'Nouvel utilisateur' }).click();
      const sheet = page.getByTestId('user-sheet');
      await sheet.getByLabel('Nom').fill('Yacine');
      await sheet.getByLabel('Code').fill('7788');
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText('Utilisateur enregistré');
      const managerToken = await kr.managerToken();
      const yacine = (await kr.call('users_list', { authToken: managerToken })).find((u) => u.name === 'Yacine');
      expect(yacine).toMatchObject({ role: 'cashier', active: true });
      await expect(users.getByTestId('user-rows')).toContainText('Yacine');

      // With the PC out of reach, nothing is changed and the sheet says why.
      const pc = `http://127.0.0.1:${kr.lanPort}/**`;
      await context.route(pc, (route) => route.abort('connectionrefused'));
      await users.getByRole('button', { name: 'Nouvel utilisateur' }).click();
      const later = page.getByTestId('user-sheet');
      await later.getByLabel('Nom').fill('Lina');
      await later.getByLabel('Code').fill('8899');
      await later.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(later.getByRole('alert')).toHaveText('Le PC est hors de portée : les comptes se changent quand il répond.');
      await expect(later.getByLabel('Nom')).toHaveValue('Lina');
      await later.getByRole('button', { name: 'Annuler' }).click();
      await context.unroute(pc);
      expect((await kr.call('users_list', { authToken: managerToken })).some((u) => u.name === 'Lina')).toBe(false);

      // One's own code, changed from the settings: on the PC, and kept on the phone.
      await page.goto(phone.url('/m/plus/parametres'));
      await page.getByRole('button', { name: 'Changer mon code' }).click();
      const code = page.getByTestId('code-sheet');
      await code.getByLabel('Nouveau code').fill('6830');
      await code.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(toast(page)).toHaveText("Code modifié. L'empreinte est désactivée : réactivez-la avec le nouveau code.");
      expect((await kr.call('auth_login', { passkey: '6830' })).role).toBe('manager');
      expect(await phone.call('phone_linked_offline', { code: '6830' })).toBeTruthy();

      // The shop's selling options, cash control and legal identity are the
      // PC's: read here, changed there.
      const onPc = 'Sur un téléphone lié à un PC, cette opération se fait sur le PC.';
      const sale = page.getByTestId('settings-sale');
      await expect(sale).toContainText(onPc);
      await expect(sale.getByRole('switch').first()).toBeDisabled();
      await expect(sale.getByRole('radio').first()).toBeDisabled();
      await page.getByTestId('settings-shop').getByRole('button', { name: /Identité légale/ }).click();
      const identity = page.getByTestId('identity-page');
      await expect(identity).toContainText(onPc);
      await expect(identity.getByRole('button', { name: 'Enregistrer' })).toBeDisabled();
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
