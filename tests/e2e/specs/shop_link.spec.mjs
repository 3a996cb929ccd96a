// "Plusieurs postes" from start to end, as a shop's manager does it on two
// PCs: on PC A, host the shop here, restart, add a PC (a code for ten
// minutes); on PC B, join A with its address and the code typed in lower
// case, restart, and work in A's shop; then B leaves and A stops accepting
// PCs. Each PC is the real program with its own data folder and machine
// key; A's database server is a real PostgreSQL of this machine. A phone
// linked to A before it hosts the shop follows it there unpaired.
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, open, test } from '../support/fixtures.mjs';
import { freePort, Program } from '../support/program.mjs';
import { scaled } from '../support/slowness.mjs';
import { linkedPhone } from '../support/phone.mjs';
import { addProduct, productStock } from './till_support.mjs';

const FR = {
  key: "Clé d'accès",
  yes: 'Oui',
  host: 'Héberger la boutique ici',
  hostAction: 'Héberger ici',
  hosted: /Boutique hébergée : \d+ lignes de \d+ tables déplacées\./,
  restartToHost: 'Redémarrez Kavrelo pour passer au rôle « hôte ».',
  restart: 'Redémarrer maintenant',
  isHost: 'Ce PC héberge la boutique',
  addPc: 'Ajouter un poste',
  newCode: 'Nouveau code',
  stopPairing: 'Ne plus accepter de poste',
  join: 'Rejoindre un autre PC',
  address: 'Adresse du PC principal',
  code: "Code d'ajout",
  joinAction: 'Rejoindre',
  joined: 'Ce PC a rejoint la boutique « Épicerie du port ». Redémarrez Kavrelo pour y travailler.',
  member: 'Ce PC est relié à la boutique de 127.0.0.1',
  leave: 'Quitter la boutique',
  restartAlone: 'Redémarrez Kavrelo pour passer au rôle « seul ».',
};
const AR = {
  key: 'مفتاح الدخول',
  yes: 'نعم',
  host: 'استضافة المتجر هنا',
  hostAction: 'الاستضافة هنا',
  hosted: /تمت الاستضافة: نُقل \d+ سطرًا من \d+ جدولًا\./,
  restartToHost: 'أعد تشغيل Kavrelo للانتقال إلى الدور «مستضيف».',
  restart: 'إعادة التشغيل الآن',
  isHost: 'هذا الجهاز يستضيف المتجر',
  addPc: 'إضافة جهاز',
  newCode: 'رمز جديد',
  stopPairing: 'التوقف عن قبول الأجهزة',
  join: 'الانضمام إلى جهاز آخر',
  address: 'عنوان الجهاز الرئيسي',
  code: 'رمز الانضمام',
  joinAction: 'انضمام',
  joined: 'انضم هذا الجهاز إلى المتجر «Épicerie du port». أعد تشغيل Kavrelo للعمل فيه.',
  member: 'هذا الجهاز مرتبط بمتجر 127.0.0.1',
  leave: 'مغادرة المتجر',
  restartAlone: 'أعد تشغيل Kavrelo للانتقال إلى الدور «وحده».',
};

// As the root of a user namespace made by an ordinary user (the tests'
// network namespace outside root) no account may run the server, and the
// server refuses root.
const serverAccountHere = () => {
  if (process.getuid() !== 0) return true;
  try {
    return /^\s*0\s+0\s+4294967295\s*$/.test(readFileSync('/proc/self/uid_map', 'utf8'));
  } catch {
    return true;
  }
};

const serverPrograms = () => {
  const root = '/usr/lib/postgresql';
  if (!existsSync(root)) return undefined;
  const versions = readdirSync(root).filter((v) => existsSync(join(root, v, 'bin', 'pg_ctl'))).sort((a, b) => Number(a) - Number(b));
  return versions.length ? join(root, versions.at(-1), 'bin') : undefined;
};

// The host's server keeps running once its program has ended, as it should:
// the test stops it.
function stopShopServer(program, bin) {
  const cluster = join(program.dir, 'data', 'kavrelo', 'shop-db');
  if (!bin || !existsSync(join(cluster, 'PG_VERSION'))) return;
  const asServer = process.getuid() === 0 ? ['runuser', '-u', process.env.KR_POSTGRES_RUN_AS || 'postgres', '--'] : [];
  const argv = [...asServer, join(bin, 'pg_ctl'), '--pgdata', cluster, 'stop', '--mode', 'immediate'];
  spawnSync(argv[0], argv.slice(1), { stdio: 'ignore' });
}

