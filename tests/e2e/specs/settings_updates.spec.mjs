import { execFileSync } from 'node:child_process';
import { createHash, createPrivateKey, randomBytes, sign } from 'node:crypto';
import { copyFileSync, existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { machine, tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { Program } from '../support/program.mjs';
import { scaled } from '../support/slowness.mjs';

// A release folder of the built program at 0.1.18, and an HTTPS server on
// 127.0.0.1 offering 0.2.0 (the same program), signed with a key drawn for
// the run in minisign's prehashed form. The package is sent slowly so that
// the page shows the download's percent.
function updateServer(root) {
  const openssl = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  const programDir = join(root, 'opt', 'kavrelo');
  mkdirSync(programDir, { recursive: true });
  // Both folders hold the program without its debug information, the second
  // as a link to the first: three full copies per case, with several cases at
  // once, filled a small CI disk.
  const program = join(programDir, 'kavrelo');
  try {
    execFileSync('strip', ['--strip-debug', '-o', program, process.env.KR_BINARY], { stdio: 'pipe' });
  } catch {
    copyFileSync(process.env.KR_BINARY, program);
  }
  writeFileSync(join(programDir, 'RELEASE'), '0.1.18\n');

  const staging = join(root, 'staging');
  mkdirSync(staging);
  linkSync(program, join(staging, 'kavrelo'));
  writeFileSync(join(staging, 'RELEASE'), '0.2.0\n');
  const packagePath = join(root, 'kavrelo.tar.gz');
  execFileSync('tar', ['--format=ustar', '-czf', packagePath, '-C', staging, 'kavrelo', 'RELEASE']);
  const pkg = readFileSync(packagePath);

  const keyPath = join(root, 'sign.pem');
  openssl('genpkey', '-algorithm', 'ed25519', '-out', keyPath);
  const key = createPrivateKey(readFileSync(keyPath));
  const raw = execFileSync('openssl', ['pkey', '-in', keyPath, '-pubout', '-outform', 'DER']).subarray(-32);
  const keyId = randomBytes(8);
  const b64 = (b) => Buffer.from(b).toString('base64');
  const publicFile = `untrusted comment: test key\n${b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]))}\n`;
  const sig = sign(null, createHash('blake2b512').update(pkg).digest(), key);
  const trusted = 'timestamp:1\tfile:kavrelo.tar.gz';
  const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), key);
  const signatureFile =
    `untrusted comment: sig\n${b64(Buffer.concat([Buffer.from('ED'), keyId, sig]))}\ntrusted comment: ${trusted}\n${b64(global)}\n`;

  const cert = join(root, 'ca.pem');
  const certKey = join(root, 'ca.key');
  openssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', certKey, '-out', cert);

  let manifest;
  const server = createServer({ key: readFileSync(certKey), cert: readFileSync(cert) }, (req, res) => {
    if (req.url === '/stable/latest.json') {
      res.writeHead(200, { 'Content-Length': manifest.length });
      res.end(manifest);
      return;
    }
    res.writeHead(200, { 'Content-Length': pkg.length });
    const parts = 24;
    const step = Math.ceil(pkg.length / parts);
    let at = 0;
    const next = () => {
      if (res.destroyed) return;
      if (at >= pkg.length) return res.end();
      res.write(pkg.subarray(at, at + step));
      at += step;
      setTimeout(next, 150);
    };
    next();
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => {
      const base = `https://127.0.0.1:${server.address().port}`;
      manifest = Buffer.from(
        JSON.stringify({
          version: '0.2.0',
          notes: 'Tickets plus lisibles.\nExport des ventes plus rapide.',
          pub_date: '2026-12-01T10:00:00Z',
          platforms: { [`linux-${machine()}`]: { url: `${base}/pkg.tar.gz`, signature: b64(signatureFile) } },
        }),
      );
      resolve({
        server,
        programDir,
        env: { KR_UPDATE_URL: base, KR_UPDATE_CA_FILE: cert, KR_UPDATE_PUBKEY: b64(publicFile), KR_BINARY: join(programDir, 'kavrelo') },
      });
    }),
  );
}

/** Starts the program with `env` over the worker's environment. */
async function startWith(env) {
  const saved = Object.fromEntries(Object.keys(env).map((k) => [k, process.env[k]]));
  Object.assign(process.env, env);
  try {
    return await Program.start();
  } finally {
    for (const [k, v] of Object.entries(saved)) {
      if (v === undefined) delete process.env[k];
      else process.env[k] = v;
    }
  }
}

