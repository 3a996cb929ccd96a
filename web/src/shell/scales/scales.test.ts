import { describe, expect, it } from 'vitest';
import type { Product } from '../../data/catalog_types';
import { blocksSending, scaleChecks } from './scale_checks';
import {
  DEFAULT_LABEL_LAYOUT,
  PLU_FIELDS,
  buildPluFile,
  fileFingerprint,
  foldScaleName,
  labelLayout,
  type ScaleDevice,
} from './scale_file';
import { autoSendRun, failureReason, sendToDevice, type ScalePort, type SyncAnswer } from './scale_send';

const article = (over: Partial<Product>): Product =>
  ({ id: over.name ?? 'p', name: 'Article', price: 100, plu: '', shortLabel: '', scaleEnabled: true, isActive: true, ...over }) as Product;

const device = (over: Partial<ScaleDevice> = {}): ScaleDevice => ({
  id: 'scale-1',
  name: 'Balance 1',
  ip: '192.168.1.50',
  port: 5002,
  departmentId: 20,
  groupId: 1,
  enabled: true,
  ...over,
});

describe('names as the scale prints them', () => {
  it.each([
    ['Œufs à la crème', 'OEufs a la creme', false],
    ['  Bœuf\thaché\n maison ', 'Boeuf hache maison', false],
    ['Straße', 'Strasse', false],
    ['لحم', '', true],
    ['Fromage € kg', 'Fromage kg', true],
  ])('%j folds to %j', (name, folded, dropped) => {
    expect(foldScaleName(name)).toEqual({ full: folded, dropped });
  });
});

describe('the file for the scale', () => {
  const rows = (file: string) => file.split('\r\n').slice(0, -1).map((l) => l.split('\t'));

  it('lists the 59 fields, one record per keyed article sorted by key, every value followed by a tab', () => {
    const { pluFile, keys, recordCount } = buildPluFile(
      [
        article({ name: 'Bœuf haché', plu: '0012', price: 1249.6, tareWeight: 0.015 }),
        article({ name: 'لحم', plu: '3' }),
        article({ name: 'Sans touche', plu: 'abc' }),
        article({ name: 'Éteint', plu: '4', isActive: false }),
        article({ name: 'Pas pesé', plu: '5', scaleEnabled: false }),
        article({ name: 'Long', shortLabel: ' Court ', plu: '7' }),
      ],
      device({ departmentId: 21, groupId: 3 }),
    );
    expect(pluFile.endsWith('\t\r\n')).toBe(true);
    const [header, ...records] = rows(pluFile);
    expect(header).toEqual([...PLU_FIELDS, '']);
    expect(records.map((r) => r.length)).toEqual([60, 60, 60]);
    const field = (r: string[], name: (typeof PLU_FIELDS)[number]) => r[PLU_FIELDS.indexOf(name)];
    expect(records.map((r) => [field(r, 'ID'), field(r, 'ItemCode'), field(r, 'Name1')])).toEqual([
      ['3', '3', 'ARTICLE 3'],
      ['7', '7', 'Court'],
      ['12', '12', 'Boeuf hache'],
    ]);
    const beef = records[2];
    expect([field(beef, 'Price'), field(beef, 'TareValue'), field(beef, 'DepartmentID'), field(beef, 'GroupID')]).toEqual(
      ['1250', '15', '21', '3'],
    );
    expect([field(beef, 'UnitID'), field(beef, 'BarcodeType1'), field(beef, 'TraceabilityID')]).toEqual(['4', '7', '1']);
    expect([field(beef, 'Name2'), field(beef, 'SpeedCode'), field(beef, 'LimitPrice')]).toEqual(['', '', '0']);
    expect(keys).toEqual([{ key: 3, plu: 3 }, { key: 7, plu: 7 }, { key: 12, plu: 12 }]);
    expect(recordCount).toBe(3);
  });

  it('sends an article sold by the gram at its price a kilogram, as the scale weighs', () => {
    const { pluFile } = buildPluFile([article({ name: 'Safran', plu: '42', price: 0.5, unit: 'g' }), article({ name: 'Poivre', plu: '43', price: 0.25, unit: ' G ' })], device());
    expect(rows(pluFile).slice(1).map((r) => r[PLU_FIELDS.indexOf('Price')])).toEqual(['500', '250']);
  });

  it('cuts names to 40 characters', () => {
    const { pluFile } = buildPluFile([article({ name: 'x'.repeat(45), plu: '1' })], device());
    expect(rows(pluFile)[1][PLU_FIELDS.indexOf('Name1')]).toBe('x'.repeat(40));
  });

  it('fingerprints with 32-bit FNV-1a over UTF-16 code units', () => {
    expect(fileFingerprint('')).toBe('811c9dc5');
    expect(fileFingerprint('a')).toBe('e40c292c');
    expect(fileFingerprint('foobar')).toBe('bf9cf968');
  });

  it('reads the label layout from the store profile over the defaults', () => {
    expect(labelLayout(undefined)).toEqual(DEFAULT_LABEL_LAYOUT);
    expect(labelLayout({ scaleBarcodePrefix: '21', scaleBarcodeLayout: { pluDigits: 4, valueKind: 'price', length: 'x' } })).toEqual({
      ...DEFAULT_LABEL_LAYOUT,
      prefix: '21',
      pluDigits: 4,
      valueKind: 'price',
    });
  });
});

