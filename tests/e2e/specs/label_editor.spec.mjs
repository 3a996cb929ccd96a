// The label editor walked from a code of the product form: presets, the QR
// code, the model kept in the settings, then the TSPL a label printer on
// 127.0.0.1 receives, and the cutter ruler of a roll printer; both sizes in
// French, once in Arabic.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { article, labelSink } from '../support/labels.mjs';

async function seed(kr, name = 'Lait') {
  const authToken = await kr.managerToken();
  await kr.call('upsert_product', { product: article('p-lait', { name, price: 1250, barcodes: ['6130000123456'] }), authToken, actorId: null, actorName: null });
  return authToken;
}

async function openForm(page, kr) {
  await open(page, kr, '/management/products');
  await page.locator('[data-product-id="p-lait"]').focus();
  await page.keyboard.press('Enter');
  return page.getByRole('dialog').first();
}

const toast = (page) => page.getByTestId('toast').last();

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`a label designed with a QR code, kept as the model and printed at ${viewport.width}×${viewport.height}`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await seed(kr);
    const sink = await labelSink();
    try {
      await signIn(page, kr, '6829');
      const form = await openForm(page, kr);
      await form.getByRole('button', { name: 'Étiquette 6130000123456' }).click();
      const editor = page.getByTestId('label-editor');
      await expect(editor.getByText('Aperçu · 203 dpi')).toBeVisible();
      await editor.getByRole('button', { name: 'Imprimer (1)' }).click();
      await expect(editor.getByRole('alert')).toHaveText('Aucune imprimante d’étiquettes n’est réglée. Choisissez-la dans Paramètres › Matériel.');

      await editor.getByRole('radio', { name: 'Prix dominant' }).click();
      await expect(editor.getByLabel('Chiffres')).not.toBeChecked();
      await editor.getByRole('radio', { name: 'Standard' }).click();
      await expect(editor.getByLabel('Chiffres')).toBeChecked();
      await editor.getByLabel('QR code').check();
      await editor.getByLabel('Copies').fill('2');
      await editor.getByRole('button', { name: 'Enregistrer comme modèle' }).click();
      await expect(toast(page)).toContainText('Modèle d’étiquette enregistré');
      const doc = await kr.call('settings_get', { key: 'kr-settings', authToken });
      expect(doc.labelLayout).toMatchObject({ preset: 'standard', showQr: true, copies: 2, width: 40, height: 20 });

      await editor.getByRole('tab', { name: 'Avancé · technique' }).click();
      await expect(editor.getByRole('radio', { name: 'Personnalisé' })).toBeVisible();
      await expect.poll(async () => (await kr.call('settings_get', { key: 'kr-settings', authToken })).labelLayout.editorMode).toBe('advanced');

      await kr.call('settings_save', { key: 'kr-settings', value: { ...(await kr.call('settings_get', { key: 'kr-settings', authToken })), hardware: { labelPrinter: { port: sink.address, language: 'tspl' } } }, authToken });
      await page.keyboard.press('Escape');
      await form.getByRole('button', { name: 'Étiquette 6130000123456' }).click();
      await expect(editor.getByLabel('QR code')).toBeChecked();
      await editor.getByRole('button', { name: 'Imprimer (2)' }).click();
      await expect(toast(page)).toContainText('Étiquettes envoyées à l’imprimante');
      await expect.poll(() => sink.received.length).toBe(1);
      const tspl = sink.received[0].toString('latin1');
      expect(tspl.startsWith('SIZE 40 mm, 20 mm\r\nGAP 2 mm, 0 mm\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nSET TEAR ON\r\nCLS\r\n')).toBe(true);
      expect(tspl).toContain('BLOCK 8,8,304,20,"2",0,1,1,0,1,"LAIT"\r\n');
      expect(tspl).toContain('QRCODE 240,44,L,3,A,0,M2,S7,"6130000123456"\r\n');
      expect(tspl).toMatch(/BITMAP 8,28,29,54,0,/);
      expect(tspl).toContain('"1 250 DA"');
      expect(tspl.endsWith('PRINT 2,1\r\n')).toBe(true);
    } finally {
      sink.close();
    }
  });
}

test('the cutter ruler of a roll printer is printed and cut', async ({ page, kr }) => {
  const authToken = await seed(kr);
  const sink = await labelSink();
  try {
    await kr.call('settings_save', { key: 'kr-settings', value: { hardware: { labelPrinter: { port: sink.address, language: 'escpos', finish: 'cut' } } }, authToken });
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/products');
    await page.locator('[data-product-id="p-lait"] input[type="checkbox"]').check();
    await page.getByRole('button', { name: 'Imprimer les prix' }).click();
    const dialog = page.getByRole('dialog', { name: 'Imprimer les prix' });
    await dialog.getByRole('button', { name: 'Mesurer' }).click();
    await expect(toast(page)).toContainText('Règle imprimée et coupée : tapez le chiffre au bord coupé.');
    await expect.poll(() => sink.received.length).toBe(1);
    const ruler = [...sink.received[0]];
    expect(ruler.slice(0, 2)).toEqual([0x1b, 0x40]);
    expect(ruler.slice(-7)).toEqual([0x1d, 0x56, 0, 0x1d, 0x56, 0x41, 0]);
    // Then a 10 mm cutter on a 20 mm ticket: the first 80 rows are skipped.
    await dialog.getByRole('spinbutton').last().fill('10');
    await dialog.getByRole('button', { name: 'Imprimer (1)' }).click();
    await expect.poll(() => sink.received.length).toBe(2);
    expect([...sink.received[1].subarray(0, 10)]).toEqual([0x1b, 0x40, 0x1d, 0x76, 0x30, 0, 40, 0, 80, 0]);
    expect([...sink.received[1].subarray(-4)]).toEqual([0x1d, 0x56, 0x41, 0]);
  } finally {
    sink.close();
  }
});

test('in Arabic the label editor reads right to left and sends an Arabic name as a bitmap', async ({ page, kr }) => {
  const authToken = await seed(kr, 'حليب');
  const sink = await labelSink();
  try {
    await signIn(page, kr, '6829');
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar', hardware: { labelPrinter: { port: sink.address } } }, authToken });
    const form = await openForm(page, kr);
    await form.getByRole('button', { name: 'ملصق 6130000123456' }).click();
    const editor = page.getByTestId('label-editor');
    await expect(editor).toHaveAttribute('dir', 'rtl');
    await editor.getByRole('button', { name: 'طباعة (1)' }).click();
    await expect.poll(() => sink.received.length).toBe(1);
    const tspl = sink.received[0].toString('latin1');
    expect(tspl).toMatch(/BITMAP 8,8,38,20,0,/);
    expect(sink.received[0].includes(Buffer.from('حليب'))).toBe(false);
  } finally {
    sink.close();
  }
});
