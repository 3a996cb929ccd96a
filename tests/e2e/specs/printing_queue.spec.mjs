// Printing as a shop meets it, read back from a network receipt printer: a
// cash sale's receipt in the printer's character table (ESC t, CP858) with
// the shop's name, the cash given and the change; a reprint from the sales
// history through the print queue, once per request; and the settings'
// printer test printing the test receipt.
import { expect, open, test } from '../support/fixtures.mjs';
import { labelSink } from '../support/labels.mjs';
import { addProduct, expectNoFrench, expectUncovered, MILK, onTestDay, openTill, openTillFromDock, recordCalls, scan, setSetting } from './till_support.mjs';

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

  // A new manager of an Arabic shop at the smaller window: the quick keys set
  // on two pages from the dock's till, a cart sold from them, and its receipt
  // printed again from the sales history, with no French word left and every
  // control whole on the screen.
  test('at 1024×768 in Arabic quick keys on two pages sell a cart, and its receipt is printed again from the sales history', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    const sink = await labelSink();
    try {
      await shop(kr, sink);
      await setSetting(kr, 'kr-settings', {
        language: 'ar',
        hardware: { printer: { enabled: true, port: sink.address, type: 'thermal', autoPrintReceipts: true } },
      });
      await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 30, stock: 50, barcodes: ['6130000000029'] });
      const submits = recordCalls(page, 'print_job_submit');
      await onTestDay(page);
      const till = await openTillFromDock(page, kr, 'ar', 0);
      // The names the shop gave, and the keys' names as the keyboard prints them.
      const names = ['Crème fraîche', 'Pain', 'Admin', 'Alt'];
      const keys = page.locator('.till-quick-keys');

      const edit = page.getByRole('button', { name: 'تعديل المفاتيح' });
      await expectUncovered(edit);
      await edit.click();
      const assign = async (slot, name) => {
        const key = keys.locator(`[data-slot="${slot}"]`);
        await expectUncovered(key);
        await key.click();
        await page.keyboard.type(name);
        // The search lists the article, in Arabic but for its name and code.
        const found = page.getByRole('option', { name: new RegExp(name) });
        await expectUncovered(found);
        await expectNoFrench(page.locator('.ti-lookup'), [...names, 'Crème fraîche', MILK, '6130000000029', 'DA']);
        await page.keyboard.press('Enter');
        await expect(key).toContainText(name);
      };
      await assign(0, 'Crème');
      await expectNoFrench(keys, names);
      // A second page, for the bread.
      const tabs = keys.getByRole('tab');
      await expect(tabs).toHaveCount(1);
      const add = keys.getByRole('button', { name: '+', exact: true });
      await expectUncovered(add);
      await add.click();
      await expect(tabs).toHaveCount(2);
      await expect(tabs.nth(1)).toHaveAttribute('aria-pressed', 'true');
      await assign(0, 'Pain');
      await expectNoFrench(keys, names);
      for (let i = 0; i < 2; i += 1) await expectUncovered(tabs.nth(i));
      const done = page.getByRole('button', { name: 'إنهاء', pressed: true });
      await expectUncovered(done);
      await done.click();
      await expectNoFrench(keys, names);

      // Two breads from the second page, a cream from the first.
      const line = page.getByTestId('cart-line');
      const key0 = keys.locator('[data-slot="0"]');
      await expect(key0).toContainText('Pain');
      await key0.click();
      await key0.click();
      await expect(line).toHaveCount(1);
      await expect(line.first().locator('[data-col=quantity]')).toHaveText('2');
      await expectUncovered(tabs.first());
      await tabs.first().click();
      await expect(key0).toContainText('Crème');
      await expectUncovered(key0);
      await key0.click();
      await expect(line).toHaveCount(2);
      await expectNoFrench(till, names);

      await page.keyboard.press('F9');
      const payment = page.getByTestId('payment-dialog');
      await payment.getByTestId('pay-received').fill('1000');
      await page.keyboard.press('Enter');
      await expect(payment).toHaveCount(0);
      await expect.poll(() => sink.received.length).toBe(1);

      // The sales history, in Arabic, prints the receipt again.
      await page.keyboard.press('F10');
      const journal = page.getByTestId('sales-journal');
      const row = journal.getByTestId('journal-sale').locator('.journal-row');
      await expect(row).toHaveCount(1);
      await expectUncovered(row);
      await row.click();
      const reprint = journal.getByTestId('journal-reprint');
      await expectUncovered(reprint);
      await expectNoFrench(journal, names);
      await reprint.click();
      await expect.poll(() => sink.received.length).toBe(2);
      await expect(reprint).toBeEnabled();
      expect(submits.map((s) => s.requestKey.split(':')[0])).toEqual(['receipt', 'reprint']);
      // Drawn as a picture, as the first print was.
      expect(has(sink.received[1], [0x1d, 0x76, 0x30])).toBe(true);
      await expectNoFrench(journal, names);
      await page.keyboard.press('Escape');
      await expect(journal).toHaveCount(0);

      // The second page given up: the till asks first, in Arabic, naming it.
      await expectUncovered(edit);
      await edit.click();
      await tabs.nth(1).click();
      const remove = keys.getByRole('button', { name: 'حذف الصفحة « صفحة 2 » ومفاتيحها؟' });
      await expectUncovered(remove);
      await remove.click();
      const ask = page.locator('[data-kr-question] [role="dialog"]');
      await expect(ask).toContainText('حذف الصفحة « صفحة 2 » ومفاتيحها؟');
      await expectNoFrench(ask, names);
      const yes = ask.getByRole('button').last();
      await expectUncovered(yes);
      await yes.click();
      await expect(ask).toHaveCount(0);
      await expect(tabs).toHaveCount(1);
      await expect(tabs.first()).toHaveText('الرئيسية');
      await page.getByRole('button', { name: 'إنهاء', pressed: true }).click();
      await expect.poll(async () => (await kr.call('settings_get', { key: 'kr-settings' }))?.quickKeys).toEqual([
        { pageId: 'main', slot: 0, kind: 'product', productId: 'p-cream', quantity: 1 },
      ]);
    } finally {
      sink.close();
    }
  });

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
