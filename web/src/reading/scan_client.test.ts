import { beforeEach, describe, expect, it } from 'vitest';
import {
  DocumentScanError,
  SEND_CAP,
  ScanUnreached,
  checkDocument,
  clearModelCache,
  freeModelCandidates,
  normalizeDocument,
  readFigure,
  readSupplierDocument,
  requestBody,
  sentSize,
  testDocumentScanKey,
  type ScanReply,
  type ScanTransport,
} from './scan_client';
import { modelDisplayName } from './scan_models';
import { lanTransport, normalizeScanSettings } from './scan_transport';
import { LanApiClient } from '../data/lan_client';
import { pcRequest } from '../phone/pc_request';

/** A fake service: `answer` gives each request's reply; every request is kept. */
function fake(answer: (req: { target: string; model: string; body: Record<string, unknown>; apiKey?: string }) => ScanReply | Error) {
  const sent: { target: string; model: string; body: Record<string, unknown>; apiKey?: string }[] = [];
  const cancelled: string[] = [];
  const transport: ScanTransport = {
    async send({ target, body, apiKey, requestId }) {
      const parsed = JSON.parse(body) as Record<string, unknown>;
      const req = { target, model: String(parsed.model ?? ''), body: parsed, apiKey, requestId };
      sent.push(req);
      const reply = answer(req);
      if (reply instanceof Error) throw reply;
      return reply;
    },
    async cancel(id) {
      cancelled.push(id);
      return true;
    },
  };
  return { transport, sent, cancelled };
}

const reply = (doc: unknown, status = 200): ScanReply => ({ status, body: JSON.stringify({ choices: [{ message: { content: JSON.stringify(doc) } }] }) });
const line = (over: Record<string, unknown> = {}) => ({ code: '', barcode: '', name: 'Lait 1L', cases: 0, unitsPerCase: 0, quantity: 10, unitPrice: 100, casePrice: 0, lineTotal: 1000, discountPercent: 0, ...over });
const doc = (over: Record<string, unknown> = {}) => ({ kind: 'delivery', supplierName: 'Laiterie', documentNumber: 'BL-1', documentDate: '2026-12-19', lines: [line()], taxRate: 0, totalBeforeTax: 1000, totalWithTax: 0, warnings: [], ...over });
const page = { name: 'bl.jpg', mime: 'image/jpeg', dataUrl: 'data:image/jpeg;base64,AAAA' };
const pdf = { name: 'bl.pdf', mime: 'application/pdf', dataUrl: 'data:application/pdf;base64,AAAA' };
const settings = (model = 'anthropic/claude-haiku-5.5') => ({ configured: true, model });
const models = (ids: string[]) => ({ status: 200, body: JSON.stringify({ data: ids.map((id) => ({ id, pricing: { prompt: '0', completion: '0' }, architecture: { input_modalities: ['text', 'image'] } })) }) });

beforeEach(() => clearModelCache());

describe('settings and pages', () => {
  it('reads stored settings of any shape', () => {
    expect(normalizeScanSettings('clé')).toEqual({ configured: false, model: 'auto' });
    expect(normalizeScanSettings({ configured: true, model: '   ' })).toEqual({ configured: true, model: 'auto' });
  });
  it.each([
    [4400, 3300, 2200, 1650],
    [1000, 800, 1000, 800],
  ])('a photo of %s × %s is sent at %s × %s', (w, h, sw, sh) => expect(sentSize(w, h)).toEqual({ width: sw, height: sh }));
  it('adds the file parser for a free model with a PDF page only', () => {
    expect(JSON.parse(requestBody('google/gemma-4-31b-it:free', [pdf])).plugins).toEqual([{ id: 'file-parser', pdf: { engine: 'cloudflare-ai' } }]);
    expect(JSON.parse(requestBody('anthropic/claude-haiku-5.5', [pdf])).plugins).toBeUndefined();
    const body = JSON.parse(requestBody('m', [page, pdf], 'Laiterie'));
    expect(Object.keys(body)).toEqual(['model', 'temperature', 'max_tokens', 'messages', 'response_format']);
    expect(body.messages[1].content[0]).toEqual({ type: 'text', text: 'The supplier is probably "Laiterie". 2 page(s) follow.' });
    expect(body.messages[1].content[2]).toEqual({ type: 'file', file: { filename: 'bl.pdf', file_data: pdf.dataUrl } });
  });
});

