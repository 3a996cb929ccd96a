import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { addProduct, cashSales, MILK, milkPromotionEnding, onTestDay, openTill, productStock, scan, setSetting, TODAY } from './till_support.mjs';

const CHECKOUT = '**/__kr/invoke/sales_finalize_register_checkout';

// A second till of this PC gets its own register (its window has no display
// here) and a sale of 3 Lait parked in its cart 2 by Sami.
async function holdSaleOnSecondTill(kr, authToken) {
  await kr.call('till_add', { authToken }).catch(() => {});
  const other = await kr.call('register_binding_status', {}, 'till-2');
  expect(other.binding?.registerId).toBeTruthy();
  await kr.call(
    'register_save_session',
    {
      session: {
        registerId: other.binding.registerId,
        activeClient: 2,
        discount: 0,
        discountType: 'percent',
        clientCarts: { '2': [{ id: 'p-milk', name: 'Lait', quantity: 3, price: 250 }] },
        updatedAt: new Date().toISOString(),
        assignedClients: {},
        ownerUserId: 'cashier-1',
        ownerUserName: 'Sami',
      },
    },
    'till-2',
  );
}

// The manager's till opened on a float of 0 in `language`, its day opened.
async function openTillIn(page, kr, language) {
  await signIn(page, kr, '6829');
  if (language === 'ar') await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
  await open(page, kr, '/register');
  const till = page.getByTestId('till');
  const day = page.getByTestId('day-dialog');
  await day.getByRole('textbox').fill('0');
  await day.getByRole('button', { name: language === 'fr' ? 'Ouvrir la caisse' : 'فتح الصندوق' }).click();
  await expect(till).toHaveAttribute('data-blocked', 'false');
  if (language === 'ar') await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
  return till;
}

// The till's saves of its carts: how many were sent, and how many are still
// on their way (a walk looks at the register once none is).
function countSaves(page) {
  const saves = { open: 0, sent: 0 };
  const isSave = (r) => r.url().endsWith('/__kr/invoke/register_save_session');
  page.on('request', (r) => {
    if (!isSave(r)) return;
    saves.open += 1;
    saves.sent += 1;
  });
  for (const done of ['requestfinished', 'requestfailed'])
    page.on(done, (r) => {
      if (isSave(r)) saves.open -= 1;
    });
  return saves;
}

// A sale held on the second till, then this till opened and switched to its
// cart 3 with the page's clock standing still, so that the switch is a change
// the till has not saved yet. Its saves, counted from its opening.
async function openTillOnAnUnsavedCart(page, kr, authToken) {
  await holdSaleOnSecondTill(kr, authToken);
  await openTill(page, kr, '6829', 0);
  const saves = countSaves(page);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
  await page.getByTestId('cart-tab-3').click();
  await expect(page.getByTestId('cart-tab-3')).toHaveClass(/primary/);
  return saves;
}

// The register's saved carts answered only once the returned function is
// called (a busy core): the till opens while they are on their way.
async function holdRegisterLoads(page) {
  let release;
  const slowLoad = new Promise((r) => (release = r));
  await page.route('**/__kr/invoke/register_load_session', async (route) => {
    const response = await route.fetch();
    await slowLoad;
    await route.fulfill({ response });
  });
  return () => release();
}

// The till opened, milk scanned onto its cart 2 and saved there, then left
// for the management screens (a slow screen keeps the old till shown a
// moment: waited until it has gone).
async function parkMilkOnCartTwoAndLeave(page, kr) {
  await openTill(page, kr, '6829', 0);
  await page.getByTestId('cart-tab-2').click();
  await scan(page, MILK);
  await expect
    .poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts?.['2']?.length ?? 0)
    .toBe(1);
  await page.keyboard.press('Alt+D');
  await expect(page).toHaveURL(/\/management$/);
  await expect(page.getByTestId('till')).toHaveCount(0);
}

