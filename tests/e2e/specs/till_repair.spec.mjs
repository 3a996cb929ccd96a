import { expect, test } from '../support/fixtures.mjs';
import { addProduct, expectNoFrench, expectReachable, MILK, onTestDay, openDay, openTill, openTillFromDock, productStock, recordCalls, scan, setSetting, signInAs, TODAY } from './till_support.mjs';

const REPAIR_CODE = '2900000000017';

// The cart paid in cash, its one sale handing no repair ticket back.
async function payWithNoTicket(page, checkouts) {
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
  expect(checkouts).toHaveLength(1);
  expect(checkouts[0].payload.sourceDocumentId).toBeNull();
}

// Amel's ticket for a Galaxy A12 quoted 2 500, with a deposit of 1 000 taken.
async function amelsTicketWithDeposit(kr, authToken) {
  const input = { customerId: null, customerName: 'Amel', customerPhone: '', device: 'Galaxy A12', serial: '', fault: '', accessories: '', notes: '', quote: 2500, promisedFor: null };
  const made = await kr.call('repairs_save', { ticket: input, authToken });
  const { ticket } = await kr.call('repairs_take_deposit', { id: made.id, amount: 1000, businessDate: TODAY, authToken });
  return ticket;
}

// The sale `checkout` sent handed `ticket` back, its deposit deducted, and
// the ticket is returned with that sale.
async function expectTicketHandedBack(kr, authToken, checkout, ticket) {
  expect(checkout.payload.sourceDocumentId).toBe(ticket.id);
  expect(checkout.payload.deposit).toBe(1500);
  const after = (await kr.call('repairs_list', { authToken })).find((t) => t.id === ticket.id);
  expect(after).toMatchObject({ status: 'returned', saleId: checkout.payload.sale.id });
}

// The cart paid in cash, its one sale handing `ticket` back.
async function payHandingTicketBack(page, kr, authToken, checkouts, ticket) {
  await page.keyboard.press('F9');
  await expect(page.getByTestId('payment-dialog')).toBeVisible();
  await page.keyboard.press('Enter');
  await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
  expect(checkouts).toHaveLength(1);
  await expectTicketHandedBack(kr, authToken, checkouts[0], ticket);
}

