// Document reading against a fake reading service on this machine: the key
// tested and saved from the settings, then a two-page delivery note read
// into a purchase draft, and a reading cancelled at the service.
import { createServer } from 'node:http';
import { expect, open, test } from '../support/fixtures.mjs';
import { MILK, addProduct, openTill } from './till_support.mjs';

const GOOD_KEY = 'sk-or-good-0123456789';
const WATER = '6130000000029';
const isReading = (r) => r.path.endsWith('/chat/completions') && r.body.max_tokens === 16000;

// The fake service: what it received, and how it answers the readings.
const service = { requests: [], hold: false, aborted: 0 };
const answer = {
  kind: 'delivery',
  supplierName: 'Laiterie Atlas',
  documentNumber: 'BL-778',
  documentDate: '2026-01-05',
  lines: [
    { code: 'L1', barcode: MILK, name: 'LAIT CANDIA 1L', cases: 2, unitsPerCase: 6, quantity: 12, unitPrice: 50, casePrice: 300, lineTotal: 600, discountPercent: 0 },
    { code: 'E1', barcode: WATER, name: 'EAU 1.5L', cases: 0, unitsPerCase: 0, quantity: 10, unitPrice: 30, casePrice: 0, lineTotal: 300, discountPercent: 0 },
  ],
  taxRate: 0,
  totalBeforeTax: 900,
  totalWithTax: 0,
  warnings: [],
};
const server = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    const auth = req.headers.authorization ?? '';
    const parsed = body ? JSON.parse(body) : {};
    service.requests.push({ path: req.url, auth, body: parsed });
    const send = (status, value) => {
      res.writeHead(status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(value));
    };
    if (req.url.endsWith('/models')) return send(200, { data: [] });
    if (parsed.max_tokens === 5) return auth === `Bearer ${GOOD_KEY}` ? send(200, { choices: [] }) : send(401, { error: { message: 'No auth credentials found' } });
    if (service.hold) {
      res.on('close', () => {
        if (!res.writableEnded) service.aborted += 1;
      });
      return;
    }
    send(200, { choices: [{ message: { content: JSON.stringify(answer) } }] });
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
test.use({ programEnv: { KR_DOCUMENT_SCAN_URL: `http://127.0.0.1:${server.address().port}` } });

// A small PNG page.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const pageFile = (name) => ({ name, mimeType: 'image/png', buffer: PNG });

