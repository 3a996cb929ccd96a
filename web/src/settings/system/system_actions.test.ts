import { afterEach, describe, expect, it, vi } from 'vitest';
import { callCore, setRuntimeAuthToken } from '../../data/commands';
import { fakePage } from '../../test_support/fake_page';
import { restoreCopy } from '../../shell/restore/restore_flow';
import { exportBackup, joinShop, loadBackups, phoneFailure, runBackupNow, saveBackupPolicy, testDatabase, type Core } from './system_actions';

afterEach(() => vi.unstubAllGlobals());

/** A core that answers from a table by command name and records the calls. */
function fakeCore(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  const core: Core = async <T,>(name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const answer = answers[name];
    if (!answer) throw `Command ${name} not found`;
    return (await answer(args)) as T;
  };
  return { core, calls };
}

describe('joining another PC', () => {
  it('sends the address as typed and the code; the core fetches the envelope', async () => {
    const { core, calls } = fakeCore({ shop_join: () => ({ storeName: 'Épicerie' }) });
    expect(await joinShop(core, 'HTTPS://Host-PC:9000/x', 'ABCD1234EFGH5678')).toEqual({ ok: true, storeName: 'Épicerie' });
    expect(calls).toEqual([['shop_join', { address: 'HTTPS://Host-PC:9000/x', code: 'ABCD1234EFGH5678' }]]);
  });

  it('a bad address is refused before the core is asked; the core refusal keeps its code and detail', async () => {
    const { core, calls } = fakeCore({ shop_join: () => Promise.reject('shop:unreachable: Secure PostgreSQL connection failed: x') });
    expect(await joinShop(core, 'pc:70000', 'X')).toMatchObject({ ok: false, code: 'bad-address' });
    expect(calls).toEqual([]);
    expect(await joinShop(core, 'pc', 'X')).toMatchObject({ ok: false, code: 'unreachable', detail: 'Secure PostgreSQL connection failed: x' });
  });
});

describe('commands this version does not have yet', () => {
  it('show the area\'s failure text, never the core\'s "Command … not found"', async () => {
    fakePage('', { __KR_IPC__: { invoke: (name: string) => Promise.reject(`Command ${name} not found`), listen: () => () => {} } });
    setRuntimeAuthToken('t');
    const phone = await callCore('phone_link_status', { authToken: 't' }).catch((e) => phoneFailure(e));
    expect(phone).toEqual({ key: 'system.phones.actionFailed', detail: 'Cette fonction n’est pas encore disponible dans cette version.' });
    const shop = await joinShop(callCore, 'pc', 'X');
    expect(shop).toMatchObject({ ok: false, code: 'unknown', detail: 'Le travail à plusieurs postes n’est pas encore disponible dans cette version.' });
  });

  it('a phone removal refused for someone else\'s phone has its own text', () => {
    expect(phoneFailure('phone:not-yours')).toEqual({ key: 'system.phones.notYours' });
  });
});

