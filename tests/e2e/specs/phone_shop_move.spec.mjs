// A linked phone when its shop changes database: its PC hosts the shop in
// PostgreSQL and a second PC joins it, or the PC it is paired with joins
// another PC's shop. Each time the phone copies the shop again by itself,
// without being paired again: it then shows the PCs' stock and prices, its
// own quotes and orders are still there, what waited for the PC reaches the
// shop once, and a sale the PC refused neither comes back nor freezes the
// copy. Each PC is the real program with its own data folder; the shop's
// database is a real PostgreSQL server of this machine.
import { chmodSync } from 'node:fs';
import { expect, test } from '../support/fixtures.mjs';
import { freeServerPort, Program } from '../support/program.mjs';
import { scaled } from '../support/slowness.mjs';
import { PHONES, linkedPhone, pairingCode, phoneOf, sellOne, setUpAlone, unlock } from '../support/phone.mjs';
import { FR, hostHere, joinShop, serverAccountHere, serverPrograms, stopShopServer } from '../support/shop.mjs';
import { addProduct, productStock } from './till_support.mjs';

const OPTIONS = { skipQuickSaleConfirm: false, financialOnlyMode: false, allowNegativeStock: false, confirmSalesWithoutStock: false, weightedAveragePricing: false, enableStampDuty: false };

// A quick sale of `product` at a PC's own till.
async function sellOnPc(program, id, product = { id: 'p-milk', name: 'Lait', price: 250 }) {
  const items = [{ ...product, quantity: 1, cost: 0, vatRate: 0 }];
  await program.call('sales_create', {
    sale: { id, timestamp: new Date().toISOString(), items, subtotal: product.price, discount: 0, discountType: 'percent', total: product.price, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
    authToken: await program.managerToken(),
  });
}

async function nameTheShop(program) {
  const profile = await program.call('profile_get_active');
  profile.legalIdentity = { ...(profile.legalIdentity ?? {}), tradeName: 'Épicerie du port' };
  await program.call('profile_save_active', { profile, authToken: await program.managerToken() });
}

async function pcPage(browser, program, contexts) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  contexts.push(context);
  await program.admit(context);
  return context.newPage();
}

/**
 * Two PCs, A able to host the shop on a PostgreSQL server of its own; `walk`
 * gets them, a maker of their pages and `phoneIs` to hand over the phone it
 * links, all stopped at the end (A's server too).
 */
async function twoPcs(browser, walk) {
  const bin = serverPrograms();
  const a = await Program.start({ env: { KR_SHOP_DB_PORT: String(await freeServerPort()) } });
  const b = await Program.start();
  // A's server runs as its own account when the tests run as root.
  chmodSync(a.dir, 0o711);
  const contexts = [];
  let linked;
  try {
    await nameTheShop(a);
    await walk({ a, b, pageOf: (program) => pcPage(browser, program, contexts), phoneIs: (made) => (linked = made) });
  } finally {
    for (const c of contexts) await c.close();
    if (linked) {
      await linked.context.close();
      await linked.phone.stop();
    }
    await b.stop();
    stopShopServer(a, bin);
    await a.stop();
  }
}

const saleIds = async (program) => (await program.call('sales_list', { authToken: await program.managerToken() })).map((s) => s.id);

