import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../test_support/fake_page';
import { readLink, saveLink, type PcLink } from './link';
import { queueDocument, readOutbox, saveOutbox } from './outbox';

// The phone's own core: what it was asked, in order.
const asked = vi.hoisted(() => [] as string[]);
const leaving = vi.hoisted(() => ({ fails: false }));
const installs = vi.hoisted(() => [] as unknown[]);
vi.mock('../data/commands', () => ({
  callCore: async (name: string, args: unknown) => {
    asked.push(name);
    if (name === 'phone_mirror_install') installs.push(args);
    if (name === 'phone_mirror_leave' && leaving.fails) throw new Error('disk full');
    return name === 'phone_link_check_proof' ? (args as { proof: string }).proof === 'held' : null;
  },
  hasDesktopRuntime: () => true,
}));

const { pairWithPc } = await import('./pairing');
const { sendDocuments } = await import('./sync');

// The same router defaults in two shops: one address, two PCs.
const U = 'http://192.168.1.10:8787';
const OTHER = 'http://192.168.1.11:8787';
const LINKED_AT = '2026-01-01T00:00:00Z';
const LINK: PcLink = {
  baseUrl: U,
  storeName: 'Nour',
  token: 'krd1.a',
  user: { id: 'u', name: 'Ana' },
  credential: 'device',
  deviceId: 'dev-1',
  shopId: 'shop-A',
  linkedAt: LINKED_AT,
  remoteProductIds: ['p-milk'],
};

// The shop each address answers the pairing for (undefined: a PC that names none).
let shopAt: Record<string, string | undefined>;
// The addresses whose database holds the phone's first pairing.
let holding: Set<string>;
let posted: string[];
let redeemed: { replaces?: string }[];
// Whether the PCs hand out a copy of their shop.
let copies: boolean;

beforeEach(() => {
  fakePage();
  vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8)' });
  posted = [];
  redeemed = [];
  shopAt = {};
  holding = new Set();
  copies = false;
  asked.length = 0;
  installs.length = 0;
  leaving.fails = false;
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const { origin: base, pathname } = new URL(url);
    if (!(base in shopAt)) throw new TypeError('unreachable');
    const saleId = (init.body ? JSON.parse(String(init.body)) : {})?.sale?.id;
    if (init.method === 'POST') posted.push(`${base}${pathname}${saleId ? ` ${saleId}` : ''}`);
    if (pathname === '/server/health') return new Response(JSON.stringify({ status: 'ok', server_port: 8787 }));
    if (pathname === '/pair/prove') return new Response(JSON.stringify({ proof: holding.has(base) ? 'held' : 'decoy', shop: shopAt[base] }));
    if (pathname === '/pair/redeem') {
      redeemed.push(JSON.parse(String(init.body)));
      return new Response(JSON.stringify({ token: 'krd1.new', deviceId: 'dev-2', shopId: shopAt[base], storeName: 'Shop', user: { id: 'u', name: 'Ana' } }));
    }
    if (pathname === '/sync/snapshot' && copies) return new Response(new Uint8Array(200), { headers: { 'x-kr-sync-rev': '7' } });
    if (pathname === '/products' || pathname === '/contacts') return new Response('[]');
    if (pathname.startsWith('/sync/sales')) return new Response('{}');
    return new Response('', { status: 404 });
  });
});
afterEach(() => vi.unstubAllGlobals());

function linkedWithASale(link: PcLink): void {
  saveLink(link);
  saveOutbox(queueDocument([], { kind: 'sale', sale: { id: 'sale-1', total: 10, items: [] } }, link.baseUrl, 'u', LINKED_AT));
}

const pairAt = (address: string) => pairWithPc({ hosts: [new URL(address).hostname], port: Number(new URL(address).port), code: 'ABCD-EFGH' }, () => undefined);

const salesPosted = () => posted.filter((p) => p.includes('/sync/sales'));

