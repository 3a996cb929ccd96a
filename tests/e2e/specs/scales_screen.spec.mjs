// The scales screen walked as a new manager would: a scale added (its
// refusal first), the checks, a label read, the keypad with a shared key
// blocking the send; a scale found on the network, tested and sent to,
// and an article placed on a key; both sizes in French, once in Arabic.
// The screen sweeps the network when it opens: these cases run only inside
// the test network, one after the other (the fake scale is found by any
// sweep running meanwhile).
import { FAKE_SCALE_IP, inTestNetwork, startFakeScale } from '../support/fake_scale.mjs';
import { expect, open, signIn, test } from '../support/fixtures.mjs';
import { expectChosenTabMarked } from './till_support.mjs';

test.skip(!inTestNetwork(), 'the scales screen sweeps the network: run inside support/test-network');
test.describe.configure({ mode: 'default' });

function article(id, over = {}) {
  return {
    id, productType: 'stock', barcodes: [], barcodeMetadata: [], name: id, familyId: null, category: 'Frais', brand: '',
    price: 1200, cost: 800, stock: 10, minStock: 0, unit: 'kg', plu: '', scaleEnabled: true, wholesaleEnabled: false, wholesalePrice: 0,
    wholesaleMinQty: 0, vatRate: 0, supplier: '', image: '', shortLabel: '', buttonColor: '', allowPriceOverride: false,
    isActive: true, barcode: null, packSize: 1, shelf: null, status: null, maxDiscountPercent: 100, targetMargin: null,
    note: null, sku: null, ...over,
  };
}

async function seed(kr, products) {
  const authToken = await kr.managerToken();
  for (const product of products) await kr.call('upsert_product', { product, authToken, actorId: null, actorName: null });
  return authToken;
}

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`scales at ${viewport.width}×${viewport.height}: a scale added, a label read, key 7 held twice blocks sending`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await seed(kr, [article('p-fromage', { name: 'Fromage', plu: '123' }), article('p-olive', { name: 'Olives', plu: '7' }), article('p-dattes', { name: 'Dattes', plu: '7' })]);
    await signIn(page, kr, '6829');
    await open(page, kr, '/management/scales');
    await expect(page.getByTestId('scale-checks')).toContainText('Aucune balance active');
    await page.getByRole('button', { name: 'Ajouter une balance' }).click();
    const form = page.getByRole('dialog', { name: 'Balance' });
    await expect(form.getByLabel('Nom')).toHaveValue('Balance 1');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(form.getByRole('alert')).toHaveText("Le nom et l'adresse IP sont obligatoires");
    await form.getByLabel('Adresse IP').fill('127.0.0.1');
    await form.getByRole('button', { name: 'Enregistrer' }).click();
    await expect(page.getByTestId('toast').last()).toContainText('Balance enregistrée');
    await expect(page.getByTestId('scale-devices')).toContainText('127.0.0.1:5002');
    await expect(page.getByTestId('scale-checks')).not.toContainText('Aucune balance active');
    await expect(page.getByTestId('scale-checks')).toContainText('Codes PLU en double ou trop longs');
    await expect(page.getByTestId('scale-checks')).toContainText('7: ');
    await expect(page.getByRole('button', { name: 'Envoyer aux balances' })).toBeDisabled();

    await page.getByLabel('Lire une étiquette de balance').fill('2000123007503');
    await expect(page.getByTestId('label-read')).toHaveText('0,75 kg · PLU 123 · Fromage');

    await page.getByRole('tab', { name: 'Clavier' }).click();
    await expect(page.locator('[data-key="7"]')).toContainText('2 articles');
    await expect(page.locator('[data-key="1"]')).toContainText('Libre');
    await expect(page.locator('[data-key="123"]')).toHaveCount(0);
    await expect(page.getByTestId('keys-beyond')).toHaveText('1 article occupe une touche hors du clavier affiché — agrandissez-le pour le voir.');
  });
}