test.describe('repairs at the till', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('a repair service prices labour and a stock part as one line, and the sale takes the part out of stock', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-fix', name: 'Atelier', productType: 'service', price: 800, cost: 100, stock: 0, barcodes: [REPAIR_CODE] });
    await setSetting(kr, 'service-plans-v1', { 'p-fix': { kind: 'repair' } });
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 5000);

    await scan(page, REPAIR_CODE);
    const dialog = page.getByTestId('repair-dialog');
    await expect(dialog).toBeVisible();
    await expect(page.getByTestId('repair-labour')).toHaveValue('800');
    await page.getByTestId('repair-labour').fill('1500');
    await page.getByTestId('repair-part-choice').selectOption({ label: 'Lait' });
    await dialog.getByRole('button', { name: 'Ajouter la pièce' }).click();
    await expect(page.getByTestId('repair-part')).toHaveCount(1);
    await expect(page.getByTestId('repair-total')).toContainText(/1[\s\u202f\u00a0.,]?750/);
    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await expect(dialog).toBeHidden();

    const line = page.getByTestId('cart-line');
    await expect(line).toHaveCount(1);
    await expect(line).toContainText('Atelier');
    await expect(line).toContainText(/1[\s\u202f\u00a0.,]?750/);

    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect(page.getByTestId('toast')).toContainText('Paiement effectué');
    expect(checkouts).toHaveLength(1);
    expect(checkouts[0].payload.sale.total).toBe(1750);
    expect(checkouts[0].payload.sourceDocumentId).toBeNull();
    expect(await productStock(kr, 'p-milk')).toBe(9);
  });

  // A cashier with the default rights takes repairs in but does not write
  // the catalogue: the shop's first repair still makes its service.
  for (const [who, key] of [['a manager', '6829'], ['a cashier with the default rights', '9473']]) {
    test(`a ticket handed to the till by ${who} creates the repair service, takes a free cart and names the line after the ticket`, async ({ page, kr }) => {
      const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
      await openTill(page, kr, key, 5000);
      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);

      await page.evaluate(() =>
        window.dispatchEvent(
          new CustomEvent('kr-repair-to-till', {
            detail: { id: 'repair-7', number: 'R-0007', customerId: 'c-amel', customerName: 'Amel', customerPhone: '', device: 'Galaxy A12', quote: 2500 },
          }),
        ),
      );
      const dialog = page.getByTestId('repair-dialog');
      await expect(dialog).toBeVisible();
      await expect(page.getByTestId('repair-labour')).toHaveValue('2500');
      await expect(page.getByTestId('repair-banner')).toHaveText('Réparation R-0007 — rendue au paiement');
      await expect(page.getByTestId('cart-tab-2')).toHaveText('Amel');

      const products = await kr.call('get_products');
      const service = products.find((p) => p.name === 'Réparation');
      expect(service).toMatchObject({ productType: 'service' });
      const authToken = await kr.managerToken();
      expect(await kr.call('settings_get', { key: 'service-plans-v1', authToken })).toEqual({ [service.id]: { kind: 'repair' } });

      await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
      await expect(page.getByTestId('cart-line')).toContainText('Réparation R-0007 · Galaxy A12');
      await page.keyboard.press('F9');
      await page.keyboard.press('Enter');
      await expect.poll(() => checkouts.length).toBe(1);
      expect(checkouts[0].payload.sourceDocumentId).toBe('repair-7');
    });
  }

  for (const [how, key] of [['taken out', 'F5'], ['undone', 'Control+z']]) {
    test(`a ticket whose repair line is cancelled, then added and ${how}, leaves its cart, and the cart’s sale does not hand it back`, async ({ page, kr }) => {
      const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
      await openTill(page, kr, '6829', 5000);
      const authToken = await kr.managerToken();
      const input = { customerId: null, customerName: 'Amel', customerPhone: '', device: 'Galaxy A12', serial: '', fault: '', accessories: '', notes: '', quote: 2500, promisedFor: null };
      const ticket = await kr.call('repairs_save', { ticket: input, authToken });
      const hand = () => page.evaluate((t) => window.dispatchEvent(new CustomEvent('kr-repair-to-till', { detail: t })), ticket);
      const dialog = page.getByTestId('repair-dialog');
      const banner = page.getByTestId('repair-banner');

      await hand();
      await expect(dialog).toBeVisible();
      await expect(banner).toBeVisible();
      await dialog.getByRole('button', { name: 'Annuler' }).click();
      await expect(dialog).toBeHidden();
      await expect(banner).toHaveCount(0);

      await hand();
      await expect(dialog).toBeVisible();
      await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
      await expect(page.getByTestId('cart-line')).toContainText(`Réparation ${ticket.number}`);
      await page.keyboard.press(key);
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      await expect(banner).toHaveCount(0);

      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await payWithNoTicket(page, checkouts);
      const after = (await kr.call('repairs_list', { authToken })).find((t) => t.id === ticket.id);
      expect(after.status).not.toBe('returned');
      expect(after.saleId ?? null).toBeNull();
    });
  }

  test('a ticket whose repair line is moved to another cart goes with it and its customer, its deposit deducted there; a cart of another customer does not take it', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 5000);
    const authToken = await kr.managerToken();
    await kr.call('upsert_contact', {
      contact: { id: 'ct-nadia', type: 'client', name: 'Nadia Ferhat', phone: '', email: '', address: '', notes: '', balance: 0 },
      authToken,
    });
    const ticket = await amelsTicketWithDeposit(kr, authToken);
    await page.evaluate((t) => window.dispatchEvent(new CustomEvent('kr-repair-to-till', { detail: t })), ticket);
    const dialog = page.getByTestId('repair-dialog');
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(2);

    // Cart 3 is Nadia's.
    await page.getByTestId('cart-tab-3').click();
    await page.locator('[data-action="action.client"]').click();
    const customer = page.getByTestId('customer-dialog');
    await customer.getByRole('textbox').first().fill('Nadia');
    await expect(customer.getByRole('button', { name: /Nadia Ferhat/ })).toBeVisible();
    await customer.getByRole('textbox').first().press('Enter');
    await expect(customer).toBeHidden();
    await expect(page.getByTestId('cart-tab-3')).toHaveText('Nadia Ferhat');
    await page.getByTestId('cart-tab-1').click();

    await page.locator('[data-action="action.mergeCarts"]').click();
    const manager = page.getByTestId('cart-manager');
    const repairLine = manager.getByTestId('manager-cart-1').getByLabel(new RegExp(`Réparation ${ticket.number}`));
    await repairLine.check();
    await manager.getByRole('button', { name: 'Vers le client 3' }).click();
    await expect(page.getByTestId('toast')).toContainText('Déplacement refusé');
    await expect(page.getByTestId('toast')).toContainText(`Le panier 3 est à un autre client que la réparation ${ticket.number} : rien n’a été déplacé.`);
    await repairLine.check();
    await manager.getByRole('button', { name: 'Vers le client 2' }).click();
    await page.keyboard.press('Escape');
    await expect(manager).toBeHidden();
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect(page.getByTestId('repair-banner')).toHaveCount(0);
    await expect(page.getByTestId('cart-tab-1')).not.toHaveText('Amel');
    await payWithNoTicket(page, checkouts);

    await page.getByTestId('cart-tab-2').click();
    await expect(page.getByTestId('cart-tab-2')).toHaveText('Amel');
    await expect(page.getByTestId('repair-banner')).toHaveText(`Réparation ${ticket.number} — rendue au paiement`);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.keyboard.press('F9');
    await expect(page.getByTestId('payment-dialog')).toBeVisible();
    await page.keyboard.press('Enter');
    await expect.poll(() => checkouts.length).toBe(2);
    await expect(page.getByTestId('payment-dialog')).toBeHidden();
    await expectTicketHandedBack(kr, authToken, checkouts[1], ticket);
    const amel = (await kr.call('get_contacts', { authToken })).find((c) => c.id === ticket.customerId);
    expect(amel.balance).toBe(0);
  });

  test('a repair line taken out and brought back by an undo brings back its ticket and customer, and the sale deducts the deposit and hands the ticket back', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    await openTill(page, kr, '6829', 5000);
    const authToken = await kr.managerToken();
    const ticket = await amelsTicketWithDeposit(kr, authToken);
    await page.evaluate((t) => window.dispatchEvent(new CustomEvent('kr-repair-to-till', { detail: t })), ticket);
    const dialog = page.getByTestId('repair-dialog');
    const banner = page.getByTestId('repair-banner');
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await expect(page.getByTestId('cart-line')).toContainText(`Réparation ${ticket.number}`);

    await page.keyboard.press('F5');
    await expect(page.getByTestId('cart-line')).toHaveCount(0);
    await expect(banner).toHaveCount(0);
    await expect(page.getByTestId('cart-tab-1')).not.toHaveText('Amel');
    await page.keyboard.press('Control+z');
    await expect(page.getByTestId('cart-line')).toContainText(`Réparation ${ticket.number}`);
    await expect(banner).toHaveText(`Réparation ${ticket.number} — rendue au paiement`);
    await expect(page.getByTestId('cart-tab-1')).toHaveText('Amel');

    await payHandingTicketBack(page, kr, authToken, checkouts, ticket);
  });

  test('a ticket’s cart read back after leaving the till still deducts the deposit and hands the ticket back', async ({ page, kr }) => {
    const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
    const till = await openTill(page, kr, '6829', 5000);
    const authToken = await kr.managerToken();
    const ticket = await amelsTicketWithDeposit(kr, authToken);
    expect(ticket.deposit).toBe(1000);

    await page.evaluate((t) => window.dispatchEvent(new CustomEvent('kr-repair-to-till', { detail: t })), ticket);
    const dialog = page.getByTestId('repair-dialog');
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await expect(page.getByTestId('cart-line')).toContainText(`Réparation ${ticket.number} · Galaxy A12`);
    await expect
      .poll(async () => Object.values((await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts ?? {}).flat().length)
      .toBe(1);

    // The cashier goes to the dashboard and comes back to the till.
    await page.keyboard.press('Alt+D');
    await expect(page).toHaveURL(/\/management$/);
    await expect(till).toHaveCount(0);
    await page.keyboard.press('Alt+V');
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await expect(page.getByTestId('cart-line')).toContainText(`Réparation ${ticket.number}`);
    await expect(page.getByTestId('repair-banner')).toHaveText(`Réparation ${ticket.number} — rendue au paiement`);

    // The deposit on the account pays first; the rest is taken in cash.
    await payHandingTicketBack(page, kr, authToken, checkouts, ticket);
    const amel = (await kr.call('get_contacts', { authToken })).find((c) => c.id === ticket.customerId);
    expect(amel.balance).toBe(0);
  });
});

