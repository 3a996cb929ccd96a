import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage, type FakePage } from '../test_support/fake_page';
import { LanApiClient } from '../data/lan_client';
import { LanSession, MIGRATED_KEY, uploadOldLocalData } from './lan_session';
import type { RealtimeBus } from '../data/realtime';

let page: FakePage;
beforeEach(() => {
  page = fakePage();
});
afterEach(() => vi.unstubAllGlobals());

function json(body: unknown, status = 200) {
  return new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
}

function setUp(route: (url: string, init?: RequestInit) => Response) {
  const posted: string[] = [];
  const fetchMock = vi.fn(async (url: string, init?: RequestInit) => {
    if (init?.method === 'POST') posted.push(url.replace('http://pc:8080', ''));
    return route(url, init);
  });
  const client = new LanApiClient({
    baseUrl: () => 'http://pc:8080',
    fetch: fetchMock as unknown as typeof fetch,
    desktopToken: () => undefined,
    realtimeStatus: () => 'offline',
  });
  const bus = { connect: vi.fn(), disconnect: vi.fn() } as unknown as RealtimeBus;
  return { client, bus, posted, session: new LanSession(client, bus) };
}

describe('LAN session', () => {
  it('a sign-in keeps the token and the account, opens the realtime connection and uploads old data once', async () => {
    page.local.setItem('kr-products', JSON.stringify([{ id: 1 }, { id: 2 }]));
    page.local.setItem('kr-sales', JSON.stringify([{ id: 's' }]));
    page.local.setItem('kr-contacts', 'not json');
    const { session, bus, posted } = setUp((url) =>
      url.endsWith('/auth/login') ? json({ token: 'lan-token', user: { id: 'c1', name: 'Nadia' } }) : url.endsWith('/sales') ? json({}, 500) : json({}),
    );
    const user = await session.login('9473');
    expect(user.name).toBe('Nadia');
    expect(page.local.getItem('kr-auth-token')).toBe('lan-token');
    expect(session.isAuthenticated).toBe(true);
    expect(bus.connect).toHaveBeenCalledOnce();
    await vi.waitFor(() => expect(page.local.getItem(MIGRATED_KEY)).toBe('1'));
    expect(posted).toEqual(['/auth/login', '/products', '/products', '/sales']);
  });

  it('with the upload already done nothing is sent', async () => {
    page.local.setItem(MIGRATED_KEY, '1');
    page.local.setItem('kr-products', JSON.stringify([{ id: 1 }]));
    const { client, posted } = setUp(() => json({}));
    expect(await uploadOldLocalData(client)).toBe(0);
    expect(posted).toEqual([]);
  });

  it('a 401 forgets the account and closes the realtime connection', async () => {
    page.local.setItem('kr-auth-token', 't');
    page.local.setItem('kr-auth-user', JSON.stringify({ id: 'c1' }));
    const { session, bus } = setUp(() => new Response('', { status: 401 }));
    await session.start();
    expect(session.isAuthenticated).toBe(false);
    expect(page.local.getItem('kr-auth-token')).toBeNull();
    expect(bus.disconnect).toHaveBeenCalled();
  });

  it('a refused sign-in stores nothing', async () => {
    const { session } = setUp(() => json({ message: 'Invalid passkey' }, 400));
    await expect(session.login('0000')).rejects.toThrow('Invalid passkey');
    expect(page.local.getItem('kr-auth-token')).toBeNull();
    expect(session.loading).toBe(false);
  });
});
