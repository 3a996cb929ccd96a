// The phone pages a phone's browser opens on the PC (/m): signed in with the
// key pad, the line to the PC, a stock count, a sale whose first answer is
// lost, a cashier's sale with no till session of theirs, and today's
// figures following a sale made at the till.
import { expect, open, test } from '../support/fixtures.mjs';
import { MILK, TODAY, addProduct, openTill, payCashAtTill, productStock, scan } from './till_support.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true };
const SMALL_PHONE = { viewport: { width: 360, height: 740 }, hasTouch: true };

/** In the page: what reaches past the window's sides (the page would scroll sideways, or cut it). */
function overflowsSideways() {
  const width = document.documentElement.clientWidth;
  const past = document.documentElement.scrollWidth > width ? ['the page'] : [];
  for (const e of document.querySelectorAll('body *')) {
    const r = e.getBoundingClientRect();
    if (r.width > 0 && r.height > 0 && (r.left < -0.5 || r.right > width + 0.5)) past.push(`${e.tagName.toLowerCase()}.${e.className} ${Math.round(r.left)}–${Math.round(r.right)}`);
  }
  return past;
}

/** In the page: the visible controls smaller than a fingertip (44 px either way). */
function smallTargets() {
  return [...document.querySelectorAll('button, a[href], input:not([type=hidden]), select, [role="button"]')]
    .filter((e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && (r.width < 44 || r.height < 44);
    })
    .map((e) => (e.getAttribute('aria-label') || e.textContent || '').trim());
}

async function keyPad(page, key) {
  for (const digit of key) await page.getByRole('button', { name: digit, exact: true }).click();
  await page.getByRole('button', { name: 'Valider' }).click();
}

async function pcSales(kr) {
  return kr.call('sales_between', { from: TODAY, to: TODAY, authToken: await kr.managerToken() });
}

async function managerName(kr) {
  return (await kr.call('auth_login', { passkey: '6829' })).name;
}

/** On /m/purchase: the dairy's delivery of two cases of six at 150. */
async function twoCasesOfSixAt150(m) {
  await m.getByLabel('Fournisseur').selectOption('ct-laiterie');
  await m.getByRole('button', { name: 'Ajouter une ligne' }).click();
  await m.getByLabel('Colis', { exact: true }).fill('2');
  await m.getByLabel('Par colis', { exact: true }).fill('6');
  await m.getByLabel('Prix unitaire').fill('150');
}