// A ready ticket taken from the repairs tab to the till and paid, as a new
// cashier does it from the dock, at the smaller window in French and in
// Arabic: the deposit taken on the ticket is deducted and the rest paid in
// cash with change.
const WORDS = {
  fr: {
    dock: 'Vente (caisse)',
    openDay: 'Ouvrir la caisse',
    repairs: 'Réparations',
    deposit: 'Acompte',
    received: 'Montant reçu',
    takeDeposit: 'Encaisser l’acompte',
    ready: 'Prête',
    sell: 'Encaisser',
    add: 'Ajouter à la vente',
    banner: (n) => `Réparation ${n} — rendue au paiement`,
    change: 'À rendre',
  },
  ar: {
    dock: 'البيع (الصندوق)',
    openDay: 'فتح الصندوق',
    repairs: 'التصليحات',
    deposit: 'تسبيق',
    received: 'المبلغ المستلم',
    takeDeposit: 'تحصيل التسبيق',
    ready: 'جاهز',
    sell: 'تحصيل',
    add: 'إضافة إلى البيع',
    banner: (n) => `الإصلاح ${n} — أُحيل إلى الدفع`,
    change: 'الباقي',
  },
};

test.describe('a repair handed to the till and paid, walked from the dock', () => {
  test.beforeEach(async ({ page }) => {
    await onTestDay(page);
  });

  for (const language of ['fr', 'ar']) {
    const w = WORDS[language];
    test(`at 1024×768 in ${language === 'fr' ? 'French' : 'Arabic'}: a deposit on the ticket, the ticket ready, sold at the till for the rest with change`, async ({ page, kr }) => {
      await page.setViewportSize({ width: 1024, height: 768 });
      const authToken = await kr.managerToken();
      const input = { customerId: null, customerName: 'Amel', customerPhone: '0550123456', device: 'Galaxy A12', serial: '', fault: 'Écran', accessories: '', notes: '', quote: 2500, promisedFor: null };
      const made = await kr.call('repairs_save', { ticket: input, authToken });
      if (language === 'ar') await setSetting(kr, 'kr-settings', { language: 'ar' });
      const names = ['Admin', 'Amel', 'Galaxy A12', 'Écran', made.number];

      // The day opens at the till, then the repairs tab through the control area.
      await signInAs(page, kr, '6829', language);
      const dock = page.getByTestId('management-dock');
      await expectReachable(dock.getByRole('button', { name: w.dock }));
      await dock.getByRole('button', { name: w.dock }).click();
      await openDay(page, 5000, w.openDay);
      await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
      await page.getByTestId('till-control').click();
      await expect(page).toHaveURL(/\/management/);
      const repairsButton = dock.getByRole('button', { name: w.repairs });
      await expectReachable(repairsButton);
      await repairsButton.click();
      await expect(page).toHaveURL(/\/management\/repairs$/);

      // 1,000 taken on the ticket, then the ticket is ready and sold.
      await page.getByTestId('repair-row').filter({ hasText: 'Amel' }).click();
      const ticket = page.getByTestId('repair-ticket');
      await ticket.getByRole('button', { name: w.deposit, exact: true }).click();
      await ticket.getByLabel(w.received).fill('1000');
      const take = ticket.getByRole('button', { name: w.takeDeposit });
      await expectReachable(take);
      await take.click();
      await expect(ticket.getByTestId('repair-deposit-line')).toContainText(/1[\s\u202f\u00a0.\u066c]?500[,\u066b]00/);
      await ticket.getByRole('button', { name: w.ready, exact: true }).click();
      const sell = ticket.getByRole('button', { name: w.sell, exact: true });
      await expectReachable(sell);
      if (language === 'ar') await expectNoFrench(page.locator('[data-screen="repairs"]'), names);
      await sell.click();

      await expect(page).toHaveURL(/\/register$/);
      const dialog = page.getByTestId('repair-dialog');
      await expect(dialog).toBeVisible();
      await expect(page.getByTestId('repair-labour')).toHaveValue('2500');
      await expect(page.getByTestId('repair-banner')).toHaveText(w.banner(made.number));
      if (language === 'ar') await expectNoFrench(dialog, names);
      const add = dialog.getByRole('button', { name: w.add });
      await expectReachable(add);
      await add.click();
      await expect(dialog).toBeHidden();
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      await expect(page.getByTestId('cart-line')).toContainText(made.number);
      if (language === 'ar') await expectNoFrench(page.getByTestId('cart-line'), names);

      // The deposit pays first: 1,500 is left, paid with a 2,000 note.
      await page.keyboard.press('F9');
      const pay = page.getByTestId('payment-dialog');
      await expect(pay).toBeVisible();
      await pay.getByTestId('pay-received').fill('2000');
      const status = pay.getByTestId('pay-status');
      await expect(status).toContainText(new RegExp(`1[\\s\u202f\u00a0.\u066c]?000[,\u066b]00.*1[\\s\u202f\u00a0.\u066c]?500[,\u066b]00.*${w.change}\\s*500[,\u066b]00`));
      if (language === 'ar') await expectNoFrench(pay, names);
      await expectReachable(pay.getByTestId('pay-green'));
      await page.keyboard.press('Enter');
      await expect(pay).toBeHidden();
      await expect(page.getByTestId('cart-line')).toHaveCount(0);

      await expect.poll(async () => (await kr.call('repairs_list', { authToken })).find((t) => t.id === made.id)?.status).toBe('returned');
      const after = (await kr.call('repairs_list', { authToken })).find((t) => t.id === made.id);
      const sale = await kr.call('sale_find', { id: after.saleId, authToken });
      expect(sale.total).toBe(2500);
      // The drawer holds the float, the deposit and the rest paid at the till.
      const summary = await kr.call('treasury_summary_get', { scope: { registerId: 'register-main', businessDate: TODAY }, authToken });
      expect(summary.custodyExpected).toBe(7500);
      const amel = (await kr.call('get_contacts', { authToken })).find((c) => c.name === 'Amel');
      expect(amel.balance).toBe(0);
    });
  }
});