test.describe('a linked phone when the shop changes database', () => {
  test.beforeEach(() => {
    test.skip(!serverPrograms(), 'no PostgreSQL server programs on this machine');
    test.skip(!serverAccountHere(), 'root of a user namespace: no account may run PostgreSQL here');
  });

  test(`at ${PHONES[0].width}×${PHONES[0].height}: it follows its PC into the shop it hosts and the PC that joins it, its quotes and orders kept`, async ({ browser }) => {
    test.setTimeout(scaled(420_000));
    await twoPcs(browser, async ({ a, b, pageOf, phoneIs }) => {
      await addProduct(a, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
      await addProduct(a, { id: 'p-tea', name: 'Thé', price: 100, stock: 20, barcodes: ['6130000000029'] });
      await a.call('pos_options_save', { options: OPTIONS, authToken: await a.managerToken() });
      const karim = { id: 'ct-karim', type: 'client', name: 'Karim', phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null };
      await a.call('upsert_contact', { contact: karim, authToken: await a.managerToken() });
      const { page: m, phone } = phoneIs(await linkedPhone(browser, a));

      // A quote and an order of 320 DA saved on the phone; the order confirmed there.
      const doc = (kind, total, customer) => ({
        id: '', createdAt: '', updatedAt: '', kind, status: 'draft', customerId: customer?.id ?? null, customerName: customer?.name ?? null, items: [{ id: 'p-milk', name: 'Lait', price: total, quantity: 1 }],
        subtotal: total, discount: 0, discountType: 'percent', total, validUntil: null, note: null, userId: 'cashier-1', userName: 'Caissier 1',
      });
      // Saved as the cart's "Enregistrer en proforma" saves them, by the person signed in.
      const authToken = await m.evaluate(() => localStorage.getItem('kr-desktop-auth-token'));
      await phone.call('sales_document_save', { document: doc('proforma', 250, null), authToken });
      await phone.call('sales_document_save', { document: doc('order', 320, karim), authToken });
      await m.goto(phone.url('/m/plus/devis'));
      const open = m.getByTestId('documents-open');
      await open.getByRole('button', { name: /Commande client · Karim/ }).click();
      await m.getByTestId('document-sheet').getByRole('button', { name: 'Marquer « Confirmée »' }).click();
      await expect(m.getByTestId('document-sheet')).toContainText('Confirmée');
      await m.keyboard.press('Escape');

      // Out of the PC's hearing, the phone sells a tea the PC no longer has:
      // the PC refuses it, and says why once.
      await m.route('**/sync/changes**', (route) => route.abort('connectionreset'));
      await a.call('stock_adjust', { productId: 'p-tea', delta: -20, reason: 'count', note: null, authToken: await a.managerToken() });
      await sellOne(m, 'Thé');
      await m.getByRole('button', { name: 'Nouvelle vente' }).click();
      const notice = m.getByTestId('refused-notice');
      await expect(notice).toContainText("Le PC n'a pas ce stock et interdit de vendre sans. Corrigez le stock sur le PC.");
      await notice.getByRole('button', { name: 'Fermer' }).click();
      await m.unroute('**/sync/changes**');
      // The row of the whole list (the best sellers may show it too).
      const row = (id) => m.locator(`[data-product-id="${id}"]`).last();
      const milk = row('p-milk');
      const tea = row('p-tea');
      // The refused sale holds nothing back: the phone shows the PC's tea again.
      await expect(tea).toContainText('Stock : 0', { timeout: scaled(30_000) });
      await sellOnPc(a, 'sale-before-move');
      await expect(milk).toContainText('Stock : 9', { timeout: scaled(30_000) });

      // A hosts the shop in PostgreSQL and restarts into it.
      const shopA = await hostHere(await pageOf(a), a);
      await sellOnPc(a, 'sale-after-move');
      await expect(milk).toContainText('Stock : 8', { timeout: scaled(30_000) });

      // B joins A's shop, sells a milk and changes the tea's price there.
      await joinShop(await pageOf(b), b, shopA, a);
      await sellOnPc(b, 'sale-on-b');
      const teaOnB = (await b.call('get_products')).find((p) => p.id === 'p-tea');
      await b.call('upsert_product', { product: { ...teaOnB, price: 120 }, authToken: await b.managerToken() });

      // Both PCs and the phone read the same stock and price.
      expect(await productStock(a, 'p-milk')).toBe(7);
      expect(await productStock(b, 'p-milk')).toBe(7);
      await expect(milk).toContainText('Stock : 7', { timeout: scaled(30_000) });
      await expect(tea).toContainText('120', { timeout: scaled(30_000) });
      // So does a fresh start of the phone's screens.
      await m.reload();
      await expect(milk).toContainText('Stock : 7');
      await expect(tea).toContainText('120');
      await expect(m.getByLabel('Entrez votre code')).toHaveCount(0);

      // The quote and the confirmed order of 320 DA are still on the phone.
      await m.goto(phone.url('/m/plus/devis'));
      await expect(open.getByRole('listitem')).toHaveCount(2);
      await expect(open.getByRole('button', { name: /Proforma · Client comptoir/ })).toBeVisible();
      const order = open.getByRole('listitem').filter({ hasText: 'Commande client · Karim' });
      await expect(order).toContainText('Confirmée');
      await expect(order).toContainText('320 DA');
      // The refused sale waits on the phone, nowhere in the shop.
      await m.goto(phone.url('/m/plus/lier-pc'));
      await expect(m.getByTestId('outbox')).toContainText("Le PC n'a pas ce stock");
      expect((await saleIds(a)).sort()).toEqual(['sale-after-move', 'sale-before-move', 'sale-on-b']);
    });
  });

  test(`at ${PHONES[1].width}×${PHONES[1].height}: a phone paired with a PC that joins another PC's shop keeps working unpaired, its waiting sale reaching the shop once`, async ({ browser }) => {
    test.setTimeout(scaled(420_000));
    await twoPcs(browser, async ({ a, b, pageOf, phoneIs }) => {
      await addProduct(a, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
      const shopA = await hostHere(await pageOf(a), a);
      // B alone sells juice; its phone works on B's copy. The PC's address is
      // typed as a browser shows it, scheme and page included: it reads
      // http://, the host and the port.
      await addProduct(b, { id: 'p-juice', name: 'Jus', price: 180, stock: 6, barcodes: ['6130000000036'] });
      const { page: m, phone } = phoneIs(await phoneOf(browser, PHONES[1]));
      await setUpAlone(m, phone);
      await m.goto(phone.url('/m/plus/lier-pc'));
      await m.getByLabel('Adresse du PC').fill(`https://127.0.0.1:${b.lanPort}/m/plus`);
      await m.getByLabel('Code affiché sur le PC').fill(await pairingCode(b));
      await m.getByRole('button', { name: 'Lier ce téléphone' }).click();
      await unlock(m, '9473');
      expect((await m.evaluate(() => JSON.parse(localStorage.getItem('kr-phone-pc-link-v1')))).baseUrl).toBe(`http://127.0.0.1:${b.lanPort}`);

      // B joins A's shop; while it restarts into it, the phone sells a juice
      // that cannot reach a PC.
      let posted = [];
      await joinShop(await pageOf(b), b, shopA, a, FR, async () => {
        await m.route('**/sync/sales', (route) => route.abort('connectionreset'));
        await sellOne(m, 'Jus');
        await m.getByRole('button', { name: 'Nouvelle vente' }).click();
      });
      // Only the sales a PC took count: an attempt still aborted by the route
      // has no answer. The listener is set before the route goes, since a
      // request the route had not yet handled when it went reaches the PC.
      m.on('response', (r) => {
        const request = r.request();
        if (new URL(r.url()).pathname === '/sync/sales' && request.method() === 'POST' && r.ok()) posted.push(request.postDataJSON().sale.id);
      });
      await m.unroute('**/sync/sales');

      // The phone's token still opens B, now in A's shop: the sale arrives once.
      await expect.poll(async () => (await saleIds(a)).length, { timeout: scaled(60_000) }).toBe(1);
      const [saleId] = await saleIds(a);
      await expect.poll(() => posted, { timeout: scaled(30_000) }).toEqual([saleId]);
      // It shows the shop's articles, still linked: no new pairing asked.
      await m.getByRole('link', { name: 'Vendre' }).click();
      await expect(m.locator('[data-product-id="p-milk"]').last()).toContainText('Stock : 10', { timeout: scaled(30_000) });
      await expect(m.getByText('Liaison à refaire')).toHaveCount(0);
      await expect(m.getByLabel('Entrez votre code')).toHaveCount(0);

      // And it goes on selling into the shop.
      posted = [];
      await sellOne(m, 'Lait');
      await expect.poll(async () => (await saleIds(a)).length, { timeout: scaled(60_000) }).toBe(2);
      expect(await productStock(a, 'p-milk')).toBe(9);
      await expect(m.locator('[data-product-id="p-milk"]').last()).toContainText('Stock : 9', { timeout: scaled(30_000) });
      await expect.poll(() => posted.length, { timeout: scaled(30_000) }).toBe(1);
    });
  });
});