describe('reading figures and lines', () => {
  it.each([
    ['1 250,00', 1250],
    ['1,250.00', 1250],
    ['1.250', 1250],
    ['12.5', 12.5],
    ['-5', 0],
    [-5, 0],
    [true, 0],
    ['abc', 0],
  ])('%j reads %s', (v, n) => expect(readFigure(v)).toBe(n));

  it.each([
    ['5 cases of 12 without quantity', { cases: 5, unitsPerCase: 12, quantity: 0, unitPrice: 10, lineTotal: 0 }, { quantity: 60 }],
    ['4 cases and 48 units', { cases: 4, unitsPerCase: 0, quantity: 48 }, { unitsPerCase: 12 }],
    ['a case price of 600 by 12', { casePrice: 600, unitsPerCase: 12, unitPrice: 0, lineTotal: 0 }, { unitPrice: 50 }],
    ['900 on 10 at 10 % off', { lineTotal: 900, quantity: 10, unitPrice: 0, discountPercent: 10 }, { unitPrice: 100 }],
    ['a barcode with blanks', { barcode: '613 0000 000012' }, { barcode: '6130000000012' }],
    ['a barcode of letters', { barcode: 'ABC12345678', name: '', code: '' }, { barcode: '', name: 'ABC12345678' }],
  ])('%s', (_, over, expected) => expect(normalizeDocument(doc({ lines: [line(over)] })).lines[0]).toMatchObject(expected));

  it.each([
    ['5/3/24', '2024-03-05'],
    ['2024-03-05T10:00', '2024-03-05'],
    ['cinq mars', ''],
  ])('the date %s reads %j', (d, out) => expect(normalizeDocument(doc({ documentDate: d })).documentDate).toBe(out));

  it.each([100, 0])('a tax rate of %s reads 0', (rate) => expect(normalizeDocument(doc({ taxRate: rate })).taxRate).toBe(0));

  it.each([
    [1004, false],
    [1006, true],
  ])('lines of 1,000.00 against a printed total of %s: issue %s', (total, raised) => {
    const d = normalizeDocument(doc({ totalBeforeTax: total }));
    expect(checkDocument(d).some((i) => i.kind === 'total')).toBe(raised);
  });
});

