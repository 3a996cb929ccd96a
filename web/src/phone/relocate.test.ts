import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../test_support/fake_page';
import { linkHealth, readLink, saveLink, type PcLink } from './link';
import { queueDocument, readOutbox, saveOutbox } from './outbox';
import type { FoundPc } from './relocate';

const core = vi.hoisted(() => ({ proofOk: true, calls: [] as { name: string; args: unknown }[] }));
vi.mock('../data/commands', () => ({
  callCore: async (name: string, args: unknown) => {
    core.calls.push({ name, args });
    if (name === 'phone_link_check_proof') return core.proofOk && (args as { proof: string }).proof === 'good-proof';
    return null;
  },
  hasDesktopRuntime: () => true,
}));

const { addressesOf, provesPairedPc, relocatePc, resetRelocation } = await import('./relocate');

const OLD = 'http://192.168.1.20:9090';
const LINK: PcLink = { baseUrl: OLD, storeName: 'Nour', token: 'krd1.t', user: { id: 'u', name: 'Ana' }, credential: 'device', deviceId: 'dev-1', shopId: 'shop-A', linkedAt: '2026-01-01T00:00:00Z' };

// What each address answers to POST /pair/prove.
let proveAnswers: Record<string, { proof?: string; shop?: string } | 'silent' | 'not-found'>;
let asked: string[];
let bodies: { device?: string; nonce?: string }[];

beforeEach(() => {
  fakePage();
  resetRelocation();
  linkHealth.reset();
  core.proofOk = true;
  core.calls = [];
  asked = [];
  bodies = [];
  proveAnswers = {};
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const base = url.replace(/\/pair\/prove$/, '');
    asked.push(base);
    const a = proveAnswers[base];
    if (!a || a === 'silent') throw new TypeError('unreachable');
    bodies.push(JSON.parse(String(init.body)));
    if (a === 'not-found') return new Response('"device:unknown"', { status: 404 });
    return new Response(JSON.stringify(a));
  });
  saveLink(LINK);
  saveOutbox(queueDocument([], { kind: 'sale', sale: { id: 'sale-1', total: 10, items: [] } }, OLD, 'u', '2026-01-01T00:00:00Z'));
});
afterEach(() => vi.unstubAllGlobals());

const deps = (pcs: FoundPc[] | Error, phoneAddress: string | null = '192.168.1.7', online = true) => ({
  now: () => 1_000_000,
  online: () => online,
  find: async () => {
    if (pcs instanceof Error) throw pcs;
    return { pcs, phoneAddress };
  },
  proves: (link: PcLink, base: string) => provesPairedPc(link, base),
});

