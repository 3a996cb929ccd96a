import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { countCalls, expect, open, signIn, test } from '../support/fixtures.mjs';
import { installDesktopChannel } from '../support/desktop_channel.mjs';
import { Program } from '../support/program.mjs';
import { scaled } from '../support/slowness.mjs';

// The shell's file dialogs answer a folder for `directory`, else
// `window.__nextFile`; every command goes to the program.
const answerFileDialogs = (page, folder) =>
  installDesktopChannel(
    page,
    (name, args, folder) => (name === 'plugin:dialog|open' ? (args?.options?.directory ? folder : (window.__nextFile ?? null)) : undefined),
    folder,
  );

const archivesIn = (folder) => readdirSync(folder).filter((n) => /^KR-auto-.*\.krbk$/.test(n));

test.describe('the system section: automatic backup, recovery code and restore', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a folder, enabled, made and verified now, the masked code, then the restore dialog on the archive`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const folder = join(kr.dir, 'backups');
      mkdirSync(folder);
      await answerFileDialogs(page, folder);
      await signIn(page, kr, '6829');
      await open(page, kr, '/settings?section=data');
      const data = page.getByTestId('settings-data');
      await expect(data.getByRole('heading', { name: /Données & maintenance/ })).toBeVisible();
      const code = data.getByTestId('backup-code');
      await expect(code).toContainText('Le code sera créé dès que la sauvegarde automatique sera activée.');

      await data.getByRole('button', { name: 'Choisir le dossier' }).click();
      await expect(data.getByTestId('backup-folder')).toHaveText(folder);
      await data.getByLabel('Activer la sauvegarde automatique').check();
      await data.getByLabel('Intervalle (heures)').fill('0');
      await data.getByLabel('Copies gardées').fill('1');
      await data.getByLabel('Copies gardées').blur();
      await expect(data.getByLabel('Intervalle (heures)')).toHaveValue('1');
      await expect(data.getByLabel('Copies gardées')).toHaveValue('2');
      await data.getByRole('button', { name: 'Enregistrer', exact: true }).last().click();
      await expect(data.getByTestId('backup-message')).toContainText('Sauvegarde automatique configurée');
      await expect(code.locator('code')).toHaveText(/^•{4}(-•{4}){5}$/);

      await data.getByRole('button', { name: 'Créer et vérifier maintenant' }).click();
      await expect(data.getByTestId('backup-message')).toContainText('Sauvegarde et restauration d’essai réussies', { timeout: 20_000 });
      await expect(data.getByTestId('backup-status')).toContainText('Dernière copie vérifiée : ');
      await expect(data.getByTestId('backup-status')).toContainText(join(folder, 'KR-auto-'));
      expect(archivesIn(folder)).toHaveLength(1);
      await code.getByRole('button', { name: 'Afficher' }).click();
      await expect(code.locator('code')).toHaveText(/^[0-9A-Z]{4}(-[0-9A-Z]{4}){5}$/);
      await code.getByRole('button', { name: 'Masquer' }).click();
      await expect(code.locator('code')).toHaveText(/^•{4}/);

      // The archive just made, through the restore dialog.
      await page.evaluate((path) => (window.__nextFile = path), join(folder, archivesIn(folder)[0]));
      await data.getByRole('button', { name: 'Récupérer mes données' }).click();
      const dialog = page.getByTestId('restore-dialog');
      await expect(dialog.getByRole('heading', { name: 'Récupérer une sauvegarde' })).toBeVisible();
      await dialog.getByRole('button', { name: 'Choisir une copie KR' }).click();
      const summary = dialog.getByTestId('restore-summary');
      await expect(summary).toContainText('2 utilisateurs');
      const go = dialog.getByRole('button', { name: 'Restaurer cette copie' });
      await expect(go).toBeDisabled();
      await dialog.getByLabel('2. Je confirme le remplacement des données actuelles').check();
      await go.click();
      await expect(dialog).toHaveCount(0, { timeout: 20_000 });
      await expect(data.getByTestId('backup-message')).toContainText('Restauration terminée. Redémarrez KR avant de continuer.');
      await expect(data.getByTestId('backup-message')).toContainText('Copie de sécurité : ');
    });
  }

  test('a cashier sees the phones and the other PCs, not the shop data', async ({ page, kr }) => {
    await signIn(page, kr, '9473');
    await open(page, kr, '/settings?section=tills');
    await expect(page.locator('[data-section="system"]')).toBeVisible();
    await expect(page.getByRole('heading', { name: 'Téléphone', exact: true })).toBeVisible();
    await expect(page.getByTestId('settings-data')).toHaveCount(0);
    // The phone link answers a cashier; linking the PC to a shop is a manager's.
    await expect(page.getByRole('button', { name: 'Afficher un code' })).toBeVisible();
    await expect(page.getByTestId('phones-failure')).toHaveCount(0);
    await expect(page.getByTestId('shop-error')).toContainText('Seul un responsable peut relier ce PC à une boutique.');
    await expect(page.locator('[data-section="system"]')).not.toContainText('not found');
  });

  test('the database form: PostgreSQL needs a test of what is shown before it is saved', async ({ page, kr }) => {
    const tested = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/__kr/invoke/db_test_configuration')) tested.push(JSON.parse(r.postData() ?? '{}').config);
    });
    await signIn(page, kr, '6829');
    await open(page, kr, '/settings?section=data');
    const form = page.getByTestId('database-advanced');
    await form.locator('summary').click();
    await expect(form).toContainText('Source : SQLite par défaut');
    await form.getByRole('radio', { name: 'Serveur dans le magasin' }).click();
    const save = form.getByRole('button', { name: 'Tester avant d’activer' });
    await expect(form).toContainText('Complétez l’adresse, le port, le nom de la base et l’utilisateur avant de tester.');
    await form.getByLabel('Adresse').fill('db.invalid');
    await form.getByLabel('Port').fill('5432');
    await form.getByLabel('Base', { exact: true }).fill('kr');
    await form.getByLabel('Utilisateur').fill('caisse');
    await form.getByLabel('Mot de passe').fill('p@ss word');
    await expect(form.getByLabel('TLS')).toBeChecked();
    await expect(form.getByLabel('TLS')).toBeDisabled();
    await expect(save).toBeDisabled();
    await form.getByRole('button', { name: 'Tester la connexion' }).click();
    await expect(form.getByRole('alert')).toContainText('Échec de la connexion à la base', { timeout: 20_000 });
    expect(tested).toEqual([{ driver: 'postgres', postgresUrl: 'postgresql://caisse:p%40ss%20word@db.invalid:5432/kr?sslmode=require' }]);
    await expect(save).toBeDisabled();
  });
});

test('the reset erases the data only at the third press', async ({ page, kr }) => {
  const wipes = countCalls(page, 'db_wipe');
  await signIn(page, kr, '6829');
  await open(page, kr, '/settings?section=data');
  const wipe = page.getByTestId('wipe');
  await expect(wipe).toHaveText('Réinitialiser…');
  await wipe.click();
  await expect(wipe).toHaveText('Confirmer la réinitialisation');
  await expect(page.getByText('Cliquez encore 2 fois pour confirmer la suppression totale.')).toBeVisible();
  await wipe.click();
  await expect(wipe).toHaveText('Effacer définitivement');
  await expect(page.getByText('Cliquez encore 1 fois pour confirmer la suppression totale.')).toBeVisible();
  expect(wipes.n).toBe(0);
  await wipe.click();
  await expect(page.getByText('Base de données réinitialisée')).toBeVisible();
  await expect(page).toHaveURL(/\/$/, { timeout: 10_000 });
  expect(wipes.n).toBe(1);
});

test.describe('without a desktop window: every file choice takes a typed path, checked by the core', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a copy saved, refused paths write nothing, the copy opened for a restore, a customer list saved`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const folder = join(kr.dir, 'typed');
      mkdirSync(folder);
      await signIn(page, kr, '6829');
      await open(page, kr, '/settings?section=data');
      const data = page.getByTestId('settings-data');
      const typed = page.getByTestId('typed-path-dialog');
      const pathField = typed.getByLabel('Chemin complet');

      // The plain copy: a relative path and a path under a file are refused in French, nothing is written.
      await data.getByRole('button', { name: 'Créer une sauvegarde' }).click();
      await expect(typed.getByRole('heading', { name: 'Enregistrer le fichier' })).toBeVisible();
      await pathField.fill('copie.sqlite');
      await typed.getByRole('button', { name: 'Enregistrer ici' }).click();
      await expect(typed.getByRole('alert')).toHaveText('Le chemin doit être complet (par exemple C:\\Dossier\\fichier ou /home/boutique/fichier)');
      writeFileSync(join(folder, 'note.txt'), 'x');
      await pathField.fill(join(folder, 'note.txt', 'copie.sqlite'));
      await pathField.press('Enter');
      await expect(typed.getByRole('alert')).toContainText('Aucun dossier existant ne mène à');
      expect(readdirSync(folder)).toEqual(['note.txt']);
      const copy = join(folder, 'copie.sqlite');
      await pathField.fill(copy);
      await typed.getByRole('button', { name: 'Enregistrer ici' }).click();
      await expect(typed).toHaveCount(0);
      await expect(data.getByTestId('backup-export')).toContainText(copy);
      expect(readdirSync(folder).sort()).toEqual(['copie.sqlite', 'note.txt']);

      // The restore opens the copy by its typed path; a missing file is said first.
      await data.getByRole('button', { name: 'Récupérer mes données' }).click();
      const dialog = page.getByTestId('restore-dialog');
      await dialog.getByRole('button', { name: 'Choisir une copie KR' }).click();
      await expect(typed.getByRole('heading', { name: 'Fichier à ouvrir' })).toBeVisible();
      await pathField.fill(join(folder, 'absente.sqlite'));
      await typed.getByRole('button', { name: 'Ouvrir' }).click();
      await expect(typed.getByRole('alert')).toHaveText(`Le fichier n'existe pas : ${join(folder, 'absente.sqlite')}`);
      await pathField.fill(copy);
      await typed.getByRole('button', { name: 'Ouvrir' }).click();
      await expect(dialog.getByTestId('restore-summary')).toContainText('2 utilisateurs');
      await page.keyboard.press('Escape');
      await expect(dialog).toHaveCount(0);

      // An export of the customers, saved where typed.
      await open(page, kr, '/management/contacts');
      await page.getByRole('button', { name: 'Importer ou exporter les clients' }).click();
      await page.getByTestId('transfer-dialog').getByRole('button', { name: 'Exporter les clients (.csv)' }).click();
      await pathField.fill(join(folder, 'clients', 'liste.csv'));
      await typed.getByRole('button', { name: 'Enregistrer ici' }).click();
      await expect(typed).toHaveCount(0);
      const saved = join(folder, 'clients', 'liste.csv');
      await expect.poll(() => (existsSync(saved) ? readFileSync(saved, 'utf8') : '')).toContain('"Nom";"Téléphone"');
    });
  }

  test('in Arabic: the typed path dialog and its refusal', async ({ page, kr }) => {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
    await open(page, kr, '/settings?section=data');
    await page.getByTestId('settings-data').getByRole('button', { name: 'إنشاء نسخة احتياطية' }).click();
    const typed = page.getByTestId('typed-path-dialog');
    await expect(typed).toHaveAttribute('dir', 'rtl');
    await expect(typed.getByRole('heading', { name: 'حفظ الملف' })).toBeVisible();
    await typed.getByLabel('المسار الكامل').fill('copie.sqlite');
    await typed.getByRole('button', { name: 'الحفظ هنا' }).click();
    await expect(typed.getByRole('alert')).toBeVisible();
    await page.keyboard.press('Escape');
    await expect(typed).toHaveCount(0);
    await expect(page.getByTestId('settings-data').getByTestId('backup-export')).toHaveCount(0);
  });
});