test.describe('saved and held carts', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  test('a cart taken up again is priced by the offers in force now, not those of when it was filled', async ({ page, kr }) => {
    // Milk at 10 % off until ten minutes after the page's 09:00.
    await milkPromotionEnding(kr, new Date(`${TODAY}T09:00:00`), 10);
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('cart-tab-2').click();
    await scan(page, MILK);
    await expect(page.getByTestId('till-total')).toContainText('225');
    await page.getByTestId('cart-tab-1').click();
    // The offer ends while cart 2 waits; the till's 30 s check sees it.
    await page.clock.fastForward('11:00');
    await page.getByTestId('till-search').click();
    await page.getByTestId('till-search').pressSequentially('Lait');
    await expect(page.getByRole('option').filter({ hasText: 'Lait' })).toContainText('250');
    await page.keyboard.press('Escape');
    await page.getByTestId('cart-tab-2').click();
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect(page.getByTestId('till-total')).toContainText('250');
  });

  test('a reload restores the carts with the "Session restaurée" banner', async ({ page, kr }) => {
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('cart-tab-3').click();
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    // The state is saved one second after the last change.
    await expect
      .poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts?.['3']?.length ?? 0)
      .toBe(1);
    await page.reload();
    await expect(page.getByTestId('restored-banner')).toContainText('Session restaurée');
    await expect(page.getByTestId('restored-banner')).toContainText('1 article');
    await expect(page.getByTestId('cart-tab-3')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
  });

  test('a till that cannot read its saved carts at opening writes nothing over them and reads them again', async ({ page, kr }) => {
    await parkMilkOnCartTwoAndLeave(page, kr);
    // Back at the till, its first read of the saved carts fails.
    let failed = false;
    await page.route('**/__kr/invoke/register_load_session', async (route) => {
      if (failed) return route.continue();
      failed = true;
      await route.abort();
    });
    const saves = countSaves(page);
    await page.keyboard.press('Alt+V');
    const till = page.getByTestId('till');
    await expect(page.getByTestId('unread-banner')).toContainText('Paniers de la caisse non lus');
    await expect(till).toHaveAttribute('data-blocked', 'true');
    // A change on the empty carts shown meanwhile is not saved.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.getByTestId('cart-tab-3').click();
    await page.clock.runFor(1500);
    await page.clock.resume();
    expect(saves.sent).toBe(0);
    await page.getByTestId('unread-banner').getByRole('button', { name: 'Réessayer' }).click();
    await expect(page.getByTestId('unread-banner')).toHaveCount(0);
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await expect(page.getByTestId('restored-banner')).toContainText('1 article');
    await expect(page.getByTestId('cart-tab-2')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    const mine = await kr.call('register_load_session', { registerId: 'register-main' });
    expect(mine.clientCarts['2']).toEqual([expect.objectContaining({ id: 'p-milk', quantity: 1 })]);
  });

  test('a sale held on another register is taken over', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await holdSaleOnSecondTill(kr, authToken);
    await openTill(page, kr, '6829', 0);
    await page.locator('[data-action="action.mergeCarts"]').click();
    const manager = page.getByTestId('cart-manager');
    const held = manager.getByTestId('held-sales');
    await expect(held).toContainText('1 article · 750,00 DA');
    await held.getByRole('button', { name: 'Reprendre' }).click();
    await expect(page.getByTestId('toast')).toContainText('Vente reprise');
    await expect(page.getByTestId('cart-tab-2')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    const after = await kr.call('register_list_held_sessions', { authToken });
    expect(after).toEqual([]);
  });

  test('a held sale is not taken over onto lines this till has not stored', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    await holdSaleOnSecondTill(kr, authToken);
    await openTill(page, kr, '6829', 0);
    // The till's saves do not reach the core (the shop's database out of
    // reach for a moment): the line scanned here is on this screen only.
    await page.route('**/__kr/invoke/register_save_session', (route) => route.abort());
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await page.locator('[data-action="action.mergeCarts"]').click();
    const manager = page.getByTestId('cart-manager');
    await manager.getByTestId('held-sales').getByRole('button', { name: 'Reprendre' }).click();
    await expect(manager.getByRole('alert')).toContainText('Reprise refusée');
    // Nothing moved: the other till's sale is still held there, and this
    // till's line is still in its cart.
    expect(await kr.call('register_list_held_sessions', { authToken })).toHaveLength(1);
    await page.keyboard.press('Escape');
    await expect(manager).toHaveCount(0);
    await expect(page.getByTestId('cart-tab-1')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
  });

  test('a held sale taken over is priced by the catalogue as it stands now', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    // Held in the other till's cart 1, the one this till shows too, while
    // Lait was still at 300; it has come down to 250 since.
    await holdSaleOnSecondTill(kr, authToken);
    const other = await kr.call('register_binding_status', {}, 'till-2');
    const held = await kr.call('register_load_session', { registerId: other.binding.registerId }, 'till-2');
    await kr.call(
      'register_save_session',
      {
        session: {
          ...held,
          activeClient: 1,
          clientCarts: {
            '1': [{ id: 'p-milk', name: 'Lait', quantity: 3, price: 300, originalPrice: 300, retailPrice: 300, priceTier: 'retail' }],
          },
        },
      },
      'till-2',
    );
    await openTill(page, kr, '6829', 0);
    await page.locator('[data-action="action.mergeCarts"]').click();
    await page.getByTestId('cart-manager').getByTestId('held-sales').getByRole('button', { name: 'Reprendre' }).click();
    await expect(page.getByTestId('toast')).toContainText('Vente reprise');
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    await expect(page.getByTestId('till-total')).toContainText('750');
  });

  test('a till left while it takes over a held sale keeps the sale', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    // The till is left with the switch to cart 3 not saved yet.
    const saves = await openTillOnAnUnsavedCart(page, kr, authToken);
    // The take-over reaches the core, which moves the sale here; its answer is held.
    let reached, release, delivered;
    const atCore = new Promise((r) => (reached = r));
    const answer = new Promise((r) => (release = r));
    const answered = new Promise((r) => (delivered = r));
    await page.route('**/__kr/invoke/register_transfer_held_session', async (route) => {
      const response = await route.fetch();
      reached();
      await answer;
      await route.fulfill({ response });
      delivered();
    });
    await page.locator('[data-action="action.mergeCarts"]').click();
    const manager = page.getByTestId('cart-manager');
    await manager.getByTestId('held-sales').getByRole('button', { name: 'Reprendre' }).click();
    await atCore;
    await page.keyboard.press('Escape');
    await expect(manager).toHaveCount(0);
    await page.keyboard.press('Alt+D');
    await expect(page).toHaveURL(/\/management$/);
    await expect(page.getByTestId('till')).toHaveCount(0);
    await expect.poll(() => saves.open).toBe(0);
    release();
    await answered;
    await page.clock.resume();
    await expect.poll(() => saves.open).toBe(0);

    // The sale is this till's, on the screen and in the register, and no other till's.
    await page.keyboard.press('Alt+V');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'false');
    await expect(page.getByTestId('restored-banner')).toContainText('Session restaurée');
    await expect(page.getByTestId('cart-tab-2')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    const mine = await kr.call('register_load_session', { registerId: 'register-main' });
    expect(mine.clientCarts['2']).toEqual([expect.objectContaining({ id: 'p-milk', quantity: 3 })]);
    expect(await kr.call('register_list_held_sessions', { authToken })).toEqual([]);
  });

  test('a take-over whose reply is lost shows the sale it moved here and keeps it', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    // The take-over leaves with the switch to cart 3 not saved yet.
    const saves = await openTillOnAnUnsavedCart(page, kr, authToken);
    // The core moves the sale here; its answer never reaches the till.
    let reached, release;
    const atCore = new Promise((r) => (reached = r));
    const answer = new Promise((r) => (release = r));
    await page.route('**/__kr/invoke/register_transfer_held_session', async (route) => {
      await route.fetch();
      reached();
      await answer;
      await route.abort();
    });
    await page.locator('[data-action="action.mergeCarts"]').click();
    const manager = page.getByTestId('cart-manager');
    await manager.getByTestId('held-sales').getByRole('button', { name: 'Reprendre' }).click();
    await atCore;
    // The save a second after the change comes due meanwhile.
    await page.clock.runFor(1500);
    release();
    await expect(manager.getByRole('alert')).toContainText('Reprise refusée');
    await page.clock.resume();
    await page.keyboard.press('Escape');
    await expect(manager).toHaveCount(0);
    // The till shows what its register holds: the moved sale, still stored here.
    await expect(page.getByTestId('cart-tab-2')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    await expect.poll(() => saves.open).toBe(0);
    const mine = await kr.call('register_load_session', { registerId: 'register-main' });
    expect(mine.clientCarts['2']).toEqual([expect.objectContaining({ id: 'p-milk', quantity: 3 })]);
    expect(await kr.call('register_list_held_sessions', { authToken })).toEqual([]);
  });

  test('a take-over whose reply and read-back are both lost saves nothing over the moved sale', async ({ page, kr }) => {
    const authToken = await kr.managerToken();
    const saves = await openTillOnAnUnsavedCart(page, kr, authToken);
    // The core moves the sale here; neither its answer nor the till's read of
    // its register afterwards reaches the till.
    await page.route('**/__kr/invoke/register_transfer_held_session', async (route) => {
      await route.fetch();
      await route.abort();
    });
    let readFailed = false;
    await page.route('**/__kr/invoke/register_load_session', async (route) => {
      if (readFailed) return route.continue();
      readFailed = true;
      await route.abort();
    });
    await page.locator('[data-action="action.mergeCarts"]').click();
    const manager = page.getByTestId('cart-manager');
    await manager.getByTestId('held-sales').getByRole('button', { name: 'Reprendre' }).click();
    await expect(manager.getByRole('alert')).toContainText('Reprise refusée');
    await page.keyboard.press('Escape');
    await expect(manager).toHaveCount(0);
    await expect(page.getByTestId('unread-banner')).toContainText('Paniers de la caisse non lus');
    await expect(page.getByTestId('till')).toHaveAttribute('data-blocked', 'true');
    // A change on the empty carts still shown is not saved over the moved sale.
    await page.getByTestId('cart-tab-4').click();
    await page.clock.runFor(1500);
    await page.clock.resume();
    expect(saves.sent).toBe(0);
    await page.getByTestId('unread-banner').getByRole('button', { name: 'Réessayer' }).click();
    await expect(page.getByTestId('unread-banner')).toHaveCount(0);
    await expect(page.getByTestId('cart-tab-2')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    await expect.poll(() => saves.open).toBe(0);
    const mine = await kr.call('register_load_session', { registerId: 'register-main' });
    expect(mine.clientCarts['2']).toEqual([expect.objectContaining({ id: 'p-milk', quantity: 3 })]);
  });

  test('a cart tab clicked while the saved carts are still on their way keeps the cart parked there', async ({ page, kr }) => {
    await parkMilkOnCartTwoAndLeave(page, kr);
    const release = await holdRegisterLoads(page);
    await page.keyboard.press('Alt+V');
    const till = page.getByTestId('till');
    await expect(till).toHaveAttribute('data-blocked', 'true');
    await page.getByTestId('cart-tab-3').click();
    await expect(page.getByTestId('cart-tab-3')).toHaveClass(/primary/);
    release();
    await expect(till).toHaveAttribute('data-blocked', 'false');
    await expect(page.getByTestId('restored-banner')).toContainText('1 article');
    await expect(page.getByTestId('cart-tab-2')).toHaveClass(/primary/);
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    // Saved again a second after it arrived, the parked cart stays stored.
    await expect
      .poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.updatedAt)
      .not.toBe(undefined);
    const mine = await kr.call('register_load_session', { registerId: 'register-main' });
    expect(mine.clientCarts['2']).toEqual([expect.objectContaining({ id: 'p-milk', quantity: 1 })]);
  });

  test('a repair handed to the till while its saved carts are still on their way keeps the cart parked there', async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-fix', name: 'Réparation', productType: 'service', price: 800, stock: 0, barcodes: [] });
    await setSetting(kr, 'service-plans-v1', { 'p-fix': { kind: 'repair' } });
    await openTill(page, kr, '6829', 0);
    await page.getByTestId('cart-tab-2').click();
    await scan(page, MILK);
    await expect(page.getByTestId('cart-line')).toHaveCount(1);
    await expect
      .poll(async () => (await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts?.['2']?.length ?? 0)
      .toBe(1);
    // The till opens again on a busy core, its saved carts still on their
    // way, when a walk-in's repair ticket is handed to it (as the repairs tab
    // does: kept in the page's storage, and told to the till).
    await page.keyboard.press('Alt+D');
    await expect(page).toHaveURL(/\/management$/);
    const release = await holdRegisterLoads(page);
    await page.keyboard.press('Alt+V');
    await expect(page.getByTestId('till')).toBeVisible();
    await page.evaluate(() => {
      const ticket = { id: 'repair-9', number: 'R-0009', customerId: null, customerName: '', customerPhone: '', device: 'Nokia 3310', quote: 900 };
      sessionStorage.setItem('kr-repair-to-till', JSON.stringify(ticket));
      window.dispatchEvent(new CustomEvent('kr-repair-to-till', { detail: ticket }));
    });
    release();
    const dialog = page.getByTestId('repair-dialog');
    await expect(dialog).toBeVisible();
    await dialog.getByRole('button', { name: 'Ajouter à la vente' }).click();
    await expect(page.getByTestId('cart-line')).toContainText('Réparation R-0009 · Nokia 3310');
    await page.getByTestId('cart-tab-2').click();
    await expect(page.getByTestId('cart-line')).toContainText('Lait');
    await expect
      .poll(async () => Object.values((await kr.call('register_load_session', { registerId: 'register-main' }))?.clientCarts ?? {}).flat().map((l) => l.name).sort())
      .toEqual(['Lait', 'Réparation R-0009 · Nokia 3310']);
  });
});