describe('a reading', () => {
  it('with no key fails at once, with or without pages; with no page fails unread', async () => {
    const { transport, sent } = fake(() => reply(doc()));
    await expect(readSupplierDocument([page], { settings: { configured: false, model: 'auto' }, transport })).rejects.toMatchObject({ kind: 'no-key' });
    await expect(readSupplierDocument([], { settings: { configured: false, model: 'auto' }, transport })).rejects.toMatchObject({ kind: 'no-key' });
    await expect(readSupplierDocument([], { settings: settings(), transport })).rejects.toMatchObject({ kind: 'unreadable' });
    expect(sent).toHaveLength(0);
  });

  it('on a PC that holds no key, the automatic mode stops at the refused model list', async () => {
    clearModelCache();
    const refusal = 'La lecture de documents n’est pas configurée. Un responsable ajoute la clé dans Paramètres › Lecture de documents.';
    const { transport, sent } = fake(() => new Error(refusal));
    // A phone does not know whether its PC holds a key: it asks.
    await expect(readSupplierDocument([page], { settings: { configured: true, model: 'auto' }, transport })).rejects.toMatchObject({ kind: 'no-key' });
    expect(sent.map((s) => s.target)).toEqual(['models']);
  });

  it('reads a fenced answer; an answer without braces or without a named line is unreadable', async () => {
    const fenced = fake(() => ({ status: 200, body: JSON.stringify({ choices: [{ message: { content: '```json\n' + JSON.stringify(doc()) + '\n```' } }] }) }));
    expect((await readSupplierDocument([page], { settings: settings(), transport: fenced.transport })).readBy).toBe('anthropic/claude-haiku-5.5');
    const bare = fake(() => ({ status: 200, body: JSON.stringify({ choices: [{ message: { content: 'nothing here' } }] }) }));
    await expect(readSupplierDocument([page], { settings: settings(), transport: bare.transport })).rejects.toMatchObject({ kind: 'unreadable' });
    const empty = fake(() => reply(doc({ lines: [line({ name: '', code: '', barcode: '' })] })));
    await expect(readSupplierDocument([page], { settings: settings(), transport: empty.transport })).rejects.toMatchObject({ kind: 'unreadable' });
  });

  it.each([
    ['a 401', { status: 401, body: 'nope' }, 'anthropic/claude-haiku-5.5', 'unauthorized'],
    ['a 402', { status: 402, body: '' }, 'anthropic/claude-haiku-5.5', 'no-credit'],
    ['a 429 per day, free', { status: 429, body: 'limit per-day reached' }, 'google/gemma-4-31b-it:free', 'free-limit'],
    ['a 429 per day, paid', { status: 429, body: 'limit per day reached' }, 'anthropic/claude-haiku-5.5', 'busy'],
    ['a 503', { status: 503, body: '' }, 'anthropic/claude-haiku-5.5', 'busy'],
    ['a 413', { status: 413, body: '' }, 'anthropic/claude-haiku-5.5', 'too-large'],
    ['a 404 data policy', { status: 404, body: 'No endpoints found matching your data policy' }, 'anthropic/claude-haiku-5.5', 'free-policy'],
    ['a 500', { status: 500, body: 'boom' }, 'anthropic/claude-haiku-5.5', 'failed'],
    ['an error member 402', { status: 200, body: JSON.stringify({ error: { code: 402, message: 'no money' } }) }, 'anthropic/claude-haiku-5.5', 'no-credit'],
    ['no way to the service', new ScanUnreached('Pas de connexion au service de lecture : timeout'), 'anthropic/claude-haiku-5.5', 'offline'],
  ] as const)('%s is %s', async (_, answer, model, kind) => {
    const { transport } = fake(() => (answer instanceof Error ? answer : { ...answer }));
    await expect(readSupplierDocument([page], { settings: settings(model), transport })).rejects.toMatchObject({ name: 'DocumentScanError', kind });
  });

  it('a page over the send cap is too large and never sent', async () => {
    const { transport, sent } = fake(() => reply(doc()));
    const big = { name: 'big.pdf', mime: 'application/pdf', dataUrl: `data:application/pdf;base64,${'A'.repeat(SEND_CAP)}` };
    await expect(readSupplierDocument([big], { settings: settings(), transport })).rejects.toMatchObject({ kind: 'too-large' });
    expect(sent).toHaveLength(0);
  });

  it('in the automatic mode keeps the reading with the fewest issues and names the first model', async () => {
    const twoIssues = doc({ lines: [line({ quantity: 0, cases: 0 }), line({ lineTotal: 5 })] });
    const oneIssue = doc({ totalBeforeTax: 5000 });
    const { transport, sent } = fake((r) => (r.target === 'models' ? models(['a:free', 'b:free', 'c:free']) : r.model === 'a:free' ? reply(twoIssues) : reply(oneIssue)));
    const read = await readSupplierDocument([page], { settings: settings('auto'), transport });
    expect(read).toMatchObject({ readBy: 'b:free', rereadAfter: 'a:free' });
    expect(sent.filter((s) => s.target === 'chat').map((s) => s.model)).toEqual(['a:free', 'b:free', 'c:free']);
  });

  it('stops at a first reading without issue', async () => {
    const { transport, sent } = fake((r) => (r.target === 'models' ? models(['a:free', 'b:free']) : reply(doc())));
    const read = await readSupplierDocument([page], { settings: settings('auto'), transport });
    expect(read.rereadAfter).toBeUndefined();
    expect(sent.filter((s) => s.target === 'chat')).toHaveLength(1);
  });

  it.each([
    ['free-policy then busy twice ends with free-policy', ['free-policy', 'busy', 'busy'], 'free-policy', 3],
    ['unauthorized ends the reading at once', ['unauthorized'], 'unauthorized', 1],
  ])('%s', async (_, kinds, kind, tries) => {
    const status: Record<string, ScanReply> = { 'free-policy': { status: 404, body: 'data policy' }, busy: { status: 503, body: '' }, unauthorized: { status: 401, body: '' } };
    let n = 0;
    const { transport, sent } = fake((r) => (r.target === 'models' ? models(['a:free', 'b:free', 'c:free']) : status[kinds[n++]]));
    await expect(readSupplierDocument([page], { settings: settings('auto'), transport })).rejects.toMatchObject({ kind });
    expect(sent.filter((s) => s.target === 'chat')).toHaveLength(tries);
  });

  it('without the model list tries the first three preferred free models', async () => {
    const { transport, sent } = fake((r) => (r.target === 'models' ? { status: 500, body: '' } : { status: 503, body: '' }));
    await expect(readSupplierDocument([page], { settings: settings('auto'), transport })).rejects.toMatchObject({ kind: 'busy' });
    expect(sent.filter((s) => s.target === 'chat').map((s) => s.model)).toEqual(['nvidia/nemotron-3.5-super-vl:free', 'google/gemma-4-31b-it:free', 'dots-studio/dots-3-note-preview:free']);
  });

  it('keeps eligible free models only, the preferred first, the free router last', async () => {
    const { transport } = fake(() => ({
      status: 200,
      body: JSON.stringify({
        data: [
          { id: 'x/other:free', pricing: { prompt: '0', completion: '0' }, architecture: { input_modalities: ['image'] } },
          { id: 'google/gemma-4-31b-it:free', pricing: { prompt: '0', completion: '0' }, architecture: { input_modalities: ['image'], output_modalities: ['text'] } },
          { id: 'x/guard:free', pricing: { prompt: '0', completion: '0' }, architecture: { input_modalities: ['image'] } },
          { id: 'x/text:free', pricing: { prompt: '0', completion: '0' }, architecture: { input_modalities: ['text'] } },
          { id: 'x/paid', pricing: { prompt: '1', completion: '0' }, architecture: { input_modalities: ['image'] } },
        ],
      }),
    }));
    expect(await freeModelCandidates(transport, false)).toEqual(['google/gemma-4-31b-it:free', 'x/other:free', 'openrouter/free']);
  });

  it('passes a cancellation on and asks the core to end the request', async () => {
    const controller = new AbortController();
    const cancelled: string[] = [];
    const transport: ScanTransport = {
      send: (req) =>
        new Promise((resolve) => {
          controller.signal.addEventListener('abort', () => resolve({ status: 0, cancelled: true }));
          void req;
        }),
      cancel: async (id) => {
        cancelled.push(id);
        return true;
      },
    };
    const reading = readSupplierDocument([page], { settings: settings(), transport, signal: controller.signal });
    controller.abort();
    await expect(reading).rejects.toMatchObject({ name: 'AbortError' });
    expect(cancelled).toHaveLength(1);
    await expect(reading).rejects.not.toBeInstanceOf(DocumentScanError);
  });
});

