import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../test_support/fake_page';
import { LinkHealth, codeIsValid, linkDisplay, normalizeCode, parseAddress, phoneModel, readPairingPayload, sameNetwork, saveLink, type PcLink } from './link';
import { PcError, pcRequest, refusalMessage, timeLimitMs } from './pc_request';
import { candidates, findOurPc } from './pairing';
import { afterAttempt } from './PhoneLock';
import { pauseSeconds } from './signin';
import { FrameRule } from './scan_frames';
import { currentTab, mayOpen } from './routes';
import { handleBack } from './back_button';

const LINK: PcLink = {
  baseUrl: 'http://192.168.1.20:8080',
  storeName: 'Nour',
  token: 'krd1.abc',
  user: { id: 'manager-1', name: 'Ana' },
  credential: 'device',
  linkedAt: '2025-03-01T08:00:00.000Z',
};

beforeEach(() => {
  fakePage();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('what a person types or scans to pair', () => {
  it.each([
    ['o0il-1abc2', '0011-1ABC'],
    ['abcd efgh', 'ABCD-EFGH'],
    ['abc', 'ABC'],
    ['ABCDEFGHJK', 'ABCD-EFGH'],
    ['u*', ''],
  ])('the code %s reads %s', (typed, shown) => {
    expect(normalizeCode(typed)).toBe(shown);
  });

  it('only 8 symbols make a code', () => {
    expect([codeIsValid('ABCD-EFGH'), codeIsValid('ABCD-EFG'), codeIsValid('abcd efgh i')]).toEqual([true, false, true]);
  });

  it.each([
    ['192.168.1.20', 'http://192.168.1.20:8080'],
    ['https://192.168.1.20/x', 'http://192.168.1.20:8080'],
    ['http://PC.local:8181/m', 'http://pc.local:8181'],
    ['pc.local:0', undefined],
    ['pc_local', undefined],
    ['pc.local:70000', undefined],
    ['', undefined],
  ])('the address %s reads %s', (typed, address) => {
    expect(parseAddress(typed)).toBe(address);
  });

  it('a QR text is a pairing only with hosts and a whole code', () => {
    const payload = (over: object) => JSON.stringify({ kr: 'pair', v: 1, shop: 's', name: 'Nour', hosts: ['192.168.1.20'], port: 8080, code: 'ABCD-EFGH', ...over });
    expect(readPairingPayload(payload({}))).toEqual({ shop: 's', name: 'Nour', hosts: ['192.168.1.20'], port: 8080, code: 'ABCD-EFGH' });
    expect(readPairingPayload(payload({ hosts: [] }))).toBeUndefined();
    expect(readPairingPayload(payload({ hosts: ['  ', ''] }))).toBeUndefined();
    expect(readPairingPayload(payload({ code: 'ABCD-EFG' }))).toBeUndefined();
    expect(readPairingPayload(payload({ kr: 'other' }))).toBeUndefined();
    expect(readPairingPayload('not json')).toBeUndefined();
    expect(readPairingPayload(payload({ port: 70000, shop: undefined }))?.port).toBe(8080);
    expect(readPairingPayload(payload({ shop: undefined }))?.shop).toBe('');
  });

  it('networks are told apart by the first three numbers', () => {
    expect(sameNetwork('192.168.1.7', '192.168.2.10')).toBe(false);
    expect(sameNetwork('192.168.1.7', '192.168.1.200')).toBe(true);
    expect(sameNetwork('pc.local', '10.0.0.1')).toBe(true);
  });

  it('names the phone after its model', () => {
    expect(phoneModel('Mozilla/5.0 (Linux; Android 14; Test Phone 7 Build/UP1A.231005.007) AppleWebKit')).toBe('Test Phone 7');
    expect(phoneModel('Mozilla/5.0 (Linux; Android 10; K) AppleWebKit')).toBe('');
    expect(phoneModel('Mozilla/5.0 (X11; Linux x86_64)')).toBe('');
  });

  it('uses the first candidate that answers as one of ours, the silent one tried over HTTPS', async () => {
    const seen: string[] = [];
    const fetchImpl = (async (url: string) => {
      seen.push(url);
      if (url.startsWith('http://192.168.1.20')) throw new TypeError('silent');
      if (url.startsWith('https://192.168.1.20')) throw new TypeError('silent');
      if (url.startsWith('http://192.168.1.21')) return new Response(JSON.stringify({ status: 'ok', server_port: 8080 }));
      return new Response('<html>');
    }) as typeof fetch;
    const list = candidates({ hosts: ['192.168.1.20', '192.168.1.21', '192.168.1.20'], port: 8080, code: 'X' });
    expect(list).toEqual(['http://192.168.1.20:8080', 'http://192.168.1.21:8080']);
    await expect(findOurPc(list, fetchImpl)).resolves.toBe('http://192.168.1.21:8080');
    await expect(findOurPc(['http://10.0.0.9:8080'], fetchImpl)).rejects.toMatchObject({ reason: 'not-kr' });
    expect(seen).toContain('https://192.168.1.20:8080/server/health');
  });
});

describe("the link's health", () => {
  it.each([
    [{ kind: 'unknown' }, false, 'teal', 'phone.link.linked'],
    [{ kind: 'unknown' }, true, 'teal', 'phone.link.checking'],
    [{ kind: 'linked', at: 1 }, false, 'ok', 'phone.link.linked'],
    [{ kind: 'waiting', reason: 'pc-silent', since: 1 }, false, 'warn', 'phone.link.waiting'],
    [{ kind: 'looking', since: 1 }, false, 'warn', 'phone.link.looking'],
    [{ kind: 'moved', at: 1, address: 'x' }, false, 'ok', 'phone.link.moved'],
  ] as const)('%j shows %s %s', (state, lock, tone, label) => {
    const shown = linkDisplay(LINK, state, lock);
    expect([shown.tone, shown.label[0]]).toEqual([tone, label]);
  });

  it('an ended link shows its reason whatever the state', () => {
    const shown = linkDisplay({ ...LINK, requiresLogin: true, endedBecause: 'removed' }, { kind: 'linked', at: 1 });
    expect(shown).toEqual({ tone: 'bad', label: ['phone.link.ended'], detail: ['phone.ended.removed'] });
    expect(linkDisplay({ ...LINK, requiresLogin: true }, { kind: 'unknown' }).detail).toEqual(['phone.ended.expired']);
  });

  it('a move stays shown 30 s against answers; silence while looking changes nothing', () => {
    let now = 0;
    const health = new LinkHealth(() => now);
    health.set({ kind: 'moved', at: 0, address: 'x' });
    now = 29_000;
    health.answered();
    expect(health.current.kind).toBe('moved');
    now = 31_000;
    health.answered();
    expect(health.current.kind).toBe('linked');
    health.set({ kind: 'looking', since: now });
    health.silent();
    expect(health.current.kind).toBe('looking');
  });
});

describe('requests to the PC', () => {
  function recording(response: Response | Error) {
    const sent: { url: string; init: RequestInit }[] = [];
    const health = new LinkHealth();
    const deps = {
      fetch: (async (url: string, init: RequestInit) => {
        sent.push({ url, init });
        if (response instanceof Error) throw response;
        return response.clone();
      }) as typeof fetch,
      health,
      currentPerson: () => 'cashier-1',
    };
    return { sent, health, deps };
  }

  it('names the person only for a device token of the linked PC once it names people', async () => {
    saveLink({ ...LINK, namesPeople: true });
    const r = recording(new Response('{"a":1}'));
    await expect(pcRequest(LINK.baseUrl, '/x', { token: LINK.token, body: { b: 2 }, method: 'POST' }, r.deps)).resolves.toEqual({ a: 1 });
    const headers = r.sent[0].init.headers as Record<string, string>;
    expect(headers).toMatchObject({ Accept: 'application/json', 'Content-Type': 'application/json', Authorization: 'Bearer krd1.abc', 'X-KR-Person': 'cashier-1' });
    await pcRequest(LINK.baseUrl, '/x', { token: LINK.token, person: null }, r.deps);
    await pcRequest(LINK.baseUrl, '/x', { token: 'session-token' }, r.deps);
    await pcRequest('http://10.0.0.9:8080', '/x', { token: LINK.token }, r.deps);
    for (const s of r.sent.slice(1)) expect(s.init.headers as Record<string, string>).not.toHaveProperty('X-KR-Person');
    expect(r.health.current.kind).toBe('linked');
  });

  it('silence is status 0 and sets the link waiting; a refusal keeps the PC’s words and code', async () => {
    saveLink(LINK);
    const silent = recording(new TypeError('down'));
    await expect(pcRequest(LINK.baseUrl, '/x', {}, silent.deps)).rejects.toMatchObject({ status: 0, message: 'PC unreachable' });
    expect(silent.health.current).toMatchObject({ kind: 'waiting', reason: 'pc-silent' });
    const refused = recording(new Response('"sync:stock plus de lait"', { status: 409 }));
    const error = await pcRequest(LINK.baseUrl, '/x', {}, refused.deps).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(PcError);
    expect((error as PcError).code).toBe('sync:stock');
    await expect(pcRequest(LINK.baseUrl, '/x', {}, recording(new Response(null, { status: 204 })).deps)).resolves.toBeUndefined();
  });

  // The time limit holds until the body is read: a page whose connection
  // died half-way used to hold every later round behind it.
  it('a body that stops arriving ends at the time limit as silence', async () => {
    saveLink(LINK);
    const deps = {
      fetch: (async (_url: string, init: RequestInit) => {
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            controller.enqueue(new TextEncoder().encode('{"changes":['));
            init.signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
          },
        });
        return new Response(body);
      }) as typeof fetch,
      health: new LinkHealth(),
      currentPerson: () => undefined,
    };
    await expect(pcRequest(LINK.baseUrl, '/sync/changes', { timeoutMs: 20 }, deps)).rejects.toMatchObject({ status: 0, message: 'PC unreachable' });
    // And the link says the PC is silent, not linked.
    expect(deps.health.current).toMatchObject({ kind: 'waiting', reason: 'pc-silent' });
    // A connection reset half-way is silence too, not a refusal of what it carried.
    const reset = {
      ...deps,
      fetch: (async () =>
        new Response(
          new ReadableStream<Uint8Array>({
            start(controller) {
              controller.enqueue(new TextEncoder().encode('{"changes":['));
              controller.error(new TypeError('network reset'));
            },
          }),
        )) as typeof fetch,
    };
    await expect(pcRequest(LINK.baseUrl, '/sync/changes', {}, reset)).rejects.toMatchObject({ status: 0, message: 'PC unreachable' });
  });

  it.each([
    [409, '"device:removed"', 'device:removed'],
    [400, '{"message":"pair:bad-code"}', 'pair:bad-code'],
    [500, 'plain words', 'plain words'],
    [502, '', 'PC refused the transfer (502)'],
  ])('a %i answered %s reads %s', (status, body, message) => {
    expect(refusalMessage(status, body)).toBe(message);
  });

  it('long lists get 90 s, the rest 15 s', () => {
    expect([timeLimitMs('GET', '/products'), timeLimitMs('GET', '/contacts?x=1'), timeLimitMs('POST', '/sync/catalogue/pick'), timeLimitMs('POST', '/products'), timeLimitMs('GET', '/events')]).toEqual([
      90_000, 90_000, 90_000, 15_000, 15_000,
    ]);
  });
});