describe('the backup block on the core', () => {
  const overview = {
    policy: { enabled: true, directory: '/media/usb', intervalHours: 24, retentionCount: 14 },
    status: { lastSuccessAt: '2026-12-17T10:00:00Z', lastPath: '/media/usb/KR-auto-x.krbk', error: null },
    recoveryCode: 'ABCD-EFGH-IJKL-MNOP-QRST-UVWX',
    environmentKey: false,
  };

  it('saves the policy, runs, and reports a refusal with its text', async () => {
    const { core, calls } = fakeCore({
      backup_policy_get: () => ({ ...overview, recoveryCode: null }),
      backup_policy_save: () => overview,
      backup_run_now: () => Promise.reject('Configurez d\'abord le dossier de sauvegarde'),
    });
    expect(await loadBackups(core)).toMatchObject({ ok: true, overview: { recoveryCode: null } });
    expect(await saveBackupPolicy(core, overview.policy)).toMatchObject({ ok: true, overview: { recoveryCode: overview.recoveryCode } });
    expect(await runBackupNow(core)).toEqual({ ok: false, message: "Configurez d'abord le dossier de sauvegarde" });
    expect(calls.map((c) => c[0])).toEqual(['backup_policy_get', 'backup_policy_save', 'backup_run_now']);
    expect(calls[1][1]).toEqual({ policy: overview.policy });
  });

  it('exports a plain copy where the user says, or nothing when cancelled', async () => {
    const summary = { fileSizeBytes: 1_048_576, productCount: 2, contactCount: 0, saleCount: 1, purchaseCount: 0, fiscalDocumentCount: 0, userCount: 2 };
    const { core, calls } = fakeCore({ db_backup_export: (a) => ({ path: a.path, summary }) });
    const shell = fakeCore({ 'plugin:dialog|save': () => '/home/kr/KR-backup-2026-12-17.sqlite' });
    expect(await exportBackup(core, shell.core, 'KR-backup-2026-12-17.sqlite', 'Base SQLite')).toEqual({
      ok: true,
      path: '/home/kr/KR-backup-2026-12-17.sqlite',
      summary,
    });
    expect(shell.calls[0][1]).toEqual({
      options: { defaultPath: 'KR-backup-2026-12-17.sqlite', filters: [{ name: 'Base SQLite', extensions: ['sqlite', 'db'] }] },
    });
    expect(calls).toEqual([['db_backup_export', { path: '/home/kr/KR-backup-2026-12-17.sqlite' }]]);
    const cancelled = fakeCore({ 'plugin:dialog|save': () => null });
    expect(await exportBackup(core, cancelled.core, 'x', 'y')).toBeUndefined();
  });

  it('a restore answered with the open-day error succeeds once the take-over box is ticked', async () => {
    const { core, calls } = fakeCore({
      db_backup_restore: (a) =>
        a.takeOverOpenDay ? { safetyBackupPath: '/data/safety.sqlite' } : Promise.reject('Restore refused: openDayOnOldPc (register-main)'),
    });
    expect(await restoreCopy(core, '/tmp/copy.sqlite', 'move', false)).toEqual({ kind: 'openDay', here: false });
    expect(await restoreCopy(core, '/tmp/copy.sqlite', 'move', true)).toEqual({
      kind: 'done',
      safetyBackupPath: '/data/safety.sqlite',
      salesNotRestored: 0,
    });
    expect(calls).toEqual([
      ['db_backup_restore', { path: '/tmp/copy.sqlite', moveToThisPc: true, takeOverOpenDay: false }],
      ['db_backup_restore', { path: '/tmp/copy.sqlite', moveToThisPc: true, takeOverOpenDay: true }],
    ]);
    const failing = fakeCore({ db_backup_restore: () => Promise.reject('Restore refused and the previous database was restored automatically: disk full') });
    expect(await restoreCopy(failing.core, '/c', 'restore', false)).toEqual({
      kind: 'failed',
      text: 'Restore refused and the previous database was restored automatically: disk full',
    });
    expect(failing.calls[0][1]).toMatchObject({ moveToThisPc: false });
  });

  it('a day open on this PC asks for the take-over, and the reply counts the sales left out', async () => {
    const { core } = fakeCore({
      db_backup_restore: (a) =>
        a.takeOverOpenDay ? { safetyBackupPath: '/data/safety.sqlite', salesNotRestored: 3 } : Promise.reject('openDayOnThisPc'),
    });
    expect(await restoreCopy(core, '/c', 'restore', false)).toEqual({ kind: 'openDay', here: true });
    expect(await restoreCopy(core, '/c', 'restore', true)).toEqual({
      kind: 'done',
      safetyBackupPath: '/data/safety.sqlite',
      salesNotRestored: 3,
    });
  });

  it('a database test names the engine and the configuration it tested', async () => {
    const config = { driver: 'postgres' as const, postgresUrl: 'postgresql://kr:pw@127.0.0.1/kr' };
    const { core } = fakeCore({ db_test_configuration: () => ({ driver: 'postgres', configured: true, connected: true }) });
    expect(await testDatabase(core, config)).toEqual({ ok: true, driver: 'PostgreSQL', testedKey: `postgres\n${config.postgresUrl}` });
    const down = fakeCore({ db_test_configuration: () => Promise.reject('connection refused') });
    expect(await testDatabase(down.core, config)).toEqual({ ok: false, message: 'connection refused' });
  });
});