// The keypad's size as a manager sets it to the scale's own: a column and a
// row at a time within the bounds, or a preset, stored for the shop; keys
// the grid cannot show told apart from those a larger grid would.
async function keypadSize(page, kr, texts) {
  const authToken = await seed(kr, [
    article('p-fromage', { name: 'Fromage', plu: '123' }), article('p-olive', { name: 'Olives', plu: '7' }),
    article('p-loin', { name: 'Jambon', plu: '500' }), article('p-noix', { name: 'Noix', unit: 'kg', plu: '', scaleEnabled: false }),
  ]);
  await signIn(page, kr, '6829');
  if (texts.lang) await kr.call('settings_save', { key: 'kr-settings', value: { language: texts.lang }, authToken });
  await open(page, kr, '/management/scales');
  const howto = page.getByTestId('scale-howto');
  await expect(howto.getByRole('heading')).toHaveText(texts.howto);
  await expect(howto.getByRole('listitem')).toHaveCount(5);
  await page.getByRole('tab', { name: texts.keypad }).click();
  const size = page.getByTestId('keypad-size');
  const stored = async () => kr.call('settings_get', { key: 'scale.keypad', authToken });
  await expect(page.locator('[data-key]')).toHaveCount(112);
  await expect(page.getByTestId('keys-beyond')).toHaveText(texts.beyondOne);
  await expect(page.getByTestId('keys-beyond-max')).toHaveText(texts.beyondMaxOne);
  await expect(page.getByTestId('weighed-off-scale')).toHaveText(texts.offScaleOne);

  // The preset of a small scale, then one column and one row less: stored each time.
  await size.getByRole('combobox').selectOption({ label: texts.compact });
  await expect(page.locator('[data-key]')).toHaveCount(40);
  await expect.poll(stored).toEqual({ cols: 8, rows: 5 });
  // The first of the two saves held at the core's door while the second size
  // is chosen: the last size chosen is the one kept.
  let held;
  await page.route('**/__kr/invoke/settings_save', async (route) => {
    if (route.request().postDataJSON()?.key !== 'scale.keypad') return route.continue();
    if (held === undefined) {
      held = route;
      return;
    }
    await route.fulfill({ response: await route.fetch() });
    await release();
  });
  const release = async () => {
    const first = held;
    held = null;
    if (first) await first.continue();
  };
  await size.getByRole('button', { name: texts.removeCol }).click();
  await expect.poll(() => held).toBeTruthy();
  await size.getByRole('button', { name: texts.removeRow }).click();
  await expect(page.locator('[data-key]')).toHaveCount(28);
  await release();
  await expect.poll(stored).toEqual({ cols: 7, rows: 4 });
  await expect(page.locator('[data-key]')).toHaveCount(28);
  await page.unroute('**/__kr/invoke/settings_save');
  await expect(size.getByRole('combobox')).toHaveValue('custom');
  await expect(size.getByRole('option', { selected: true })).toHaveText(texts.custom(7, 4));
  // Smaller than the keys in use: the articles stay on their keys, counted beyond the grid.
  await expect(page.locator('[data-key="7"]')).toContainText('Olives');
  await expect(page.getByTestId('keys-beyond')).toHaveText(texts.beyondOne);

  // Up to the largest grid, where key 123 shows and the add buttons stop.
  for (let i = 0; i < 9; i += 1) await size.getByRole('button', { name: texts.addCol }).click();
  for (let i = 0; i < 8; i += 1) await size.getByRole('button', { name: texts.addRow }).click();
  await expect(page.getByTestId('keypad-cols')).toHaveText('16');
  await expect(page.getByTestId('keypad-rows')).toHaveText('12');
  await expect(size.getByRole('button', { name: texts.addCol })).toBeDisabled();
  await expect(size.getByRole('button', { name: texts.addRow })).toBeDisabled();
  await expect(page.locator('[data-key="123"]')).toContainText('Fromage');
  await expect(page.getByTestId('keys-beyond')).toHaveCount(0);
  await expect(page.getByTestId('keys-beyond-max')).toHaveText(texts.beyondMaxOne);
  await expect.poll(stored).toEqual({ cols: 16, rows: 12 });
  // Opened again, the screen reads the stored size.
  await page.reload();
  await page.getByRole('tab', { name: texts.keypad }).click();
  await expect(page.locator('[data-key]')).toHaveCount(192);
}

