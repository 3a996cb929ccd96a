import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen, type WindowChannel } from './ipc';

// The page runs in two hosts; these tests play each host in turn.

type Listener = (message: { data: string }) => void;

class FakeEventSource {
  static instances: FakeEventSource[] = [];
  listeners = new Map<string, Set<Listener>>();
  closed = false;
  constructor(
    public url: string,
    public init?: EventSourceInit,
  ) {
    FakeEventSource.instances.push(this);
  }
  addEventListener(event: string, cb: Listener) {
    if (!this.listeners.has(event)) this.listeners.set(event, new Set());
    this.listeners.get(event)!.add(cb);
  }
  removeEventListener(event: string, cb: Listener) {
    this.listeners.get(event)?.delete(cb);
  }
  close() {
    this.closed = true;
  }
  send(event: string, data: string) {
    for (const cb of this.listeners.get(event) ?? []) cb({ data });
  }
}

function respond(status: number, body: string) {
  return vi.fn(async () => new Response(body === '' ? null : body, { status }));
}

beforeEach(() => {
  vi.stubGlobal('window', {});
  FakeEventSource.instances = [];
  vi.stubGlobal('EventSource', FakeEventSource);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('inside the desktop window', () => {
  it('hands calls and listeners to the channel the shell injected, not to the network', async () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    const unlisten = vi.fn();
    const channel: WindowChannel = {
      invoke: vi.fn(async () => ({ version: '0.1.18' })),
      listen: vi.fn(() => unlisten),
    };
    (window as Window).__KR_IPC__ = channel;

    await expect(invoke('app_get_info', { a: 1 })).resolves.toEqual({ version: '0.1.18' });
    expect(channel.invoke).toHaveBeenCalledWith('app_get_info', { a: 1 });

    const cb = vi.fn();
    expect(listen('kr-live', cb)).toBe(unlisten);
    expect(channel.listen).toHaveBeenCalledWith('kr-live', cb);
    expect(fetchSpy).not.toHaveBeenCalled();
    expect(FakeEventSource.instances).toHaveLength(0);
  });

  it('passes the shell\'s rejection text through unchanged', async () => {
    (window as Window).__KR_IPC__ = {
      invoke: () => Promise.reject('Command plugin:dialog|message not allowed by ACL'),
      listen: () => () => {},
    };
    await expect(invoke('plugin:dialog|message')).rejects.toBe(
      'Command plugin:dialog|message not allowed by ACL',
    );
  });
});

describe('through the local browser bridge', () => {
  it('posts the arguments as JSON to the command\'s path with same-origin credentials', async () => {
    const fetchSpy = respond(200, '{"name":"Kavrelo","version":"0.1.18"}');
    vi.stubGlobal('fetch', fetchSpy);

    await expect(invoke('settings_get', { key: 'kr-settings' })).resolves.toEqual({
      name: 'Kavrelo',
      version: '0.1.18',
    });
    const [url, init] = fetchSpy.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/__kr/invoke/settings_get');
    expect(init.method).toBe('POST');
    expect(init.credentials).toBe('same-origin');
    expect(JSON.parse(init.body as string)).toEqual({ key: 'kr-settings' });
  });

  it('sends an empty object when a command takes no arguments and escapes odd names', async () => {
    const fetchSpy = respond(200, 'null');
    vi.stubGlobal('fetch', fetchSpy);
    await expect(invoke('plugin:dialog|save')).resolves.toBeNull();
    const [url, init] = fetchSpy.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/__kr/invoke/plugin%3Adialog%7Csave');
    expect(init.body).toBe('{}');
  });

  it.each([
    ['a command refusal is the JSON string of its text', 400, '"Command db_stat not found"', 'Command db_stat not found'],
    ['a coded refusal keeps its detail byte for byte', 409, '"kr:session.required {\\"a\\":1}"', 'kr:session.required {"a":1}'],
    ['a bridge refusal without a body names the status', 401, '', 'bridge refused the call (401)'],
    ['a body that is not a JSON string names the status', 500, '<html>', 'bridge refused the call (500)'],
  ])('%s', async (_label, status, body, text) => {
    vi.stubGlobal('fetch', respond(status, body));
    await expect(invoke('db_stat')).rejects.toBe(text);
  });

  it('turns a network failure into a text', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    await expect(invoke('app_get_info')).rejects.toBe('bridge unreachable: Failed to fetch');
  });

  it('shares one event stream between listeners, decodes payloads and closes after the last leaves', () => {
    const live = vi.fn();
    const stock = vi.fn();
    const offLive = listen('kr-live', live);
    const offStock = listen('inventory-update', stock);
    expect(FakeEventSource.instances).toHaveLength(1);
    const source = FakeEventSource.instances[0];
    expect(source.url).toBe('/__kr/events');

    source.send('kr-live', '{"domains":["sales"]}');
    source.send('kr-live', 'not json');
    expect(live).toHaveBeenCalledTimes(1);
    expect(live).toHaveBeenCalledWith({ domains: ['sales'] });
    expect(stock).not.toHaveBeenCalled();

    offLive();
    offLive(); // a second call must not release the stream twice
    source.send('kr-live', '{"domains":["cash"]}');
    expect(live).toHaveBeenCalledTimes(1);
    expect(source.closed).toBe(false);

    offStock();
    expect(source.closed).toBe(true);

    const again = listen('kr-live', live);
    expect(FakeEventSource.instances).toHaveLength(2);
    again();
  });
});
