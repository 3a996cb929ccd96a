// The console till walked as a cashier would: an article found from the
// command line, "/q" listing only "/quantite" and "/quantite 3" filling the
// quantity, a customer found in the cart's own search, the payment key
// arming the cash payment and Enter paying it (checked in the core), the
// session's tickets, refunds from the console journal at their second press,
// and a drawer kept hidden without the right to see it.
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { consoleStyle } from '../support/console.mjs';
import { addProduct, expectNoFrench, expectUncovered, localToday, loseFirstAnswer, MILK, milkPromotionEnding, openDay, openTill, recordCalls, scan, signInAs } from './till_support.mjs';

const BREAD = '6130000000029';

const VIEWPORTS = [
  { width: 1280, height: 800 },
  { width: 1024, height: 768 },
];

/** The text of `line` (its letters, not the rest of its block) lies clear of `over`'s box. */
async function expectTextClear(line, over) {
  const box = await over.boundingBox();
  const text = await line.evaluate((e) => {
    const range = document.createRange();
    range.selectNodeContents(e);
    const r = range.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
  const apart = !box || box.x + box.width <= text.x || text.x + text.width <= box.x || box.y + box.height <= text.y || text.y + text.height <= box.y;
  expect(apart, `${JSON.stringify(box)} over ${JSON.stringify(text)}`).toBe(true);
}

test.describe('the console till', () => {
  for (const viewport of VIEWPORTS) {
    test(`at ${viewport.width}×${viewport.height}: a sale from the command line, paid by the armed payment key`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
      await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 40, stock: 10, barcodes: [BREAD] });
      const authToken = await kr.managerToken();
      for (const [id, name, phone] of [['ct-amel', 'Amel Benali', '0550123456'], ['ct-amine', 'Amine Kaci', '0661987654']]) {
        await kr.call('upsert_contact', { contact: { id, type: 'client', name, phone, email: '', address: '', notes: '', balance: 0 }, authToken });
      }
      await consoleStyle(kr);
      await openTill(page, kr, '6829', 5000);
      const screen = page.locator('[data-screen="console-till"]');
      await expect(screen).toBeVisible();
      await expect(page.getByTestId('console-header')).toContainText('KR // CONSOLE · caisse');
      await expect(page.getByTestId('console-header')).toContainText('· gérant');
      await expect(page.getByTestId('console-cart-customer')).toHaveText('Panier C1 — anonyme');

      // The search key opens the command line; a name finds the article, Enter adds it.
      const line = screen.getByPlaceholder('Scanner, rechercher — ou / pour les commandes…');
      await page.keyboard.press('F4');
      await expect(line).toBeFocused();
      await page.keyboard.type('lait');
      await expect(page.getByTestId('console-results').getByRole('option')).toHaveCount(1);
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await page.getByTestId('cart-line').first().click();

      // "/q" lists only "/quantite"; "/quantite 3" fills the quantity with 3.
      await page.keyboard.press('F4');
      await page.keyboard.type('/q');
      await expect(page.getByTestId('console-commands').getByRole('option')).toHaveCount(1);
      await expect(page.getByTestId('console-commands')).toContainText('/quantite');
      await page.keyboard.type('uantite 3');
      await page.keyboard.press('Enter');
      const quantity = page.getByTestId('quantity-dialog');
      await expect(quantity.getByRole('textbox')).toHaveValue('3');
      await quantity.getByRole('textbox').press('Enter');
      await expect(page.getByTestId('cart-line').first()).toContainText('750,00');
      await scan(page, BREAD);
      await expect(page.getByTestId('console-total')).toHaveText('790,00');

      // The cart's customer: the search lists customers by name or phone, Enter takes the chosen one.
      const customer = screen.getByRole('searchbox', { name: 'Associer un client' });
      await customer.fill('am');
      await expect(page.getByTestId('console-customers').getByRole('option')).toHaveText([/Amel Benali/, /Amine Kaci/]);
      await customer.fill('0661');
      await expect(page.getByTestId('console-customers').getByRole('option')).toHaveText([/Amine Kaci/]);
      await customer.press('Enter');
      await expect(page.getByTestId('console-cart-customer')).toHaveText('Amine Kaci');

      // The payment key arms cash; Escape disarms; armed again, Enter pays.
      await page.keyboard.press('F9');
      await expect(page.getByTestId('console-armed')).toHaveText('ARMÉ — ⏎ espèces · Esc annule');
      await page.keyboard.press('Escape');
      await expect(page.getByTestId('console-armed')).toHaveCount(0);
      await page.keyboard.press('F9');
      await expect(page.getByTestId('console-armed')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('toast').filter({ hasText: 'Paiement effectué' }).first()).toBeVisible();
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      const sales = await kr.call('sales_between', { from: localToday(), to: localToday(), authToken: await kr.managerToken() });
      expect(sales).toHaveLength(1);
      expect(sales[0]).toMatchObject({ total: 790, paymentMethod: 'cash', clientId: 'ct-amine' });
      expect(sales[0].items[0]).toMatchObject({ quantity: 3, price: 250 });
      // The paid cart starts the next sale without its customer.
      await expect(page.getByTestId('console-cart-customer')).toHaveText('Panier C1 — anonyme');
      await expect(page.getByTestId('console-drawer')).toContainText('VOIR MON TIROIR');
      await expect(page.getByTestId('console-status')).toContainText('TIROIR PRIS EN CHARGE');
      // The session's own sales and tickets, as the core counts them.
      await expect(page.getByTestId('console-status')).toContainText('1 TICKETS');
      await expect(page.getByTestId('console-session-sales')).toHaveText('790,00 DA');
      await expect(page.getByTestId('console-session-tickets')).toContainText(`#${sales[0].id.slice(-6)}`);

      // "/tickets": the journal; each refund goes on only at its second press.
      await page.keyboard.press('F4');
      await page.keyboard.type('/tickets');
      await page.keyboard.press('Enter');
      const journal = page.getByTestId('sales-journal');
      await expect(journal.getByRole('heading', { name: 'Journal des ventes · 1 ticket' })).toBeVisible();
      await expect(journal.getByPlaceholder('Ticket, article, caissier…')).toBeVisible();
      const sale = journal.getByTestId('journal-sale');
      await sale.locator('.journal-row').click();
      const refundWith = async (button, money, reason) => {
        await button.click();
        await expect(sale.getByRole('button', { name: 'Appuyer encore — définitif' })).toBeVisible();
        await expect(page.getByTestId('refund-dialog')).toHaveCount(0);
        await sale.getByRole('button', { name: 'Appuyer encore — définitif' }).click();
        const confirm = page.getByTestId('refund-dialog');
        await expect(confirm.getByTestId('refund-money')).toContainText(money);
        await confirm.getByRole('textbox').fill(reason);
        await confirm.getByRole('button', { name: 'Rembourser', exact: true }).click();
        await expect(confirm).toBeHidden();
      };
      await sale.getByTestId('journal-item').filter({ hasText: 'Pain' }).getByRole('checkbox').check();
      await refundWith(sale.getByRole('button', { name: 'Rembourser la sélection (1) · -40,00 DA' }), '40,00', 'Pain rassis');
      await expect(sale.getByTestId('journal-item').filter({ hasText: 'Pain' })).toContainText('REMBOURSÉ');
      await expect(sale.getByTestId('journal-item').filter({ hasText: 'Pain' }).locator('label')).toHaveCSS('text-decoration-line', 'line-through');
      await refundWith(sale.getByRole('button', { name: 'Rembourser tout · -750,00 DA' }), '750,00', 'Client insatisfait');
      await expect.poll(async () => (await kr.call('customer_returns_list', { authToken: await kr.managerToken() })).length).toBe(2);
      expect((await kr.call('sale_find', { id: sales[0].id, authToken: await kr.managerToken() })).fullyRefunded).toBe(true);
    });
  }

  test('the day opened in place of the till: a negative or unreadable float refused, nothing written', async ({ page, kr }) => {
    await consoleStyle(kr);
    await signIn(page, kr, '6829');
    await open(page, kr, '/register');
    const day = page.getByTestId('day-dialog');
    await expect(day).toContainText('OUVERTURE DE LA JOURNÉE');
    const field = day.getByLabel('Fond de caisse initial · DA');
    for (const [typed, refusal] of [
      ['-5', 'Le fond de caisse ne peut pas être négatif.'],
      ['5000,5x', 'Montant illisible — chiffres uniquement (ex. 5000 ou 5000,50).'],
    ]) {
      await field.fill(typed);
      await field.press('Enter');
      await expect(day.getByRole('alert')).toHaveText(refusal);
    }
    expect(await kr.call('shift_get_active', {})).toBeNull();
    await field.fill('5000,50');
    await day.getByRole('button', { name: 'Ouvrir la caisse' }).click();
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await expect(page.getByTestId('console-status')).toContainText('FOND 5 000,50');
    // The day is open; the person's own session starts on its key.
    const session = page.getByTestId('session-start');
    await expect(session).toContainText('DÉBUT DE SESSION');
    await expect(session).toContainText('La journée est ouverte. Démarrez votre session personnelle,');
    await session.getByRole('button', { name: 'Démarrer la session' }).click();
    await expect(session).toHaveCount(0);
    await expect(page.getByTestId('console-session')).not.toContainText('—');
    const manager = await kr.managerToken();
    await expect.poll(async () => (await kr.call('session_get_active', { registerId: '', authToken: manager }))?.status ?? null).toBe('active');
  });

  test('a lost checkout answer while a promotion ends: the retry books one sale, at the price sent', async ({ page, kr }) => {
    await page.setViewportSize(VIEWPORTS[0]);
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    const start = new Date();
    await milkPromotionEnding(kr, start, 10);
    await consoleStyle(kr);
    await page.clock.install({ time: start });
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 0);
    await page.keyboard.press('F4');
    await page.keyboard.type('lait');
    // Enter adds the article found; before the catalogue is in, the name is read as an unknown code.
    await expect(page.getByTestId('console-results').getByRole('option')).toHaveCount(1);
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('console-total')).toHaveText('225,00');

    // Armed, then locked: no key pays until a manager unlocks the till.
    await page.getByTestId('cart-line').first().click();
    await page.keyboard.press('F9');
    await expect(page.getByTestId('console-armed')).toBeVisible();
    await page.keyboard.press('F4');
    await page.keyboard.type('/verrou');
    await page.keyboard.press('Enter');
    const lock = page.getByTestId('till-lock');
    await expect(lock).toBeVisible();
    await page.locator('body').press('Enter');
    await page.locator('body').press('F9');
    await page.locator('body').press('Enter');
    const field = lock.getByLabel('Entrez le mot de passe pour déverrouiller');
    await field.fill('6829');
    await field.press('Enter');
    await expect(lock).toHaveCount(0);
    expect(checkouts).toHaveLength(0);
    await expect(page.getByTestId('console-total')).toHaveText('225,00');

    // The first checkout reaches the core, but its answer never comes back.
    await loseFirstAnswer(page, '**/__kr/invoke/sales_finalize_register_checkout');
    await page.getByTestId('cart-line').first().click();
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast').filter({ hasText: 'Erreur lors du paiement' }).first()).toBeVisible();

    // The promotion ends: the command line finds the milk at its catalogue
    // price, the cart sent under its id keeps its own.
    await page.clock.fastForward('11:00');
    await page.keyboard.press('F4');
    await page.keyboard.type('lait');
    await expect(page.getByTestId('console-results').getByRole('option')).toContainText('250');
    await page.keyboard.press('Escape');
    await expect(page.getByTestId('console-total')).toHaveText('225,00');
    await page.getByTestId('cart-line').first().click();
    await page.keyboard.press('F9');
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast').filter({ hasText: 'Paiement effectué' }).first()).toBeVisible();
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    expect(checkouts).toHaveLength(2);
    expect(checkouts[1].payload.sale.id).toBe(checkouts[0].payload.sale.id);
    const sales = await kr.call('sales_between', { from: localToday(), to: localToday(), authToken: await kr.managerToken() });
    expect(sales).toHaveLength(1);
    expect(sales[0]).toMatchObject({ id: checkouts[0].payload.sale.id, total: 225 });
  });

  test('a cashier without the right to see the drawer sees it hidden', async ({ page, kr }) => {
    await consoleStyle(kr);
    await openTill(page, kr, '9473', 3000);
    await expect(page.getByTestId('console-drawer-masked')).toHaveText('MASQUÉ');
    await expect(page.getByTestId('console-status')).toContainText('SOLDE MASQUÉ');
    await expect(page.getByTestId('console-header')).toContainText('· caissier');
  });

  test('in Arabic: right to left, the figures whole', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await openTill(page, kr, '6829', 5000);
    await consoleStyle(kr, { language: 'ar' });
    // The side pane keeps the width stored for this PC, within its range.
    await page.evaluate(() => localStorage.setItem('console_register_pane_width', '900'));
    await open(page, kr, '/register');
    const screen = page.locator('[data-screen="console-till"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    await expect(screen.locator('.console-till-side')).toHaveCSS('width', '500px');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await page.keyboard.press('F4');
    await expect(screen.getByPlaceholder('امسح، ابحث — أو / للأوامر…')).toBeFocused();
    await page.keyboard.type('lait');
    await expect(page.getByTestId('console-results').getByRole('option')).toHaveCount(1);
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('console-total')).toHaveText('250,00');
    await expect(screen).not.toContainText(/Panier|Encaissement|Espèces|Tiroir|caisse|MASQUÉ/);
  });

  // A new cashier's whole sale in Arabic at the smaller window: from the
  // console's modules to the till, the day opened, two articles found from
  // the command line, a quantity set, the cart armed and paid in cash.
  test('in Arabic at 1024×768: the till reached from the modules, a cart sold from the command line and paid', async ({ page, kr }) => {
    await page.setViewportSize({ width: 1024, height: 768 });
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await addProduct(kr, { id: 'p-bread', name: 'Pain', price: 40, stock: 10, barcodes: [BREAD] });
    await consoleStyle(kr, { language: 'ar' });
    // The shop's names, the console's keys as its keycaps print them, and the seeded manager.
    const names = ['Lait', 'Pain', 'Admin', 'KAVRELO', 'ADMIN', 'Esc', 'Enter', 'Tab', 'Shift', 'Ctrl', 'Alt', 'KR', 'CONSOLE'];
    await signInAs(page, kr, '6829', 'ar');
    await expect(page.getByTestId('console-layout')).toBeVisible();
    const toTill = page.getByRole('navigation').getByRole('button', { name: /الصندوق ↵/ });
    await expectUncovered(toTill);
    await toTill.click();
    await expect(page).toHaveURL(/\/register$/);
    const screen = page.locator('[data-screen="console-till"]');
    await expect(screen).toHaveAttribute('dir', 'rtl');
    const day = page.getByTestId('day-dialog');
    await expect(day).toBeVisible();
    await expectNoFrench(day, names);
    await expectUncovered(day.getByRole('button', { name: 'فتح الصندوق' }));
    await openDay(page, 5000, 'فتح الصندوق');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await expectNoFrench(screen, names);

    const line = screen.getByPlaceholder('امسح، ابحث — أو / للأوامر…');
    await page.keyboard.press('F4');
    await expect(line).toBeFocused();
    await page.keyboard.type('lait');
    await expect(page.getByTestId('console-results').getByRole('option')).toHaveCount(1);
    await expectNoFrench(page.getByTestId('console-results'), names);
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.getByTestId('cart-line').first().click();
    await page.keyboard.press('F4');
    await page.keyboard.type('/');
    await expect(page.getByTestId('console-commands').getByRole('option').first()).toBeVisible();
    await page.keyboard.type('quantite 2');
    await page.keyboard.press('Enter');
    const quantity = page.getByTestId('quantity-dialog');
    await expect(quantity.getByRole('textbox')).toHaveValue('2');
    await expectNoFrench(quantity, names);
    await quantity.getByRole('textbox').press('Enter');
    await expect(quantity).toHaveCount(0);
    await scan(page, BREAD);
    await expect(page.getByTestId('cart-line')).toHaveCount(2);
    await expect(page.getByTestId('console-total')).toHaveText('540,00');
    const pay = page.getByTestId('console-pay');
    for (const part of [page.getByTestId('console-total'), ...(await pay.getByRole('button').all()), ...(await page.getByTestId('cart-line').all())])
      await expectUncovered(part);
    await expectTextClear(pay.locator('p'), page.getByTestId('guide-float'));
    await expectNoFrench(screen, names);

    await page.keyboard.press('F9');
    await expect(page.getByTestId('console-armed')).toHaveText('جاهز — ⏎ نقدا · Esc إلغاء');
    await expectTextClear(page.getByTestId('console-armed'), page.getByTestId('guide-float'));
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    await expect(page.getByTestId('toast').first()).toBeVisible();
    await expectNoFrench(page.getByTestId('toast').first(), names);
    const sales = await kr.call('sales_between', { from: localToday(), to: localToday(), authToken: await kr.managerToken() });
    expect(sales).toHaveLength(1);
    expect(sales[0]).toMatchObject({ total: 540, paymentMethod: 'cash' });
    await expect(page.getByTestId('console-session-sales')).toContainText('540,00');
    await expectNoFrench(screen, names);

    // The session's tickets from "/tickets": the journal in Arabic, its refund buttons whole.
    await page.keyboard.press('F4');
    await page.keyboard.type('/tickets');
    await page.keyboard.press('Enter');
    const journal = page.getByTestId('sales-journal');
    await expect(journal.getByTestId('journal-sale')).toHaveCount(1);
    await journal.getByTestId('journal-sale').locator('.journal-row').click();
    await expect(journal.getByTestId('journal-item')).toHaveCount(2);
    await expectNoFrench(journal, names);
    for (const button of await journal.getByTestId('journal-sale').getByRole('button').all()) await expectUncovered(button);
  });
});
