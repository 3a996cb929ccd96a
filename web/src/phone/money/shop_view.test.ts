import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../../test_support/fake_page';
import { SHOP_VIEW_KEY, saveLink, type PcLink } from '../link';
import { forgetViews, readShopView } from './shop_view';

const BASE = 'http://192.168.1.20:8080';
const LINK: PcLink = { baseUrl: BASE, storeName: 'Nour', token: 'krd1.t', user: { id: 'manager-1', name: 'Ana' }, credential: 'device', linkedAt: '2025-03-01T08:00:00.000Z' };
const NOW = new Date('2025-03-10T09:30:00');
const SALE = { id: 's1', timestamp: '2025-03-10T08:00:00Z', items: [], subtotal: 100, discount: 0, total: 100, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Ana', cashierId: 'manager-1' };

let asked: string[];
let answer: (path: string) => Response | Error;

beforeEach(() => {
  fakePage();
  forgetViews();
  saveLink(LINK);
  asked = [];
  answer = () => new Response(JSON.stringify({ unchanged: false, today: '2025-03-10', from: '2025-03-10', to: '2025-03-10', tag: 't1', sales: [SALE], treasury: { openingFloat: 50 } }));
  vi.stubGlobal('fetch', async (url: string) => {
    const path = url.slice(BASE.length);
    asked.push(path);
    const r = answer(path);
    if (r instanceof Error) throw r;
    return r;
  });
});

describe('the shop view', () => {
  it('reads the period, then asks with its tag and keeps the view when unchanged', async () => {
    const first = await readShopView(LINK, 'week', NOW);
    expect(asked[0]).toBe('/shop-view?from=2025-03-04&to=2025-03-10');
    expect(first).toMatchObject({ kind: 'ready', reachable: true, view: { tag: 't1', sales: [SALE] } });
    answer = () => new Response(JSON.stringify({ unchanged: true, today: '2025-03-10', tag: 't1' }));
    const again = await readShopView(LINK, 'week', new Date('2025-03-10T09:31:00'));
    expect(asked[1]).toBe('/shop-view?from=2025-03-04&to=2025-03-10&known=t1');
    expect(again).toMatchObject({ kind: 'ready', reachable: true, view: { sales: [SALE], checkedAt: new Date('2025-03-10T09:31:00').toISOString() } });
  });

  it('shares one request per period while it runs', async () => {
    const [a, b] = await Promise.all([readShopView(LINK, 'today', NOW), readShopView(LINK, 'today', NOW)]);
    expect(asked).toEqual(['/shop-view']);
    expect(a).toEqual(b);
  });

  it.each([
    [403, 'forbidden'],
    [404, 'unsupported'],
  ])('a %s answers %s', async (status, kind) => {
    answer = () => new Response('"no"', { status });
    expect((await readShopView(LINK, 'today', NOW)).kind).toBe(kind);
  });

  it("a silent PC leaves today's kept view shown, unreachable, after a restart; none kept is unreachable", async () => {
    answer = () => new TypeError('Failed to fetch');
    expect(await readShopView(LINK, 'today', NOW)).toEqual({ kind: 'unreachable' });
    answer = () => new Response(JSON.stringify({ unchanged: false, today: '2025-03-10', from: '2025-03-10', to: '2025-03-10', tag: 't1', sales: [SALE], treasury: null }));
    await readShopView(LINK, 'today', NOW);
    forgetViews();
    answer = () => new TypeError('Failed to fetch');
    expect(await readShopView(LINK, 'today', NOW)).toMatchObject({ kind: 'ready', reachable: false, view: { tag: 't1', checkedAt: NOW.toISOString() } });
  });

  it('a kept view older than the link is ignored', async () => {
    await readShopView(LINK, 'today', NOW);
    forgetViews();
    const relinked = { ...LINK, linkedAt: '2025-03-11T12:00:00.000Z' };
    answer = () => new TypeError('Failed to fetch');
    expect(await readShopView(relinked, 'today', NOW)).toEqual({ kind: 'unreachable' });
    expect(JSON.parse(localStorage.getItem(SHOP_VIEW_KEY) ?? '{}')[BASE].tag).toBe('t1');
  });
});
