// The program run as a shop's phone, in a phone's browser: its first
// set-up alone, then pairing with a PC by the code the PC shows, the staff
// signing in with the PC's codes, and the link ending when the PC removes
// the phone.
import { expect, test } from '../support/fixtures.mjs';
import { TODAY, addProduct } from './till_support.mjs';
import { PHONES, linkedPhone, pairByTyping, pairingCode, phoneOf, sellOne, setUpAlone, unlock } from '../support/phone.mjs';
import { scaled } from '../support/slowness.mjs';

async function pcSales(kr) {
  return kr.call('sales_between', { from: TODAY, to: TODAY, authToken: await kr.managerToken() });
}

test.describe('a phone and its PC', () => {
  for (const viewport of PHONES) {
    test(`at ${viewport.width}×${viewport.height}: set up alone, paired by code, staff signed in with the PC's codes`, async ({ browser, kr }) => {
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
      const { phone, context, page } = await phoneOf(browser, viewport);
      try {
        await setUpAlone(page, phone);
        // One manager, named by the person; the installation's accounts gone
        // (a removed account stays, inactive, for the history that names it).
        const own = await phone.call('auth_login', { passkey: '4321' });
        const users = await phone.call('users_list', { authToken: own.token });
        expect(users.filter((u) => u.active).map((u) => [u.name, u.role])).toEqual([['Nour', 'manager']]);
        expect(await phone.call('auth_get_mode')).toBe('required');

        // Plus › Lier à un PC: a wrong code first, then the PC's.
        await page.getByRole('link', { name: 'Plus' }).click();
        await page.getByRole('link', { name: 'Lier à un PC' }).click();
        // What is no address or no whole code sends nothing.
        const link = page.getByRole('button', { name: 'Lier ce téléphone' });
        for (const [address, typed] of [['pc_local', 'ABCD-EFGH'], ['pc.local:0', 'ABCD-EFGH'], ['192.168.1.20', 'ABCD-EFG']]) {
          await page.getByLabel('Adresse du PC').fill(address);
          await page.getByLabel('Code affiché sur le PC').fill(typed);
          await expect(link).toBeDisabled();
        }
        await page.getByRole('button', { name: 'Scanner le code du PC' }).click();
        await page.getByLabel('Visez le code QR affiché sur le PC').fill(JSON.stringify({ kr: 'pair', v: 1, hosts: [' '], port: 8080, code: 'ABCD-EFGH' }));
        await page.getByRole('button', { name: 'Utiliser ce code' }).click();
        await expect(page.getByTestId('pair-message')).toHaveText('Ce code QR n\'est pas un code de liaison KR. Scannez celui de Paramètres › Téléphone sur le PC.');
        const code = await pairingCode(kr);
        const wrong = code.startsWith('2') ? '3' + code.slice(1) : '2' + code.slice(1);
        await pairByTyping(page, kr, wrong);
        await expect(page.getByTestId('pair-message')).toHaveText("Ce n'est pas le code affiché sur le PC.");
        await pairByTyping(page, kr, code);
        await expect(page.getByTestId('pair-message')).toHaveText(/^Téléphone lié à .+\.$/);
        // The PC's shop comes down as the mirror; everyone signs in again.
        await expect(page.getByLabel('Entrez votre code')).toBeVisible();
        expect(await phone.call('phone_mirror_state')).toBe(true);
        const status = await kr.call('phone_link_status', { authToken: await kr.managerToken() });
        expect(JSON.stringify(status)).toContain('Test Phone 7');

        // The PC's cashier code opens the phone.
        await unlock(page, '9473');
        await expect(page.getByRole('link', { name: 'Vendre' })).toBeVisible();

        // The phone's back button closes the sheet on top, then goes back a
        // page; at the first page it lets the app go.
        const back = () => page.evaluate(() => window.__krHandleBack());
        await page.goto(phone.url('/m'));
        await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
        expect(await back()).toBe(false);
        await page.getByRole('link', { name: 'Vendre' }).click();
        await page.getByRole('button', { name: /Lait/ }).first().click();
        await page.getByTestId('cart-bar').click();
        const cart = page.getByTestId('cart-sheet');
        await expect(cart).toBeVisible();
        expect(await back()).toBe(true);
        await expect(cart).toBeHidden();
        await expect(page).toHaveURL(/\/m\/vendre$/);
        expect(await back()).toBe(true);
        await expect(page).toHaveURL(/\/m$/);
      } finally {
        await context.close();
        await phone.stop();
      }
    });
  }
});

