// The tours' pictures are shot from the program itself by
// scripts/tour-pictures: one shot here, read back as the WebP the tours show.
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { expect, open, signIn, test } from '../support/fixtures.mjs';

const root = resolve(import.meta.dirname, '..', '..', '..');

/** The frame size of a lossy WebP file, or nothing when the bytes are not one. */
function webpSize(bytes) {
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WEBP') return undefined;
  if (bytes.readUInt32LE(4) + 8 !== bytes.length) return undefined;
  if (bytes.toString('latin1', 12, 16) !== 'VP8 ') return undefined;
  // The key frame's start code, then two 14-bit sizes.
  if (bytes[23] !== 0x9d || bytes[24] !== 0x01 || bytes[25] !== 0x2a) return undefined;
  return { width: bytes.readUInt16LE(26) & 0x3fff, height: bytes.readUInt16LE(28) & 0x3fff };
}

test('the pictures script shoots the store screen as a small WebP, in French and in Arabic', async () => {
  test.setTimeout(120_000);
  const out = mkdtempSync(join(tmpdir(), 'kr-shots-'));
  try {
    const { stdout } = await promisify(execFile)('node', [join(root, 'scripts', 'tour_pictures.mjs'), '--binary', process.env.KR_BINARY, '--out', out, '--lang', 'fr,ar', 'store-details'], { timeout: 110_000 });
    expect(stdout).toContain('2 picture(s) written');
    for (const language of ['fr', 'ar']) {
      const bytes = readFileSync(join(out, language, 'store-details.webp'));
      expect(webpSize(bytes)).toEqual({ width: 960, height: 600 });
      // A screen of flat colours and text stays small.
      expect(bytes.length).toBeLessThan(60 * 1024);
    }
    // Each language is its own screen.
    expect(readFileSync(join(out, 'fr', 'store-details.webp')).equals(readFileSync(join(out, 'ar', 'store-details.webp')))).toBe(false);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
});

test('the program serves the committed pictures as WebP; a picture a language lacks is none', async ({ page, kr }) => {
  const committed = readFileSync(join(root, 'web', 'public', 'tutorial', 'fr', 'store-details.webp'));
  const served = await page.request.get(kr.url('/tutorial/fr/store-details.webp'));
  expect(served.status()).toBe(200);
  expect(served.headers()['content-type']).toBe('image/webp');
  expect(Buffer.from(await served.body()).equals(committed)).toBe(true);
  // The float's picture exists in French only: the other languages' address gives no picture.
  const missing = await page.request.get(kr.url('/tutorial/en/open-day-float.webp'));
  expect(missing.headers()['content-type'] ?? '').not.toBe('image/webp');
});

test('the committed pictures are pictures the tours show, each a WebP in its language’s folder', async () => {
  // The names the tour catalogue gives its covers and steps.
  const catalogue = readFileSync(join(root, 'web', 'src', 'shell', 'guide', 'tour_catalogue.ts'), 'utf8');
  const names = new Set([...catalogue.matchAll(/(?:image: |'(?:till|shop|staff|books|setup)', \d+, )'([a-z0-9-]+)'/g)].map((m) => m[1]));
  expect([...names]).toEqual(expect.arrayContaining(['open-day-float', 'first-sale-cart', 'store-details-tax']));
  const folder = join(root, 'web', 'public', 'tutorial');
  // A picture may be missing (its step then shows none), so none is required here.
  for (const language of ['fr', 'en', 'ar']) {
    for (const file of readdirSync(join(folder, language))) {
      const name = file.replace(/\.webp$/, '');
      expect(file, `${language}/${file}`).toMatch(/\.webp$/);
      expect(names.has(name), `${language}/${file} is shown by no tour`).toBe(true);
      if (language !== 'fr') expect(name, 'the float exists in French only').not.toBe('open-day-float');
      expect(webpSize(readFileSync(join(folder, language, file))), `${language}/${file}`).toEqual({ width: 960, height: 600 });
    }
  }
});

test('a picture taken away: its tour’s row and step show none, the others show theirs, and the tour goes on', async ({ page, kr }) => {
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  // The new-product form's picture is gone from every folder.
  await page.route('**/tutorial/*/create-product-form.webp', (route) => route.fulfill({ status: 404, contentType: 'text/plain', body: '' }));
  await signIn(page, kr, '6829');
  await open(page, kr, '/management/products');
  await page.getByTestId('guide-launcher').click();
  const hub = page.getByTestId('guide-hub');
  await hub.getByPlaceholder('Comment faire… (rembourser, créer un produit)').fill('produit');
  const row = (id) => hub.locator(`[data-tour-id="${id}"]`);
  await expect(row('create-product')).toBeVisible();
  await expect(row('create-product').getByTestId('guide-picture')).toHaveCount(0);
  const cover = row('assemblies').getByTestId('guide-picture');
  await expect(cover).toHaveAttribute('src', '/tutorial/fr/composite-form.webp');
  await expect.poll(() => cover.evaluate((img) => img.complete && img.naturalWidth)).toBe(960);

  await row('create-product').getByRole('button', { name: 'Commencer' }).click();
  const panel = page.getByTestId('guide-panel');
  await expect(panel).toHaveAttribute('data-step', 'create-product/search');
  await panel.getByRole('button', { name: /Suivant/ }).click();
  await expect(panel).toHaveAttribute('data-step', 'create-product/new');
  await expect(panel.getByTestId('guide-picture')).toHaveCount(0);
  await page.locator('[data-tour="product.new"]').click();
  await expect(panel).toHaveAttribute('data-step', 'create-product/identity');
  expect(errors).toEqual([]);
});
