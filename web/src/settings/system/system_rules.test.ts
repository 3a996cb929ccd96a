import { translate } from '../../i18n/translate';
import { describe, expect, it, vi } from 'vitest';
import { maskRecoveryCode, copyRecoveryCode, exportFileName, intervalHours, retentionCount, readOverview } from './backup_rules';
import { buildPostgresUrl, canSaveConfig, configKey, EMPTY_SERVER, formConfig, parsePostgresUrl, tlsForced, type Hosting, type ServerFields } from './database_url';
import { minutesLeft, newPhones } from './phone_rules';
import {
  cutByRestart,
  formatJoinCode,
  isTailscaleAddress,
  joinCodeInput,
  keyExpiry,
  normaliseShopAddress,
  readShopError,
  ShopLinkError,
  startupSwitchOn,
  tailscaleStateText,
  waitForProgram,
} from './shop_link_rules';

const server = (over: Partial<ServerFields>): ServerFields => ({
  ...EMPTY_SERVER,
  host: 'db.local',
  database: 'kr',
  user: 'kr',
  password: 'pw',
  ...over,
});

describe('the PostgreSQL address of the database form', () => {
  it.each<[string, Hosting, Partial<ServerFields>, string]>([
    ['a shop server on the LAN gets TLS forced', 'server', { host: '192.168.1.10', port: '5432' }, 'postgresql://kr:pw@192.168.1.10:5432/kr?sslmode=require'],
    ['a server on this PC goes without TLS', 'server', { host: '127.0.0.1', port: '5432' }, 'postgresql://kr:pw@127.0.0.1:5432/kr'],
    ['unless TLS is ticked', 'server', { host: '127.0.0.1', tls: true }, 'postgresql://kr:pw@127.0.0.1/kr?sslmode=require'],
    ['localhost and ::1 are this PC too', 'server', { host: 'LOCALHOST' }, 'postgresql://kr:pw@LOCALHOST/kr'],
    ['an IPv6 host goes in brackets', 'server', { host: '::1', port: '6543' }, 'postgresql://kr:pw@[::1]:6543/kr'],
    ['a hosted base always has TLS', 'hosted', { host: 'localhost' }, 'postgresql://kr:pw@localhost/kr?sslmode=require'],
    [
      'user, password and database are percent-encoded',
      'server',
      { host: 'localhost', user: 'é@x', password: 'p:a/s?s#%', database: 'ma base' },
      'postgresql://%C3%A9%40x:p%3Aa%2Fs%3Fs%23%25@localhost/ma%20base',
    ],
    ['no host', 'server', { host: '  ' }, ''],
    ['no database', 'server', { database: '' }, ''],
    ['no user', 'server', { user: '' }, ''],
    ['port 0', 'server', { port: '0' }, ''],
    ['port 65536', 'server', { port: '65536' }, ''],
    ['port not a number', 'server', { port: '54a' }, ''],
  ])('%s', (_, hosting, fields, url) => {
    expect(buildPostgresUrl(hosting, server(fields))).toBe(url);
  });

  it.each<[string, Partial<ServerFields> | undefined]>([
    ['postgres://u%40x:p%3As@db.example.com/shop?sslmode=verify-full', { host: 'db.example.com', port: '5432', user: 'u@x', password: 'p:s', database: 'shop', tls: true }],
    ['postgresql://kr@[::1]:6000/kr', { host: '::1', port: '6000', user: 'kr', password: '', database: 'kr', tls: false }],
    ['postgresql://kr:pw@10.0.0.2:5433/kr?sslmode=verify-ca', { host: '10.0.0.2', port: '5433', tls: true }],
    ['postgresql://kr:pw@10.0.0.2/kr?sslmode=prefer', { port: '5432', tls: false }],
    ['mysql://kr:pw@10.0.0.2/kr', undefined],
    ['', undefined],
  ])('reads back %s', (url, fields) => {
    const parsed = parsePostgresUrl(url);
    if (fields === undefined) expect(parsed).toBeUndefined();
    else expect(parsed).toMatchObject(fields);
  });

  it('reads back what it builds', () => {
    const fields = server({ host: 'fe80::1', port: '5432', user: 'a b', password: 'ü@:/', database: 'x/y', tls: true });
    expect(parsePostgresUrl(buildPostgresUrl('server', fields))).toEqual(fields);
  });

  it.each<[Hosting, string, boolean]>([
    ['server', '192.168.1.10', true],
    ['server', '127.0.0.1', false],
    ['server', '127.10.20.30', false],
    ['server', '[::1]', false],
    ['server', '', false],
    ['hosted', '127.0.0.1', true],
    ['sqlite', 'anything', false],
  ])('TLS forced for %s on "%s": %s', (hosting, host, forced) => {
    expect(tlsForced(hosting, host)).toBe(forced);
  });

  it('a PostgreSQL configuration changed after its test cannot be saved until tested again', () => {
    const tested = formConfig('server', server({ host: '192.168.1.10' }), '')!;
    const key = configKey(tested);
    expect(canSaveConfig(tested, key)).toBe(true);
    expect(canSaveConfig(formConfig('server', server({ host: '192.168.1.11' }), ''), key)).toBe(false);
    expect(canSaveConfig(formConfig('server', server({ host: '192.168.1.10', password: 'other' }), ''), key)).toBe(false);
    expect(canSaveConfig(tested, undefined)).toBe(false);
    expect(canSaveConfig(formConfig('server', server({ user: '' }), ''), undefined)).toBe(false);
    // SQLite needs no test; the advanced form's address is taken as typed.
    expect(canSaveConfig(formConfig('sqlite', EMPTY_SERVER, ''), undefined)).toBe(true);
    const advanced = formConfig('advanced', EMPTY_SERVER, ' postgresql://a@b/c ')!;
    expect(advanced.postgresUrl).toBe('postgresql://a@b/c');
    expect(canSaveConfig(advanced, key)).toBe(false);
  });
});

