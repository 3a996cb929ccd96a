// Backups from a plain browser, where no folder dialog exists: the folder is
// typed, the core takes only a full path to an existing folder it can write
// in (each refusal said in French, nothing saved), and "Créer et vérifier
// maintenant" then makes and checks a copy in it.
import { mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, open, signIn, test } from '../support/fixtures.mjs';

const FR = { enabled: 'Activer la sauvegarde automatique', save: 'Enregistrer', saved: 'Sauvegarde automatique configurée', runNow: 'Créer et vérifier maintenant', runOk: 'Sauvegarde et restauration d’essai réussies' };
const AR = { enabled: 'تفعيل النسخ الاحتياطي التلقائي', save: 'حفظ', saved: 'تم ضبط النسخ الاحتياطي التلقائي', runNow: 'الإنشاء والتحقق الآن', runOk: 'نجح النسخ الاحتياطي والاستعادة التجريبية' };

/**
 * Opens the data section once the stored backup policy has been read. Nothing
 * on the screen tells the read from the blank form a fresh shop shows before
 * it, and the read replaces whatever was already ticked or typed.
 */
async function openData(page, kr) {
  const policyRead = page.waitForResponse((r) => r.url().endsWith('/__kr/invoke/backup_policy_get'));
  await open(page, kr, '/settings?section=data');
  await (await policyRead).finished();
}

async function walk(page, kr, tx) {
  const folder = join(kr.dir, 'copies');
  mkdirSync(folder);
  const data = page.getByTestId('settings-data');
  const typed = data.getByTestId('backup-folder-typed');
  await expect(typed).toBeVisible();
  await data.getByLabel(tx.enabled).check();
  const message = data.getByTestId('backup-message');
  for (const [path, refusal] of [
    ['copies', 'doit être un chemin complet'],
    [join(kr.dir, 'nowhere'), "n'existe pas"],
  ]) {
    await typed.fill(path);
    await data.getByRole('button', { name: tx.save, exact: true }).last().click();
    await expect(message).toContainText(refusal);
  }
  expect((await kr.call('backup_policy_get', { authToken: await kr.managerToken() })).policy.directory).toBe('');

  await typed.fill(folder);
  await data.getByRole('button', { name: tx.save, exact: true }).last().click();
  await expect(message).toContainText(tx.saved);
  await data.getByRole('button', { name: tx.runNow }).click();
  await expect(message).toContainText(tx.runOk, { timeout: 20_000 });
  expect(readdirSync(folder).filter((n) => n.endsWith('.krbk'))).toHaveLength(1);
}

for (const size of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`at ${size.width}×${size.height} a typed backup folder is checked, then a copy is made and verified in it`, async ({ page, kr }) => {
    await page.setViewportSize(size);
    await signIn(page, kr, '6829');
    await openData(page, kr);
    await walk(page, kr, FR);
  });
}

test('in Arabic the typed folder takes the same checks', async ({ page, kr }) => {
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await openData(page, kr);
  await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  await walk(page, kr, AR);
});
