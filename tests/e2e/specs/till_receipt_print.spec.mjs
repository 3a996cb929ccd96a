import { expect, test } from '../support/fixtures.mjs';
import { labelSink } from '../support/labels.mjs';
import { addProduct, MILK, onTestDay, openTill, scan, setSetting } from './till_support.mjs';

const printerSink = labelSink; // a network receipt printer keeping each connection's bytes

test.describe('the receipt printer', () => {
  test('a paid sale prints its receipt once through the print queue, without a notice', async ({ page, kr }) => {
    const sink = await printerSink();
    try {
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
      await setSetting(kr, 'kr-settings', {
        hardware: { printer: { enabled: true, port: sink.address, type: 'escpos', autoPrintReceipts: true } },
      });
      const submits = [];
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/print_job_submit')) submits.push(JSON.parse(r.postData() ?? '{}'));
      });
      await onTestDay(page);
      await openTill(page, kr, '6829', 0);
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await page.keyboard.press('F9');
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('toast').first()).toContainText('Paiement effectué');

      await expect.poll(() => sink.received.length).toBe(1);
      expect(submits).toHaveLength(1);
      const saleId = submits[0].documentId;
      expect(submits[0].requestKey).toBe(`receipt:${saleId}`);
      expect([...sink.received[0]]).toEqual(submits[0].data);
      const jobs = await kr.call('print_jobs_list', { authToken: await kr.managerToken() });
      expect(jobs).toHaveLength(1);
      expect(jobs[0]).toMatchObject({ requestKey: `receipt:${saleId}`, status: 'sent', attemptCount: 1 });
      await expect(page.getByTestId('toast').filter({ hasText: /impression/i })).toHaveCount(0);
      await page.waitForTimeout(300);
      expect(sink.received).toHaveLength(1);
    } finally {
      sink.close();
    }
  });

  // A card sale of an article whose name the printer's code page lacks a
  // letter of: the bytes name the payment and spell the letter out.
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height} a card sale's receipt names its payment and prints œ as oe`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      const sink = await printerSink();
      try {
        await addProduct(kr, { id: 'p-oeuf', name: 'Crème brûlée œuf', price: 240, stock: 10, barcodes: [MILK] });
        await setSetting(kr, 'kr-settings', {
          hardware: { printer: { enabled: true, port: sink.address, type: 'escpos', autoPrintReceipts: true } },
        });
        await onTestDay(page);
        await openTill(page, kr, '6829', 0);
        await scan(page, MILK);
        await expect(page.getByTestId('cart-line')).toHaveCount(1);
        await page.keyboard.press('F9');
        const pay = page.getByTestId('payment-dialog');
        await pay.getByRole('button', { name: 'Carte' }).click();
        await expect(page.getByTestId('toast').first()).toContainText('Paiement effectué');
        await expect.poll(() => sink.received.length).toBe(1);
        // CP858, one byte a character: "è" is 0x8A, "û" 0x96, "é" 0x82.
        const text = Buffer.from(sink.received[0]).toString('latin1');
        expect(text).toContain('Cr\x8Ame br\x96l\x82e oeuf');
        expect(text).toContain('PAIEMENT: CARTE');
        expect(text).not.toContain('?');
      } finally {
        sink.close();
      }
    });
  }
});
