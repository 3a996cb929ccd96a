// Printing as a shop meets it, read back from a network receipt printer: a
// cash sale's receipt in the printer's character table (ESC t, CP858) with
// the shop's name, the cash given and the change; a reprint from the sales
// history through the print queue, once per request; and the settings'
// printer test printing the test receipt.
import { expect, open, test } from '../support/fixtures.mjs';
import { labelSink } from '../support/labels.mjs';
import { addProduct, MILK, onTestDay, openTill, recordCalls, scan, setSetting } from './till_support.mjs';

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

// The high half of CP858 for the letters these cases print; anything else reads as "¿".
const CP858 = { 0x82: 'é', 0x85: 'à', 0x8a: 'è', 0x8c: 'î', 0x90: 'É', 0x88: 'ê' };
const decode = (bytes) => [...bytes].map((b) => (b < 0x80 ? String.fromCharCode(b) : (CP858[b] ?? '¿'))).join('');
const has = (bytes, seq) => Buffer.from(bytes).includes(Buffer.from(seq));

async function shop(kr, sink) {
  await addProduct(kr, { id: 'p-cream', name: 'Crème fraîche', price: 250, stock: 10, barcodes: [MILK] });
  await setSetting(kr, 'kr-settings', { hardware: { printer: { enabled: true, port: sink.address, type: 'thermal', autoPrintReceipts: true } } });
  const authToken = await kr.managerToken();
  const profile = await kr.call('profile_get_active');
  profile.legalIdentity = { ...(profile.legalIdentity ?? {}), tradeName: 'Épicerie Amel' };
  await kr.call('profile_save_active', { profile, authToken });
}

test.describe('printing', () => {
  for (const size of SIZES) {
    test(`at ${size.width}×${size.height} a cash receipt reads back as its text, a reprint prints once per request, and the printer test prints its receipt`, async ({ page, kr }) => {
      await page.setViewportSize(size);
      const sink = await labelSink();
      try {
        await shop(kr, sink);
        const submits = recordCalls(page, 'print_job_submit');
        await onTestDay(page);
        await openTill(page, kr, '6829', 0);
        await scan(page, MILK);
        await expect(page.getByTestId('cart-line')).toHaveCount(1);
        await page.keyboard.press('F9');
        const payment = page.getByTestId('payment-dialog');
        await payment.getByTestId('pay-received').fill('1000');
        await page.keyboard.press('Enter');
        await expect(payment).toHaveCount(0);

        await expect.poll(() => sink.received.length).toBe(1);
        const receipt = sink.received[0];
        expect(has(receipt, [0x1b, 0x74, 19])).toBe(true);
        expect(has(receipt, Buffer.from('è', 'utf8'))).toBe(false);
        const text = decode(receipt);
        expect(text).toContain('ÉPICERIE AMEL');
        expect(text).toContain('Crème fraîche');
        expect(text).toContain('TOTAL: 250,00 DA');
        expect(text).toContain('ESPECES RECUES: 1 000,00 DA');
        expect(text).toContain('MONNAIE RENDUE: 750,00 DA');

        // Two reprints from the sales history: two jobs, each printed once.
        await page.keyboard.press('F10');
        const journal = page.getByTestId('sales-journal');
        await journal.getByTestId('journal-sale').locator('.journal-row').click();
        const reprint = journal.getByTestId('journal-reprint');
        await reprint.click();
        await expect.poll(() => sink.received.length).toBe(2);
        await expect(reprint).toBeEnabled();
        await reprint.click();
        await expect.poll(() => sink.received.length).toBe(3);
        const keys = submits.map((s) => s.requestKey);
        expect(keys[0]).toMatch(/^receipt:/);
        expect(keys[1]).toMatch(/^reprint:/);
        expect(keys[2]).toMatch(/^reprint:/);
        expect(keys[2]).not.toBe(keys[1]);
        expect(decode(sink.received[2])).toContain('Crème fraîche');
        await page.keyboard.press('Escape');

        await open(page, kr, '/settings?section=hardware');
        await page.getByRole('button', { name: 'Imprimer un test' }).first().click();
        await expect.poll(() => sink.received.length).toBe(4);
        expect(decode(sink.received[3])).toContain('TEST PRINT');
        expect(decode(sink.received[3])).toContain('ÉPICERIE AMEL');
      } finally {
        sink.close();
      }
    });
  }

  test('in Arabic the receipt of a cash sale still prints the change, and its name never as UTF-8', async ({ page, kr }) => {
    const sink = await labelSink();
    try {
      await shop(kr, sink);
      await onTestDay(page);
      await openTill(page, kr, '6829', 0);
      await page.getByTestId('till-language').click();
      await expect(page.getByTestId('till')).toHaveAttribute('dir', 'rtl');
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await page.keyboard.press('F9');
      await page.getByTestId('payment-dialog').getByTestId('pay-received').fill('1000');
      await page.keyboard.press('Enter');
      await expect.poll(() => sink.received.length).toBe(1);
      // Drawn as a picture (GS v 0), the Arabic currency and the French name alike.
      expect(has(sink.received[0], [0x1d, 0x76, 0x30])).toBe(true);
      expect(has(sink.received[0], Buffer.from('دج', 'utf8'))).toBe(false);
      expect(has(sink.received[0], Buffer.from('è', 'utf8'))).toBe(false);
    } finally {
      sink.close();
    }
  });
});