test.describe('document reading', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: a key refused then accepted and saved, a two-page note read into a draft, a reading cancelled`, async ({ page, kr }) => {
      test.setTimeout(120_000);
      await page.setViewportSize(viewport);
      service.requests.length = 0;
      service.hold = false;
      const logs = [];
      page.on('console', (m) => logs.push(m.text()));
      await addProduct(kr, { id: 'p-milk', name: 'Lait Candia 1 l', barcodes: [MILK], price: 120, cost: 50, stock: 5, packSize: 6 });
      await addProduct(kr, { id: 'p-water', name: 'Eau minérale 1,5 l', barcodes: [WATER], price: 40, cost: 25, stock: 5 });
      await openTill(page, kr, '6829', 500);

      // The settings: a wrong key is refused by the service, the right one answers.
      await open(page, kr, '/settings?section=reading');
      const section = page.locator('[data-section="reading"]');
      await expect(section.getByTestId('reading-state')).toContainText('Aucune clé n’est enregistrée');
      await section.getByLabel('Clé OpenRouter').fill('sk-or-wrong');
      await section.getByLabel('Modèle').selectOption('anthropic/claude-haiku-5.5');
      await section.getByRole('button', { name: 'Tester la clé' }).click();
      await expect(section.getByTestId('reading-message')).toHaveText('La clé OpenRouter est refusée. Vérifiez-la dans Paramètres › Lecture de documents.');
      await section.getByLabel('Clé OpenRouter').fill(GOOD_KEY);
      await section.getByRole('button', { name: 'Tester la clé' }).click();
      await expect(section.getByTestId('reading-message')).toHaveText('La clé et le modèle répondent.');
      await section.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(section.getByTestId('reading-message')).toHaveText('Lecture de documents enregistrée.');
      await expect(section.getByTestId('reading-state')).toHaveText('Une clé est enregistrée.');
      await expect(section.getByLabel('Clé OpenRouter')).toHaveValue('');
      // The key is in no page state, storage or log, and no window can read it back.
      const held = await page.evaluate((key) => {
        const values = Object.keys(localStorage).map((k) => localStorage.getItem(k) ?? '');
        return values.some((v) => v.includes(key)) || document.documentElement.outerHTML.includes(key);
      }, GOOD_KEY);
      expect(held).toBe(false);
      await expect(kr.call('settings_get', { key: 'document-scan-v1' })).rejects.toThrow('Réglage réservé : document-scan-v1');
      expect(JSON.stringify(await kr.call('document_scan_settings_get', { authToken: await kr.managerToken() }))).not.toContain(GOOD_KEY);
      // A cashier may not test a key.
      await kr.call('users_create', { user: { name: 'Acheteuse', role: 'cashier', passkey: '5151', permissions: { canViewPurchases: true } }, authToken: await kr.managerToken() });
      const cashier = (await kr.call('auth_login', { passkey: '5151' })).token;
      await expect(kr.call('document_scan_send', { requestId: 'r1', target: 'test', body: '{}', apiKey: 'x', authToken: cashier })).rejects.toThrow('Seul un responsable peut tester une clé');

      // A draft: two pages read with the supplier as hint add their two lines.
      await open(page, kr, '/management/purchases');
      await page.getByRole('button', { name: 'Nouvel achat du marché' }).click();
      const editor = page.getByTestId('purchase-editor');
      await editor.getByPlaceholder('Nom du fournisseur').fill('Laiterie Atlas');
      // The reading matches its lines once, against the articles the editor has read:
      // the manager sees the milk offered by the article search before scanning.
      const articles = editor.getByPlaceholder('Scannez ou cherchez un article à ajouter…');
      await articles.fill('Lait');
      await expect(editor.getByRole('option', { name: /Lait Candia 1 l/ })).toBeVisible();
      await articles.fill('');
      await editor.getByRole('button', { name: 'Scanner un BL' }).click();
      const dialog = page.getByTestId('scan-dialog');
      await expect(dialog).toContainText('La lecture passe par internet. Rien n’est enregistré avant votre vérification.');
      await dialog.getByLabel('Ajouter des photos ou un PDF').setInputFiles([pageFile('page1.png'), pageFile('page2.png')]);
      await expect(dialog.getByTestId('scan-pages').locator('li')).toHaveCount(2);
      await dialog.getByRole('button', { name: 'Lire le document' }).click();
      const review = dialog.getByTestId('scan-review');
      await expect(review).toContainText('Lu par Claude Haiku.');
      await expect(review.getByTestId('scan-line')).toHaveCount(2);
      await expect(review.getByTestId('scan-line').first()).toContainText('Reconnu');
      const chat = service.requests.filter(isReading);
      expect(chat).toHaveLength(1);
      expect(chat[0].auth).toBe(`Bearer ${GOOD_KEY}`);
      expect(chat[0].body.messages[1].content[0].text).toBe('The supplier is probably "Laiterie Atlas". 2 page(s) follow.');
      expect(chat[0].body.messages[1].content).toHaveLength(3);
      await review.getByRole('button', { name: 'Ajouter 2 articles' }).click();
      await expect(editor.getByTestId('scan-added')).toHaveText('2 lignes ajoutées depuis le document. Vérifiez les quantités et les prix avant de valider.');
      await expect(editor.getByTestId('purchase-lines').locator('tbody tr')).toHaveCount(2);

      // A reading cancelled: the request ends at the service.
      service.hold = true;
      await editor.getByRole('button', { name: 'Scanner un BL' }).click();
      await dialog.getByLabel('Ajouter des photos ou un PDF').setInputFiles([pageFile('page3.png')]);
      await dialog.getByRole('button', { name: 'Lire le document' }).click();
      await expect(dialog).toContainText('Lecture du document…');
      await expect.poll(() => service.requests.filter(isReading).length).toBe(2);
      await dialog.getByRole('button', { name: 'Annuler' }).click();
      await expect.poll(() => service.aborted).toBe(1);
      await expect(dialog.getByRole('button', { name: 'Lire le document' })).toBeVisible();
      expect(logs.join('\n')).not.toContain(GOOD_KEY);
    });
  }

  test('in Arabic the reading section reads right to left and names the missing key', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await openTill(page, kr, '6829', 500);
    await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/settings?section=reading');
    const section = page.locator('[data-section="reading"]');
    await expect(section).toContainText('قراءة الوثائق');
    await section.getByRole('button', { name: 'اختبار المفتاح' }).click();
    await expect(section.getByTestId('reading-message')).toHaveText('قراءة الوثائق غير مهيأة. يضيف المسؤول المفتاح في الإعدادات › قراءة الوثائق.');
    await expect(page.locator('[data-screen="settings"]')).toHaveAttribute('dir', 'rtl');
  });
});
