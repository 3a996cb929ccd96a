// The steps of a shop of several PCs, as its manager takes them in the
// shop link's block of the settings: host the shop here (A's own
// PostgreSQL server), add a PC, join another PC's shop, restart into it.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, open } from './fixtures.mjs';
import { scaled } from './slowness.mjs';

export const FR = {
  key: "Clé d'accès",
  yes: 'Oui',
  host: 'Héberger la boutique ici',
  hostAction: 'Héberger ici',
  hosted: /Boutique hébergée : \d+ lignes de \d+ tables déplacées\./,
  restartToHost: 'Redémarrez Kavrelo pour passer au rôle « hôte ».',
  restart: 'Redémarrer maintenant',
  isHost: 'Ce PC héberge la boutique',
  loopback: 'Le serveur du PC n’écoute que sur cette machine (127.0.0.1) : aucun autre poste ne peut le joindre. Réglez SERVER_HOST sur 0.0.0.0 ou sur l’adresse du PC, puis redémarrez Kavrelo.',
  notListenedHere: 'le serveur de ce PC n’écoute pas sur cette adresse',
  startup: 'Démarrer Kavrelo à l’ouverture de la session',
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
export const AR = {
  key: 'مفتاح الدخول',
  yes: 'نعم',
  host: 'استضافة المتجر هنا',
  hostAction: 'الاستضافة هنا',
  hosted: /تمت الاستضافة: نُقل \d+ سطرًا من \d+ جدولًا\./,
  restartToHost: 'أعد تشغيل Kavrelo للانتقال إلى الدور «مستضيف».',
  restart: 'إعادة التشغيل الآن',
  isHost: 'هذا الجهاز يستضيف المتجر',
  loopback: 'خادم الحاسوب لا يستمع إلا على هذا الجهاز (127.0.0.1): لا يمكن لأي جهاز آخر الوصول إليه. اضبط SERVER_HOST على 0.0.0.0 أو على عنوان الحاسوب، ثم أعد تشغيل Kavrelo.',
  notListenedHere: 'خادم هذا الحاسوب لا يستمع على هذا العنوان',
  startup: 'تشغيل Kavrelo عند فتح الجلسة',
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
export const serverAccountHere = () => {
  if (process.getuid() !== 0) return true;
  try {
    return /^\s*0\s+0\s+4294967295\s*$/.test(readFileSync('/proc/self/uid_map', 'utf8'));
  } catch {
    return true;
  }
};

export const serverPrograms = () => {
  const root = '/usr/lib/postgresql';
  if (!existsSync(root)) return undefined;
  const versions = readdirSync(root).filter((v) => existsSync(join(root, v, 'bin', 'pg_ctl'))).sort((a, b) => Number(a) - Number(b));
  return versions.length ? join(root, versions.at(-1), 'bin') : undefined;
};

// The host's server keeps running once its program has ended, as it should:
// the test stops it.
export function stopShopServer(program, bin) {
  const cluster = join(program.dir, 'data', 'kavrelo', 'shop-db');
  if (!bin || !existsSync(join(cluster, 'PG_VERSION'))) return;
  const asServer = process.getuid() === 0 ? ['runuser', '-u', process.env.KR_POSTGRES_RUN_AS || 'postgres', '--'] : [];
  const argv = [...asServer, join(bin, 'pg_ctl'), '--pgdata', cluster, 'stop', '--mode', 'immediate'];
  spawnSync(argv[0], argv.slice(1), { stdio: 'ignore' });
}

export async function signInAs(page, program, text, key = '6829') {
  await open(page, program, '/');
  const field = page.getByPlaceholder(text.key);
  await expect(field).toBeVisible({ timeout: scaled(30_000) });
  await field.fill(key);
  await field.press('Enter');
  await expect(page).not.toHaveURL(/\/(\?.*)?$/);
}

export async function openShopBlock(page, program) {
  await open(page, program, '/settings?section=tills');
  const block = page.locator('[data-tour="settings-shop"]');
  await expect(block).toBeVisible();
  return block;
}

// After "Redémarrer maintenant" the page waits for the program and comes
// back by itself; a member's new shop signs its sessions with another key,
// so it may ask for the key again.
export async function afterRestart(page, program, text) {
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

/** On PC A: hosts the shop here and restarts into it; answers A's page and its shop block. */
export async function hostHere(page, a, text = FR) {
  await signInAs(page, a, text);
  const shop = await openShopBlock(page, a);
  await shop.getByRole('radio', { name: text.host }).click();
  await shop.getByRole('button', { name: text.hostAction, exact: true }).click();
  await page.getByRole('dialog').getByRole('button', { name: text.yes }).click();
  await expect(shop).toContainText(text.hosted, { timeout: scaled(120_000) });
  await shop.getByRole('button', { name: text.restart }).click();
  const hosted = await afterRestart(page, a, text);
  await expect(hosted).toContainText(text.isHost);
  return hosted;
}

/**
 * PC B joins A's shop with a code A opens in its block `shopA`; `beforeRestart`
 * runs once B is told to restart. Answers B's shop block after its restart.
 */
export async function joinShop(pageB, b, shopA, a, text = FR, beforeRestart = async () => {}) {
  await shopA.getByRole('button', { name: text.addPc }).click();
  const shown = shopA.locator('.pairing-code');
  await expect(shown).toHaveText(/^[0-9A-Z]{4}(-[0-9A-Z]{4}){3}$/);
  const code = await shown.textContent();
  await signInAs(pageB, b, text);
  const shop = await openShopBlock(pageB, b);
  await shop.getByRole('radio', { name: text.join }).click();
  await shop.getByLabel(text.address).fill(`127.0.0.1:${a.lanPort}`);
  await shop.getByLabel(text.code).fill(code);
  await shop.getByRole('button', { name: text.joinAction, exact: true }).click();
  await expect(shop).toContainText(text.joined, { timeout: scaled(60_000) });
  await beforeRestart();
  await shop.getByRole('button', { name: text.restart }).click();
  const joined = await afterRestart(pageB, b, text);
  await expect(joined).toContainText(text.member);
  return joined;
}