describe('the lock screen and the sign-in', () => {
  it('the fifth counted attempt pauses; a failure does not count', () => {
    let count = 0;
    const pauses: boolean[] = [];
    for (const counts of [true, true, false, true, true, true]) {
      const next = afterAttempt(count, counts);
      count = next.count;
      pauses.push(next.pause);
    }
    expect(pauses).toEqual([false, false, false, false, false, true]);
    expect(count).toBe(0);
  });

  it('a pause of the PC lasts the seconds it gave, else 30', () => {
    expect([pauseSeconds('sign-in:paused:45'), pauseSeconds('sign-in:paused'), pauseSeconds('sign-in:paused:-3'), pauseSeconds('paused:x')]).toEqual([45, 30, 30, 30]);
  });
});

describe('the live scanner', () => {
  it('takes a code after two frames in a row, and again only once forgotten', () => {
    const rule = new FrameRule({ left: 0.2, top: 0.2, right: 0.8, bottom: 0.8 });
    expect(rule.feed(['A'], 0)).toEqual([]);
    expect(rule.feed(['A', ['B', 0.1, 0.5]], 100)).toEqual(['A']);
    expect(rule.feed([['B', 0.5, 0.5]], 200)).toEqual([]);
    expect(rule.feed(['A', ['B', 0.5, 0.5]], 300)).toEqual(['B']);
    // Missing from 6 frames but seen within 900 ms: still known.
    for (let i = 1; i <= 6; i += 1) expect(rule.feed([], 300 + i * 50)).toEqual([]);
    expect(rule.feed(['A'], 700)).toEqual([]);
    expect(rule.feed(['A'], 750)).toEqual([]);
    for (let i = 1; i <= 6; i += 1) rule.feed([], 750 + i * 200);
    expect(rule.feed(['A'], 2000)).toEqual([]);
    expect(rule.feed(['A'], 2050)).toEqual(['A']);
  });
});

