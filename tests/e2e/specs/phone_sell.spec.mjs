// The phone's sell screen from start to end: a numbered phone sold by its
// scanned serial (the same serial refused on the sale and once sold), a sale
// on account to a customer made on the spot, a return without receipt, a
// proforma saved from the cart and turned into a sale from "Proformas et
// commandes"; in Arabic a variant chosen from its parent's sheet and the
// quote list read right to left.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, test } from '../support/fixtures.mjs';
import { ANDROID, PHONES, openDayIfAsked, phoneOf, setUpAlone, unlock } from '../support/phone.mjs';
import { Program } from '../support/program.mjs';
import { labelSink } from '../support/labels.mjs';
import { addProduct } from './till_support.mjs';

async function tokenOf(phone) {
  return (await phone.call('auth_login', { passkey: '4321' })).token;
}

/** A phone set up alone with `products`; `units` are the serials of numbered ones. */
async function shop(page, phone, products, units = {}) {
  await setUpAlone(page, phone);
  const authToken = await tokenOf(phone);
  const kr = { call: phone.call.bind(phone), managerToken: async () => authToken };
  for (const p of products) await addProduct(kr, p);
  const tracked = Object.fromEntries(Object.keys(units).map((id) => [id, { tracked: true, warrantyMonths: 12 }]));
  if (Object.keys(tracked).length > 0) await phone.call('settings_save', { key: 'unit-tracking-v1', value: tracked, authToken });
  for (const [productId, serials] of Object.entries(units)) await phone.call('product_units_add', { productId, serials, authToken });
  await page.goto(phone.url('/m/vendre'));
  return authToken;
}

const notice = (page) => page.getByTestId('sell-notice');

/** In the page: the visible controls smaller than a fingertip (44 px either way); a box inside its label counts as the label. */
function smallTargets() {
  return [...document.querySelectorAll('button, a[href], select, label, input:not([type=hidden]):not([type=checkbox]):not([type=radio])')]
    .filter((e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && (r.width < 44 || r.height < 44);
    })
    .map((e) => `${(e.getAttribute('aria-label') || e.textContent || '').trim()} ${Math.round(e.getBoundingClientRect().width)}×${Math.round(e.getBoundingClientRect().height)}`);
}

async function readCode(page, code) {
  const search = page.getByRole('searchbox').first();
  await search.fill(code);
  await search.press('Enter');
}

async function openCart(page) {
  await page.getByTestId('cart-bar').click();
  return page.getByTestId('cart-sheet');
}

/** Checks the cart out; `credit` pays on account. */
async function checkOut(page, { credit = false } = {}) {
  const cart = await openCart(page);
  await cart.getByRole('button', { name: 'Encaisser', exact: true }).click();
  const pay = page.getByTestId('pay-sheet');
  if (credit) await pay.getByRole('radio', { name: 'Crédit' }).click();
  await pay.getByRole('button', { name: credit ? /^Enregistrer à crédit/ : /^Encaisser / }).click();
  const done = page.getByTestId('sale-done');
  await openDayIfAsked(page, done);
  await expect(done).toBeVisible();
  return done;
}

