import { installDesktopChannel } from '../support/desktop_channel.mjs';
import { expect, open, test } from '../support/fixtures.mjs';
import { expectUncovered } from './till_support.mjs';

// A desktop channel for the page: the shell's file dialogs and the backup
// commands answer from `fakes`; every other call goes to the program.
function installChannel(page, fakes) {
  return installDesktopChannel(
    page,
    (name, args, fakes) => {
      const calls = (window.__restoreCalls ??= []);
      if (!(name in fakes) && name !== 'db_backup_restore' && name !== 'backup_archive_open') return undefined;
      calls.push({ name, args });
      if (name === 'db_backup_restore') {
        window.__restores = (window.__restores ?? 0) + 1;
        return window.__restores === 1
          ? Promise.reject(fakes.firstRestoreError)
          : Promise.resolve({ safetyBackupPath: '/tmp/kr-safety.sqlite' });
      }
      if (name === 'backup_archive_open') {
        return args.recoveryCode ? Promise.resolve({ path: '/tmp/staged.sqlite', kind: 'sqlite' }) : Promise.reject('codeRequired');
      }
      return Promise.resolve(fakes[name]);
    },
    fakes,
  );
}

test.describe('recovering the data of another PC from the home screen', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a typed path to a copy that is not there is refused in French, and both dialogs close`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await open(page, kr, '/');
      await expectUncovered(page.getByRole('button', { name: 'Vous changez de PC ? Récupérez vos données' }));
      await page.getByRole('button', { name: 'Vous changez de PC ? Récupérez vos données' }).click();
      const dialog = page.getByTestId('restore-dialog');
      await expect(dialog.getByRole('heading', { name: 'Déplacer KR sur ce PC' })).toBeVisible();
      await expect(dialog).toContainText('L’ancien PC ne démarre plus ? Choisissez directement la dernière sauvegarde automatique (.krbk)');
      await dialog.getByRole('button', { name: 'Choisir une copie KR' }).click();
      // No desktop file dialog in a browser: the copy's path is typed.
      await expectUncovered(page.getByLabel('Chemin complet'));
      await page.getByLabel('Chemin complet').fill('/tmp/kr-absent/KR-auto.krbk');
      await expectUncovered(page.getByRole('button', { name: 'Ouvrir' }));
      await page.getByRole('button', { name: 'Ouvrir' }).click();
      await expect(page.getByText("Le fichier n'existe pas : /tmp/kr-absent/KR-auto.krbk")).toBeVisible();
      await page.getByRole('button', { name: 'Annuler' }).click();
      await expect(page.getByLabel('Chemin complet')).toHaveCount(0);
      await expectUncovered(dialog.getByRole('button', { name: 'Fermer' }));
      await dialog.getByRole('button', { name: 'Fermer' }).click();
      await expect(dialog).toHaveCount(0);
    });

    test(`at ${viewport.width}×${viewport.height}: an automatic backup: recovery code, summary, confirmation, the open day taken over, then "Transfert terminé"`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await installChannel(page, {
        'plugin:dialog|open': '/media/usb/KR-auto.krbk',
        db_backup_inspect: {
          fileSizeBytes: 3_250_586, productCount: 120, contactCount: 14, saleCount: 980, purchaseCount: 31, fiscalDocumentCount: 5, userCount: 3,
        },
        firstRestoreError: 'restore refused: openDayOnOldPc',
      });
      await open(page, kr, '/');
      const moving = page.getByRole('button', { name: 'Vous changez de PC ? Récupérez vos données' });
      await expectUncovered(moving);
      await moving.click();
      const dialog = page.getByTestId('restore-dialog');
      await expectUncovered(dialog.getByRole('button', { name: 'Choisir une copie KR' }));
      await dialog.getByRole('button', { name: 'Choisir une copie KR' }).click();

      const code = dialog.getByPlaceholder('XXXX-XXXX-XXXX-XXXX-XXXX-XXXX');
      await expect(code).toBeVisible();
      await expectUncovered(code);
      await code.fill('abcd-efgh');
      await expect(code).toHaveValue('ABCD-EFGH');
      await expectUncovered(dialog.getByRole('button', { name: 'Ouvrir la sauvegarde' }));
      await dialog.getByRole('button', { name: 'Ouvrir la sauvegarde' }).click();

      const summary = dialog.getByTestId('restore-summary');
      await expect(summary).toContainText('3,1 Mo');
      await expect(summary).toContainText('120 articles');
      await expect(summary).toContainText('Cette machine deviendra la caisse principale de la copie restaurée.');
      const go = dialog.getByRole('button', { name: 'Transférer sur ce PC' });
      await expect(go).toBeDisabled();
      await expectUncovered(dialog.getByLabel('2. Je confirme le remplacement des données actuelles'));
      await dialog.getByLabel('2. Je confirme le remplacement des données actuelles').check();
      await expectUncovered(go);
      await go.click();

      await expect(dialog).toContainText('Cette copie a une journée encore ouverte');
      await expect(go).toBeDisabled();
      await expectUncovered(dialog.getByLabel('L’ancien PC est hors service : reprendre sa journée ouverte sur ce PC'));
      await dialog.getByLabel('L’ancien PC est hors service : reprendre sa journée ouverte sur ce PC').check();
      await expectUncovered(go);
      await go.click();

      await expect(page.getByTestId('home-moved')).toContainText('Transfert terminé');
      await expect(page.getByText('Données récupérées. Fermez KR puis rouvrez-le pour continuer.')).toBeVisible();
      await expectUncovered(page.getByRole('button', { name: 'Quitter KR' }));
      const calls = await page.evaluate(() => window.__restoreCalls.map((c) => [c.name, c.args]));
      expect(calls).toEqual([
        ['plugin:dialog|open', { options: { multiple: false, directory: false, filters: [{ name: 'Copie KR', extensions: ['sqlite', 'db', 'krbk'] }] } }],
        ['backup_archive_open', { path: '/media/usb/KR-auto.krbk', recoveryCode: null, saveTo: null }],
        ['backup_archive_open', { path: '/media/usb/KR-auto.krbk', recoveryCode: 'ABCD-EFGH', saveTo: null }],
        ['db_backup_inspect', { path: '/tmp/staged.sqlite' }],
        ['db_backup_restore', { path: '/tmp/staged.sqlite', moveToThisPc: true, takeOverOpenDay: false }],
        ['db_backup_restore', { path: '/tmp/staged.sqlite', moveToThisPc: true, takeOverOpenDay: true }],
      ]);
    });
  }
});