describe('pairing again', () => {
  // Whether the phone keeps the first link's data and sends the first shop's sale there.
  it.each([
    ['the same shop at the same address', LINK, U, 'shop-A', true],
    ['the same shop at another address', LINK, OTHER, 'shop-A', true],
    ['a PC of no shop id at the same address', LINK, U, undefined, true],
    ['any PC at the same address, the link naming no shop', { ...LINK, shopId: undefined }, U, 'shop-B', true],
    ['another shop at another address', LINK, OTHER, 'shop-B', false],
    ['another shop at the same address', LINK, U, 'shop-B', false],
  ] as const)('%s', async (_, previous, address, shop, same) => {
    linkedWithASale(previous);
    shopAt[address] = shop;
    await pairAt(address);

    expect(readLink()).toMatchObject({ baseUrl: address, token: 'krd1.new' });
    expect(readLink()?.shopId).toBe(shop);
    expect(readLink()?.linkedAt === LINKED_AT).toBe(same);
    posted = [];
    await sendDocuments(false);
    // The sale waiting for the first shop goes to that shop only, and is kept until then.
    expect(salesPosted()).toEqual(same ? [`${address}/sync/sales sale-1`] : []);
    expect(readOutbox().map((e) => [e.id, e.status])).toEqual([['sale-1', same ? 'synced' : 'pending']]);
  });

  // The first shop's PC joined another PC's shop and names it now, at the
  // same address or another: it proves it holds this phone's pairing, so
  // what waits for it goes to it. Only such a PC is told the token the new
  // pairing replaces.
  it.each([
    ['at the same address', U],
    ['at another address', OTHER],
  ])("the first shop's PC, now of the shop it joined, %s", async (_, address) => {
    linkedWithASale(LINK);
    shopAt[address] = 'shop-B';
    holding.add(address);
    await pairAt(address);
    expect(readLink()).toMatchObject({ baseUrl: address, shopId: 'shop-B', linkedAt: LINKED_AT });
    expect(redeemed).toEqual([expect.objectContaining({ replaces: 'krd1.a' })]);
    posted = [];
    await sendDocuments(false);
    expect(salesPosted()).toEqual([`${address}/sync/sales sale-1`]);
  });

  it('another shop is never told the token the new pairing replaces', async () => {
    linkedWithASale(LINK);
    shopAt[U] = 'shop-B';
    await pairAt(U);
    expect(redeemed).toHaveLength(1);
    expect(redeemed[0].replaces).toBeUndefined();
  });

  it("a phone back with the first shop at the shared address sends it that shop's sale, and not the second shop's", async () => {
    linkedWithASale(LINK);
    shopAt[U] = 'shop-B';
    await pairAt(U);
    saveOutbox(queueDocument(readOutbox(), { kind: 'sale', sale: { id: 'sale-B', total: 5, items: [] } }, U, 'u', LINKED_AT));

    shopAt[U] = 'shop-A';
    await pairAt(U);
    posted = [];
    await sendDocuments(false);
    expect(posted).toEqual([`${U}/sync/sales sale-1`]);
    expect(Object.fromEntries(readOutbox().map((e) => [e.id, e.status]))).toEqual({ 'sale-1': 'synced', 'sale-B': 'pending' });
  });

  // The copy is taken before the waiting sale reaches the PC: it stays
  // provisional, so that it becomes the phone's data once the sale is in.
  it.each([
    ['a sale waiting', true],
    ['nothing waiting', false],
  ])('the copy of the shop with %s', async (_, waiting) => {
    if (waiting) linkedWithASale(LINK);
    else saveLink(LINK);
    shopAt[U] = 'shop-A';
    copies = true;
    await pairAt(U);
    expect(readLink()).toMatchObject({ mirror: true, syncRev: 7, provisional: waiting });
  });

  // On the first shop's copy, another shop's copy takes none of the quotes
  // and orders saved on the first one: they name its customers and articles.
  it.each([
    ['another shop', 'shop-B', { anotherShop: true }],
    ['the same shop', 'shop-A', {}],
  ])('a copy that comes down from %s', async (_, shop, install) => {
    saveLink({ ...LINK, mirror: true });
    shopAt[OTHER] = shop;
    copies = true;
    await pairAt(OTHER);
    expect(installs).toEqual([install]);
    expect(readLink()).toMatchObject({ mirror: true, shopId: shop });
  });

  // On the first shop's copy, paired with another shop whose copy does not
  // come down: the phone leaves the copy before taking the new shop's
  // catalogue, rather than work on the first shop's data for the second.
  it.each([
    ['another shop', 'shop-B', true],
    ['the same shop', 'shop-A', false],
  ])('a copy that does not come down from %s', async (_, shop, leaves) => {
    saveLink({ ...LINK, mirror: true });
    shopAt[OTHER] = shop;
    await pairAt(OTHER);
    const left = asked.indexOf('phone_mirror_leave');
    expect(left >= 0).toBe(leaves);
    expect(readLink()?.mirror).toBe(leaves ? undefined : true);
  });

  it("stays the first shop's when its copy cannot be left, with what waits for each shop", async () => {
    // Shop B's PC at the same address; a sale of shop B was set aside there before.
    linkedWithASale({ ...LINK, mirror: true });
    saveOutbox(queueDocument(readOutbox(), { kind: 'sale', sale: { id: 'sale-B', total: 5, items: [] } }, `${U}#shop=shop-B`, 'u', LINKED_AT));
    shopAt[U] = 'shop-B';
    leaving.fails = true;
    await expect(pairAt(U)).rejects.toThrow();
    expect(readLink()).toMatchObject({ shopId: 'shop-A', baseUrl: U, mirror: true });
    expect(Object.fromEntries(readOutbox().map((e) => [e.id, e.targetBaseUrl]))).toEqual({ 'sale-1': U, 'sale-B': `${U}#shop=shop-B` });
  });
});