describe('the shop link: join code and host address', () => {
  it.each([
    ['abcd efgh/ijkl-mnop', 'ABCDEFGHIJKLMNOP', 'ABCD-EFGH-IJKL-MNOP'],
    ['ab cd/12 34//x y z w 9 8 7 6 5', 'ABCD1234XYZW9876', 'ABCD-1234-XYZW-9876'],
    ['é-1b', '1B', '1B'],
    ['abcde', 'ABCDE', 'ABCD-E'],
  ])('"%s" is kept as %s and shown as %s', (typed, kept, shown) => {
    expect(joinCodeInput(typed)).toBe(kept);
    expect(formatJoinCode(typed)).toBe(shown);
  });

  it.each([
    ['https://Shop-PC.local:9000/shop/join?x=1', 'http://shop-pc.local:9000'],
    ['192.168.1.10', 'http://192.168.1.10:8080'],
    ['  caisse-1 ', 'http://caisse-1:8080'],
    ['http://10.0.0.5:65535/', 'http://10.0.0.5:65535'],
  ])('"%s" → %s', (typed, address) => {
    expect(normaliseShopAddress(typed)).toBe(address);
  });

  it.each(['192.168.1.10:70000', 'host:0', 'host:123456', '', 'user@host', 'a b', 'http://'])('"%s" is a bad address', (typed) => {
    expect(() => normaliseShopAddress(typed)).toThrow(new ShopLinkError('bad-address'));
  });

  it.each([
    ['shop:bad-code', { code: 'bad-code', detail: undefined }],
    ['shop:host-silent: connection refused', { code: 'host-silent', detail: 'connection refused' }],
    ['shop:made-up', { code: 'unknown', detail: 'shop:made-up' }],
    ['disk full', { code: 'unknown', detail: 'disk full' }],
  ])('the error %s', (text, read) => {
    expect(readShopError(text)).toEqual(read);
  });

  it.each([
    ['100.64.0.1', true],
    ['100.127.255.255', true],
    ['100.63.1.1', false],
    ['100.128.0.1', false],
    ['192.168.1.10', false],
  ])('%s is a Tailscale address: %s', (address, yes) => {
    expect(isTailscaleAddress(address)).toBe(yes);
  });

  it.each([
    [30, { warn: false, days: 30 }],
    [14, { warn: true, days: 14 }],
    [-3, { warn: true, days: 0 }],
    [null, undefined],
  ])('a key expiring in %s days', (days, read) => {
    expect(keyExpiry(days)).toEqual(read);
  });
});

