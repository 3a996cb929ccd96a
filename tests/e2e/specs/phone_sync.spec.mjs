// What a linked phone exchanges with its PC: a sale made on the phone
// reaches the PC once, even when the PC's first answer is lost; a sale the
// PC cannot take is told, not retried on every round; the PC's price change
// shows on the phone without a reload.
import { expect, test } from '../support/fixtures.mjs';
import { TODAY, addProduct, productStock } from './till_support.mjs';
import { linkedPhone, pairByTyping, pairingCode, phoneOf, sellOne, setUpAlone } from '../support/phone.mjs';
import { scaled } from '../support/slowness.mjs';

// The code printed under a ticket's barcode: "R" and the sale id's 64-bit
// FNV-1a modulo 10^10, on 10 digits.
function receiptCodeOf(saleId) {
  let hash = 0xcbf29ce484222325n;
  for (const byte of new TextEncoder().encode(saleId.trim())) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return 'R' + (hash % 10_000_000_000n).toString().padStart(10, '0');
}

async function pcSales(kr) {
  return kr.call('sales_between', { from: TODAY, to: TODAY, authToken: await kr.managerToken() });
}

test.describe('a linked phone', () => {
  test('sells on the mirror; the PC takes the sale once although its first answer was lost', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: ['6130000000012'] });
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      // The first sending reaches the PC and its answer is lost; the next
      // ones wait until the test has looked at the phone.
      let dropped = 0;
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route('**/sync/sales', async (route) => {
        if (dropped > 0) {
          await held;
          return route.continue();
        }
        dropped += 1;
        const taken = await route.fetch();
        expect(taken.status()).toBe(200);
        await route.abort('connectionreset');
      });
      await sellOne(page, 'Lait');
      await expect(page.getByTestId('sale-ticket')).toHaveText(/^Ticket #[0-9a-f]{6}$/);
      await page.getByRole('button', { name: 'Nouvelle vente' }).click();

      // The PC took the sale; the phone did not hear it and says it waits.
      await expect.poll(async () => (await pcSales(kr)).length).toBe(1);
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('link', { name: 'Lier à un PC' }).click();
      await expect(page.getByTestId('outbox')).toContainText('En attente du PC.');
      // The next round sends it again: still one sale, one cash movement.
      release();
      await page.getByRole('button', { name: 'Synchroniser maintenant' }).click();
      await expect(page.getByTestId('pc-card')).toContainText('Tout ce que ce téléphone a fait est sur le PC.');
      const sales = await pcSales(kr);
      expect(sales).toHaveLength(1);
      expect(sales[0].id).toMatch(/^sale-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
      expect(sales[0].registerId).toMatch(/^register-phone-/);
      expect(await productStock(kr, 'p-milk')).toBe(9);
      const movements = await kr.call('cash_list', { authToken: await kr.managerToken() });
      expect(movements.filter((m) => JSON.stringify(m).includes(sales[0].id))).toHaveLength(1);

      // The ticket's code typed on the sell screen opens that sale.
      await page.getByRole('link', { name: 'Vendre' }).click();
      const search = page.getByLabel('Chercher ou taper un code');
      await search.fill(receiptCodeOf(sales[0].id).toLowerCase());
      await search.press('Enter');
      await expect(page).toHaveURL(new RegExp(`/m/ventes\\?vente=${sales[0].id}$`));
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});

test.describe('a phone just started', () => {
  test('a sale tapped while the sell screen still learns its register is made, not refused', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: ['6130000000012'] });
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      // The app's first question about its register is answered only once
      // the sale is made.
      let release;
      const held = new Promise((resolve) => (release = resolve));
      let first = true;
      await page.route('**/__kr/invoke/register_binding_status', async (route) => {
        if (!first) return route.continue();
        first = false;
        await held;
        return route.continue().catch(() => undefined);
      });
      await page.reload();
      await expect(page.getByRole('navigation', { name: 'Navigation' })).toBeVisible();
      await sellOne(page, 'Lait');
      release();
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});

