import { expect, open, test } from '../support/fixtures.mjs';
import { labelSink } from '../support/labels.mjs';
import { onTestDay, openTill, setSetting } from './till_support.mjs';

const CUT = [10, 10, 10, 29, 86, 66, 0];
const AMEL = { id: 'ct-amel', type: 'client', name: 'Amel', phone: '0550123456', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null };

const receiptPrinter = labelSink; // a network receipt printer keeping each connection's bytes

/** Where each copy ends: the three feeds and the cut. */
function copyEnds(bytes) {
  const ends = [];
  for (let i = 0; i + CUT.length <= bytes.length; i++) if (CUT.every((b, k) => bytes[i + k] === b)) ends.push(i + CUT.length);
  return ends;
}

/** The links the page opened (the chat link leaves through the opener, else a new window). */
async function recordOpenedLinks(page) {
  await page.addInitScript(() => {
    window.__opened = [];
    window.open = (url) => {
      window.__opened.push(String(url));
      return null;
    };
  });
}

/** A new ticket for Amel, known by her phone: the form offers her contact, which the ticket takes. */
async function newTicket(page) {
  await page.getByRole('button', { name: 'Nouvelle réparation' }).click();
  const form = page.getByTestId('repair-form');
  await form.getByLabel('Téléphone').fill('05 50 12 34 56');
  await form.getByTestId('repair-known-customer').filter({ hasText: 'Déjà client : Amel — l’utiliser' }).click();
  await expect(form.getByLabel('Nouveau client')).toHaveValue('Amel');
  await expect(form.getByTestId('repair-known-customer')).toHaveCount(0);
  await form.getByPlaceholder('Ex. Samsung Galaxy A52').fill('Galaxy A12');
  await form.getByLabel('Panne').fill('Ecran casse');
  await form.getByLabel('Prix convenu').fill('5000');
  await form.getByRole('button', { name: 'Enregistrer' }).click();
  await expect(page.getByTestId('repairs-message')).toHaveText(/^Réparation REP-\d{4} créée : imprimez le bon$/);
}

test.describe('a repair ticket printed and its customer told', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: two cut copies go to the receipt printer; ready, the message carries what is left to pay`, async ({ page, kr }) => {
      const printer = await receiptPrinter();
      try {
        await page.setViewportSize(viewport);
        await setSetting(kr, 'kr-settings', { hardware: { printer: { enabled: true, port: printer.address, type: 'escpos' } } });
        await recordOpenedLinks(page);
        const submits = [];
        page.on('request', (r) => {
          if (r.url().endsWith('/__kr/invoke/print_job_submit')) submits.push(JSON.parse(r.postData() ?? '{}'));
        });
        await kr.call('upsert_contact', { contact: AMEL, authToken: await kr.managerToken() });
        await onTestDay(page);
        await openTill(page, kr, '6829', 0);
        await open(page, kr, '/management/repairs');
        await newTicket(page);
        const saved = await kr.call('repairs_list', { authToken: await kr.managerToken() });
        expect(saved[0]).toMatchObject({ customerId: 'ct-amel', customerName: 'Amel' });
        const ticket = page.getByTestId('repair-ticket');
        await ticket.getByRole('button', { name: 'Imprimer le bon' }).click();
        await expect(page.getByTestId('repairs-message')).toHaveText('Bon de réparation imprimé');
        await expect.poll(() => printer.received.length).toBe(1);
        expect(submits).toHaveLength(1);
        expect(submits[0]).toMatchObject({ kind: 'repair' });
        expect(submits[0].requestKey).toMatch(new RegExp(`^repair:${submits[0].documentId}:\\d+$`));
        const bytes = [...printer.received[0]];
        expect(bytes).toEqual(submits[0].data);
        expect(copyEnds(bytes)).toEqual([copyEnds(bytes)[0], bytes.length]);
        const text = Buffer.from(bytes).toString('latin1');
        expect(text).toContain('BON DE DEPOT - REPARATION');
        expect(text).toContain('Appareil: Galaxy A12');
        expect(text).toMatch(/Prix convenu +5 000,00 DA/);

        await ticket.getByRole('button', { name: 'Prête', exact: true }).click();
        await expect(page.getByTestId('repairs-message')).toHaveText(/est prête : prévenez le client/);
        await ticket.getByRole('button', { name: 'Prévenir le client' }).click();
        const message = page.getByTestId('repair-message');
        await expect(message).toContainText(/Bonjour Amel, votre Galaxy A12 est prêt \(réparation REP-\d{4}\)\. Vous pouvez passer le récupérer\./);
        await expect(message).toContainText('Reste à payer : 5 000,00 DA');
        await message.getByLabel('Ajouter une ligne').fill('Ouvert jusqu’à 18 h');
        await message.getByRole('link', { name: 'Envoyer le message' }).click();
        const opened = await page.evaluate(() => window.__opened);
        expect(opened).toHaveLength(1);
        const url = new URL(opened[0]);
        expect(`${url.origin}${url.pathname}`).toBe('https://wa.me/213550123456');
        expect(url.searchParams.get('text').split('\n').slice(1)).toEqual(['Reste à payer : 5 000,00 DA', 'Ouvert jusqu’à 18 h']);
      } finally {
        printer.close();
      }
    });
  }

  test('in Arabic, without a receipt printer: the ticket prints as a right-to-left page', async ({ page, kr }) => {
    await onTestDay(page);
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('till-language').click();
    await expect(page.locator('html')).toHaveAttribute('lang', 'ar');
    await open(page, kr, '/management/repairs');
    await page.getByRole('button', { name: 'تصليح جديد' }).click();
    const form = page.getByTestId('repair-form');
    await form.getByLabel('زبون جديد').fill('أمال');
    await form.getByLabel('الجهاز', { exact: true }).fill('Galaxy A12');
    await form.getByRole('button', { name: 'حفظ' }).click();
    const ticket = page.getByTestId('repair-ticket');
    await ticket.getByRole('button', { name: 'طباعة الوصل' }).click();
    const frame = page.locator('iframe[aria-hidden="true"]').last();
    await expect(frame).toBeAttached();
    const html = await frame.getAttribute('srcdoc');
    expect(html).toContain('dir="rtl"');
    expect(html).toContain('BON DE DEPOT - REPARATION');
    expect(html).toContain('أمال');
  });
});