describe('restarting the program', () => {
  it.each<[string, boolean]>([
    ['bridge unreachable: Failed to fetch', true],
    ['shop:not-manager', false],
    ['Session expirée ou invalide', false],
    ['the bridge unreachable', false],
  ])('a call ending with %s', (text, cut) => {
    expect(cutByRestart(text)).toBe(cut);
  });

  it('waits until the program answers again, or gives up', async () => {
    vi.useFakeTimers();
    try {
      let tries = 0;
      const back = waitForProgram(async () => {
        tries += 1;
        if (tries < 3) throw 'bridge unreachable: Failed to fetch';
      });
      await vi.advanceTimersByTimeAsync(3_000);
      expect(await back).toBe(true);
      expect(tries).toBe(3);
      const never = waitForProgram(() => Promise.reject('bridge unreachable'), 1_000, 5_000);
      await vi.advanceTimersByTimeAsync(6_000);
      expect(await never).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the start-with-the-computer switch', () => {
  it.each<[string, unknown, 'host' | 'member' | undefined, boolean | undefined]>([
    ['a host that starts and is kept awake', { startsWithWindows: true, keptAwake: true, available: true }, 'host', true],
    ['a host that starts but may sleep', { startsWithWindows: true, keptAwake: false, available: true }, 'host', false],
    ['a host kept awake that does not start', { startsWithWindows: false, keptAwake: true, available: true }, 'host', false],
    ['a member reads the start alone', { startsWithWindows: true, keptAwake: false, available: true }, 'member', true],
    ['a reply without the start shows no switch', { on: true }, 'member', undefined],
    ['nor does no reply', null, 'host', undefined],
  ])('%s', (_, reply, role, on) => {
    expect(startupSwitchOn(reply, role)).toBe(on);
  });
});

describe('phones', () => {
  const now = Date.parse('2026-12-17T10:00:00Z');
  it.each([
    ['2026-12-17T10:09:00.001Z', 10],
    ['2026-12-17T10:00:30Z', 1],
    ['2026-12-17T10:00:00Z', undefined],
    ['2026-12-17T09:59:00Z', undefined],
    ['not a time', undefined],
  ])('a code ending %s has %s minutes left (an expired one disappears)', (end, left) => {
    expect(minutesLeft(end, now)).toBe(left);
  });

  it('announces only phones that were not in the previous read', () => {
    const a = { id: 'a', name: 'A' };
    const b = { id: 'b', name: 'B' };
    expect(newPhones(undefined, [a])).toEqual([]);
    expect(newPhones([a], [a, b])).toEqual([b]);
  });
});

describe('the backup block', () => {
  it.each([
    ['ABCD-EFGH-IJKL-MNOP-QRST-UVWX', '••••-••••-••••-••••-••••-••••'],
    ['AB-C', '••-•'],
  ])('masks %s', (code, masked) => {
    expect(maskRecoveryCode(code)).toBe(masked);
  });

  it('copying the code when the clipboard refuses reveals it', async () => {
    const written: string[] = [];
    expect(await copyRecoveryCode('ABCD', async (t) => void written.push(t))).toBe('copied');
    expect(written).toEqual(['ABCD']);
    expect(await copyRecoveryCode('ABCD', () => Promise.reject(new DOMException('denied', 'NotAllowedError')))).toBe('revealed');
    expect(await copyRecoveryCode('ABCD', undefined)).toBe('revealed');
  });

  it.each([
    ['0', 1, 2],
    ['3.6', 4, 4],
    ['', 24, 14],
    [-5, 1, 2],
  ])('interval and copies kept from %s', (typed, hours, kept) => {
    expect(intervalHours(typed)).toBe(hours);
    expect(retentionCount(typed)).toBe(kept);
  });

  it('names the plain copy after the day', () => {
    expect(exportFileName(new Date(2026, 0, 5, 23, 59))).toBe('KR-backup-2026-01-05.sqlite');
  });

  it('reads the overview, an empty code as none', () => {
    expect(
      readOverview({
        policy: { enabled: true, directory: '/b', intervalHours: 6, retentionCount: 3 },
        status: { lastSuccessAt: '2026-12-17T10:00:00Z', lastPath: '/b/KR-auto.krbk', error: null },
        recoveryCode: '',
        environmentKey: true,
      }),
    ).toMatchObject({ policy: { enabled: true, directory: '/b', intervalHours: 6, retentionCount: 3 }, recoveryCode: null, environmentKey: true });
  });
});

describe('Tailscale\'s state in words', () => {
  const t = (key: string) => translate(key, undefined, 'fr');
  it.each([
    ['missing', 'non installé'],
    ['needs-login', 'connexion à faire dans Tailscale'],
    ['running', 'connecté'],
    ['paused', 'paused'],
    [undefined, '—'],
  ])('%s reads %s', (state, text) => {
    expect(tailscaleStateText(state, t)).toBe(text);
  });
});
