import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../test_support/fake_page';
import { FakeNative } from '../test_support/fake_native';

const core = vi.hoisted(() => ({ native: undefined as unknown as { answer: (n: string, a?: Record<string, unknown>) => Promise<unknown> | undefined } }));
vi.mock('../data/commands', () => ({
  callCore: (name: string, args?: Record<string, unknown>) => core.native.answer(name, args) ?? Promise.reject(new Error(`no ${name}`)),
  hasDesktopRuntime: () => true,
}));
vi.mock('../data/log', () => ({ logEntry: () => undefined }));

const { fingerprintStatus, fingerprintUnlock, fingerprintRefusal, fingerprintRefusalKey, disableFingerprint, offersFingerprint, printHtmlOnPhone, startLiveScanner } = await import('./native');

beforeEach(() => {
  fakePage();
});

describe('the fingerprint', () => {
  it.each([
    ['a phone with a reader, a finger and a stored code', { available: true, enrolled: true, stored: '4321' }, true],
    ['no finger enrolled', { available: true, enrolled: false, stored: '4321' }, false],
    ['no stored code', { available: true, enrolled: true, stored: null }, false],
    ['no reader at all (the status fails)', undefined, false],
  ])('%s', async (_, fingerprint, offered) => {
    core.native = new FakeNative({ fingerprint });
    expect(offersFingerprint(await fingerprintStatus())).toBe(offered);
  });

  it('gives back the stored code, then nothing once turned off', async () => {
    const native = new FakeNative({ fingerprint: { available: true, enrolled: true, stored: ' 4321 ' } });
    core.native = native;
    const texts = { title: 'Déverrouiller KR', subtitle: 'Nour', cancel: 'Utiliser le code' };
    expect(await fingerprintUnlock(texts)).toEqual({ ok: true, code: '4321' });
    expect(native.calls.find((c) => c.name === 'phone_fingerprint_unlock')?.args).toEqual(texts);
    await disableFingerprint();
    expect(offersFingerprint(await fingerprintStatus())).toBe(false);
  });

  it.each([
    ['cancelled', null],
    ['lockout', "Trop d'essais avec le doigt. Utilisez votre code."],
    ['not-enrolled', 'Aucune empreinte'],
    ['invalidated', 'Les empreintes du téléphone ont changé'],
    ['wrong-code', "Ce n'est pas votre code."],
    ['broken', "L'empreinte n'a pas pu être utilisée"],
  ])('a refusal "%s" reads its own text', async (refuse, text) => {
    core.native = new FakeNative({ fingerprint: { available: true, enrolled: true, stored: '4321', refuse } });
    const r = await fingerprintUnlock({ title: '', subtitle: '', cancel: '' });
    expect(r.ok).toBe(false);
    const key = r.ok ? null : fingerprintRefusalKey(r.reason);
    const { phoneNativeFr } = await import('../i18n/texts/phone_native_fr');
    if (text === null) expect(key).toBeNull();
    else expect(phoneNativeFr[key as keyof typeof phoneNativeFr]).toContain(text);
  });

  it('reads the word after "phone:" wherever the message has it', () => {
    expect(fingerprintRefusal(new Error('invoke failed: phone:lockout'))).toBe('lockout');
    expect(fingerprintRefusal('phone:invalidated (key gone)')).toBe('invalidated');
    expect(fingerprintRefusal(new Error('socket closed'))).toBe('unavailable');
  });
});

describe('the live scanner', () => {
  it('takes frames through __krScanFrame: a code counts after 2 frames in a row, inside the aiming frame, once', async () => {
    const native = new FakeNative({ scanner: true });
    core.native = native;
    const taken: string[] = [];
    let now = 0;
    const scanner = await startLiveScanner((c) => taken.push(c), { left: 0.2, top: 0.3, right: 0.8, bottom: 0.7 }, () => now);
    expect(native.frameReadyAtStart).toBe(true);
    expect(native.calls[0]).toEqual({ name: 'phone_scanner_start', args: { formats: expect.arrayContaining(['EAN_13', 'QR_CODE']) } });
    for (let i = 0; i < 4; i++) {
      now += 60;
      native.frame([['6130000000017', 0.5, 0.5], ['9990000000001', 0.05, 0.5], 42, ['bad', 'x', 1]]);
    }
    expect(taken).toEqual(['6130000000017']);
    expect(await scanner.torch(true)).toBe(true);
    await scanner.stop();
    expect((window as { __krScanFrame?: unknown }).__krScanFrame).toBeUndefined();
    expect(native.scanning).toBe(false);
    native.frame([['6130000000017', 0.5, 0.5]]);
    expect(taken).toHaveLength(1);
  });

  it('fails as the phone does where there is no scanner, leaving no frame function behind', async () => {
    core.native = new FakeNative();
    await expect(startLiveScanner(() => undefined)).rejects.toThrow('phone:unavailable');
    expect((window as { __krScanFrame?: unknown }).__krScanFrame).toBeUndefined();
  });
});

describe('printing a page', () => {
  it('goes to the phone when it prints, else to the page once', async () => {
    const inFrame: string[] = [];
    const printer = new FakeNative({ printer: true });
    core.native = printer;
    expect(await printHtmlOnPhone('ticket', '<p>1</p>', (h) => inFrame.push(h))).toBe('phone');
    expect(printer.printed).toEqual([{ name: 'ticket', html: '<p>1</p>' }]);
    core.native = new FakeNative();
    expect(await printHtmlOnPhone('ticket', '<p>2</p>', (h) => inFrame.push(h))).toBe('page');
    expect(inFrame).toEqual(['<p>2</p>']);
  });
});