describe('the key test', () => {
  it('sends the typed key with five tokens, and a stored key when none is typed', async () => {
    const { transport, sent } = fake(() => ({ status: 200, body: '{}' }));
    await testDocumentScanKey({ apiKey: ' sk-1 ', model: 'anthropic/claude-haiku-5.5', configured: false }, transport);
    expect(sent[0]).toMatchObject({ target: 'test', apiKey: 'sk-1', body: { model: 'anthropic/claude-haiku-5.5', max_tokens: 5, messages: [{ role: 'user', content: 'OK' }] } });
    await testDocumentScanKey({ apiKey: '', model: 'anthropic/claude-haiku-5.5', configured: true }, transport);
    expect(sent[1].apiKey).toBeUndefined();
    await expect(testDocumentScanKey({ apiKey: '', model: 'auto', configured: false }, transport)).rejects.toMatchObject({ kind: 'no-key' });
  });
  it('in the automatic mode, a key typed before it is saved also lets the model list be asked', async () => {
    const { transport, sent } = fake((req) => (req.target === 'models' ? { status: 200, body: '{"data":[]}' } : { status: 200, body: '{}' }));
    await testDocumentScanKey({ apiKey: 'sk-typed', model: 'auto', configured: false }, transport);
    expect(sent.map((s) => [s.target, s.apiKey])).toEqual([
      ['models', 'sk-typed'],
      ['test', 'sk-typed'],
    ]);
  });
  it('shows the core’s refusal of a cashier’s test as the failure', async () => {
    const { transport } = fake(() => new Error('Seul un responsable peut tester une clé'));
    await expect(testDocumentScanKey({ apiKey: 'k', model: 'm', configured: false }, transport)).rejects.toMatchObject({ kind: 'failed', message: 'Seul un responsable peut tester une clé' });
  });
});