/** Runs `fn(kr, root, programDir)` on a program in a release folder, with an update server offering 0.2.0. */
async function withUpdateServer(context, fn) {
  const root = mkdtempSync(join(tmpdir(), 'kr-e2e-update-'));
  const { server, programDir, env } = await updateServer(root);
  const kr = await startWith(env);
  try {
    await kr.admit(context);
    await fn(kr, root, programDir);
  } finally {
    await kr.stop();
    server.close();
    rmSync(root, { recursive: true, force: true });
  }
}

test.describe('the updates section against an update server', () => {
  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height}: the offered version with its notes, the percent while downloading, then the new version installed`, async ({ page, context }) => {
      test.setTimeout(scaled(120_000));
      await page.setViewportSize(viewport);
      await withUpdateServer(context, async (kr, _root, programDir) => {
        await signIn(page, kr, '6829');
        await open(page, kr, '/settings?section=updates');
        const section = page.locator('[data-section="updates"]');
        await expect(section.getByTestId('update-status')).toContainText('Version installée : 0.1.18');
        await expect(section).toContainText('KR 0.2.0 est disponible');
        await expect(section).toContainText('Export des ventes plus rapide.');
        await expect(section).toContainText('KR se fermera pendant l’installation, puis se rouvrira.');
        await section.getByRole('button', { name: 'Installer maintenant' }).click();
        await expect(section.getByRole('button', { name: /^Téléchargement… [1-9]\d? %$/ })).toBeVisible({ timeout: 20_000 });
        await expect(section.getByRole('button', { name: 'Rechercher une mise à jour' })).toBeDisabled();
        // The program swaps its folder and starts again on the same address.
        await expect.poll(() => readFileSync(join(programDir, 'RELEASE'), 'utf8').trim(), { timeout: 60_000 }).toBe('0.2.0');
        expect(readFileSync(join(`${programDir}.previous`, 'RELEASE'), 'utf8').trim()).toBe('0.1.18');
        await expect.poll(() => kr.ping(), { timeout: 30_000 }).toBe(true);
      });
    });
  }

  test('a cashier sees the offered version but no install button; in Arabic', async ({ page, context }) => {
    test.setTimeout(scaled(60_000));
    await withUpdateServer(context, async (kr, root) => {
      await signIn(page, kr, '9473');
      await open(page, kr, '/settings?section=updates');
      const section = page.locator('[data-section="updates"]');
      await expect(section).toContainText('KR 0.2.0 est disponible');
      await expect(section).toContainText('Un responsable doit lancer l’installation.');
      await expect(section.getByRole('button', { name: 'Installer maintenant' })).toHaveCount(0);

      await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
      await page.reload();
      await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
      await expect(section).toContainText('KR 0.2.0 متوفر');
      await expect(section).toContainText('يجب أن يبدأ المسؤول التثبيت.');
      expect(existsSync(join(root, 'opt', 'kavrelo.previous'))).toBe(false);
    });
  });
});

test.describe('an update server that cannot be found', () => {
  // The tests' network has no name service: the address cannot be resolved,
  // as on a PC without Internet.
  async function withoutServer(context, fn) {
    const kr = await startWith({ KR_UPDATE_URL: 'https://updates.kavrelo.invalid' });
    try {
      await kr.admit(context);
      await fn(kr);
    } finally {
      await kr.stop();
    }
  }

  for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
    test(`at ${viewport.width}×${viewport.height} the check says so in French, never in the network's English`, async ({ page, context }) => {
      await page.setViewportSize(viewport);
      await withoutServer(context, async (kr) => {
        await signIn(page, kr, '6829');
        await open(page, kr, '/settings?section=updates');
        const section = page.locator('[data-section="updates"]');
        await expect(section).toContainText('Recherche impossible : pas de connexion à Internet, ou le serveur des mises à jour est introuvable.');
        await expect(section).not.toContainText(/resolve|host|Could not/i);
        await section.getByRole('button', { name: 'Rechercher une mise à jour' }).click();
        await expect(section).toContainText('Recherche impossible : pas de connexion à Internet');
      });
    });
  }

  test('in Arabic the same failure reads in Arabic', async ({ page, context }) => {
    await withoutServer(context, async (kr) => {
      await signIn(page, kr, '6829');
      await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken: await kr.managerToken() });
      await open(page, kr, '/settings?section=updates');
      await expect(page.locator('html')).toHaveAttribute('dir', 'rtl');
      const section = page.locator('[data-section="updates"]');
      await expect(section).toContainText('لا يوجد اتصال بالإنترنت، أو يتعذر العثور على خادم التحديثات.');
      await expect(section).not.toContainText(/resolve|host|Could not|Recherche/i);
    });
  });
});
