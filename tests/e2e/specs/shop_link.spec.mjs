// "Plusieurs postes" from start to end, as a shop's manager does it on two
// PCs: on PC A, host the shop here, restart, add a PC (a code for ten
// minutes); on PC B, join A with its address and the code typed in lower
// case, restart, and work in A's shop; then B leaves and A stops accepting
// PCs. Each PC is the real program with its own data folder and machine
// key; A's database server is a real PostgreSQL of this machine.
import { chmodSync } from 'node:fs';
import { expect, test } from '../support/fixtures.mjs';
import { freeServerPort, Program } from '../support/program.mjs';
import { scaled } from '../support/slowness.mjs';
import { AR, FR, afterRestart, openShopBlock, serverAccountHere, serverPrograms, signInAs, stopShopServer } from '../support/shop.mjs';

async function walk(browser, viewport, text, language) {
  const bin = serverPrograms();
  test.skip(!bin, 'no PostgreSQL server programs on this machine');
  test.skip(!serverAccountHere(), 'root of a user namespace: no account may run PostgreSQL here');
  const env = { KR_SHOP_DB_PORT: String(await freeServerPort()) };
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
    // The tests' programs answer on this machine only: the card lists the
    // PC's addresses and says the others cannot join through them; the start
    // switch names the session of this system.
    await expect(shopA.getByTestId('host-loopback')).toHaveText(text.loopback);
    for (const listed of await shopA.getByTestId('host-address').all()) {
      if (!(await listed.textContent()).startsWith('127.')) await expect(listed).toContainText(text.notListenedHere);
    }
    await expect(pa.getByLabel(text.startup)).toBeVisible();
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