describe('finding a PC that moved', () => {
  it('moves to the first address that proves the shop: the link and the waiting sale follow it', async () => {
    proveAnswers['http://192.168.1.20:8080'] = { proof: 'good-proof', shop: 'shop-A' };
    const r = await relocatePc(false, deps([{ shopId: 'shop-A', address: '192.168.1.20', hosts: ['192.168.1.20', '10.0.0.5'], port: 8080 }]));
    expect(r).toEqual({ kind: 'moved', address: 'http://192.168.1.20:8080' });
    expect(readLink()?.baseUrl).toBe('http://192.168.1.20:8080');
    expect(readOutbox().map((e) => e.targetBaseUrl)).toEqual(['http://192.168.1.20:8080']);
    expect(linkHealth.current).toMatchObject({ kind: 'moved', address: 'http://192.168.1.20:8080' });
    // The nonce names the address asked, so a relay's answer proves nothing.
    expect(bodies).toEqual([{ device: 'dev-1', nonce: expect.stringMatching(/^[0-9a-f]{32}@192\.168\.1\.20:8080$/) }]);
  });

  it.each([
    ['a look-alike of another shop answering the proof', { proof: 'good-proof', shop: 'shop-B' }, 'not-proven'],
    ['a look-alike (or a relay) whose proof the phone rejects', { proof: 'forged', shop: 'shop-A' }, 'not-proven'],
    ['an answer without proof', { shop: 'shop-A' }, 'not-proven'],
    ['a refusal of the proof', 'not-found' as const, 'not-proven'],
    ['no answer at the new address', 'silent' as const, 'pc-blocked'],
  ])('%s is not trusted: nothing moves', async (_, answer, reason) => {
    proveAnswers['http://192.168.1.20:8080'] = answer;
    const r = await relocatePc(false, deps([{ shopId: 'shop-A', address: '192.168.1.20', port: 8080 }]));
    expect(r).toEqual({ kind: 'waiting', reason });
    expect(readLink()?.baseUrl).toBe(OLD);
    expect(readOutbox()[0].targetBaseUrl).toBe(OLD);
  });

  it.each([
    ['no network', [], '192.168.1.7', false, 'no-network', []],
    ['no answer at all', new Error('no wifi'), null, true, 'pc-silent', []],
    // Asked only whether it holds this phone's pairing, which it does not.
    ['only PCs of other shops', [{ shopId: 'shop-B', address: '192.168.1.30', port: 8080 }], '192.168.1.7', true, 'pc-silent', ['http://192.168.1.30:8080']],
    ['the phone on another network', [], '192.168.2.7', true, 'other-network', []],
  ] as const)('%s: waiting (%s)', async (_, pcs, mine, online, reason, tried) => {
    const r = await relocatePc(false, deps(pcs as FoundPc[] | Error, mine, online));
    expect(r).toEqual({ kind: 'waiting', reason });
    expect(linkHealth.current).toMatchObject({ kind: 'waiting', reason });
    expect(asked).toEqual(tried);
  });

  it("a PC that joined another PC's shop names that shop: proving it holds this phone's pairing, it is followed under its new name", async () => {
    proveAnswers['http://192.168.1.30:8080'] = { proof: 'good-proof', shop: 'shop-B' };
    const r = await relocatePc(false, deps([{ shopId: 'shop-B', address: '192.168.1.30', port: 8080 }]));
    expect(r).toEqual({ kind: 'moved', address: 'http://192.168.1.30:8080' });
    expect(readLink()).toMatchObject({ baseUrl: 'http://192.168.1.30:8080', shopId: 'shop-B' });
    expect(readOutbox().map((e) => e.targetBaseUrl)).toEqual(['http://192.168.1.30:8080']);
  });

  it('searches once a minute unless forced; callers at the same time share one search', async () => {
    let searches = 0;
    const d = { ...deps([]), find: async () => (searches++, { pcs: [], phoneAddress: null }) };
    const [a, b] = await Promise.all([relocatePc(false, d), relocatePc(false, d)]);
    expect(a).toEqual(b);
    expect(await relocatePc(false, d)).toEqual({ kind: 'skipped' });
    await relocatePc(true, d);
    expect(searches).toBe(2);
  });

  it('a clock put back after a search still lets the next round search once the minute has passed', async () => {
    let searches = 0;
    let clock = 1_000_000;
    const d = { ...deps([]), now: () => clock, find: async () => (searches++, { pcs: [], phoneAddress: null }) };
    await relocatePc(false, d);
    // Set back an hour, then a minute and more passes: a PC that moved since is looked for.
    clock -= 3_600_000;
    clock += 61_000;
    await relocatePc(false, d);
    expect(searches).toBe(2);
  });

  it('an ended link is not looked for', async () => {
    saveLink({ ...LINK, requiresLogin: true });
    expect(await relocatePc(true, deps([]))).toEqual({ kind: 'ended' });
  });

  it('tries a PC at its address then its hosts, once each', () => {
    expect(addressesOf({ address: '10.0.0.5', hosts: ['10.0.0.5', '192.168.1.4', ' '], port: 8081 })).toEqual(['http://10.0.0.5:8081', 'http://192.168.1.4:8081']);
  });

  it('proves nothing for a link not made by pairing', async () => {
    proveAnswers['http://192.168.1.20:8080'] = { proof: 'good-proof', shop: 'shop-A' };
    expect(await provesPairedPc({ ...LINK, deviceId: undefined }, 'http://192.168.1.20:8080')).toBe('refused');
    expect(asked).toEqual([]);
  });

  it('checks the proof over the nonce bound to the address asked, IPv6 and default ports included', async () => {
    for (const [base, endpoint] of [
      ['http://192.168.1.20:8080', '192.168.1.20:8080'],
      ['http://[fe80::1]:8080', '[fe80::1]:8080'],
      ['https://192.168.1.20', '192.168.1.20:443'],
    ]) {
      proveAnswers[base] = { proof: 'good-proof', shop: 'shop-A' };
      core.calls = [];
      expect(await provesPairedPc(LINK, base, 'ab')).toBe('proven');
      expect(core.calls).toEqual([{ name: 'phone_link_check_proof', args: { token: 'krd1.t', nonce: `ab@${endpoint}`, proof: 'good-proof' } }]);
    }
  });
});
