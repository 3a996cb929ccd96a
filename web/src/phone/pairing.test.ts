import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../test_support/fake_page';
import { readLink, saveLink, type PcLink } from './link';
import { queueDocument, readOutbox, saveOutbox } from './outbox';

vi.mock('../data/commands', () => ({
  callCore: async () => null,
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
let posted: string[];

beforeEach(() => {
  fakePage();
  vi.stubGlobal('navigator', { userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8)' });
  posted = [];
  shopAt = {};
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const { origin: base, pathname } = new URL(url);
    if (!(base in shopAt)) throw new TypeError('unreachable');
    const saleId = (init.body ? JSON.parse(String(init.body)) : {})?.sale?.id;
    if (init.method === 'POST') posted.push(`${base}${pathname}${saleId ? ` ${saleId}` : ''}`);
    if (pathname === '/server/health') return new Response(JSON.stringify({ status: 'ok', server_port: 8787 }));
    if (pathname === '/pair/redeem') {
      return new Response(JSON.stringify({ token: 'krd1.new', deviceId: 'dev-2', shopId: shopAt[base], storeName: 'Shop', user: { id: 'u', name: 'Ana' } }));
    }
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
});