// A repair from the ticket to the till as a new manager does it from the
// dock: the ticket taken in the repairs tab, worked on and ready, then sold
// at the till with its parts taken from stock (one at an agreed price, one
// by four), paid in cash; the parts leave the stock and the ticket is
// handed back.
const PART_WORDS = {
  fr: {
    repairs: 'Réparations',
    create: 'Nouvelle réparation',
    name: 'Nouveau client',
    phone: 'Téléphone',
    device: 'Appareil',
    fault: 'Panne',
    quote: 'Prix convenu',
    save: 'Enregistrer',
    created: /^Réparation REP-\d{4} créée : imprimez le bon$/,
    start: 'Commencer',
    ready: 'Prête',
    readyNotice: /est prête : prévenez le client/,
    sell: 'Encaisser',
    choosePart: 'Choisir une pièce',
    addPart: 'Ajouter la pièce',
    quantity: 'Quantité',
    unitPrice: 'Prix unitaire',
    add: 'Ajouter à la vente',
    banner: (n) => `Réparation ${n} — rendue au paiement`,
  },
  ar: {
    repairs: 'التصليحات',
    create: 'تصليح جديد',
    name: 'زبون جديد',
    phone: 'الهاتف',
    device: 'الجهاز',
    fault: 'العطل',
    quote: 'السعر المتفق عليه',
    save: 'حفظ',
    created: /^تم إنشاء التصليح REP-\d{4}: اطبع الوصل$/,
    start: 'بدء',
    ready: 'جاهز',
    readyNotice: /جاهز: أبلغ الزبون/,
    sell: 'تحصيل',
    choosePart: 'اختر قطعة',
    addPart: 'إضافة القطعة',
    quantity: 'الكمية',
    unitPrice: 'سعر الوحدة',
    add: 'إضافة إلى البيع',
    banner: (n) => `الإصلاح ${n} — أُحيل إلى الدفع`,
  },
};
const AMOUNT = (whole) => new RegExp(`${whole.replace(' ', '[\\s\u202f\u00a0.\u066c]?')}[,\u066b]00`);