describe('the phone’s transport on its PC’s LAN', () => {
  /**
   * The PC's LAN server as a client meets it: each POST /document-scan
   * answered by `answer`; `client` is the windows' LAN client or the phone's
   * own PC client.
   */
  function fakePc(answer: (sent: { requestId: string; target: string; body: string }) => Response | Error, client: 'lan' | 'phone' = 'lan') {
    const posted: { path: string; auth: string | null; sent: { requestId: string; target: string; body: string } }[] = [];
    const fetch = (async (url: string, init: RequestInit) => {
      const path = new URL(url).pathname;
      const sent = JSON.parse(String(init.body));
      posted.push({ path, auth: new Headers(init.headers).get('Authorization'), sent });
      const a = answer(sent);
      if (a instanceof Error) throw a;
      return a;
    }) as typeof globalThis.fetch;
    if (client === 'phone') {
      const deps = { fetch, health: { answered() {}, silent() {} } as never, currentPerson: () => undefined };
      const post = (path: string, body?: unknown) => pcRequest('http://192.168.1.20:8080', path, { method: 'POST', body, token: 'phone-session' }, deps);
      return { transport: lanTransport({ post } as never), posted };
    }
    const lan = new LanApiClient({ baseUrl: () => 'http://192.168.1.20:8080', fetch, desktopToken: () => 'phone-session', realtimeStatus: () => 'offline' });
    return { transport: lanTransport(lan), posted };
  }
  const json = (status: number, v: unknown) => new Response(JSON.stringify(v), { status, headers: { 'Content-Type': 'application/json' } });
  const relayed = (r: ScanReply) => json(200, r);

  it.each([
    ['the service’s reading, relayed', () => relayed(reply(doc())), null],
    ['the service refusing the key, relayed', () => relayed({ status: 401, body: 'bad key' }), 'unauthorized'],
    ['the service busy, relayed', () => relayed({ status: 429, body: 'slow down' }), 'busy'],
    ['an answer the PC cut at its cap', () => relayed({ status: 200, truncated: true }), 'unreadable'],
    ['no way to the PC', () => new TypeError('Failed to fetch'), 'offline'],
    ['the PC refusing a body over its cap', () => json(413, { message: 'Payload Too Large' }), 'too-large'],
    ['the PC reading too many large bodies', () => json(503, { message: 'Too many large requests at once: try again shortly' }), 'busy'],
    ['the PC refusing the person', () => json(403, { message: 'Permission denied: canViewPurchases' }), 'failed'],
    ['the phone’s session ended', () => new Response('', { status: 401 }), 'failed'],
    ['the PC without a key', () => json(400, { message: 'La lecture de documents n’est pas configurée' }), 'no-key'],
  ] as const)('%s', async (_, answer, kind) => {
    for (const client of ['lan', 'phone'] as const) {
      const { transport, posted } = fakePc(answer, client);
      const reading = readSupplierDocument([page], { settings: settings(), transport, supplierHint: 'Laiterie' });
      if (kind === null) expect((await reading).lines[0].name).toBe('Lait 1L');
      else await expect(reading).rejects.toMatchObject({ name: 'DocumentScanError', kind });
      expect(posted).toHaveLength(1);
      expect(posted[0]).toMatchObject({ path: '/document-scan', auth: 'Bearer phone-session', sent: { target: 'chat', requestId: expect.stringMatching(/^scan-/) } });
      // The phone never holds the key: the PC adds it.
      expect(JSON.parse(posted[0].sent.body)).not.toHaveProperty('apiKey');
      expect(Object.keys(posted[0].sent).sort()).toEqual(['body', 'requestId', 'target']);
    }
  });
  it('asks the PC for the model list in the automatic mode and cannot cancel a running request', async () => {
    const { transport, posted } = fakePc((sent) => relayed(sent.target === 'models' ? models(['a:free']) : reply(doc())));
    expect((await readSupplierDocument([page], { settings: settings('auto'), transport })).readBy).toBe('a:free');
    expect(posted.map((p) => p.sent.target)).toEqual(['models', 'chat']);
    expect(await transport.cancel('scan-1')).toBe(false);
  });
});