test.describe('moving a shop to a new PC from the home screen', () => {
  test.use({ firstStart: true });

  test('program A backs up; on fresh program B a damaged copy is refused, then the home link moves A here with its code in lower case', async ({ page, kr: b }) => {
    test.setTimeout(scaled(120_000));
    const a = await Program.start();
    try {
      const folder = join(a.dir, 'backups');
      mkdirSync(folder);
      const token = await a.managerToken();
      await a.call('users_create', { user: { name: 'Nadia', role: 'manager', passkey: '5555' }, authToken: token });
      const product = {
        id: 'p-cafe', productType: 'stock', barcodes: [], barcodeMetadata: [], name: 'Café moulu', familyId: null, category: 'Épicerie',
        brand: '', price: 450, cost: 300, stock: 12, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false, wholesalePrice: 0,
        wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false,
        isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null,
        note: null, sku: null,
      };
      await a.call('upsert_product', { product, authToken: token, actorId: null, actorName: null });
      await a.call('backup_policy_save', { policy: { enabled: true, directory: folder, intervalHours: 24, retentionCount: 3 }, authToken: token });
      const made = await a.call('backup_run_now', { authToken: token });
      const archive = made.status.lastPath;
      const codeOfA = made.recoveryCode;
      expect(archive).toMatch(/\.krbk$/);
      // One flipped byte in the middle of the sealed data.
      const bytes = readFileSync(archive);
      bytes[Math.floor(bytes.length / 2)] ^= 0x01;
      const damaged = join(folder, 'damaged.krbk');
      writeFileSync(damaged, bytes);

      await answerFileDialogs(page, folder);
      await open(page, b, '/');
      await page.evaluate((path) => (window.__nextFile = path), damaged);
      await page.getByRole('button', { name: 'Vous changez de PC ? Récupérez vos données' }).click();
      const dialog = page.getByTestId('restore-dialog');
      await expect(dialog.getByRole('heading', { name: 'Déplacer KR sur ce PC' })).toBeVisible();
      await dialog.getByRole('button', { name: 'Choisir une copie KR' }).click();
      const field = dialog.getByPlaceholder('XXXX-XXXX-XXXX-XXXX-XXXX-XXXX');
      await field.fill(codeOfA.toLowerCase());
      await expect(field).toHaveValue(codeOfA);
      await dialog.getByRole('button', { name: 'Ouvrir la sauvegarde' }).click();
      await expect(dialog).toContainText('Cette sauvegarde est endommagée, ou le code ne lui correspond pas.');
      await expect(dialog.getByTestId('restore-summary')).toHaveCount(0);
      expect((await b.call('get_products')).map((p) => p.id)).not.toContain('p-cafe');

      await page.evaluate((path) => (window.__nextFile = path), archive);
      await dialog.getByRole('button', { name: 'Choisir une copie KR' }).click();
      await field.fill(codeOfA.toLowerCase());
      await dialog.getByRole('button', { name: 'Ouvrir la sauvegarde' }).click();
      const summary = dialog.getByTestId('restore-summary');
      await expect(summary).toContainText('1 article');
      await expect(summary).toContainText('3 utilisateurs');
      await expect(summary).toContainText('Cette machine deviendra la caisse principale de la copie restaurée.');
      await dialog.getByLabel('2. Je confirme le remplacement des données actuelles').check();
      await dialog.getByRole('button', { name: 'Transférer sur ce PC' }).click();
      await expect(page.getByTestId('home-moved')).toContainText('Transfert terminé', { timeout: 20_000 });

      // B started again runs A's shop on this PC's main till.
      const gone = new Promise((resolve) => b.child.once('exit', resolve));
      b.child.kill('SIGTERM');
      await gone;
      expect(await b.launch()).toBe(true);
      await signIn(page, b, '5555');
      expect((await b.call('get_products')).map((p) => p.name)).toContain('Café moulu');
      expect((await b.call('register_binding_get')).registerId).toBe('register-main');
    } finally {
      await a.stop();
    }
  });
});

test('in Arabic: the system section reads right to left', async ({ page, kr }) => {
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await open(page, kr, '/settings?section=data');
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  const data = page.getByTestId('settings-data');
  await expect(data.getByRole('heading', { name: /البيانات والصيانة/ })).toBeVisible();
  await expect(data.getByRole('button', { name: 'الإنشاء والتحقق الآن' })).toBeDisabled();
  await expect(data).toContainText('سيُنشأ الرمز بمجرد تفعيل النسخ الاحتياطي التلقائي.');
  await expect(page.locator('[data-section="system"]')).not.toContainText(/Sauvegarde|Téléphone|Enregistrer/);
});
