import { countCalls, expect, open, test } from '../support/fixtures.mjs';

const SCALE = { id: 'scale-1', name: 'Balance 1', ip: '127.0.0.1', port: 5002, departmentId: 20, groupId: 1, enabled: true };

function weighed(plu) {
  return {
    id: `p-${plu}`, name: 'Viande hachée', price: 1200, plu, scaleEnabled: true, barcodes: [], productType: 'stock',
    category: '', cost: 0, stock: 0, minStock: 0, unit: 'kg', brand: '', wholesaleEnabled: false, wholesalePrice: 0,
    wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false,
    isActive: true, packSize: 1,
  };
}

async function seed(kr, { sent, plu = '12' }) {
  const authToken = await kr.managerToken();
  await kr.call('settings_save', { key: 'scale.devices', value: [SCALE], authToken });
  if (sent) await kr.call('settings_save', { key: 'scale.sent', value: { 'scale-1': 'deadbeef' }, authToken });
  await kr.call('upsert_product', { product: weighed(plu), authToken });
  return authToken;
}

test.describe('the automatic scale sender', () => {
  test('a scale sent a file once is sent the new one 15 s after start; its failure is told once', async ({ page, kr }) => {
    const authToken = await seed(kr, { sent: true });
    const sends = countCalls(page, 'scale_sync_plu');
    await page.clock.install();
    await open(page, kr, '/');
    await expect(page.getByPlaceholder("Clé d'accès")).toBeFocused();
    await page.clock.fastForward(15_100);
    const toast = page.getByTestId('toast');
    await expect(toast).toContainText('Prix non envoyés à la balance');
    await expect(toast).toContainText("Balance 1 — la balance ne répond pas. Vérifiez qu'elle est allumée et branchée.");
    expect(sends.n).toBe(1);

    // The next change sends again, but the same failure is not told twice.
    await page.clock.fastForward(5_100);
    await expect(toast).toHaveCount(0);
    await kr.call('upsert_product', { product: { ...weighed('12'), price: 1300 }, authToken });
    await expect.poll(async () => {
      await page.clock.fastForward(1_000);
      return sends.n;
    }).toBe(2);
    await page.clock.fastForward(1_000);
    await expect(toast).toHaveCount(0);
  });

  test('nothing is sent to a scale never sent a file by hand, nor while a check fails', async ({ page, kr }) => {
    await seed(kr, { sent: false });
    const sends = countCalls(page, 'scale_sync_plu');
    const reads = countCalls(page, 'get_products');
    await page.clock.install();
    await open(page, kr, '/');
    await expect(page.getByPlaceholder("Clé d'accès")).toBeFocused();
    const before = reads.n;
    await page.clock.fastForward(15_100);
    await page.waitForTimeout(300);
    expect(sends.n).toBe(0);
    expect(reads.n).toBe(before);

    await seed(kr, { sent: true, plu: '100000' });
    await page.reload();
    await expect(page.getByPlaceholder("Clé d'accès")).toBeFocused();
    await page.clock.fastForward(15_100);
    await expect.poll(() => reads.n).toBeGreaterThan(before);
    await page.waitForTimeout(300);
    expect(sends.n).toBe(0);
  });
});