async function signInAs(page, program, text, key = '6829') {
  await open(page, program, '/');
  const field = page.getByPlaceholder(text.key);
  await expect(field).toBeVisible({ timeout: scaled(30_000) });
  await field.fill(key);
  await field.press('Enter');
  await expect(page).not.toHaveURL(/\/(\?.*)?$/);
}

async function openShopBlock(page, program) {
  await open(page, program, '/settings?section=tills');
  const block = page.locator('[data-tour="settings-shop"]');
  await expect(block).toBeVisible();
  return block;
}

// After "Redémarrer maintenant" the page waits for the program and comes
// back by itself; a member's new shop signs its sessions with another key,
// so it may ask for the key again.
async function afterRestart(page, program, text) {
  await expect(page.getByTestId('shop-restarting')).toBeVisible();
  await page.waitForLoadState('load');
  await expect(page.getByTestId('shop-restarting')).toHaveCount(0, { timeout: scaled(90_000) });
  // The page just reloaded is still reading its session: it is known only
  // once the page shows the shop block again or the sign-in.
  const field = page.getByPlaceholder(text.key);
  await expect(field.or(page.locator('[data-tour="settings-shop"]'))).toBeVisible();
  if (await field.isVisible()) await signInAs(page, program, text);
  return openShopBlock(page, program);
}

async function walk(browser, viewport, text, language) {
  const bin = serverPrograms();
  test.skip(!bin, 'no PostgreSQL server programs on this machine');
  test.skip(!serverAccountHere(), 'root of a user namespace: no account may run PostgreSQL here');
  const env = { KR_SHOP_DB_PORT: String(await freePort()) };
  const a = await Program.start({ env });
  const b = await Program.start();
  // A's server runs as its own account when the tests run as root: it must
  // be able to pass through to A's data folder.
  chmodSync(a.dir, 0o711);
  const contexts = [];
  try {
    if (language) {
      await a.call('settings_save', { key: 'kr-settings', value: { language }, authToken: await a.managerToken() });
      await b.call('settings_save', { key: 'kr-settings', value: { language }, authToken: await b.managerToken() });
    }
    const profile = await a.call('profile_get_active');
    profile.legalIdentity = { ...(profile.legalIdentity ?? {}), tradeName: 'Épicerie du port' };
    await a.call('profile_save_active', { profile, authToken: await a.managerToken() });
    const pageOf = async (program) => {
      const context = await browser.newContext({ viewport });
      contexts.push(context);
      await program.admit(context);
      return context.newPage();
    };

    // PC A: host the shop here, then restart into it.
    const pa = await pageOf(a);
    await signInAs(pa, a, text);
    let shopA = await openShopBlock(pa, a);
    if (language === 'ar') await expect(pa.locator('html')).toHaveAttribute('dir', 'rtl');
    await shopA.getByRole('radio', { name: text.host }).click();
    await shopA.getByRole('button', { name: text.hostAction, exact: true }).click();
    await pa.getByRole('dialog').getByRole('button', { name: text.yes }).click();
    await expect(shopA).toContainText(text.hosted, { timeout: scaled(120_000) });
    await expect(shopA).toContainText(text.restartToHost);
    await shopA.getByRole('button', { name: text.restart }).click();
    shopA = await afterRestart(pa, a, text);
    await expect(shopA).toContainText(text.isHost);
    await shopA.getByRole('button', { name: text.addPc }).click();
    const shown = shopA.locator('.pairing-code');
    await expect(shown).toHaveText(/^[0-9A-Z]{4}(-[0-9A-Z]{4}){3}$/);
    // A new code replaces the first one.
    const first = await shown.textContent();
    await shopA.getByRole('button', { name: text.newCode }).click();
    await expect(shown).not.toHaveText(first);
    await expect(shown).toHaveText(/^[0-9A-Z]{4}(-[0-9A-Z]{4}){3}$/);
    const code = await shown.textContent();

    // PC B: join A with its LAN address and the code as a person types it.
    const pb = await pageOf(b);
    await signInAs(pb, b, text);
    let shopB = await openShopBlock(pb, b);
    await shopB.getByRole('radio', { name: text.join }).click();
    await shopB.getByLabel(text.address).fill(`127.0.0.1:${a.lanPort}`);
    await shopB.getByLabel(text.code).fill(code.toLowerCase().replaceAll('-', ' '));
    await expect(shopB.getByLabel(text.code)).toHaveValue(code);
    await shopB.getByRole('button', { name: text.joinAction, exact: true }).click();
    await expect(shopB).toContainText(text.joined, { timeout: scaled(60_000) });
    await shopB.getByRole('button', { name: text.restart }).click();
    shopB = await afterRestart(pb, b, text);
    await expect(shopB).toContainText(text.member);
    // B works in A's shop: it reads A's details, and what B writes A reads.
    expect((await b.call('profile_get_active')).legalIdentity.tradeName).toBe('Épicerie du port');
    const fromB = await b.call('profile_get_active');
    fromB.legalIdentity = { ...fromB.legalIdentity, phone: '0555 12 34 56' };
    await b.call('profile_save_active', { profile: fromB, authToken: await b.managerToken() });
    expect((await a.call('profile_get_active')).legalIdentity.phone).toBe('0555 12 34 56');

    // B leaves (from its next start it works alone again); A stops accepting.
    await shopB.getByRole('button', { name: text.leave }).click();
    await pb.getByRole('dialog').getByRole('button', { name: text.yes }).click();
    await expect(shopB).toContainText(text.restartAlone);
    await shopA.getByRole('button', { name: text.stopPairing }).click();
    await expect(shopA.getByRole('button', { name: text.addPc })).toBeVisible();
  } finally {
    for (const c of contexts) await c.close();
    await b.stop();
    stopShopServer(a, bin);
    await a.stop();
  }
}