// The cashier pays, and leaves the till before the checkout's answer is back
// (a slow core, a busy network): the till's save on leaving must not reach
// the core after the sale and bring the sold cart back to be sold again.
test.describe('the till left while its sale is being recorded', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  for (const { width, height, language } of [
    { width: 1280, height: 800, language: 'fr' },
    { width: 1024, height: 768, language: 'fr' },
    { width: 1280, height: 800, language: 'ar' },
  ]) {
    test(`at ${width}×${height} in ${language === 'fr' ? 'French' : 'Arabic'}: the till comes back empty and the sale is recorded once`, async ({ page, kr }) => {
      await page.setViewportSize({ width, height });
      const till = await openTillIn(page, kr, language);

      // The till's saves still on their way, so that the walk looks at the
      // register only once every one has landed.
      const saves = countSaves(page);

      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      // The checkout reaches the core, which records it; its answer is held.
      let reached, release, delivered;
      const atCore = new Promise((r) => (reached = r));
      const answer = new Promise((r) => (release = r));
      const answered = new Promise((r) => (delivered = r));
      await page.route(CHECKOUT, async (route) => {
        const response = await route.fetch();
        reached();
        await answer;
        await route.fulfill({ response });
        delivered();
      });
      await page.keyboard.press('F9');
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await atCore;
      expect(await cashSales(kr)).toHaveLength(1);

      // Without waiting, the cashier closes the dialog and goes to the dashboard.
      await page.keyboard.press('Escape');
      await expect(page.getByTestId('payment-dialog')).toHaveCount(0);
      await page.keyboard.press('Alt+D');
      await expect(page).toHaveURL(/\/management$/);
      await expect(till).toHaveCount(0);
      await expect.poll(() => saves.open).toBe(0);
      release();
      await answered;
      await expect.poll(() => saves.open).toBe(0);

      // Back at the till: the cart is empty, nothing is restored, and the
      // register holds no cart to sell again.
      await page.keyboard.press('Alt+V');
      await expect(till).toHaveAttribute('data-blocked', 'false');
      await expect.poll(() => saves.open).toBe(0);
      await expect(page.getByTestId('restored-banner')).toHaveCount(0);
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      const saved = await kr.call('register_load_session', { registerId: 'register-main' });
      expect(Object.values(saved?.clientCarts ?? {}).flat()).toEqual([]);
      expect(await cashSales(kr)).toHaveLength(1);
      expect(await productStock(kr, 'p-milk')).toBe(9);
    });
  }
});