test.describe('what the PC refuses', () => {
  test('a sale the PC has no stock for is told once and not sent again by the rounds; a busy PC leaves the next one waiting', async ({ browser, kr }) => {
    const authToken = await kr.managerToken();
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: ['6130000000012'] });
    await kr.call('pos_options_save', {
      options: { skipQuickSaleConfirm: false, financialOnlyMode: false, allowNegativeStock: false, confirmSalesWithoutStock: false, weightedAveragePricing: false, enableStampDuty: false },
      authToken,
    });
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      // The phone hears nothing more from the PC, which sells its last milk.
      let pulls = 0;
      await page.route('**/sync/changes**', (route) => {
        pulls += 1;
        return route.abort('connectionreset');
      });
      const posts = [];
      let busy = false;
      await page.route('**/sync/sales', async (route) => {
        posts.push(route.request().postDataJSON().sale.id);
        if (busy) return route.fulfill({ status: 503, body: 'busy' });
        return route.continue();
      });
      // A pull that left before the routes were in place could still bring the
      // change below: one refused pull shows the rounds now go through them.
      await expect.poll(() => pulls, { timeout: scaled(30_000) }).toBeGreaterThan(0);
      await kr.call('stock_adjust', { productId: 'p-milk', delta: -10, reason: 'count', note: null, authToken });

      await sellOne(page, 'Lait');
      await page.getByRole('button', { name: 'Nouvelle vente' }).click();
      const notice = page.getByTestId('refused-notice');
      await expect(notice).toBeVisible();
      await expect(notice).toContainText('Le PC n\'a pas pris ceci');
      await expect(notice).toContainText(/Vente de 250/);
      await expect(notice).toContainText("Le PC n'a pas ce stock et interdit de vendre sans. Corrigez le stock sur le PC.");
      await notice.getByRole('button', { name: 'Fermer' }).click();
      expect(await pcSales(kr)).toHaveLength(0);

      // Rounds go on; the refused sale is not sent again within 2 minutes.
      const seen = pulls;
      await expect.poll(() => pulls, { timeout: scaled(30_000) }).toBeGreaterThan(seen + 1);
      expect(posts).toHaveLength(1);

      // A PC that answers 503 keeps the next sale waiting.
      busy = true;
      await kr.call('stock_adjust', { productId: 'p-milk', delta: 5, reason: 'count', note: null, authToken });
      await sellOne(page, 'Lait');
      await page.getByRole('button', { name: 'Nouvelle vente' }).click();
      await expect.poll(() => posts.length).toBeGreaterThan(1);
      await page.getByRole('link', { name: 'Plus' }).click();
      await page.getByRole('link', { name: 'Lier à un PC' }).click();
      const outbox = page.getByTestId('outbox');
      await expect(outbox).toContainText('En attente du PC.');
      await expect(outbox).toContainText("Le PC n'a pas ce stock");
      await expect(outbox.getByRole('button', { name: 'Réessayer' })).toHaveCount(1);
      expect(await pcSales(kr)).toHaveLength(0);
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});

test.describe("the PC's changes on the phone", () => {
  test('on the mirror, a price changed on the PC shows on the sell screen within 5 s, without a reload, also when it came while another screen was open', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
    const { phone, context, page } = await linkedPhone(browser, kr);
    try {
      await page.getByRole('link', { name: 'Vendre' }).click();
      const milk = page.locator('[data-product-id="p-milk"]');
      await expect(milk).toContainText('250');
      let loads = 0;
      page.on('load', () => (loads += 1));
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 275, stock: 10, barcodes: ['6130000000012'] });
      await expect(milk).toContainText('275', { timeout: scaled(5_000) });
      expect(loads).toBe(0);
      // A change that comes while another screen is open shows when the
      // sell screen does.
      await page.getByRole('link', { name: 'Accueil' }).click();
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 300, stock: 10, barcodes: ['6130000000012'] });
      await expect.poll(async () => (await phone.call('get_products')).find((p) => p.id === 'p-milk')?.price, { timeout: scaled(15_000) }).toBe(300);
      await page.getByRole('link', { name: 'Vendre' }).click();
      await expect(milk).toContainText('300');
      expect(loads).toBe(0);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('from a PC without snapshots the catalogue is copied whole, then a price change is picked alone', async ({ browser, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
    const made = await phoneOf(browser);
    const { phone, context, page } = made;
    try {
      await setUpAlone(page, phone);
      const asked = [];
      page.on('request', (r) => {
        const path = new URL(r.url()).pathname;
        if (path.startsWith('/sync/') || path === '/products' || path === '/contacts') asked.push(`${r.method()} ${path}`);
      });
      await page.route('**/sync/snapshot', (route) => route.fulfill({ status: 404, body: 'not here' }));
      await page.goto(phone.url('/m/plus/lier-pc'));
      await pairByTyping(page, kr, await pairingCode(kr));
      await expect(page.getByTestId('pair-message')).toHaveText(/^Téléphone lié à [^.]+\.$/);
      expect(asked).toEqual(expect.arrayContaining(['GET /sync/snapshot', 'GET /products', 'GET /contacts']));
      expect(await phone.call('phone_mirror_state')).toBe(false);

      await page.getByRole('link', { name: 'Vendre' }).click();
      const milk = page.locator('[data-product-id="p-milk"]');
      await expect(milk).toContainText('250');
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 260, stock: 10, barcodes: ['6130000000012'] });
      await expect(milk).toContainText('260', { timeout: scaled(40_000) });
      expect(asked.filter((a) => a === 'POST /sync/catalogue/pick')).toHaveLength(1);
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