test.describe('two PCs of one shop', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: A hosts and adds a PC, B joins with the code and works in A's shop, then leaves`, async ({ browser }) => {
      test.setTimeout(scaled(300_000));
      await walk(browser, viewport, FR);
    });
  }

  test('in Arabic: the same walk, right to left', async ({ browser }) => {
    test.setTimeout(scaled(300_000));
    await walk(browser, { width: 1280, height: 800 }, AR, 'ar');
  });
});

// A quick sale of one milk at the PC's own till.
async function sellMilkOnPc(program, id) {
  const items = [{ id: 'p-milk', name: 'Lait', quantity: 1, price: 250, cost: 0, vatRate: 0 }];
  await program.call('sales_create', {
    sale: { id, timestamp: new Date().toISOString(), items, subtotal: 250, discount: 0, discountType: 'percent', total: 250, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Admin', cashierId: 'manager-1' },
    authToken: await program.managerToken(),
  });
}

test('a linked phone follows its PC into the shop it hosts, without being paired again', async ({ browser }) => {
  test.setTimeout(scaled(300_000));
  const bin = serverPrograms();
  test.skip(!bin, 'no PostgreSQL server programs on this machine');
  test.skip(!serverAccountHere(), 'root of a user namespace: no account may run PostgreSQL here');
  const a = await Program.start({ env: { KR_SHOP_DB_PORT: String(await freePort()) } });
  chmodSync(a.dir, 0o711);
  const contexts = [];
  let linked;
  try {
    await addProduct(a, { id: 'p-milk', name: 'Lait', price: 250, stock: 10, barcodes: ['6130000000012'] });
    linked = await linkedPhone(browser, a);
    const m = linked.page;
    await m.getByRole('link', { name: 'Vendre' }).click();
    const milk = m.locator('[data-product-id="p-milk"]');
    await expect(milk).toContainText('Stock : 10');
    await sellMilkOnPc(a, 'sale-before-move');
    await expect(milk).toContainText('Stock : 9');

    // The PC hosts the shop in PostgreSQL and restarts into it.
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    contexts.push(context);
    await a.admit(context);
    const pa = await context.newPage();
    await signInAs(pa, a, FR);
    const shop = await openShopBlock(pa, a);
    await shop.getByRole('radio', { name: FR.host }).click();
    await shop.getByRole('button', { name: FR.hostAction, exact: true }).click();
    await pa.getByRole('dialog').getByRole('button', { name: FR.yes }).click();
    await expect(shop).toContainText(FR.hosted, { timeout: scaled(120_000) });
    await shop.getByRole('button', { name: FR.restart }).click();
    await expect(await afterRestart(pa, a, FR)).toContainText(FR.isHost);

    // A sale at the PC in its new database: the phone shows the PC's stock.
    await sellMilkOnPc(a, 'sale-after-move');
    expect(await productStock(a, 'p-milk')).toBe(8);
    await expect(milk).toContainText('Stock : 8', { timeout: scaled(30_000) });
    await expect(m.getByLabel('Entrez votre code')).toHaveCount(0);
  } finally {
    for (const c of contexts) await c.close();
    if (linked) {
      await linked.context.close();
      await linked.phone.stop();
    }
    stopShopServer(a, bin);
    await a.stop();
  }
});
