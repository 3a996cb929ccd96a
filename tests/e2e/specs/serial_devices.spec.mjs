// Paramètres › Matériel › serial devices, on the real core: a customer
// display on a pseudo-terminal pair made by socat, with the test playing
// the display on the other end and keeping every byte it gets.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, openSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import tty from 'node:tty';
import { expect, open, signIn, test } from '../support/fixtures.mjs';

/** A cable: `port` for the program; what reaches the display's end is in `received`. */
async function displayOnPty() {
  const dir = mkdtempSync(join(tmpdir(), 'kr-pty-'));
  const port = join(dir, 'ttyKR0');
  const end = join(dir, 'ttyDEV0');
  const socat = spawn('socat', [`pty,raw,echo=0,link=${port}`, `pty,raw,echo=0,link=${end}`], { stdio: 'ignore' });
  for (let i = 0; i < 200 && !(existsSync(port) && existsSync(end)); i += 1) await new Promise((r) => setTimeout(r, 10));
  const device = new tty.ReadStream(openSync(end, 'r+'));
  const display = { port, received: '' };
  device.on('data', (d) => (display.received += d.toString('latin1')));
  display.close = () => {
    device.destroy();
    socat.kill('SIGTERM');
    rmSync(dir, { recursive: true, force: true });
  };
  return display;
}

const serialCard = (page, title) => page.locator('.settings-card', { has: page.getByRole('heading', { name: title, level: 3 }) });

/** Adds a customer display on `port` through the editor, with the labels of the window's language. */
async function addDisplay(page, card, { add, name, type, display, port, save }, profileName, path) {
  await card.getByRole('button', { name: add, exact: true }).click();
  const editor = card.getByTestId('serial-editor');
  await editor.getByLabel(name, { exact: true }).fill(profileName);
  await editor.getByLabel(type).selectOption({ label: display });
  await expect(editor.locator('#sd-protocol')).toHaveValue('display-text');
  await editor.getByLabel(port).fill(path);
  await editor.getByRole('button', { name: save }).click();
  await expect(editor).toHaveCount(0);
}

const FRENCH = { add: 'Ajouter', name: 'Nom', type: 'Type d’appareil', display: 'Afficheur client', port: 'Port COM', save: 'Enregistrer' };

test.describe('serial devices in the hardware settings', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a display is added, tested over its cable, moved to a missing port and deleted`, async ({ page, kr }) => {
      const display = await displayOnPty();
      try {
        await page.setViewportSize(viewport);
        await signIn(page, kr, '6829');
        await open(page, kr, '/settings?section=hardware');
        const card = serialCard(page, 'Appareils série (avancé)');
        await card.scrollIntoViewIfNeeded();

        await addDisplay(page, card, FRENCH, 'Afficheur caisse', display.port);
        await expect(card.getByText('Profil enregistré')).toBeVisible();
        const row = card.locator('[data-profile]', { hasText: 'Afficheur caisse' });
        await expect(row).toContainText(display.port);
        await expect(row).toContainText('display-text');

        await row.getByRole('button', { name: 'Tester' }).click();
        await expect(row.getByTestId('serial-test')).toHaveText('✓ Affichage test envoyé · KR TEST');
        await expect.poll(() => display.received).toBe('KR TEST\r\n');
        const [stored] = await kr.call('serial_device_profiles_list');
        expect(stored).toMatchObject({ name: 'Afficheur caisse', deviceType: 'display', port: display.port, protocol: 'display-text', lastError: null });
        expect(typeof stored.lastSuccessAt).toBe('string');

        // The display is moved to a port this PC does not have: the test says why and the row keeps it.
        await row.getByRole('button', { name: 'Modifier' }).click();
        await card.getByTestId('serial-editor').getByLabel('Port COM').fill('/dev/ttyNOPE');
        // Typed key by key, as a user does: each keystroke on its own is out of range.
        const timeout = card.getByTestId('serial-editor').getByLabel('Délai de lecture (ms)');
        await timeout.fill('');
        await timeout.pressSequentially('2500');
        await card.getByTestId('serial-editor').getByRole('button', { name: 'Enregistrer' }).click();
        await expect(row.getByTestId('serial-test')).toHaveCount(0);
        await row.getByRole('button', { name: 'Tester' }).click();
        const missing = "Impossible d'ouvrir /dev/ttyNOPE: No such file or directory";
        await expect(row.getByTestId('serial-test')).toHaveText(`✕ ${missing}`);
        await expect(row.locator('.settings-warning')).toHaveText(missing);
        expect(display.received).toBe('KR TEST\r\n');
        expect((await kr.call('serial_device_profiles_list'))[0]).toMatchObject({ port: '/dev/ttyNOPE', readTimeoutMs: 2500 });

        await row.getByRole('button', { name: 'Supprimer' }).click();
        await page.getByRole('dialog').getByRole('button', { name: 'Oui' }).click();
        await expect(card.locator('[data-profile]')).toHaveCount(0);
        expect(await kr.call('serial_device_profiles_list')).toEqual([]);
      } finally {
        display.close();
      }
    });
  }

  test('in Arabic: the section reads right to left and a display is tested', async ({ page, kr }) => {
    const display = await displayOnPty();
    try {
      await signIn(page, kr, '6829');
      await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
      await open(page, kr, '/settings?section=hardware');
      await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
      const card = serialCard(page, 'الأجهزة التسلسلية (متقدم)');
      await card.scrollIntoViewIfNeeded();
      await addDisplay(page, card, { add: 'إضافة', name: 'الاسم', type: 'نوع الجهاز', display: 'شاشة الزبون', port: 'منفذ COM', save: 'حفظ' }, 'شاشة', display.port);
      const row = card.locator('[data-profile]', { hasText: 'شاشة' });
      await row.getByRole('button', { name: 'اختبار' }).click();
      // The outcome is the core's own sentence.
      await expect(row.getByTestId('serial-test')).toHaveText('✓ Affichage test envoyé · KR TEST');
      await expect.poll(() => display.received).toBe('KR TEST\r\n');
      await expect(card).not.toContainText(/Ajouter|Tester|Modifier/);
    } finally {
      display.close();
    }
  });
});