// The checkout reaches the core, which records the sale, but its answer is
// lost: the till shows the failure and keeps the cart. The cashier then
// leaves the till (or the window reloads) and pays the cart again: the till
// must send the attempt it already made, so the core answers with the sale
// it recorded instead of recording a second one.
test.describe('a sale paid again after its answer was lost and the till reopened', () => {
  test.beforeEach(async ({ page, kr }) => {
    await addProduct(kr, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: [MILK] });
    await onTestDay(page);
  });

  for (const { width, height, language, reopen } of [
    { width: 1280, height: 800, language: 'fr', reopen: 'leave' },
    { width: 1024, height: 768, language: 'fr', reopen: 'reload' },
    { width: 1280, height: 800, language: 'ar', reopen: 'leave' },
  ]) {
    test(`at ${width}×${height} in ${language === 'fr' ? 'French' : 'Arabic'}, the till ${reopen === 'leave' ? 'left and opened again' : 'reloaded'}: one sale`, async ({ page, kr }) => {
      await page.setViewportSize({ width, height });
      const till = await openTillIn(page, kr, language);

      const saves = countSaves(page);
      const stored = () => kr.call('register_load_session', { registerId: 'register-main' });

      await scan(page, MILK);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      // The first checkout is recorded by the core; the page never hears back.
      const sent = [];
      await page.route(CHECKOUT, async (route) => {
        sent.push(route.request().postDataJSON()?.payload?.sale?.id);
        await route.fetch();
        await route.abort('connectionreset');
      });
      await page.keyboard.press('F9');
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('toast').filter({ hasText: language === 'fr' ? 'Erreur lors du paiement' : 'خطأ أثناء الدفع' })).toBeVisible();
      await expect(page.getByTestId('payment-dialog')).toHaveCount(0);
      await expect(page.getByTestId('cart-line')).toHaveCount(1);
      expect(await cashSales(kr)).toHaveLength(1);
      await page.unroute(CHECKOUT);
      // The till writes the unpaid cart back to its register.
      await expect.poll(async () => (await stored())?.clientCarts?.['1']?.length ?? 0).toBe(1);
      await expect.poll(() => saves.open).toBe(0);

      if (reopen === 'leave') {
        await page.keyboard.press('Alt+D');
        await expect(page).toHaveURL(/\/management$/);
        await expect(till).toHaveCount(0);
        await expect.poll(() => saves.open).toBe(0);
        await page.keyboard.press('Alt+V');
      } else {
        await page.reload();
      }
      await expect(till).toHaveAttribute('data-blocked', 'false');
      await expect(page.getByTestId('cart-line')).toHaveCount(1);

      // Paid again: the core answers with the sale it recorded.
      page.on('request', (r) => {
        if (r.url().endsWith('/__kr/invoke/sales_finalize_register_checkout')) sent.push(r.postDataJSON()?.payload?.sale?.id);
      });
      await page.keyboard.press('F9');
      await expect(page.getByTestId('payment-dialog')).toBeVisible();
      await page.keyboard.press('Enter');
      await expect(page.getByTestId('payment-dialog')).toHaveCount(0);
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      expect(await cashSales(kr)).toHaveLength(1);
      expect(await productStock(kr, 'p-milk')).toBe(9);
      expect(sent).toHaveLength(2);
      expect(sent[1]).toBe(sent[0]);
      // The emptied cart reaches the register, so nothing comes back to sell.
      await expect.poll(async () => Object.values((await stored())?.clientCarts ?? {}).flat().length).toBe(0);
      await expect.poll(() => saves.open).toBe(0);
      await page.reload();
      await expect(till).toHaveAttribute('data-blocked', 'false');
      await expect(page.getByTestId('cart-line')).toHaveCount(0);
      expect(await cashSales(kr)).toHaveLength(1);
    });
  }
});