describe('the routes a person may open', () => {
  const cashier = { id: 'c', name: 'C', role: 'cashier', active: true, permissions: { canViewProducts: false } };
  it.each([
    ['/m/vendre', true],
    ['/m/produits/nouveau', false],
    ['/m/plus/utilisateurs', false],
    ['/m/plus', true],
  ])('a cashier without the articles right opens %s: %s', (path, allowed) => {
    expect(mayOpen(path, cashier, false)).toBe(allowed);
  });
  it('managers and the open mode pass everywhere; nobody signed in nowhere', () => {
    expect(mayOpen('/m/plus/import', { ...cashier, role: 'manager' }, false)).toBe(true);
    expect(mayOpen('/m/plus/import', undefined, true)).toBe(true);
    expect(mayOpen('/m/vendre', undefined, false)).toBe(false);
  });
  it('the home tab is current only on its own page', () => {
    expect([currentTab('/m'), currentTab('/m/vendre'), currentTab('/m/plus/lier-pc'), currentTab('/x')]).toEqual(['/m', '/m/vendre', '/m/plus', undefined]);
  });
});

describe('the back button', () => {
  it.each([
    // scan open, sheets open, history index -> answer, what it did
    [true, 1, 3, true, 'scan'],
    [false, 2, 0, true, 'sheet'],
    [false, 0, 2, true, 'back'],
    [false, 0, 0, false, 'nothing'],
  ] as const)('scan %s, %i sheets, entry %i: answers %s (%s)', (scan, sheets, index, answer, did) => {
    const done: string[] = [];
    let open = sheets;
    const place = {
      closeScan: () => scan && done.push('scan') > 0,
      closeTopSheet: () => open > 0 && done.push('sheet') > 0 && (open -= 1) >= 0,
      historyIndex: () => index,
      goBack: () => void done.push('back'),
    };
    expect(handleBack(place)).toBe(answer);
    expect(done).toEqual(did === 'nothing' ? [] : [did]);
  });
});