test.describe('the phone pages', () => {
  test('at the PC’s own address: sign-in, a stock count, a sale sent twice, and the figures following the till', async ({ browser, page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: [MILK] });
    // The day and the manager's drawer are open at the till.
    await openTill(page, kr, '6829', 0);
    await kr.call('session_start', { registerId: 'register-main', businessDate: TODAY, authToken: await kr.managerToken() });
    const name = await managerName(kr);

    const phone = await browser.newContext(PHONE);
    const m = await phone.newPage();
    // The pairing page finds the PC and leads to the sign-in with a button a thumb can press.
    await m.goto(`http://127.0.0.1:${kr.lanPort}/m/pair`);
    await expect(m.getByRole('status')).toContainText('Connecté à');
    expect(await m.evaluate(smallTargets)).toEqual([]);
    await m.getByRole('link', { name: 'Se connecter' }).click();
    await expect(m).toHaveURL(/\/m\/login$/);
    // The PC served the page: its line does not read "Hors ligne" above "Connecté au PC du magasin".
    await expect(m.getByTestId('keypad-line')).toHaveText('En ligne');
    await keyPad(m, '6829');
    await expect(m.getByTestId('m-user')).toHaveText(`Bonjour ${name}`);
    // The greeting is whole and every control of the frame, the notice's close button too, is 44 px at least.
    expect(await m.getByTestId('m-user').evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    expect(await m.evaluate(smallTargets)).toEqual([]);
    await expect(m.getByTestId('m-sync')).toHaveText('Synchronisé');
    await expect(m.getByRole('link', { name: 'Vendre' }).first()).toBeVisible();

    // Two more counted on the shelf.
    await m.getByRole('navigation').getByRole('link', { name: 'Stock' }).click();
    await m.getByRole('button', { name: /Lait/ }).click();
    const sheet = m.getByRole('dialog', { name: 'Article' });
    await expect(sheet).toContainText('Stock actuel : 10');
    await sheet.getByRole('button', { name: 'Plus' }).click();
    await sheet.getByRole('button', { name: 'Plus' }).click();
    const cursorBefore = await m.evaluate(() => localStorage.getItem('kr-realtime-cursor'));
    await sheet.getByRole('button', { name: 'Appliquer' }).click();
    await expect(m.getByTestId('toast')).toContainText('Stock mis à jour (+2)');
    await expect.poll(() => productStock(kr, 'p-milk')).toBe(12);
    // The page hears of its own change before its next write (a write from a
    // page that has not is refused as stale).
    await expect.poll(() => m.evaluate(() => localStorage.getItem('kr-realtime-cursor'))).not.toBe(cursorBefore);

    // The PC takes the sale, its answer is lost: the page says it failed,
    // and the same sale sent again is recorded once.
    await m.getByRole('navigation').getByRole('link', { name: 'Vendre' }).click();
    let dropped = false;
    await m.route('**/sales', async (route) => {
      if (route.request().method() !== 'POST' || dropped) return route.continue();
      dropped = true;
      const taken = await route.fetch();
      expect(taken.status(), await taken.text()).toBe(200);
      await route.abort('connectionreset');
    });
    // Without a camera, the reader offers a photo in its own words.
    await m.getByRole('button', { name: "Scanner d'Article" }).click();
    const reader = m.getByRole('dialog', { name: "Scanner d'Article" });
    await expect(reader.getByText('Prendre une photo')).toBeVisible();
    await expect(reader).toContainText("La caméra n'est pas accessible. Entrez le code manuellement ci-dessous.");
    await expect(reader).not.toContainText('Réessayer la photo');
    await expect(reader).not.toContainText('Requested device');
    expect(await m.evaluate(smallTargets)).toEqual([]);
    await m.keyboard.press('Escape');
    await expect(m.getByRole('button', { name: /Lait/ })).toContainText('Stock : 12');
    await m.getByRole('button', { name: /Lait/ }).click();
    await expect(m.getByTestId('m-cart')).toContainText('250,00 DA × 1 = 250,00 DA');
    // The cart names no customer, so it offers no sale on account.
    await expect(m.getByTestId('m-cart').getByRole('button', { name: 'Espèces' })).toBeVisible();
    await expect(m.getByTestId('m-cart').getByRole('button', { name: 'Crédit' })).toHaveCount(0);
    const cursor = () => m.evaluate(() => localStorage.getItem('kr-realtime-cursor'));
    const seen = await cursor();
    await m.getByRole('button', { name: 'Espèces' }).click();
    await expect(m.getByTestId('toast')).toContainText('Échec de la vente');
    expect(await pcSales(kr)).toHaveLength(1);
    // The cashier tries again before the page hears of the PC's change, as
    // on a busy machine: the sale sent again carries the cursor of before its
    // first sending, and the PC answers the sale it took all the same.
    await expect.poll(cursor).not.toBe(seen);
    await m.evaluate((old) => localStorage.setItem('kr-realtime-cursor', old), seen);
    await m.getByRole('button', { name: 'Espèces' }).click();
    await expect(m.getByTestId('toast')).toContainText('Vente enregistrée');
    await expect(m.getByTestId('m-cart')).toContainText("Touchez un article pour l'ajouter.");
    expect(await pcSales(kr)).toHaveLength(1);
    await expect.poll(() => productStock(kr, 'p-milk')).toBe(11);

    // The PC's suppliers, read over the LAN; a delivery received from the
    // phone goes on the supplier's account.
    const authToken = await kr.managerToken();
    const contact = { phone: '0555 10 20', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null };
    await kr.call('upsert_contact', { contact: { ...contact, id: 'ct-laiterie', type: 'supplier', name: 'Laiterie du Sahel' }, authToken });
    await m.getByRole('navigation').getByRole('link', { name: 'Contacts' }).click();
    await expect(m.locator('.m-contact')).toContainText('Laiterie du Sahel');
    await expect(m.locator('.m-contact')).toContainText('0555 10 20');
    await m.getByRole('navigation').getByRole('link', { name: 'Accueil' }).click();
    await m.getByRole('link', { name: 'Achats' }).click();
    await twoCasesOfSixAt150(m);
    await expect(m.getByTestId('m-due')).toHaveText(/1\s?800,00 DA/);
    expect(await m.evaluate(smallTargets)).toEqual([]);
    await m.getByRole('button', { name: /Net à payer/ }).click();
    await expect(m.getByTestId('toast')).toContainText('Bon enregistré');
    await expect.poll(() => productStock(kr, 'p-milk')).toBe(23);

    // A sale at the till shows in today's figures without a reload.
    await m.getByRole('navigation').getByRole('link', { name: 'Rapports' }).click();
    await expect(m.getByTestId('m-count')).toHaveText('1');
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await payCashAtTill(page);
    await expect(m.getByTestId('m-count')).toHaveText('2');
    await expect(m.getByTestId('m-revenue')).toHaveText('500,00');
    await phone.close();
  });

  test('a cashier with no till session sells once the day is open; before, the refusal says why', async ({ browser, page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    const authToken = await kr.managerToken();
    await kr.call('users_create', { user: { name: 'Caissier 4321', role: 'cashier', passkey: '4321', permissions: {} }, authToken });
    const phone = await browser.newContext(PHONE);
    const m = await phone.newPage();
    // The LAN server's pages ask it for nothing of the local bridge.
    const bridgeCalls = [];
    m.on('request', (r) => new URL(r.url()).pathname.startsWith('/__kr/') && bridgeCalls.push(r.url()));
    await m.goto(`http://127.0.0.1:${kr.lanPort}/m`);
    await keyPad(m, '4321');
    await expect(m.getByTestId('m-user')).toHaveText('Bonjour Caissier 4321');
    await m.getByRole('navigation').getByRole('link', { name: 'Vendre' }).click();
    await m.getByRole('button', { name: /Lait/ }).click();
    await m.getByRole('button', { name: 'Espèces' }).click();
    const toast = m.getByTestId('toast');
    await expect(toast).toContainText('Échec de la vente');
    await expect(toast).toContainText('An open business day is required before recording a mobile sale');
    await expect(toast).not.toContainText('Request failed');
    expect(await pcSales(kr)).toHaveLength(0);

    // The manager opens the day at the till; the cashier has no session of
    // their own there, and the sale goes through all the same.
    await openTill(page, kr, '6829', 0);
    await m.getByRole('button', { name: 'Espèces' }).click();
    await expect(m.getByTestId('toast').filter({ hasText: 'Vente enregistrée' })).toBeVisible();
    await expect(m.getByTestId('m-cart')).toContainText("Touchez un article pour l'ajouter.");
    const sales = await pcSales(kr);
    expect(sales).toHaveLength(1);
    expect(sales[0]).toMatchObject({ cashierName: 'Caissier 4321', total: 250 });
    expect(bridgeCalls).toEqual([]);
    await phone.close();
  });

  /** The manager signed in on the phone pages, the day and the manager's drawer open at the till. */
  async function signedInPhone(browser, page, kr, float = 0) {
    await openTill(page, kr, '6829', float);
    await kr.call('session_start', { registerId: 'register-main', businessDate: TODAY, authToken: await kr.managerToken() });
    const phone = await browser.newContext(PHONE);
    const m = await phone.newPage();
    await m.goto(`http://127.0.0.1:${kr.lanPort}/m`);
    await keyPad(m, '6829');
    await expect(m.getByTestId('m-sync')).toHaveText('Synchronisé');
    return { phone, m };
  }

  // The PC adds the stamp duty to a cash sale and books the whole in the
  // drawer: the page tells the cashier to collect that, not the cart's total.
  test('a cash sale says what the PC booked, stamp duty included', async ({ browser, page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 1000, cost: 600, stock: 10, barcodes: [MILK] });
    const authToken = await kr.managerToken();
    const options = await kr.call('pos_options_get', { authToken });
    await kr.call('pos_options_save', { options: { ...options, enableStampDuty: true }, authToken });
    const { phone, m } = await signedInPhone(browser, page, kr);
    await m.getByRole('navigation').getByRole('link', { name: 'Vendre' }).click();
    await m.getByRole('button', { name: /Lait/ }).click();
    await expect(m.getByTestId('m-total')).toHaveText(/1\s?000,00 DA/);
    await m.getByRole('button', { name: 'Espèces' }).click();
    const toast = m.getByTestId('toast').filter({ hasText: 'Vente enregistrée' });
    await expect(toast).toBeVisible();
    const sales = await pcSales(kr);
    expect(sales).toHaveLength(1);
    expect(sales[0]).toMatchObject({ total: 1010, stampDuty: 10 });
    await expect(toast).toContainText(/À encaisser : 1\s?010,00 DA · dont droit de timbre 10,00 DA/);
    await phone.close();
  });

  // The PC restored a backup (or its data moved) and counts its events
  // afresh, below the cursor the page kept: the page's first write on that
  // cursor is refused, then the page follows the PC again and writes.
  test('a cursor ahead of the PC’s journal is refused once, then the page follows the PC again', async ({ browser, page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: [MILK] });
    const { phone, m } = await signedInPhone(browser, page, kr);
    await m.evaluate(() => localStorage.setItem('kr-realtime-cursor', '999999'));
    await m.reload();
    await expect(m.getByTestId('m-sync')).toHaveText('Synchronisé');
    await m.getByRole('navigation').getByRole('link', { name: 'Stock' }).click();
    const countOneMore = async () => {
      await m.getByRole('button', { name: /Lait/ }).click();
      const sheet = m.getByRole('dialog', { name: 'Article' });
      await sheet.getByRole('button', { name: 'Plus' }).click();
      await sheet.getByRole('button', { name: 'Appliquer' }).click();
    };
    await countOneMore();
    await expect(m.getByTestId('toast').filter({ hasText: 'STALE_WRITE' })).toBeVisible();
    expect(await productStock(kr, 'p-milk')).toBe(10);
    await expect(m.getByTestId('m-sync')).toHaveText('Synchronisé');
    await m.keyboard.press('Escape');
    await countOneMore();
    await expect(m.getByTestId('toast').filter({ hasText: 'Stock mis à jour (+1)' })).toBeVisible();
    await expect.poll(() => productStock(kr, 'p-milk')).toBe(11);
    await phone.close();
  });

  // A delivery paid in part at reception: the payment leaves the PC's drawer,
  // as the PC's own reception pays a draft by default, and the rest goes on
  // the supplier's account.
  test('a delivery paid at reception pays from the PC’s drawer and owes the rest', async ({ browser, page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 10, barcodes: [MILK] });
    const authToken = await kr.managerToken();
    const contact = { phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null };
    await kr.call('upsert_contact', { contact: { ...contact, id: 'ct-laiterie', type: 'supplier', name: 'Laiterie du Sahel' }, authToken });
    const { phone, m } = await signedInPhone(browser, page, kr, 2000);
    await m.getByRole('link', { name: 'Achats' }).click();
    await twoCasesOfSixAt150(m);
    await m.getByLabel('Versement').fill('500');
    await expect(m.getByTestId('m-due')).toHaveText(/1\s?300,00 DA/);
    await m.getByRole('button', { name: /Net à payer/ }).click();
    await expect(m.getByTestId('toast').filter({ hasText: 'Bon enregistré' })).toBeVisible();
    await expect.poll(() => productStock(kr, 'p-milk')).toBe(22);
    const [bought] = await kr.call('purchases_list', { authToken });
    expect(bought).toMatchObject({ supplier_id: 'ct-laiterie', total: 1800, amount_paid: 500 });
    const cash = await kr.call('cash_list', { window: 'main', authToken });
    expect(cash.filter((c) => c.sourceId === bought.id)).toMatchObject([{ type: 'remove', amount: 500, registerId: 'register-main' }]);
    const suppliers = await kr.call('get_contacts', { authToken });
    expect(Math.abs(suppliers.find((c) => c.id === 'ct-laiterie').balance)).toBe(1300);
    await phone.close();
  });

  for (const device of [PHONE, SMALL_PHONE]) {
    const size = `${device.viewport.width}×${device.viewport.height}`;
    test(`at the bridge’s address on a ${size} phone, then in Arabic`, async ({ browser, kr }) => {
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 480, stock: 3, minStock: 5, barcodes: [MILK] });
      // A long name: the greeting must still read whole.
      const authToken = await kr.managerToken();
      await kr.call('users_create', { user: { name: 'Abdelkader Benmoussa', role: 'manager', passkey: '5813', permissions: {} }, authToken });
      const narrow = await browser.newContext(device);
      await kr.admit(narrow);
      const m = await narrow.newPage();
      await open(m, kr, '/m');
      await expect(m).toHaveURL(/\/m\/login$/);
      expect(await m.evaluate(smallTargets)).toEqual([]);
      await keyPad(m, '5813');
      await expect(m.getByTestId('m-user')).toHaveText('Bonjour Abdelkader Benmoussa');
      expect(await m.getByTestId('m-user').evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
      await expect(m.getByTestId('m-sync')).toHaveText('Synchronisé');
      // Every page of the tab bar: thumb-sized controls, nothing past the sides.
      const pages = ['Stock', 'Vendre', 'Contacts', 'Rapports', 'Accueil'];
      for (const name of pages) {
        await m.getByRole('navigation').getByRole('link', { name }).click();
        if (name === 'Stock') await expect(m.getByTestId('m-low')).toHaveText("1 article sous le seuil d'alerte.");
        if (name === 'Vendre') await expect(m.getByRole('button', { name: /Lait/ })).toBeVisible();
        expect(await m.evaluate(smallTargets), name).toEqual([]);
        expect(await m.evaluate(overflowsSideways), name).toEqual([]);
      }

      await m.getByRole('group', { name: 'Langue' }).getByRole('button', { name: 'ع' }).click();
      const frame = m.locator('.mobile');
      await expect(frame).toHaveAttribute('dir', 'rtl');
      await expect(m.getByTestId('m-sync')).toHaveText('متزامن');
      expect(await m.getByTestId('m-user').evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
      // The tab bar reads from the right: the home tab is the rightmost.
      const nav = m.getByRole('navigation');
      const home = await nav.getByRole('link').first().boundingBox();
      const last = await nav.getByRole('link').last().boundingBox();
      expect(home.x).toBeGreaterThan(last.x);
      expect(await m.evaluate(smallTargets)).toEqual([]);
      expect(await m.evaluate(overflowsSideways)).toEqual([]);
      await nav.getByRole('link').nth(1).click();
      await expect(m.getByRole('button', { name: /Lait/ })).toBeVisible();
      expect(await m.evaluate(smallTargets)).toEqual([]);
      expect(await m.evaluate(overflowsSideways)).toEqual([]);
      await m.getByRole('group', { name: 'اللغة' }).getByRole('button', { name: 'FR' }).click();
      await expect(frame).toHaveAttribute('dir', 'ltr');
      await narrow.close();
    });
  }
});