// A drag held near the bottom of the keys in sight scrolls them, so that an
// article reaches a key of the largest grid on a small window.
for (const [viewport, lang] of [[{ width: 1024, height: 768 }, 'fr'], [{ width: 1280, height: 800 }, 'fr'], [{ width: 1024, height: 768 }, 'ar']]) {
  test(`at ${viewport.width}×${viewport.height}${lang === 'ar' ? ' in Arabic' : ''} a drag held at the bottom of the keys scrolls them to the last row`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    const authToken = await seed(kr, [article('p-olive', { name: 'Olives', plu: '' })]);
    await kr.call('settings_save', { key: 'scale.keypad', value: { cols: 16, rows: 12 }, authToken });
    await signIn(page, kr, '6829');
    if (lang === 'ar') await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
    await open(page, kr, '/management/scales');
    await page.getByRole('tab', { name: lang === 'ar' ? 'لوحة المفاتيح' : 'Clavier' }).click();
    await expect(page.locator('[data-key]')).toHaveCount(192);
    const last = page.locator('[data-key="190"]');
    const dock = await page.locator('.dock').boundingBox();
    const name = page.getByTestId('scale-to-place').getByTestId('drag-name').filter({ hasText: 'Olives' });
    const a = await name.boundingBox();
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2 - 20, a.y + a.height / 2 + 10, { steps: 3 });
    const grid = await page.getByTestId('keypad').boundingBox();
    // Held just above the dock, over the keys, until the last row stands clear of it.
    await page.mouse.move(grid.x + grid.width / 2, dock.y - 10, { steps: 5 });
    await expect.poll(async () => {
      const box = await last.boundingBox();
      return box.y + box.height <= dock.y - 20;
    }).toBe(true);
    const b = await last.boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
    await page.mouse.up();
    await expect(last).toContainText('Olives');
  });
}

const KEYPAD_FRENCH = {
  howto: 'Comment ça marche', keypad: 'Clavier', compact: 'Compact (8 × 5)', custom: (c, r) => `Personnalisé (${c} × ${r})`,
  removeCol: 'Retirer une colonne', removeRow: 'Retirer une rangée', addCol: 'Ajouter une colonne', addRow: 'Ajouter une rangée',
  beyondOne: '1 article occupe une touche hors du clavier affiché — agrandissez-le pour le voir.',
  beyondMaxOne: '1 article a une touche au-delà de la 192ᵉ, la dernière du plus grand clavier : il part à la balance, mais ne peut pas être vu ici.',
  offScaleOne: "1 article vendu au poids ne va pas à la balance : « Envoyer à la balance » n'est pas coché sur sa fiche.",
};

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`at ${viewport.width}×${viewport.height} the keypad takes the scale's size, by preset or a column and a row at a time`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await keypadSize(page, kr, KEYPAD_FRENCH);
  });
}

test("in Arabic the keypad's size is set the same way", async ({ page, kr }) => {
  await keypadSize(page, kr, {
    lang: 'ar', howto: 'كيف يعمل', keypad: 'لوحة المفاتيح', compact: 'Compact (8 × 5)', custom: (c, r) => `مخصص (${c} × ${r})`,
    removeCol: 'حذف عمود', removeRow: 'حذف صف', addCol: 'إضافة عمود', addRow: 'إضافة صف',
    beyondOne: '1 مادة تشغل زرا خارج اللوحة المعروضة — كبّرها لرؤيتها.',
    beyondMaxOne: '1 مادة لها زر بعد الزر 192، آخر أزرار أكبر لوحة: ترسل إلى الميزان لكن لا يمكن رؤيتها هنا.',
    offScaleOne: '1 مادة تباع بالوزن لا ترسل إلى الميزان: « الإرسال إلى الميزان » غير مفعّل في بطاقتها.',
  });
});