test.describe('the phone sell screen', () => {
  test(`at ${PHONES[0].width}×${PHONES[0].height}: a serial sale, a new customer on account, a return without receipt, a quote turned into a sale`, async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      const authToken = await shop(
        page,
        phone,
        [
          { id: 'p-tel', name: 'Téléphone X', price: 30000, cost: 20000, stock: 2 },
          { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 20 },
        ],
        { 'p-tel': ['IMEI111', 'IMEI222'] },
      );

      // A scanned serial sells that unit; scanned again it is already on the sale.
      // The unit's article must be among those the screen has read: it is listed first.
      await expect(page.getByRole('button', { name: /Téléphone X/ }).first()).toBeVisible();
      await readCode(page, 'imei111');
      await expect(notice(page)).toHaveText('Téléphone X ajouté');
      await readCode(page, 'IMEI111');
      await expect(notice(page)).toHaveText('IMEI111 est déjà sur cette vente');
      // Tapping the numbered article asks for its serials.
      await page.getByRole('button', { name: /Téléphone X/ }).first().click();
      const serials = page.getByTestId('serial-dialog');
      await serials.getByRole('button', { name: 'IMEI222' }).click();
      await serials.getByRole('button', { name: /^Ajouter à la vente/ }).click();
      const cart = await openCart(page);
      await expect(cart).toContainText('IMEI111, IMEI222');
      await cart.getByRole('button', { name: /Téléphone X/ }).click();
      await page.getByTestId('line-sheet').getByRole('button', { name: 'Retirer IMEI222' }).click();
      await page.getByTestId('line-sheet').getByRole('button', { name: 'Enregistrer' }).click();
      await expect(cart).not.toContainText('IMEI222');
      await page.keyboard.press('Escape');
      let done = await checkOut(page);
      await expect(done).toContainText(/30\s000/);
      await done.getByRole('button', { name: 'Nouvelle vente' }).click();
      // Sold, the serial tells when; nothing is added.
      await readCode(page, 'IMEI111');
      await expect(notice(page)).toContainText(/^IMEI111 : vendu le .* · Garantie jusqu’au /);
      await expect(page.getByTestId('cart-bar')).toBeHidden();
      const units = await phone.call('product_units_list', { productId: 'p-tel', authToken });
      expect(units.map((u) => [u.serial, u.status]).sort()).toEqual([['IMEI111', 'sold'], ['IMEI222', 'in_stock']]);

      // A customer made from the picker, the sale put on account.
      await page.getByRole('button', { name: /Lait/ }).first().click();
      await (await openCart(page)).getByTestId('cart-customer').click();
      const picker = page.getByTestId('customer-picker');
      await picker.getByRole('searchbox').fill('Karim');
      await picker.getByRole('button', { name: 'Nouveau client' }).click();
      const form = page.getByTestId('new-customer-sheet');
      await expect(form.getByLabel('Nom')).toHaveValue('Karim');
      await form.getByRole('button', { name: 'Créer et choisir' }).click();
      await expect(page.getByTestId('cart-customer')).toHaveText('Karim');
      await page.keyboard.press('Escape');
      done = await checkOut(page, { credit: true });
      await expect(done).toContainText('Ajouté au compte de Karim');
      await done.getByRole('button', { name: 'Nouvelle vente' }).click();
      const karim = (await phone.call('get_contacts', { authToken })).find((c) => c.name === 'Karim');
      expect(karim.balance).toBe(-250);
      // The picker shows what the customer owes.
      await page.getByRole('button', { name: /Lait/ }).first().click();
      await (await openCart(page)).getByTestId('cart-customer').click();
      await expect(page.getByTestId('customer-picker').getByRole('button', { name: /Karim/ })).toContainText(/Doit 250/);
      await page.getByTestId('customer-picker').getByRole('button', { name: /Karim/ }).click();

      // The same cart returned without receipt: cash out, the milk back in stock.
      const stockBefore = (await phone.call('get_products', { authToken })).find((p) => p.id === 'p-milk').stock;
      await page.getByTestId('cart-sheet').getByRole('button', { name: 'Retour sans ticket' }).click();
      await page.getByRole('button', { name: /^Rembourser 250/ }).click();
      await expect(notice(page)).toHaveText(/^Retour enregistré : rendre 250/);
      await expect.poll(async () => (await phone.call('get_products', { authToken })).find((p) => p.id === 'p-milk').stock).toBe(stockBefore + 1);

      // A proforma saved from the cart, then sold from the list.
      await page.getByRole('button', { name: /Lait/ }).first().click();
      await page.getByRole('button', { name: /Lait/ }).first().click();
      await (await openCart(page)).getByRole('button', { name: 'Enregistrer en proforma' }).click();
      const save = page.getByTestId('save-document-sheet');
      await save.getByRole('radio', { name: 'Commande client' }).click();
      await save.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(save.getByRole('alert')).toHaveText('Une commande doit être liée à un client.');
      await save.getByRole('radio', { name: 'Proforma' }).click();
      await save.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(notice(page)).toHaveText('Proforma enregistrée, le panier est vidé');
      await page.goto(phone.url('/m/plus/devis'));
      const list = page.getByTestId('documents-open');
      await expect(list).toContainText('Proforma · Client comptoir');
      await expect(list).toContainText('1 article');
      await list.getByRole('button', { name: /Proforma/ }).click();
      const sheet = page.getByTestId('document-sheet');
      await sheet.getByRole('button', { name: 'Marquer « Envoyée »' }).click();
      await expect(sheet).toContainText('Envoyée');
      await sheet.getByRole('button', { name: 'Reprendre la vente' }).click();
      await expect(page).toHaveURL(/\/m\/vendre$/);
      done = await checkOut(page);
      await expect(done).toContainText(/500/);
      await done.getByRole('button', { name: 'Nouvelle vente' }).click();
      await page.goto(phone.url('/m/plus/devis'));
      await expect(page.getByTestId('documents-closed')).toContainText('Proforma · Client comptoir');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test(`at ${PHONES[0].width}×${PHONES[0].height}: a top-up asks its amount, and a promotion that ends leaves the cart at the catalogue price`, async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      const authToken = await shop(page, phone, [
        { id: 'p-flexy', name: 'Flexy', productType: 'service', price: 0, cost: 0, stock: 0 },
        { id: 'p-fix', name: 'Réparation', productType: 'service', price: 0, cost: 0, stock: 0 },
        { id: 'p-milk', name: 'Lait', price: 100, cost: 60, stock: 20 },
        { id: 'p-bread', name: 'Pain', price: 80, cost: 40, stock: 20 },
      ]);
      await phone.call('settings_save', { key: 'service-plans-v1', value: { 'p-flexy': { kind: 'topup', brackets: [{ from: 100, fee: 10 }] }, 'p-fix': { kind: 'repair' } }, authToken });
      // The promotion and the bundle end in 10 minutes of the page's clock,
      // which then runs 11 minutes on: started in the last minutes of a day,
      // it would cross midnight into a day the phone's till has not opened,
      // so late in the evening it starts at 23:00.
      const now = new Date();
      const start = now.getHours() === 23 && now.getMinutes() >= 30 ? new Date(now.getFullYear(), now.getMonth(), now.getDate(), 23, 0) : now;
      const pad = (n) => String(n).padStart(2, '0');
      const ends = new Date(start.getTime() + 10 * 60_000);
      const endsAt = `${ends.getFullYear()}-${pad(ends.getMonth() + 1)}-${pad(ends.getDate())}T${pad(ends.getHours())}:${pad(ends.getMinutes())}:00`;
      await phone.call('settings_save', {
        key: 'sales-rules-v1',
        value: {
          campaigns: [],
          promotions: [{ id: 'pr-milk', name: 'Lait -10', productId: 'p-milk', mode: 'percent', value: 10, active: true, endsAt }],
          bundles: [{ id: 'b-duo', name: 'Duo petit-déjeuner', price: 150, active: true, endsAt, components: [{ productId: 'p-milk', quantity: 1 }, { productId: 'p-bread', quantity: 1 }] }],
        },
        authToken,
      });
      await page.clock.install({ time: start });
      await page.goto(phone.url('/m/vendre'));

      // The top-up asks its amount first, then sells for the amount and its fee.
      await page.getByRole('button', { name: /Flexy/ }).first().click();
      const topup = page.getByTestId('topup-dialog');
      await topup.getByLabel('Montant à recharger').fill('500');
      await expect(topup).toContainText(/À payer\s*510/);
      await topup.getByRole('button', { name: 'Ajouter à la vente' }).click();
      await expect(notice(page)).toHaveText('Flexy 500 ajouté');
      await expect(page.getByTestId('cart-bar')).toContainText(/510/);
      // A repair asks its labour (and parts) first.
      await page.getByRole('button', { name: /^Réparation/ }).first().click();
      const repair = page.getByTestId('repair-dialog');
      await repair.getByLabel('Main-d’œuvre').fill('800');
      await repair.getByRole('button', { name: 'Ajouter à la vente' }).click();
      await expect(notice(page)).toHaveText('Réparation ajouté');
      await expect(page.getByTestId('cart-bar')).toContainText(/1\s?310/);
      await (await openCart(page)).getByRole('listitem').filter({ hasText: 'Réparation' }).getByRole('button', { name: 'Moins' }).click();
      await page.keyboard.press('Escape');

      // The milk at its promotion's price, the bundle on offer.
      await page.getByRole('button', { name: /^Lait/ }).first().click();
      await page.getByRole('button', { name: /Duo petit-déjeuner/ }).first().click();
      const cart = await openCart(page);
      await expect(cart.getByRole('button', { name: /^Lait/ })).toContainText(/90.* · Promo 100/);
      await expect(cart.getByTestId('cart-total')).toContainText(/750/);
      // Ended, the promotion gives way to the catalogue price and the bundle leaves.
      await page.clock.fastForward('11:00');
      await expect(cart.getByTestId('cart-total')).toContainText(/610/);
      await expect(cart.getByRole('button', { name: /Duo petit-déjeuner/ })).toBeHidden();
      await expect(cart.getByRole('button', { name: /^Lait/ })).not.toContainText('Promo');
      await page.keyboard.press('Escape');
      const done = await checkOut(page);
      await expect(done).toContainText(/610/);
      const sales = await phone.call('sales_list', { authToken });
      const sold = sales.find((s) => s.total === 610);
      expect(sold.items.map((i) => [i.id, i.price])).toEqual([['p-flexy', 510], ['p-milk', 100]]);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test(`at ${PHONES[1].width}×${PHONES[1].height}: continuous scanning goes on past an unknown code; switched off, the reader ends on the first code`, async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      // The camera is refused, as a person may: the code is typed meanwhile.
      await context.addInitScript(() => {
        navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError'));
      });
      await shop(page, phone, [{ id: 'p-milk', name: 'Lait', price: 100, cost: 60, stock: 20, barcode: '6130000000012', barcodes: ['6130000000012'] }]);
      const scanOne = async (code) => {
        const field = page.getByTestId('scan-sheet').getByLabel('Code-barres');
        await field.fill(code);
        await field.press('Enter');
      };
      // The home's "Scanner" opens the reader on the sell screen.
      await page.goto(phone.url('/m/vendre?scan=1'));
      const sheet = page.getByTestId('scan-sheet');
      const denied = sheet.getByTestId('camera-denied');
      await expect(denied).toContainText("Appareil photo non autoriséKR lit les codes-barres avec l'appareil photo. Autorisez-le pour scanner.");
      await denied.getByRole('button', { name: 'Autoriser' }).click();
      // Refused again, the phone no longer asks: its settings are the way.
      await expect(denied).toContainText("Le téléphone ne propose plus d'autoriser l'appareil photo. Ouvrez les réglages de KR, puis Autorisations › Appareil photo.");
      await expect(denied.getByRole('button', { name: 'Ouvrir les réglages' })).toBeVisible();
      await expect(sheet.getByRole('button', { name: 'Annuler' })).toBeVisible();
      await scanOne('6130000000012');
      await expect(sheet.getByTestId('scan-status')).toHaveText('Lait ajouté+ 1');
      await expect(sheet.getByRole('button', { name: 'Terminer' })).toBeVisible();
      // An unknown code is told in red and the reader stays open.
      await scanOne('999');
      await expect(sheet.getByTestId('scan-status')).toHaveText('Code 999 inconnu');
      await expect(sheet.getByTestId('scan-status')).toHaveClass(/ps-error/);
      await scanOne('6130000000012');
      await expect(sheet.getByTestId('scan-status')).toHaveText('Lait ajouté · 2 articles scannés+ 1');
      await sheet.getByRole('button', { name: 'Terminer' }).click();
      await expect(page.getByTestId('cart-bar')).toContainText('2 articles');

      // Switched off, the first code ends the scan and says what it did.
      await page.goto(phone.url('/m/plus/parametres'));
      await page.getByRole('switch', { name: 'Scan en continu' }).uncheck();
      await page.goto(phone.url('/m/vendre'));
      await page.getByRole('button', { name: 'Scanner un code-barres' }).click();
      await scanOne('999');
      await expect(sheet).toBeHidden();
      await expect(notice(page)).toHaveText('Code 999 inconnu');
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test(`at ${PHONES[0].width}×${PHONES[0].height}: "Vente enregistrée" prints by itself once on the chosen printer, and sends the ticket as a message, a picture and a PDF`, async ({ browser }) => {
    const shared = mkdtempSync(join(tmpdir(), 'kr-shared-'));
    const { phone, context, page } = await phoneOf(browser, PHONES[0], { KR_PHONE_SHARE_DIR: shared });
    const sink = await labelSink();
    try {
      await shop(page, phone, [{ id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 20 }]);
      // No printer chosen yet: "Imprimer" says where to choose one.
      await page.getByRole('button', { name: /^Lait/ }).first().click();
      let done = await checkOut(page);
      const actions = done.getByTestId('receipt-actions');
      await actions.getByRole('button', { name: 'Imprimer' }).click();
      await expect(done.getByRole('alert')).toHaveText('Aucune imprimante choisie. Ouvrez Plus › Imprimante pour en choisir une.');
      // The message carries the ticket to WhatsApp.
      await context.route('https://wa.me/**', (route) => route.fulfill({ body: 'ok' }));
      const [popup] = await Promise.all([page.waitForEvent('popup'), actions.getByRole('button', { name: 'Message' }).click()]);
      const text = new URL(popup.url()).searchParams.get('text');
      expect(text).toMatch(/^\*Ticket #\w{6} · Épicerie Nour\*\n1 × Lait = 250/);
      expect(text).toMatch(/\*Total 250 DA\*$/);
      await popup.close();
      // The picture is the receipt as the printer draws it, handed to the share sheet.
      await actions.getByRole('button', { name: 'Image' }).click();
      await expect.poll(() => readdirSync(shared).filter((f) => /^ticket-\w{6}\.png$/.test(f)).length).toBe(1);
      // Its name shows as its copy begins: the signature is waited for.
      const pngName = readdirSync(shared).find((f) => f.endsWith('.png'));
      await expect.poll(() => readFileSync(join(shared, pngName)).subarray(1, 4).toString('latin1')).toBe('PNG');
      // The PDF goes to the phone's print service as the ticket's page.
      const printed = [];
      await page.route('**/__kr/invoke/phone_print_html', async (route) => {
        printed.push(route.request().postDataJSON());
        await route.fulfill({ json: null });
      });
      await actions.getByRole('button', { name: 'PDF' }).click();
      await expect.poll(() => printed.length).toBe(1);
      expect(printed[0].html).toContain('Lait');
      await done.getByRole('button', { name: 'Nouvelle vente' }).click();

      // A printer chosen, automatic printing (on by default) prints the next sale once.
      await page.evaluate((destination) => localStorage.setItem('kr-phone-prefs', JSON.stringify({ printer: { destination, name: destination } })), sink.address);
      await page.reload();
      await page.getByRole('button', { name: /^Lait/ }).first().click();
      done = await checkOut(page);
      await expect.poll(() => sink.received.length).toBe(1);
      expect([...sink.received[0].subarray(0, 2)]).toEqual([0x1b, 0x40]);
      // By hand it prints again.
      await done.getByTestId('receipt-actions').getByRole('button', { name: 'Imprimer' }).click();
      await expect.poll(() => sink.received.length).toBe(2);
      await expect(done.getByRole('alert')).toBeHidden();
      // A press whose answer is lost on the way has printed: pressing again
      // prints nothing more; the press after an answer prints again.
      let lose = 1;
      const keys = [];
      await page.route('**/__kr/invoke/print_job_submit', async (route) => {
        keys.push(route.request().postDataJSON().requestKey);
        const answer = await route.fetch();
        if (lose-- > 0) await route.abort('connectionreset');
        else await route.fulfill({ response: answer });
      });
      await done.getByTestId('receipt-actions').getByRole('button', { name: 'Imprimer' }).click();
      await expect(done.getByRole('alert')).toBeVisible();
      await expect.poll(() => sink.received.length).toBe(3);
      await done.getByTestId('receipt-actions').getByRole('button', { name: 'Imprimer' }).click();
      await expect(done.getByRole('alert')).toBeHidden();
      await done.getByTestId('receipt-actions').getByRole('button', { name: 'Imprimer' }).click();
      await expect.poll(() => sink.received.length).toBe(4);
      expect(keys).toHaveLength(3);
      expect(keys[1]).toBe(keys[0]);
      expect(keys[2]).not.toBe(keys[0]);
      expect(sink.received).toHaveLength(4);
    } finally {
      rmSync(shared, { recursive: true, force: true });
      sink.close();
      await context.close();
      await phone.stop();
    }
  });

  test(`at ${PHONES[0].width}×${PHONES[0].height}: a stamp duty switched on while the payment sheet is open is told as missing once the sale is recorded`, async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      const authToken = await shop(page, phone, [{ id: 'p-tv', name: 'Radio', price: 1000, cost: 600, stock: 5 }]);
      await page.getByRole('button', { name: /^Radio/ }).first().click();
      const cart = await openCart(page);
      await cart.getByRole('button', { name: 'Encaisser', exact: true }).click();
      const pay = page.getByTestId('pay-sheet');
      const confirm = pay.getByRole('button', { name: /^Encaisser / });
      await expect(confirm).toHaveText(/1\s?000/);
      // Another till switches the duty on while the sheet shows 1 000.
      const options = await phone.call('pos_options_get', { authToken });
      await phone.call('pos_options_save', { options: { ...options, enableStampDuty: true }, authToken });
      await confirm.click();
      const done = page.getByTestId('sale-done');
      await openDayIfAsked(page, done);
      await expect(done.getByTestId('sale-missing')).toHaveText(/^Il manque 10.* avec le droit de timbre\.$/);
      await done.getByRole('button', { name: 'Nouvelle vente' }).click();
      // Asked for with the duty, nothing is missing.
      await page.getByRole('button', { name: /^Radio/ }).first().click();
      const again = await checkOut(page);
      await expect(again).toContainText('Vente enregistrée');
      await expect(again.getByTestId('sale-missing')).toHaveCount(0);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test(`at ${PHONES[0].width}×${PHONES[0].height}: a day left open from before is closed from the expenses sheet's and the sell screen's dialog before today's opens`, async ({ browser }) => {
    // The phone and its page first live 12 hours behind UTC, then 14 ahead:
    // the day opened first is an earlier one when the phone starts again.
    const behind = 'Etc/GMT+12';
    const ahead = 'Etc/GMT-14';
    const phone = await Program.start({ phone: true, env: { TZ: behind } });
    const contextAt = async (timezoneId) => {
      const c = await browser.newContext({ viewport: PHONES[0], hasTouch: true, isMobile: true, userAgent: ANDROID, timezoneId });
      await phone.admit(c);
      return c;
    };
    let context = await contextAt(behind);
    try {
      let page = await context.newPage();
      await shop(page, phone, [{ id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 20 }]);
      await page.getByRole('button', { name: /^Lait/ }).first().click();
      await (await checkOut(page)).getByRole('button', { name: 'Nouvelle vente' }).click();
      const earlier = await page.evaluate(() => new Date().toLocaleDateString('fr-FR', { day: '2-digit', month: '2-digit', year: 'numeric' }));
      await context.close();

      // A float typed once on this phone, from before the day's closure said what stays in the drawer.
      await phone.call('settings_save', { key: 'opening_float:register-main', value: 300, authToken: await tokenOf(phone) });
      await phone.halt();
      phone.env = { TZ: ahead };
      expect(await phone.launch()).toBe(true);
      context = await contextAt(ahead);
      page = await context.newPage();
      await page.goto(phone.url('/m'));
      await unlock(page, '4321', { linked: false });
      const staleTitle = `La journée du ${earlier} est encore ouverte`;

      // A cash expense asks for the day: the earlier one is offered to close; closed without, nothing is written.
      await page.goto(phone.url('/m/plus/depenses'));
      await page.getByTestId('expenses-page').getByRole('button', { name: 'Nouvelle dépense' }).click();
      const sheet = page.getByTestId('expense-sheet');
      await sheet.getByLabel('Montant').fill('40');
      await sheet.getByRole('button', { name: 'Enregistrer' }).click();
      const stale = page.getByTestId('stale-day');
      await expect(stale).toHaveAttribute('aria-label', staleTitle);
      await expect(stale).toContainText("Clôturez-la pour commencer la journée d'aujourd'hui. Les ventes déjà faites restent enregistrées.");
      await page.keyboard.press('Escape');
      await expect(stale).toBeHidden();
      await page.keyboard.press('Escape');

      // The sale closes the earlier day from its dialog, then opens today's and is recorded.
      await page.goto(phone.url('/m/vendre'));
      await page.getByRole('button', { name: /^Lait/ }).first().click();
      const cart = await openCart(page);
      await cart.getByRole('button', { name: 'Encaisser', exact: true }).click();
      await page.getByTestId('pay-sheet').getByRole('button', { name: /^Encaisser / }).click();
      await expect(stale).toHaveAttribute('aria-label', staleTitle);
      await stale.getByRole('button', { name: `Clôturer la journée du ${earlier}` }).click();
      const done = page.getByTestId('sale-done');
      await openDayIfAsked(page, done);
      await expect(done).toContainText('Vente enregistrée');
      const authToken = await tokenOf(phone);
      const days = (await phone.call('sales_list', { authToken })).map((s) => s.businessDate).sort();
      expect(days).toHaveLength(2);
      expect(days[0] < days[1]).toBe(true);
      // Today's opened on what the earlier day's closure left in the drawer (nothing, all of it to the safe),
      // not on the float typed there once, which would book a difference as missing cash.
      const left = await phone.call('closure_draft_get', { businessDate: days[0], authToken });
      expect(left.registers[0].suggestedCarried).toBe(0);
      expect((await phone.call('shift_get_active', {})).openingFloat).toBe(0);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test(`at ${PHONES[0].width}×${PHONES[0].height}: the parked list, "Annuler" for 4 s, the line's and the ticket's discounts, and a phone without a register`, async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      await shop(page, phone, [
        { id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 20 },
        { id: 'p-bread', name: 'Pain', price: 50, cost: 20, stock: 20 },
        { id: 'p-sugar', name: 'Sucre', price: 120, cost: 90, stock: 20 },
      ]);
      const tap = (name) => page.getByRole('button', { name: new RegExp(`^${name}`) }).first().click();
      // A cart parked, another started: the parked one shows its articles, and resuming it parks the current one.
      await tap('Lait');
      await tap('Lait');
      await tap('Pain');
      await (await openCart(page)).getByRole('button', { name: 'Mettre en attente' }).click();
      await expect(notice(page)).toHaveText('Vente mise en attente');
      await tap('Sucre');
      await page.getByRole('button', { name: 'Ventes en attente' }).click();
      const parked = page.getByTestId('parked-sheet');
      await expect(parked).toContainText('Le panier en cours sera mis en attente à sa place.');
      await expect(parked).toContainText('3 articles · Lait, Pain');
      await parked.getByRole('button', { name: 'Reprendre' }).click();
      const cart = page.getByTestId('cart-sheet');
      await expect(cart).toContainText('Lait');
      await expect(cart).not.toContainText('Sucre');
      await page.keyboard.press('Escape');
      await expect(page.getByRole('button', { name: 'Ventes en attente' })).toHaveText('⏱ 1');

      // A line taken out can be put back while "Annuler" shows, for 4 s.
      await openCart(page);
      const bread = cart.getByRole('listitem').filter({ hasText: 'Pain' });
      await bread.getByRole('button', { name: 'Moins' }).click();
      await expect(notice(page)).toHaveText('Pain retiréAnnuler');
      await page.keyboard.press('Escape');
      await notice(page).getByRole('button', { name: 'Annuler' }).click();
      await openCart(page);
      await expect(cart).toContainText('Pain');
      await cart.getByRole('listitem').filter({ hasText: 'Pain' }).getByRole('button', { name: 'Moins' }).click();
      await page.keyboard.press('Escape');
      await expect(notice(page).getByRole('button', { name: 'Annuler' })).toBeHidden();
      await expect(notice(page)).toHaveText('Pain retiré');

      // The line's discount shows the price it makes; the ticket's its percentage.
      await openCart(page);
      await cart.getByRole('button', { name: /^Lait/ }).click();
      const line = page.getByTestId('line-sheet');
      await line.getByLabel('Remise sur cette ligne (%)').fill('10');
      await expect(line).toContainText('Prix après remise : 225 DA');
      await line.getByRole('button', { name: 'Enregistrer' }).click();
      await expect(cart.getByRole('button', { name: /^Lait/ })).toContainText(/225 DA · 250 DA/);
      await cart.getByRole('button', { name: 'Ajouter une remise' }).click();
      await page.getByRole('button', { name: '10 %' }).click();
      await page.getByRole('dialog', { name: 'Remise sur le ticket' }).getByRole('button', { name: 'Enregistrer' }).click();
      await expect(cart.getByRole('button', { name: /^Remise/ })).toHaveText('Remise 45 DA · 10 %');
      await page.keyboard.press('Escape');

      // Without a register the phone says so before the payment sheet.
      for (const name of ['register_binding_status', 'register_binding_get']) {
        await page.route(`**/__kr/invoke/${name}`, (route) => route.fulfill({ json: name === 'register_binding_status' ? { binding: null } : null }));
      }
      await page.reload();
      await (await openCart(page)).getByRole('button', { name: 'Encaisser', exact: true }).click();
      await expect(notice(page)).toHaveText("Ce téléphone n'est associé à aucune caisse.");
      await expect(page.getByTestId('pay-sheet')).toBeHidden();
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test(`at ${PHONES[1].width}×${PHONES[1].height}: the set-up, the settings and the sheets are touched with a finger (44 px)`, async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[1]);
    try {
      await page.goto(phone.url('/m'));
      await expect(page.getByTestId('setup-step')).toHaveText('Étape 1 sur 3');
      await expect(page.getByRole('button', { name: 'ع' })).toBeVisible();
      expect(await page.evaluate(smallTargets)).toEqual([]);
      await shop(page, phone, [{ id: 'p-milk', name: 'Lait', price: 250, cost: 150, stock: 20 }]);
      await page.getByRole('button', { name: /^Lait/ }).first().click();
      await openCart(page);
      expect(await page.evaluate(smallTargets)).toEqual([]);
      await page.keyboard.press('Escape');
      await page.goto(phone.url('/m/plus/parametres'));
      await expect(page.getByRole('switch', { name: 'Scan en continu' })).toBeVisible();
      expect(await page.evaluate(smallTargets)).toEqual([]);
    } finally {
      await context.close();
      await phone.stop();
    }
  });

  test('in Arabic: a variant from its parent, the chips and the quote list read right to left', async ({ browser }) => {
    const { phone, context, page } = await phoneOf(browser, PHONES[0]);
    try {
      const authToken = await shop(page, phone, [{ id: 'p-shirt', name: 'Chemise', price: 1500, cost: 800, stock: 0, tags: ['été'] }]);
      for (const [label, barcode, stock] of [['XL', '6130000000017', 1], ['M', '6130000000024', 4]]) {
        const made = await phone.call('purchase_variant_create', { parentId: 'p-shirt', label, barcode, authToken });
        await phone.call('upsert_product', { product: { ...made, stock }, authToken });
      }
      const doc = (await phone.call('settings_get', { key: 'kr-settings' })) ?? {};
      await phone.call('settings_save', { key: 'kr-settings', value: { ...doc, language: 'ar' }, authToken });
      await page.goto(phone.url('/m/vendre'));
      // Its price is written as Arabic writes it, "دج" after the number, never "DA".
      await expect(page.getByRole('button', { name: /Chemise/ }).first()).toContainText('1.500 دج');
      await expect(page.getByRole('button', { name: /Chemise/ }).first()).not.toContainText('DA');
      // Only the parent shows; its tag is a chip.
      await expect(page.getByTestId('sell-chips').getByRole('button', { name: '# été' })).toBeVisible();
      await expect(page.getByRole('button', { name: /Chemise — M/ })).toBeHidden();
      await page.getByRole('button', { name: /Chemise/ }).first().click();
      const variants = page.getByTestId('variants-sheet');
      await expect(variants).toHaveAttribute('dir', 'rtl');
      // No stock and not in the cart: no "Sans variante".
      await expect(variants.getByRole('button', { name: /بدون متغير/ })).toBeHidden();
      await variants.getByRole('button', { name: /XL/ }).click();
      await expect(page.getByTestId('cart-bar')).toContainText('1.500 دج');
      await (await openCart(page)).getByText('Chemise — XL').waitFor();
      await page.keyboard.press('Escape');
      // Scanning goes on in Arabic too, the count read right to left.
      await page.goto(phone.url('/m/vendre?scan=1'));
      const reader = page.getByTestId('scan-sheet');
      await expect(reader).toHaveAttribute('dir', 'rtl');
      // Each code is read once the one before it has said its article: a code read while
      // the one before is still looked up can take its line's place.
      await reader.getByRole('textbox').fill('6130000000024');
      await reader.getByRole('textbox').press('Enter');
      await expect(reader.getByTestId('scan-status')).toContainText('Chemise — M');
      await reader.getByRole('textbox').fill('6130000000024');
      await reader.getByRole('textbox').press('Enter');
      await expect(reader.getByTestId('scan-status')).toContainText('2 منتجات ممسوحة');
      await page.keyboard.press('Escape');
      await expect(page.getByTestId('cart-bar')).toContainText('4.500 دج');
      await page.goto(phone.url('/m/plus/devis'));
      await expect(page.getByTestId('documents-page')).toHaveAttribute('dir', 'rtl');
      await expect(page.getByTestId('documents-page')).toContainText('لا توجد فاتورة أولية ولا طلب');
    } finally {
      await context.close();
      await phone.stop();
    }
  });
});