describe('checks before sending', () => {
  const codes = (devices: ScaleDevice[], products: Product[], layout = DEFAULT_LABEL_LAYOUT) =>
    scaleChecks(devices, products, layout).map((c) => `${c.severity}:${c.code}`);

  it.each([
    ['a clean catalogue', [device()], [article({ plu: '1' })], []],
    ['no enabled device', [device({ enabled: false })], [article({ plu: '1' })], ['error:no-device']],
    ['no keyed article', [device()], [article({ plu: '' })], ['error:nothing-to-send', 'warning:without-key']],
    ['a key beyond 5 digits', [device()], [article({ plu: '100000' })], ['error:bad-keys']],
    ['a department that is not the prefix', [device({ departmentId: 28 })], [article({ plu: '1' })], ['error:department']],
    ['an Arabic name', [device()], [article({ name: 'لحم', plu: '1' })], ['warning:names-unprintable']],
    ['a long name', [device()], [article({ name: 'y'.repeat(41), plu: '1' })], ['warning:names-cut']],
    ['a free article', [device()], [article({ plu: '1', price: 0 })], ['warning:zero-price']],
    ['two scales at one address', [device(), device({ id: 'scale-2', name: 'Balance 2' })], [article({ plu: '1' })], ['error:same-address']],
  ])('%s', (_what, devices, products, expected) => {
    expect(codes(devices, products)).toEqual(expected);
  });

  it('lists shared and too long keys and blocks sending', () => {
    const checks = scaleChecks(
      [device()],
      [article({ name: 'Veau', plu: '7' }), article({ name: 'Agneau', plu: '007' }), article({ name: 'Dinde', plu: '123456' })],
      DEFAULT_LABEL_LAYOUT,
    );
    expect(checks.find((c) => c.code === 'bad-keys')?.items).toEqual(['7: Veau, Agneau', 'Dinde 123456 > 99999']);
    expect(blocksSending(checks)).toBe(true);
  });
});

function fakePort(answer: (req: unknown) => SyncAnswer | Promise<SyncAnswer>, settings: Record<string, unknown>, products: Product[]) {
  const sent: unknown[] = [];
  const port: ScalePort = {
    settingsGet: async (key) => settings[key] ?? null,
    settingsSave: async (key, value) => {
      settings[key] = value;
    },
    syncPlu: async (request) => {
      sent.push(request);
      return answer(request);
    },
    getProducts: async () => products,
  };
  return { port, sent, settings };
}