test('in Arabic the scales screen reads right to left', async ({ page, kr }) => {
  const authToken = await seed(kr, [article('p-fromage', { name: 'Fromage', plu: '123' })]);
  await signIn(page, kr, '6829');
  await kr.call('settings_save', { key: 'kr-settings', value: { language: 'ar' }, authToken });
  await open(page, kr, '/management/scales');
  await expect(page.locator('[data-screen="scales"]')).toHaveAttribute('dir', 'rtl');
  await expectChosenTabMarked(page.locator('[data-screen="scales"]').getByRole('tablist'));
  await expect(page.getByTestId('scale-checks')).toContainText('لا يوجد ميزان نشط');
  await page.getByLabel('قراءة ملصق ميزان').fill('2000123007503');
  await expect(page.getByTestId('label-read')).toContainText('PLU 123');
});

/** Drags with the pointer, past the few pixels that tell a drag from a click. */
async function drag(page, from, to) {
  const a = await from.boundingBox();
  const b = await to.boundingBox();
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 10, a.y + a.height / 2 + 10, { steps: 3 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 5 });
  await page.mouse.up();
}

async function searchProbeSend(page, kr, texts) {
  await seed(kr, [
    article('p-viande', { name: 'Viande hachée', plu: '12' }), article('p-olive', { name: 'Olives', plu: '' }),
    article('p-amandes', { name: 'Amandes', plu: '' }), article('p-dattes', { name: 'Dattes', plu: '' }), article('p-figues', { name: 'Figues', plu: '' }),
  ]);
  const synced = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/__kr/invoke/scale_sync_plu')) synced.push(JSON.parse(r.postData() ?? '{}').request);
  });
  await signIn(page, kr, '6829');
  if (texts.lang) await kr.call('settings_save', { key: 'kr-settings', value: { language: texts.lang }, authToken: await kr.managerToken() });
  const scale = await startFakeScale();
  try {
    await open(page, kr, '/management/scales');
    await expect(page.getByTestId('scales-added')).toContainText(texts.added, { timeout: 15_000 });
    await expect(page.getByTestId('scales-added')).toContainText(FAKE_SCALE_IP);
    await expect(page.getByTestId('scale-devices')).toContainText(`${FAKE_SCALE_IP}:5002`);
    await expect(page.getByTestId('scale-preview')).toContainText('Viande hachee');

    await page.getByRole('button', { name: texts.test }).click();
    await expect(page.getByTestId('toast').last()).toContainText(texts.connected);
    await expect(page.getByTestId('toast').last()).toContainText(`${FAKE_SCALE_IP}:5002 answered`);

    await page.getByRole('button', { name: texts.send, exact: true }).click();
    await expect(page.getByTestId('toast').last()).toContainText(texts.failed);
    await expect(page.getByTestId('toast').last()).toContainText('cannot load ');
    await expect(page.getByTestId('toast').last()).toContainText('scale-sdk/AclasSDK.so');

    await page.getByRole('tab', { name: texts.keypad }).click();
    const key = (n) => page.locator(`[data-key="${n}"]`);
    const waiting = page.getByTestId('scale-to-place');
    // Dragged from the list onto key 3.
    await drag(page, waiting.getByTestId('to-place').filter({ hasText: 'Olives' }).getByTestId('drag-name'), key(3));
    await expect(key(3)).toContainText('Olives');
    // The minced meat's key chosen for it: key 3 offers the swap.
    await key(12).click();
    await page.getByTestId('keypad-actions').getByRole('button', { name: texts.pickKey }).click();
    await expect(key(3).getByTestId('key-hint')).toHaveText(texts.swap('Olives'));
    await key(3).click();
    await expect(key(3)).toContainText('Viande hachée');
    await expect(key(12)).toContainText('Olives');
    // From the list onto a held key: a replacement, the holder goes back to the list.
    await waiting.getByRole('button', { name: new RegExp(`^Figues`) }).click();
    await expect(key(3).getByTestId('key-hint')).toHaveText(texts.replaces('Viande hachée'));
    await page.getByTestId('keypad').press('Escape');
    await expect(key(3).getByTestId('key-hint')).toHaveCount(0);
    // Two ticked articles placed from key 12 onward: 12 is held, so 13 and 14.
    await waiting.getByRole('checkbox', { name: 'Amandes' }).check();
    await waiting.getByRole('checkbox', { name: 'Dattes' }).check();
    await key(12).click();
    await expect(key(13)).toContainText('Amandes');
    await expect(key(14)).toContainText('Dattes');
    // The last one by "Tout placer (1)": the first free key.
    await page.getByRole('button', { name: texts.placeAll(1) }).click();
    await expect(key(1)).toContainText('Figues');
    await expect(page.getByText(texts.allPlaced)).toBeVisible();
    // Two keys cleared at once: their articles wait again.
    await key(13).click();
    await key(14).click();
    await page.getByRole('button', { name: texts.clearKeys(2) }).click();
    await expect(key(13)).toContainText(texts.free);
    await expect(waiting.getByTestId('to-place')).toHaveCount(2);

    // The keys as laid out go to the scale.
    await page.getByRole('tab', { name: texts.config }).click();
    const before = synced.length;
    await page.getByRole('button', { name: texts.send, exact: true }).click();
    await expect.poll(() => synced.length).toBe(before + 1);
    expect(synced.at(-1).keys.map((k) => k.key).sort((a, b) => a - b)).toEqual([1, 3, 12]);
    expect(synced.at(-1).ip).toBe(FAKE_SCALE_IP);
    await expect(page.getByTestId('toast').last()).toContainText(texts.failed);
  } finally {
    await scale.stop();
  }
}