test.describe('the end of a link', () => {
  test('the PC removes the phone: it takes no new sale, and the link says so once nobody is signed in', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      const authToken = await kr.managerToken();
      const status = await kr.call('phone_link_status', { authToken });
      await kr.call('phone_device_remove', { authToken, id: status.devices[0].id });
      // The phone may move to another page as it learns of the removal: a read
      // cut short by that is read again.
      await expect
        .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('kr-phone-pc-link-v1') ?? '{}').requiresLogin ?? false).catch(() => false), { timeout: 30_000 })
        .toBe(true);
      // A sale tried now is not recorded: the phone says why and what to do.
      await page.getByRole('link', { name: 'Vendre' }).click();
      await page.getByRole('button', { name: /Lait/ }).first().click();
      await page.getByTestId('cart-bar').click();
      await page.getByTestId('cart-sheet').getByRole('button', { name: 'Encaisser' }).click();
      await page.getByTestId('pay-sheet').getByRole('button', { name: /^Encaisser / }).click();
      await expect(page.getByTestId('sell-notice')).toContainText(`Ce téléphone n'est plus lié à ${status.storeName}`);
      await expect(page.getByTestId('sell-notice')).toContainText('Liez-le de nouveau avec un code du PC');
      await expect(page.getByTestId('sale-done')).toHaveCount(0);
      await page.getByTestId('pay-sheet').getByRole('button', { name: 'Fermer' }).click();
      await page.getByTestId('cart-sheet').getByRole('button', { name: 'Fermer' }).click();
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('button', { name: 'Verrouiller' }).click();
      await expect(page.getByRole('heading', { name: `Ce téléphone n'est plus lié à ${status.storeName}` })).toBeVisible();
      await expect(page.getByText('Ce téléphone a été retiré sur le PC.')).toBeVisible();
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('a sale tapped before the phone learns of its removal stays on it, says why, and goes once when linked again', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      const authToken = await kr.managerToken();
      // The phone hears nothing from the PC while the PC removes it, and sells.
      const pc = `http://127.0.0.1:${kr.lanPort}/**`;
      await page.route(pc, (route) => route.abort('connectionrefused'));
      const status = await kr.call('phone_link_status', { authToken });
      await kr.call('phone_device_remove', { authToken, id: status.devices[0].id });
      await sellOne(page, 'Lait');
      await page.getByRole('button', { name: 'Nouvelle vente' }).click();
      const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('kr-phone-sync-outbox-v1') ?? '[]').map((e) => e.id));
      expect(kept).toHaveLength(1);

      // It hears the PC again: the PC refuses it, the phone says why and keeps the sale.
      await page.unroute(pc);
      const notice = page.getByTestId('refused-notice');
      await expect(notice).toBeVisible({ timeout: scaled(30_000) });
      await expect(notice).toContainText(/Vente de 250/);
      await expect(notice).toContainText("Le PC l'a refusé : ce téléphone y a été retiré. Il reste gardé ici et partira tout seul une fois le téléphone lié de nouveau avec un code du PC.");
      await notice.getByRole('button', { name: 'Fermer' }).click();
      await expect(notice).toBeHidden();
      expect(await pcSales(kr)).toHaveLength(0);
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('link', { name: 'Lier à un PC' }).click();
      await expect(page.getByTestId('outbox')).toContainText('Vente de 250');
      await expect(page.getByTestId('outbox')).toContainText('ce téléphone y a été retiré');

      // Linked again with a new code: the kept sale reaches the PC, once.
      await pairByTyping(page, kr, await pairingCode(kr));
      // The same shop: the person stays signed in.
      await expect.poll(async () => (await pcSales(kr)).map((s) => s.id), { timeout: scaled(30_000) }).toEqual(kept);
      await expect
        .poll(() => page.evaluate(() => JSON.parse(localStorage.getItem('kr-phone-sync-outbox-v1') ?? '[]').map((e) => e.status)), { timeout: scaled(30_000) })
        .toEqual(['synced']);
      expect(await pcSales(kr)).toHaveLength(1);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('unlinking the PC tells it, brings the own shop back and keeps what waits for the PC', async ({ browser, kr }) => {
    const made = await phoneOf(browser);
    const { phone, context, page } = made;
    try {
      await setUpAlone(page, phone);
      // A new shop has nothing to sell yet, and says so once its catalogue is read.
      await page.getByRole('link', { name: 'Vendre' }).click();
      await expect(page.getByText('Votre catalogue est vide. Ajoutez des produits pour commencer à vendre.')).toBeVisible();
      const own = (await phone.call('auth_login', { passkey: '4321' })).token;
      await phone.call('upsert_product', {
        product: { id: 'own-pen', name: 'Stylo', productType: 'stock', barcodes: [], barcodeMetadata: [], familyId: null, category: '', brand: '', price: 30, cost: 10, stock: 5, minStock: 0, unit: 'pcs', plu: '', wholesaleEnabled: false, wholesalePrice: 0, wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false, isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null, note: null, sku: null },
        authToken: own,
        actorId: null,
        actorName: null,
      });
      await page.goto(phone.url('/m/plus/lier-pc'));
      await pairByTyping(page, kr, await pairingCode(kr));
      await unlock(page, '9473');
      // A document waiting for the PC (the PC does not answer sales now).
      await page.route('**/sync/sales', (route) => route.abort('connectionreset'));
      await page.goto(phone.url('/m/vendre'));
      await expect(page.locator('[data-product-id="own-pen"]')).toHaveCount(0);
      await page.evaluate(() => {
        const entry = { id: 'sale-kept', targetBaseUrl: JSON.parse(localStorage.getItem('kr-phone-pc-link-v1')).baseUrl, createdAt: new Date().toISOString(), updatedAt: new Date().toISOString(), status: 'pending', attempts: 0, document: { kind: 'sale', sale: { id: 'sale-kept', total: 10, items: [] } } };
        localStorage.setItem('kr-phone-sync-outbox-v1', JSON.stringify([entry]));
      });

      const forgets = [];
      page.on('request', (r) => r.url().endsWith('/pair/forget') && forgets.push(r.method()));
      await page.goto(phone.url('/m/plus/lier-pc'));
      await expect(page.getByTestId('outbox')).toContainText('Vente de 10');
      await page.getByTestId('pc-card').getByRole('button', { name: 'Dissocier ce PC' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Dissocier ce PC' }).click();
      await expect(page.getByLabel('Entrez votre code')).toBeVisible();
      expect(forgets).toEqual(['POST']);
      expect(await phone.call('phone_mirror_state')).toBe(false);
      await unlock(page, '4321', { linked: false });
      await page.getByRole('link', { name: 'Vendre' }).click();
      await expect(page.locator('[data-product-id="own-pen"]')).toBeVisible();
      expect(await page.evaluate(() => localStorage.getItem('kr-phone-sync-outbox-v1'))).toContain('sale-kept');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('a PC that stops answering leaves the phone waiting, and it says why', async ({ browser, kr }) => {
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('link', { name: 'Lier à un PC' }).click();
      await kr.stop();
      const chip = page.getByTestId('pc-card').getByTestId('link-status');
      await expect(chip).toContainText('En attente du PC', { timeout: 30_000 });
      await expect(chip).toContainText('Le PC ne répond pas. KR est-il ouvert sur le PC, et le PC allumé ?');
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});

test('in Arabic the phone reads right to left, its tab bar mirrored', async ({ browser }) => {
  const { phone, context, page } = await phoneOf(browser, PHONES[1]);
  try {
    await page.goto(phone.url('/m'));
    await expect(page.getByTestId('setup-step')).toHaveText('Étape 1 sur 3');
    await page.getByRole('button', { name: 'ع' }).click();
    await expect(page.locator('.phone')).toHaveAttribute('dir', 'rtl');
    await expect(page.getByTestId('setup-step')).toHaveText('الخطوة 1 من 3');
    await page.getByRole('button', { name: 'التالي' }).click();
    await page.getByLabel('اسم المحل').fill('بقالة نور');
    await page.getByRole('button', { name: 'التالي' }).click();
    await page.getByLabel('اسمك').fill('نور');
    await page.getByLabel('رمزك', { exact: true }).fill('4321');
    await page.getByLabel('أكّد الرمز').fill('4321');
    await page.getByRole('button', { name: 'إنهاء' }).click();
    const tabs = page.getByRole('navigation', { name: 'التنقل' });
    await expect(tabs).toBeVisible();
    const home = await tabs.getByRole('link', { name: 'الرئيسية' }).boundingBox();
    const more = await tabs.getByRole('link', { name: 'المزيد' }).boundingBox();
    expect(home.x).toBeGreaterThan(more.x);

    // A sale kept for a PC that removed this phone says why, in Arabic too.
    await page.evaluate(() => {
      const now = new Date().toISOString();
      const baseUrl = 'http://127.0.0.1:9';
      localStorage.setItem('kr-phone-pc-link-v1', JSON.stringify({ baseUrl, storeName: 'المحل', token: 'krd1.x', user: { id: 'u', name: 'نور' }, credential: 'device', linkedAt: now, requiresLogin: true, endedBecause: 'removed' }));
      const sale = { id: 'sale-kept', total: 250, items: [] };
      localStorage.setItem('kr-phone-sync-outbox-v1', JSON.stringify([{ id: 'sale-kept', targetBaseUrl: baseUrl, createdAt: now, updatedAt: now, status: 'pending', attempts: 1, refusal: 'removed', document: { kind: 'sale', sale } }]));
      window.dispatchEvent(new Event('kr-pc-sync-changed'));
      window.dispatchEvent(new Event('kr-purchase-outbox-changed'));
    });
    const notice = page.getByTestId('refused-notice');
    await expect(notice).toContainText('رفضه الحاسوب: أُزيل هذا الهاتف منه.');
  } finally {
    await context.close();
    await phone.stop();
  }
});