test.describe('a repair with parts from stock, from its ticket to the till', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-screen', name: 'Écran Galaxy A12', price: 4500, cost: 2500, stock: 3 });
    await addProduct(kr, { id: 'p-screw', name: 'Vis M1', price: 50, cost: 5, stock: 100 });
    await onTestDay(page);
  });

  for (const [language, viewport] of [
    ['fr', { width: 1280, height: 800 }],
    ['fr', { width: 1024, height: 768 }],
    ['ar', { width: 1024, height: 768 }],
  ]) {
    const w = PART_WORDS[language];
    test(`at ${viewport.width}×${viewport.height} in ${language === 'fr' ? 'French' : 'Arabic'}: a ticket taken, worked on and ready, sold with a screen and four screws from stock`, async ({ page, kr }) => {
      await page.setViewportSize(viewport);
      if (language === 'ar') await setSetting(kr, 'kr-settings', { language: 'ar' });
      const checkouts = recordCalls(page, 'sales_finalize_register_checkout');
      // The names the shop gave, and the phones' serial number by its usual acronym.
      const names = ['Admin', 'Amel', 'Écran Galaxy A12', 'Galaxy A12', 'Écran cassé', 'Vis M1', 'IMEI'];
      const arabic = async (locator) => {
        if (language === 'ar') await expectNoFrench(locator, names);
      };

      // The day opened at the till, then the repairs tab through the control area.
      await openTillFromDock(page, kr, language, 5000);
      await page.getByTestId('till-control').click();
      const repairsButton = page.getByTestId('management-dock').getByRole('button', { name: w.repairs });
      await expectReachable(repairsButton);
      await repairsButton.click();
      await expect(page).toHaveURL(/\/management\/repairs$/);

      // The ticket: a new customer, her phone, the device, its fault and the agreed labour.
      await page.getByRole('button', { name: w.create }).click();
      const form = page.getByTestId('repair-form');
      await form.getByLabel(w.name).fill('Amel');
      await form.getByLabel(w.phone).fill('0550123456');
      await form.getByLabel(w.device, { exact: true }).fill('Galaxy A12');
      await form.getByLabel(w.fault).fill('Écran cassé');
      await form.getByLabel(w.quote).fill('3000');
      await arabic(form);
      const save = form.getByRole('button', { name: w.save });
      await expectReachable(save);
      await save.click();
      await expect(page.getByTestId('repairs-message')).toHaveText(w.created);
      const saved = (await kr.call('repairs_list', { authToken: await kr.managerToken() }))[0];
      expect(saved).toMatchObject({ customerName: 'Amel', device: 'Galaxy A12', quote: 3000, status: 'received' });
      names.push(saved.number);

      // Worked on, then ready, then sold.
      const ticket = page.getByTestId('repair-ticket');
      await ticket.getByRole('button', { name: w.start, exact: true }).click();
      await expect.poll(async () => (await kr.call('repairs_list', { authToken: await kr.managerToken() }))[0].status).toBe('in_repair');
      await ticket.getByRole('button', { name: w.ready, exact: true }).click();
      await expect(page.getByTestId('repairs-message')).toHaveText(w.readyNotice);
      const sell = ticket.getByRole('button', { name: w.sell, exact: true });
      await expectReachable(sell);
      await arabic(page.locator('[data-screen="repairs"]'));
      await sell.click();

      // At the till: the agreed labour, then the parts taken from stock.
      await expect(page).toHaveURL(/\/register$/);
      const dialog = page.getByTestId('repair-dialog');
      await expect(dialog).toBeVisible();
      await expect(page.getByTestId('repair-labour')).toHaveValue('3000');
      await expect(page.getByTestId('repair-banner')).toHaveText(w.banner(saved.number));
      const choice = page.getByTestId('repair-part-choice');
      const addPart = dialog.getByRole('button', { name: w.addPart });
      await expectReachable(choice);
      await choice.selectOption({ label: 'Écran Galaxy A12' });
      await addPart.click();
      await choice.selectOption({ label: 'Vis M1' });
      await expectReachable(addPart);
      await addPart.click();
      const parts = page.getByTestId('repair-part');
      await expect(parts).toHaveCount(2);
      // The screen at the price agreed with the customer, the screws by four.
      const screen = parts.filter({ hasText: 'Écran Galaxy A12' });
      await expect(screen.getByLabel(w.unitPrice)).toHaveValue('4500');
      await screen.getByLabel(w.unitPrice).fill('4000');
      const screws = parts.filter({ hasText: 'Vis M1' });
      await expectReachable(screws.getByLabel(w.quantity));
      await screws.getByLabel(w.quantity).fill('4');
      await expect(page.getByTestId('repair-total')).toContainText(AMOUNT('7 200'));
      await arabic(dialog);
      const add = dialog.getByRole('button', { name: w.add });
      await expectReachable(add);
      await add.click();
      await expect(dialog).toBeHidden();

      const line = page.getByTestId('cart-line');
      await expect(line).toHaveCount(1);
      await expect(line).toContainText(saved.number);
      await expect(line).toContainText('Galaxy A12');
      await expect(line.locator('[data-col=total]')).toContainText(AMOUNT('7 200'));
      await arabic(line);

      await page.keyboard.press('F9');
      const pay = page.getByTestId('payment-dialog');
      await expect(pay).toBeVisible();
      await expect(pay).toContainText(AMOUNT('7 200'));
      await arabic(pay);
      await expectReachable(pay.getByTestId('pay-green'));
      await page.keyboard.press('Enter');
      await expect(pay).toBeHidden();
      await expect(line).toHaveCount(0);

      // The sale: labour and each part at its price; the parts left the stock; the ticket was handed back.
      await expect.poll(() => checkouts.length).toBe(1);
      const authToken = await kr.managerToken();
      await expect.poll(async () => (await kr.call('repairs_list', { authToken })).find((t) => t.id === saved.id)?.status).toBe('returned');
      const after = (await kr.call('repairs_list', { authToken })).find((t) => t.id === saved.id);
      const sale = await kr.call('sale_find', { id: after.saleId, authToken });
      expect(sale.total).toBe(7200);
      expect(sale.items.filter((i) => i.id !== 'p-screen' && i.id !== 'p-screw').map((i) => i.price * i.quantity)).toEqual([3000]);
      expect(sale.items.filter((i) => i.id === 'p-screen' || i.id === 'p-screw').map((i) => [i.id, i.quantity, i.price * i.quantity])).toEqual([
        ['p-screen', 1, 4000],
        ['p-screw', 4, 200],
      ]);
      expect(await productStock(kr, 'p-screen')).toBe(2);
      expect(await productStock(kr, 'p-screw')).toBe(96);
      const summary = await kr.call('treasury_summary_get', { scope: { registerId: 'register-main', businessDate: TODAY }, authToken });
      expect(summary.custodyExpected).toBe(12200);
    });
  }
});