describe('sending', () => {
  const products = [article({ plu: '1' })];

  it('keeps the fingerprint only after a full success', async () => {
    const ok = fakePort(() => ({ ok: true, keysOk: true }), {}, products);
    const r = await sendToDevice(ok.port, device(), products);
    expect(r).toMatchObject({ ok: true, recordCount: 1 });
    expect(ok.settings['scale.sent']).toEqual({ 'scale-1': fileFingerprint(buildPluFile(products, device()).pluFile) });

    const keys = fakePort(() => ({ ok: true, keysOk: false, keysMessage: 'touches refusées' }), {}, products);
    const k = await sendToDevice(keys.port, device(), products);
    expect(failureReason(k)).toEqual({ kind: 'keys', message: 'touches refusées' });
    expect(keys.settings['scale.sent']).toBeUndefined();

    const refused = fakePort(() => Promise.reject('Command scale_sync_plu not found'), {}, products);
    const f = await sendToDevice(refused.port, device(), products);
    expect(f).toMatchObject({ ok: false, reachable: true, code: -1, message: 'Command scale_sync_plu not found' });
    expect(failureReason(f)).toEqual({ kind: 'other', message: 'Command scale_sync_plu not found' });

    const silent = fakePort(() => ({ ok: false, reachable: false, message: 'timeout' }), {}, products);
    expect(failureReason(await sendToDevice(silent.port, device(), products))).toEqual({ kind: 'unreachable' });
  });

  it("a fingerprint that cannot be kept never wipes the other scales' nor turns a sent file into a failure", async () => {
    // Scale 2 follows the catalogue; scale 1 is sent by hand while the
    // shop's settings cannot be read for a moment.
    const kept = { 'scale-2': 'cafebabe' };
    const shaky = fakePort(() => ({ ok: true, keysOk: true }), { 'scale.sent': kept }, products);
    const read = shaky.port.settingsGet;
    shaky.port.settingsGet = (key) => (key === 'scale.sent' ? Promise.reject(new Error('connexion perdue')) : read(key));
    const r = await sendToDevice(shaky.port, device(), products);
    expect(r).toMatchObject({ ok: true, keysOk: true });
    expect(shaky.settings['scale.sent']).toEqual(kept);

    // The file reached the scale; a refused save of its fingerprint only
    // means it goes again on the next run.
    const locked = fakePort(() => ({ ok: true, keysOk: true }), {}, products);
    locked.port.settingsSave = () => Promise.reject(new Error('Authentification requise'));
    await expect(sendToDevice(locked.port, device(), products)).resolves.toMatchObject({ ok: true, keysOk: true });
  });

  it('sends in the background only to scales once sent by hand whose file changed, and never past a failed check', async () => {
    const second = device({ id: 'scale-2', name: 'Balance 2', ip: '192.168.1.51' });
    const third = device({ id: 'scale-3', name: 'Balance 3', ip: '192.168.1.52' });
    const current = fileFingerprint(buildPluFile(products, second).pluFile);

    const never = fakePort(() => ({ ok: true }), { 'scale.devices': [device()] }, products);
    expect(await autoSendRun(never.port, DEFAULT_LABEL_LAYOUT)).toEqual({ skipped: 'never-sent', sent: [] });

    const mixed = fakePort(
      () => ({ ok: true }),
      { 'scale.devices': [device(), second, third], 'scale.sent': { 'scale-1': 'deadbeef', 'scale-2': current } },
      products,
    );
    const outcome = await autoSendRun(mixed.port, DEFAULT_LABEL_LAYOUT);
    expect(outcome.sent.map((s) => s.device.id)).toEqual(['scale-1']);
    expect(mixed.settings['scale.sent']).toEqual({ 'scale-1': current, 'scale-2': current });

    const blocked = fakePort(
      () => ({ ok: true }),
      { 'scale.devices': [device()], 'scale.sent': { 'scale-1': 'deadbeef' } },
      [article({ plu: '100000' })],
    );
    expect(await autoSendRun(blocked.port, DEFAULT_LABEL_LAYOUT)).toEqual({ skipped: 'checks', sent: [] });
    expect(blocked.sent).toEqual([]);
  });
});