describe('hostile answers', () => {
  it.each([
    ['more than 1,000 lines', () => reply(doc({ lines: Array.from({ length: 1001 }, () => line()) }))],
    ['more than 64 levels', () => reply(doc({ warnings: [JSON.parse('['.repeat(70) + ']'.repeat(70))] }))],
    ['a reply over 4 MiB', () => ({ status: 200, body: JSON.stringify({ choices: [{ message: { content: JSON.stringify(doc({ warnings: ['x'.repeat(4 * 1024 * 1024)] })) } }] }) })],
    ['lines only under the prototype key', () => ({ status: 200, body: JSON.stringify({ choices: [{ message: { content: '{"__proto__": {"lines": [{"name": "Lait"}]}}' } }] }) })],
  ])('%s is unreadable', async (_, answer) => {
    const { transport } = fake(() => answer());
    await expect(readSupplierDocument([page], { settings: settings(), transport })).rejects.toMatchObject({ kind: 'unreadable' });
  });
  it('keeps 1,000 lines, and texts cut at 200 characters', async () => {
    const { transport } = fake(() => reply(doc({ supplierName: 'S'.repeat(500), lines: Array.from({ length: 1000 }, () => line({ name: `  ${'N'.repeat(300)}` })), warnings: ['<img src=x onerror=alert(1)>'] })));
    const read = await readSupplierDocument([page], { settings: settings(), transport });
    expect(read.lines).toHaveLength(1000);
    expect(read.lines[0].name).toHaveLength(200);
    expect(read.supplierName).toHaveLength(200);
    expect(read.warnings).toEqual(['<img src=x onerror=alert(1)>']);
  });
});

describe('display names', () => {
  it.each([
    ['openrouter/free', 'OpenRouter Free'],
    ['nvidia/nemotron-3.5-super-vl:free', 'Nemotron VL'],
    ['google/gemma-4-26b-a4b-it:free', 'Gemma 4'],
    ['anthropic/claude-sonnet-5.5', 'Claude Sonnet'],
    ['google/gemini-3.8-flash', 'Gemini Flash'],
    ['dots-studio/dots-3-note-preview:free', 'dots-3-note-preview'],
  ])('%s is %s', (id, name) => expect(modelDisplayName(id)).toBe(name));
});