const FRENCH = {
  added: 'Balances trouvées et ajoutées : 1', test: 'Tester la connexion', connected: 'Connectée', send: 'Envoyer',
  failed: "Échec de l'envoi", keypad: 'Clavier', allPlaced: 'Tous les articles pesés ont une touche.', config: 'Configuration',
  pickKey: 'Choisir sa touche…', swap: (n) => `Échanger avec ${n}`, replaces: (n) => `Remplace ${n} (il retourne à placer)`,
  placeAll: (n) => `Tout placer (${n})`, clearKeys: (n) => `Vider les ${n} touches`, free: 'Libre',
};

for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 768 }]) {
  test(`at ${viewport.width}×${viewport.height} a scale on the network is found, tested, sent to, and an article placed on a key`, async ({ page, kr }) => {
    await page.setViewportSize(viewport);
    await searchProbeSend(page, kr, FRENCH);
  });
}

test('in Arabic a scale on the network is found, tested and sent to', async ({ page, kr }) => {
  await searchProbeSend(page, kr, {
    lang: 'ar', added: 'موازين عُثر عليها وأُضيفت: 1', test: 'اختبار الاتصال', connected: 'متصل', send: 'إرسال',
    failed: 'فشل', keypad: 'لوحة المفاتيح', allPlaced: 'لكل المواد الموزونة زر.', config: 'الإعداد',
    pickKey: 'اختر زرّها…', swap: (n) => `تبديل مع ${n}`, replaces: (n) => `يحل محل ${n} (يعود إلى قائمة الوضع)`,
    placeAll: (n) => `وضع الكل (${n})`, clearKeys: (n) => `إفراغ ${n} أزرار`, free: 'حر',
  });
});
