import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage, type FakePage } from '../test_support/fake_page';
import { learnAppFacts } from './app_info';
import { AUTH_REQUIRED, NO_RUNTIME, callCore, detectBridgeRuntime, detectedAppInfo, setBridgeRuntime, tokenRule } from './commands';
import type { BackendRefusal } from './refusal';
import { LanApiClient, LanError, normalizeApiBase, resolveLanBase, REMOTE_NEEDS_HTTPS } from './lan_client';
import { LiveChangeRelay, batchConcerns } from './live_relay';
import { RealtimeBus, retryDelayMs, type RealtimeStatus } from './realtime';
import { resetWindowLabel } from './window_label';
import { escapeHtml } from './html';
import { redact } from './log';

let page: FakePage;
let calls: { name: string; args: unknown }[];

function installChannel(answer: (name: string) => unknown = () => 'ok') {
  calls = [];
  (page.window as Record<string, unknown>).__KR_IPC__ = {
    invoke: async (name: string, args: unknown) => {
      calls.push({ name, args });
      return answer(name);
    },
    listen: () => () => {},
  };
}

beforeEach(() => {
  page = fakePage();
  resetWindowLabel();
  setBridgeRuntime(false);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('command calls and the session token', () => {
  it('a window without a token sends auth_get_mode and refuses the account list, the money reads and the writes for a person before sending', async () => {
    installChannel();
    await expect(callCore('auth_get_mode')).resolves.toBe('ok');
    for (const name of ['users_list', 'settings_save', 'auth_set_mode', 'sales_list', 'reports_sales_figures',
      'shift_get_cash_summary', 'list_inventory_batches', 'register_rename', 'notifications_list',
      'sales_create', 'shift_ensure_active', 'shift_close_active'])
      await expect(callCore(name)).rejects.toThrow(AUTH_REQUIRED);
    expect(calls).toEqual([{ name: 'auth_get_mode', args: {} }]);
  });

  it('sends the token of this window only, as each command takes it', async () => {
    page = fakePage('?window=till-2');
    resetWindowLabel();
    installChannel();
    page.local.setItem('kr-desktop-auth-token', 'main-token');
    page.local.setItem('kr-desktop-auth-token@till-2', 'till-token');
    await callCore('users_create', { user: {} });
    await callCore('settings_get', { key: 'k' });
    await callCore('settings_save', { key: 'k', value: 1 });
    await callCore('sales_finalize_register_checkout', { payload: { a: 1 } });
    expect(calls.map((c) => c.args)).toEqual([
      { user: {}, authToken: 'till-token' },
      { key: 'k' },
      { key: 'k', value: 1, authToken: 'till-token' },
      { payload: { a: 1, authToken: 'till-token' } },
    ]);
  });

  it.each([
    ['auth_login', 'none'],
    ['phone_scan', 'none'],
    ['auth_set_mode', 'required'],
    ['auth_restore_session', 'given'],
    ['app_update_install', 'raw'],
    ['notifications_list', 'required'],
    ['upsert_product', 'required'],
    ['move_products_to_family', 'required'],
    ['db_wipe', 'required'],
    ['purchase_create', 'required'],
    ['purchase_draft_delete', 'required'],
    ['purchase_draft_save', 'required'],
    ['purchase_drafts_list', 'required'],
    ['purchase_update', 'required'],
    ['purchase_variant_create', 'required'],
    ['purchases_list', 'required'],
    ['purchase_return_create', 'required'],
    ['supplier_payment_create', 'required'],
    ['supplier_payment_allocate', 'required'],
    ['supplier_credit_apply', 'required'],
    ['supplier_credit_available', 'required'],
    ['get_products', 'none'],
    ['assembly_post', 'required'],
    ['assembly_recipes_list', 'required'],
    ['add_inventory_batch', 'required'],
    ['sales_document_save', 'required'],
    ['sales_document_update_status', 'required'],
    ['sales_documents_list', 'required'],
    ['get_contacts', 'required'],
    ['customer_statement_get', 'required'],
    ['supplier_payments_list', 'required'],
    ['backup_archive_open', 'when-signed-in'],
    ['db_backup_restore', 'when-signed-in'],
    ['removed_lines_create', 'when-signed-in'],
  ])('%s takes the token as %s', (name, rule) => {
    expect(tokenRule(name)).toBe(rule);
  });

  it("takes the program's facts from the bridge's detection reply, without asking again", async () => {
    const info = { version: '4.2.0', phone: false, lan_address: 'http://127.0.0.1:8080' };
    const fetched = vi.fn(async () => new Response(JSON.stringify(info), { headers: { 'content-type': 'application/json' } }));
    vi.stubGlobal('fetch', fetched);
    expect(await detectBridgeRuntime()).toBe(true);
    expect(await learnAppFacts(detectedAppInfo())).toEqual({ phone: false, lanAddress: 'http://127.0.0.1:8080', version: '4.2.0' });
    expect(fetched).toHaveBeenCalledTimes(1);
  });

  it('fails at once outside the desktop runtime', async () => {
    await expect(callCore('auth_get_mode')).rejects.toThrow(NO_RUNTIME);
  });

  it('turns a coded refusal into a translated error and passes other errors unchanged', async () => {
    installChannel(() => {
      throw 'Produit introuvable.';
    });
    await expect(callCore('get_products')).rejects.toBe('Produit introuvable.');
    installChannel(() => {
      throw 'kr:day.closed';
    });
    const converted = (await callCore('settings_get').catch((e: unknown) => e)) as BackendRefusal;
    expect(converted.message).toBe('Cette journée est clôturée ou en cours de clôture : ouvrez la journée suivante et enregistrez-y l’opération.');
    expect(converted.code).toBe('day.closed');
  });
});

describe('live changes', () => {
  it('gathers three events within 200 ms into one batch of each page event', () => {
    vi.useFakeTimers();
    let emit: (p: unknown) => void = () => {};
    const relay = new LiveChangeRelay((_, cb) => ((emit = cb), () => {}));
    relay.start();
    const batches: unknown[] = [];
    page.window.addEventListener('kr-live-change', (e) => batches.push((e as CustomEvent).detail));
    emit({ domains: ['sales'] });
    vi.advanceTimersByTime(100);
    emit({ domains: ['products'] });
    emit({ domains: ['sales', 'cash'] });
    vi.advanceTimersByTime(100);
    expect(batches).toEqual([['sales', 'products', 'cash']]);
    expect(page.events.filter((e) => e === 'kr-products-updated')).toHaveLength(1);
    expect(page.events.filter((e) => e === 'kr-sales-updated')).toHaveLength(1);
    relay.dispose();
  });

  it.each([
    [['contacts'], ['other'], true],
    [['contacts'], ['sales'], false],
    ['any', ['sales'], true],
    [['sales', 'cash'], ['cash'], true],
  ] as const)('a subscriber of %j is called for %j: %s', (wanted, batch, called) => {
    expect(batchConcerns(wanted as string[] | 'any', batch as unknown as string[])).toBe(called);
  });
});

describe('LAN client', () => {
  function client(status: RealtimeStatus = 'online') {
    const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => new Response('{}', { status: 200, headers: { 'content-type': 'application/json' } }));
    const c = new LanApiClient({
      baseUrl: () => 'http://127.0.0.1:8080',
      fetch: fetchMock as unknown as typeof fetch,
      desktopToken: () => undefined,
      realtimeStatus: () => status,
    });
    return { c, fetchMock };
  }
  const sent = (m: ReturnType<typeof vi.fn>) => m.mock.calls[0] as [string, RequestInit];

  it('sends the stored cursor with a write while the realtime connection is online', async () => {
    page.local.setItem('kr-realtime-cursor', '42');
    const { c, fetchMock } = client();
    await c.post('/x', { a: 1 });
    const [, init] = sent(fetchMock);
    expect((init.headers as Record<string, string>)['X-KR-Expected-Cursor']).toBe('42');
    expect(JSON.parse(init.body as string)).toEqual({ a: 1, expectedCursor: 42 });
  });

  it('sends a cursor that is no number in the header only', async () => {
    page.local.setItem('kr-realtime-cursor', 'abc');
    const { c, fetchMock } = client();
    await c.post('/x', { a: 1 });
    const [, init] = sent(fetchMock);
    expect((init.headers as Record<string, string>)['X-KR-Expected-Cursor']).toBe('abc');
    expect(JSON.parse(init.body as string)).toEqual({ a: 1 });
  });

  it('sends no cursor while the realtime connection is closed', async () => {
    page.local.setItem('kr-realtime-cursor', '42');
    const { c, fetchMock } = client('offline');
    await c.post('/x', { a: 1 });
    const [, init] = sent(fetchMock);
    expect((init.headers as Record<string, string>)['X-KR-Expected-Cursor']).toBeUndefined();
    expect(JSON.parse(init.body as string)).toEqual({ a: 1 });
  });

  it('drops the LAN token on a 401, GET included, and tells the session', async () => {
    page.local.setItem('kr-auth-token', 'lan');
    const { c, fetchMock } = client();
    fetchMock.mockResolvedValueOnce(new Response('', { status: 401 }));
    const signedOut = vi.fn();
    c.onUnauthorized(signedOut);
    const error = (await c.get('/auth/me').catch((e: unknown) => e)) as LanError;
    expect(error).toBeInstanceOf(LanError);
    expect(error.message).toBe('Unauthorized');
    expect(page.local.getItem('kr-auth-token')).toBeNull();
    expect(signedOut).toHaveBeenCalledOnce();
    expect((sent(fetchMock)[1].headers as Record<string, string>).Authorization).toBe('Bearer lan');
  });

  it.each([
    // The routes answer their refusals as plain text.
    [401, 'sign-in:wrong-passkey', 'sign-in:wrong-passkey', undefined],
    [401, '', 'Unauthorized', undefined],
    [403, 'kr:permission.refunds', 'Vous n’avez pas l’autorisation de traiter les remboursements.', 'permission.refunds'],
    [409, 'An open business day is required before recording a mobile sale', 'An open business day is required before recording a mobile sale', undefined],
    [422, 'Failed to deserialize the JSON body: missing field `items`', 'Failed to deserialize the JSON body: missing field `items`', undefined],
    [500, 'kr:session.required', 'Ouvrez une session de caisse avant cette opération.', 'session.required'],
    [500, 'Produit introuvable.', 'Produit introuvable.', undefined],
    [500, JSON.stringify({ message: 'kr:day.closed' }), 'Cette journée est clôturée ou en cours de clôture : ouvrez la journée suivante et enregistrez-y l’opération.', 'day.closed'],
    [500, JSON.stringify('Stock insuffisant'), 'Stock insuffisant', undefined],
    [500, '', 'Request failed (500)', undefined],
    [502, '{"other":1}', 'Request failed (502)', undefined],
  ])('a %i reply %j gives %s', async (status, body, message, code) => {
    const { c, fetchMock } = client();
    fetchMock.mockResolvedValueOnce(new Response(body, { status }));
    const error = (await c.post('/sales', {}).catch((e: unknown) => e)) as LanError;
    expect(error).toBeInstanceOf(LanError);
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
    expect(error.refusal?.code).toBe(code);
  });

  it.each([
    ['192.168.1.20', 'https://192.168.1.20:8080'],
    ['  HTTPS://shop.example:9443/m/sell/ ', 'https://shop.example:9443'],
    ['http://127.0.0.1', 'http://127.0.0.1:8080'],
    ['http://localhost:3000/', 'http://localhost:3000'],
    ['   ', undefined],
  ])('the api parameter %j reads as %s', (text, base) => {
    expect(normalizeApiBase(text)).toBe(base);
  });

  it('refuses a remote address without HTTPS and ignores the parameter', () => {
    expect(() => normalizeApiBase('http://192.168.1.20')).toThrow(REMOTE_NEEDS_HTTPS);
    const warn = vi.fn();
    page.local.setItem('kr-mobile-api-base-url', 'https://10.0.0.2:8080//');
    const base = resolveLanBase({ phoneBuild: true, desktopRuntime: true, origin: 'kr://app', search: '?api=http://192.168.1.20' }, warn);
    expect(base).toBe('https://10.0.0.2:8080');
    expect(warn).toHaveBeenCalledWith(REMOTE_NEEDS_HTTPS);
  });

  it.each([
    [{ phoneBuild: false, desktopRuntime: true, origin: 'http://127.0.0.1:4000' }, 'http://127.0.0.1:8080'],
    [{ phoneBuild: false, desktopRuntime: false, origin: 'http://localhost:5173' }, 'http://127.0.0.1:8080'],
    [{ phoneBuild: false, desktopRuntime: false, origin: 'https://192.168.1.5:8443' }, 'https://192.168.1.5:8443'],
    // The port the core says its server took, not the usual one.
    [{ phoneBuild: false, desktopRuntime: true, origin: 'kr://app', ownLanServer: 'http://127.0.0.1:39001' }, 'http://127.0.0.1:39001'],
    [{ phoneBuild: false, desktopRuntime: false, origin: 'https://192.168.1.5:8443', ownLanServer: 'http://127.0.0.1:39001' }, 'https://192.168.1.5:8443'],
  ])('the base address of %j is %s', (facts, base) => {
    expect(resolveLanBase({ ...facts, search: '' })).toBe(base);
  });
});

describe('realtime connection', () => {
  class FakeSocket {
    static made: FakeSocket[] = [];
    readyState = 0;
    onopen: (() => void) | null = null;
    onclose: (() => void) | null = null;
    onmessage: ((e: { data: string }) => void) | null = null;
    onerror: (() => void) | null = null;
    sent: string[] = [];
    constructor(public url: string) {
      FakeSocket.made.push(this);
    }
    open() {
      this.readyState = 1;
      this.onopen?.();
    }
    close() {
      this.readyState = 3;
      this.onclose?.();
    }
    send(s: string) {
      this.sent.push(s);
    }
  }

  function bus() {
    FakeSocket.made = [];
    return new RealtimeBus({
      baseUrl: () => 'https://10.0.0.2:8443',
      token: () => 'tok',
      createSocket: (url) => new FakeSocket(url) as unknown as WebSocket,
    });
  }

  it.each([
    [0, 1000],
    [1, 2000],
    [2, 4000],
    [3, 8000],
    [4, 16000],
    [5, 30000],
    [9, 30000],
  ])('after %i retries the next waits %i ms', (n, ms) => {
    expect(retryDelayMs(n)).toBe(ms);
  });

  it('waits 4 s after three closes in a row, 8 s after the fourth, and 1 s once an open succeeded', () => {
    vi.useFakeTimers();
    page.local.setItem('kr-realtime-cursor', '7');
    const b = bus();
    const statuses: string[] = [];
    b.onStatus((s) => statuses.push(s));
    b.connect();
    expect(FakeSocket.made[0].url).toBe('wss://10.0.0.2:8443/ws?token=tok&cursor=7');
    const closeAndCountWait = () => {
      const before = FakeSocket.made.length;
      FakeSocket.made[before - 1].close();
      let waited = 0;
      while (FakeSocket.made.length === before) {
        vi.advanceTimersByTime(500);
        waited += 500;
      }
      return waited;
    };
    expect([closeAndCountWait(), closeAndCountWait(), closeAndCountWait(), closeAndCountWait()]).toEqual([1000, 2000, 4000, 8000]);
    const s = FakeSocket.made[FakeSocket.made.length - 1];
    s.open();
    s.onmessage?.({ data: '{"cursor":12,"type":"x"}' });
    s.onmessage?.({ data: 'not json' });
    expect(page.local.getItem('kr-realtime-cursor')).toBe('12');
    expect(closeAndCountWait()).toBe(1000);
    b.disconnect();
    vi.advanceTimersByTime(60_000);
    expect(statuses.at(-1)).toBe('offline');
    expect(statuses).toContain('online');
  });

  // The PC restored a backup (or its data moved) and counts its events
  // afresh below the page's cursor: a write on that cursor is refused, and
  // the line starts again at the PC's own, so the next write goes through and
  // the pages load what they show again. A cursor merely behind the PC's is
  // the page's own staleness and changes nothing.
  it.each([
    ['STALE_WRITE: expected cursor 900, current cursor 12', '12', true],
    ['STALE_WRITE: expected cursor 10, current cursor 12', '900', false],
    ['Produit introuvable.', '900', false],
  ])('a 409 %j leaves the cursor at %s (line started again: %s)', async (body, cursor, restarted) => {
    vi.useFakeTimers();
    page.local.setItem('kr-realtime-cursor', '900');
    const b = bus();
    b.connect();
    FakeSocket.made[0].open();
    const heard: Record<string, unknown>[] = [];
    b.onMessage((m) => heard.push(m));
    const fetchMock = vi.fn(async () => new Response(body, { status: 409 }));
    const c = new LanApiClient({
      baseUrl: () => 'http://127.0.0.1:8080',
      fetch: fetchMock as unknown as typeof fetch,
      desktopToken: () => undefined,
      realtimeStatus: () => b.status,
      journalBehind: (current) => b.restartAt(current),
    });
    await expect(c.post('/stock', { delta: 1 })).rejects.toBeInstanceOf(LanError);
    expect(page.local.getItem('kr-realtime-cursor')).toBe(cursor);
    vi.advanceTimersByTime(1_000);
    expect(FakeSocket.made.length > 1).toBe(restarted);
    if (restarted) expect(FakeSocket.made.at(-1)?.url).toBe('wss://10.0.0.2:8443/ws?token=tok&cursor=12');
    expect(heard.map((m) => m.type)).toEqual(restarted ? ['feed.restarted'] : []);
    b.disconnect();
    vi.useRealTimers();
  });
});

describe('what leaves the page', () => {
  it('escapes data put into printed HTML', () => {
    expect(escapeHtml(`<b onclick="x">Lait & "Pain" d'or</b>`)).toBe(
      '&lt;b onclick=&quot;x&quot;&gt;Lait &amp; &quot;Pain&quot; d&#39;or&lt;/b&gt;',
    );
    expect(escapeHtml(null)).toBe('');
  });

  it('keeps tokens and typed keys out of the local log', () => {
    expect(redact({ authToken: 't', args: { passkey: '6829', name: 'Lait' }, list: [{ token: 'x' }] })).toEqual({
      authToken: '[hidden]',
      args: { passkey: '[hidden]', name: 'Lait' },
      list: [{ token: '[hidden]' }],
    });
  });
});
