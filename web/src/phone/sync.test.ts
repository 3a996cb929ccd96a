import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakePage } from '../test_support/fake_page';
import { saveLink, readLink, type PcLink } from './link';
import { PcError } from './pc_request';
import { changedFields, classifyFailure, documentKey, queueDocument, readOutbox, refundWaitsFor, saveOutbox, trimOutbox, untoldRefusals, type OutboxEntry } from './outbox';
import { checkDeposit, checkoutFailureKey, discountRefusalKey, keptAttempt, paymentView, shortArticles, scannedReceipt } from './sell/sell_rules';
import { applyLineDiscount, checkTicketDiscount } from '../till/pricing';

const core = vi.hoisted(() => ({ calls: [] as { name: string; args: unknown }[], answer: (_n: string, _a: unknown): unknown => null }));
vi.mock('../data/commands', () => ({
  callCore: async (name: string, args: unknown) => {
    core.calls.push({ name, args });
    return core.answer(name, args);
  },
  hasDesktopRuntime: () => true,
}));

const { copyCatalogue, endLink, installMirror, installMirrorWhenReady, outboxNow, PAGES_AFTER_A_FAILED_COPY_MS, pullFromPc, queueForPc, sendDocuments, snapshotParts } =
  await import('./sync');
const { signInLinked } = await import('./signin');
const { diagnoseUnreachable } = await import('./pairing');

const BASE = 'http://192.168.1.20:8080';
const LINK: PcLink = { baseUrl: BASE, storeName: 'Nour', token: 'krd1.t', user: { id: 'manager-1', name: 'Ana' }, credential: 'device', linkedAt: '2025-03-01T08:00:00.000Z' };

interface Sent {
  method: string;
  path: string;
  body: unknown;
}
let sent: Sent[];
let answer: (s: Sent) => Response | Error;

beforeEach(() => {
  fakePage();
  sent = [];
  core.calls = [];
  core.answer = () => null;
  answer = () => new Response('{}');
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const s = { method: init.method ?? 'GET', path: url.slice(BASE.length), body: init.body ? JSON.parse(String(init.body)) : undefined };
    sent.push(s);
    const r = answer(s);
    if (r instanceof Error) throw r;
    return r;
  });
  saveLink({ ...LINK, mirror: true });
});
afterEach(() => vi.unstubAllGlobals());

const sale = (id: string, total = 100, clientId: string | null = null) => ({
  kind: 'sale' as const,
  sale: { id, total, clientId, items: [{ id: 'p-milk', quantity: 3 }] },
});
const at = (minutes: number) => new Date(Date.UTC(2025, 2, 1, 8, minutes)).toISOString();

function queue(...docs: Parameters<typeof queueDocument>[1][]): void {
  let list: OutboxEntry[] = [];
  docs.forEach((d, i) => (list = queueDocument(list, d, BASE, 'cashier-1', at(i))));
  saveOutbox(list);
}

describe('the outbox', () => {
  it('keys each document once', () => {
    expect(documentKey({ kind: 'refund', saleId: 'S', itemIds: ['b', 'a'], reason: '' })).toBe('refund:S:a,b');
    expect(documentKey({ kind: 'refund', saleId: 'S', itemIds: [], reason: '' })).toBe('refund:S:all');
    const once = queueDocument(queueDocument([], sale('s1'), BASE, 'c', at(0)), sale('s1'), BASE, 'c', at(1));
    expect(once).toHaveLength(1);
  });

  it('an article not sent yet takes the new record and stays created', () => {
    let list = queueDocument([], { kind: 'product', product: { id: 'p', name: 'A' }, created: true }, BASE, 'c', at(0));
    list = queueDocument(list, { kind: 'product', product: { id: 'p', name: 'B', image: 'x'.repeat(200_001) }, created: false }, BASE, 'c', at(1));
    expect(list).toHaveLength(1);
    expect(list[0].document).toEqual({ kind: 'product', product: { id: 'p', name: 'B', image: '' }, created: true });
  });

  // A new copy of the shop shows a sale as the PC still has it: a refund of
  // it waiting to be sent says it is refunded already.
  it('knows a refund waiting for a sale, and forgets it once sent', () => {
    const waiting = queueDocument([], { kind: 'refund', saleId: 'S', itemIds: [], reason: 'x' }, BASE, 'c', at(0));
    expect([refundWaitsFor(waiting, 'S'), refundWaitsFor(waiting, 'T')]).toEqual([true, false]);
    expect(refundWaitsFor([{ ...waiting[0], status: 'synced' }], 'S')).toBe(false);
  });

  it('keeps every unsent entry and the 30 sent ones updated last', () => {
    const entries: OutboxEntry[] = [];
    for (let i = 0; i < 31; i += 1) entries.push({ ...queueDocument([], sale(`s${i}`), BASE, 'c', at(i))[0], status: 'synced' });
    entries.push({ ...queueDocument([], sale('waiting'), BASE, 'c', at(0))[0] });
    const kept = trimOutbox(entries).map((e) => e.id);
    expect(kept).toHaveLength(31);
    expect(kept).not.toContain('s0');
    expect(kept).toContain('waiting');
  });

  it.each([
    [new Error('x'), 'refused'],
    [new PcError(0, 'PC unreachable'), 'offline'],
    [new PcError(503, 'busy'), 'offline'],
    [new PcError(401, 'device:removed'), 'login'],
    [new PcError(409, 'sync:day-closed'), 'day-closed'],
    [new PcError(409, 'sync:stock Lait'), 'stock'],
    [new PcError(409, 'sync:unheard-of'), 'refused'],
    [new PcError(403, 'no'), 'forbidden'],
    [new PcError(404, ''), 'old-pc'],
    [new PcError(400, 'bad'), 'refused'],
  ])('%s is %s', (error, reason) => {
    expect(classifyFailure(error)).toBe(reason);
  });
});

describe('sending the documents', () => {
  it('a sale refused for its stock is refused; one met by a 503 waits, stops the round and holds back its refund', async () => {
    queue(sale('s1'), sale('s2'), { kind: 'refund', saleId: 's2', itemIds: [], reason: 'r' }, sale('s3'));
    answer = (s) => {
      if (s.path.startsWith('/products/')) return new Response('{}');
      const id = (s.body as { sale?: { id: string } })?.sale?.id;
      if (id === 's1') return new Response('"sync:stock Lait"', { status: 409 });
      if (id === 's2') return new Response('busy', { status: 503 });
      return new Response('{}');
    };
    const report = await sendDocuments(false);
    expect(report).toEqual({ sent: 0, waiting: 3, refused: 1 });
    const byId = Object.fromEntries(readOutbox().map((e) => [e.id, e]));
    expect(byId.s1).toMatchObject({ status: 'refused', refusal: 'stock', attempts: 1 });
    expect(byId.s2).toMatchObject({ status: 'pending', refusal: 'offline' });
    expect(sent.filter((s) => s.path === '/sync/sales')).toHaveLength(2);
    expect(sent.some((s) => s.path === '/sync/refunds')).toBe(false);

    // Within 2 minutes an unforced round does not send the refused sale again; a forced one does.
    answer = () => new Response('{}');
    sent = [];
    expect(await sendDocuments(false, () => Date.now())).toEqual({ sent: 3, waiting: 0, refused: 1 });
    expect(sent.filter((s) => s.path === '/sync/sales').map((s) => (s.body as { sale: { id: string } }).sale.id)).toEqual(['s2', 's3']);
    sent = [];
    expect(await sendDocuments(true)).toEqual({ sent: 1, waiting: 0, refused: 0 });
    expect(readLink()?.pushedEntityIds).toEqual(expect.arrayContaining(['s1', 's2', 's3']));
  });

  it('a sale let past the credit limit on the phone says so to the PC, the person who queued it named, and one of the shop’s order names it', async () => {
    saveLink({ ...LINK, mirror: true, namesPeople: true });
    queue({ ...sale('s-credit', 320, 'c1'), creditLimitOverride: true }, { ...sale('s-plain'), sourceDocumentId: 'ord-1' });
    answer = (s) => (s.path.startsWith('/products/') || s.path.startsWith('/contacts/') ? new Response('{}') : new Response('{"received":"posted"}'));
    const headers: (string | null)[] = [];
    const fetched = globalThis.fetch;
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      if (url.endsWith('/sync/sales')) headers.push(new Headers(init.headers).get('X-KR-Person'));
      return fetched(url, init);
    });
    expect(await sendDocuments(false)).toEqual({ sent: 2, waiting: 0, refused: 0 });
    const bodies = sent.filter((s) => s.path === '/sync/sales').map((s) => s.body);
    expect(bodies).toEqual([
      { sale: expect.objectContaining({ id: 's-credit' }), credit_limit_override: true },
      { sale: expect.objectContaining({ id: 's-plain' }), source_document_id: 'ord-1' },
    ]);
    expect(headers).toEqual(['cashier-1', 'cashier-1']);
  });

  it('an article or customer missing on the PC is created as it stood before the waiting documents, which the PC then applies', async () => {
    // The phone's own checkout already took the waiting sale off: 10 left of
    // 13, and Lina owes 50 on its account. Created with what the phone shows,
    // the PC took the sale off again (7) and booked the debt twice.
    saveLink({ ...LINK, mirror: false });
    queue(sale('s1'), { ...sale('s2', 50, 'c-lina'), sale: { ...sale('s2', 50, 'c-lina').sale, paymentMethod: 'credit', items: [] } });
    core.answer = (name) =>
      name === 'products_by_ids' ? [{ id: 'p-milk', name: 'Lait', stock: 10 }] : name === 'get_contacts' ? [{ id: 'c-lina', name: 'Lina', balance: -50 }] : null;
    answer = (s) => (s.method === 'GET' && (s.path === '/products/p-milk' || s.path === '/contacts/c-lina') ? new Response('no', { status: 404 }) : new Response('{}'));
    await sendDocuments(false);
    const created = sent.find((s) => s.method === 'POST' && s.path === '/products');
    expect(created?.body).toMatchObject({ id: 'p-milk', stock: 13 });
    expect(sent.find((s) => s.method === 'POST' && s.path === '/contacts')?.body).toMatchObject({ id: 'c-lina', balance: 0 });
    expect(readLink()?.remoteProductIds).toContain('p-milk');
  });

  it('a refund carries the phone’s id for it, and one refused as refunded elsewhere is told', async () => {
    queue(sale('s1'), { kind: 'refund', saleId: 's1', itemIds: [], reason: 'r', attemptId: 'refund-1' }, { kind: 'refund', saleId: 's0', itemIds: ['a'], reason: 'r' });
    answer = (s) =>
      s.path === '/sync/refunds' && (s.body as { attempt_id?: string }).attempt_id
        ? new Response('"sync:refused: kr:refund.already-refunded"', { status: 409 })
        : new Response('{"received":"posted"}');
    expect(await sendDocuments(false)).toEqual({ sent: 2, waiting: 0, refused: 1 });
    expect(sent.filter((s) => s.path === '/sync/refunds').map((s) => s.body)).toEqual([
      { sale_id: 's1', item_ids: [], reason: 'r', attempt_id: 'refund-1' },
      { sale_id: 's0', item_ids: ['a'], reason: 'r' },
    ]);
  });

  it('an article or customer made on the phone and edited after a sale reaches the PC with its figures before the sale', async () => {
    saveLink({ ...LINK, mirror: false });
    queue(
      { kind: 'product', product: { id: 'p-milk', name: 'Lait', stock: 10 }, created: true },
      { kind: 'contact', contact: { id: 'c-lina', name: 'Lina', balance: 0 }, created: true },
      { ...sale('s1', 100, 'c-lina'), sale: { ...sale('s1', 100, 'c-lina').sale, paymentMethod: 'credit' } },
      // Edited after the sale: the phone's own stock and balance hold it.
      { kind: 'product', product: { id: 'p-milk', name: 'Lait entier', stock: 7 }, created: false },
      { kind: 'contact', contact: { id: 'c-lina', name: 'Lina B.', balance: -100 }, created: false },
    );
    answer = () => new Response('{"received":"posted"}');
    expect(await sendDocuments(false)).toEqual({ sent: 3, waiting: 0, refused: 0 });
    expect(sent.find((s) => s.method === 'POST' && s.path === '/products')?.body).toEqual({ id: 'p-milk', name: 'Lait entier', stock: 10 });
    expect(sent.find((s) => s.method === 'POST' && s.path === '/contacts')?.body).toEqual({ id: 'c-lina', name: 'Lina B.', balance: 0 });
  });

  it('an article or customer edited again while its earlier record is on its way keeps the new one waiting', async () => {
    saveLink({ ...LINK, mirror: false });
    queueForPc({ kind: 'product', product: { id: 'p', name: 'A', price: 100 }, created: false });
    let release: () => void = () => undefined;
    let reached: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const patching = new Promise<void>((resolve) => (reached = resolve));
    answer = (s) => {
      if (s.method !== 'PATCH') return new Response('{}');
      reached();
      return gate.then(() => new Response('{}')) as unknown as Response;
    };
    const round = sendDocuments(false);
    // The earlier record is on its way, held there until released.
    await patching;
    queueForPc({ kind: 'product', product: { id: 'p', name: 'A', price: 120 }, created: false });
    release();
    await round;
    expect(readOutbox().map((e) => [e.id, e.status, (e.document as unknown as { product: { price: number } }).product.price])).toEqual([['product:p', 'pending', 120]]);
    sent = [];
    await sendDocuments(false);
    expect(sent.filter((s) => s.method === 'PATCH').map((s) => (s.body as { price: number }).price)).toEqual([120]);
    expect(readOutbox()[0].status).toBe('synced');
  });

  // Edits queued while the PC changed other fields: only the fields the
  // person changed reach it, those of two edits queued one after the other.
  it('an edit of an article or a customer sends the fields the person changed', async () => {
    saveLink({ ...LINK, mirror: false });
    queueForPc({ kind: 'product', product: { id: 'p', name: 'A', price: 120, cost: 80, stock: 4 }, created: false, changed: ['price'] });
    queueForPc({ kind: 'product', product: { id: 'p', name: 'A', price: 120, cost: 80, shelf: 'B2', stock: 4 }, created: false, changed: ['shelf'] });
    queueForPc({ kind: 'contact', contact: { id: 'c', name: 'Karim', phone: '0555', creditLimit: 0 }, created: false, changed: ['phone'] });
    answer = (s) =>
      s.method === 'GET' && s.path === '/contacts/c' ? new Response(JSON.stringify({ id: 'c', name: 'Karim', phone: '0550', creditLimit: 5000 })) : new Response('{}');
    await sendDocuments(false);
    expect(sent.find((s) => s.method === 'PATCH')?.body).toEqual({ id: 'p', price: 120, shelf: 'B2' });
    expect(sent.find((s) => s.method === 'POST' && s.path === '/contacts')?.body).toEqual({ id: 'c', name: 'Karim', phone: '0555', creditLimit: 5000 });
    expect(changedFields({ id: 'p', name: 'A', stock: 1, tags: ['x'] }, { id: 'p', name: 'A', stock: 9, tags: ['y'], price: 3 })).toEqual(['price', 'tags']);
  });

  it('a phone the PC removed keeps what waits, says why, and sends nothing more', async () => {
    queue(sale('s1'), sale('s2'));
    answer = (s) => (s.path === '/sync/sales' ? new Response('device:removed', { status: 401 }) : new Response('{}'));
    await sendDocuments(false);
    expect(readLink()).toMatchObject({ requiresLogin: true, endedBecause: 'removed' });
    expect(readOutbox().map((e) => [e.id, e.status, e.refusal])).toEqual([
      ['s1', 'pending', 'removed'],
      ['s2', 'pending', 'removed'],
    ]);
    expect(untoldRefusals(readOutbox(), BASE).map((e) => e.id)).toEqual(['s1', 's2']);
    sent = [];
    await expect(sendDocuments(true)).resolves.toEqual({ sent: 0, waiting: 0, refused: 0 });
    expect(sent).toEqual([]);
  });

  it('a removal learnt from the pages marks what waits the same way', async () => {
    queue(sale('s1'));
    answer = () => new Response('device:removed', { status: 401 });
    await expect(pullFromPc(false)).rejects.toMatchObject({ status: 401 });
    endLink(readLink()!, new PcError(401, 'device:removed'));
    expect(readOutbox()[0]).toMatchObject({ status: 'pending', refusal: 'removed' });
  });
});

describe('the catalogue without a mirror', () => {
  const digest = (n: number, version: string) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`p${i}`, version]));
  function stored(n: number) {
    localStorage.setItem('kr-phone-pc-catalogue-tags-v1', JSON.stringify({ baseUrl: BASE, tag: 'old', products: digest(n, 'v1'), contacts: {} }));
  }

  it.each([
    [300, 'pick'],
    [301, 'everything'],
  ])('%i changed records are %s', async (n, way) => {
    saveLink({ ...LINK, mirror: false });
    stored(n);
    answer = (s) => {
      if (s.path.startsWith('/sync/catalogue?')) return new Response(JSON.stringify({ tag: 'new', unchanged: false, products: digest(n, 'v2'), contacts: {} }));
      if (s.path === '/sync/catalogue/pick') return new Response(JSON.stringify({ products: [{ id: 'p0' }], contacts: [] }));
      return new Response('[]');
    };
    await copyCatalogue(readLink()!);
    const asked = sent.map((s) => s.path);
    if (way === 'pick') expect(asked).toEqual(['/sync/catalogue?known=old', '/sync/catalogue/pick']);
    else expect(asked).toEqual(['/sync/catalogue?known=old', '/products', '/contacts']);
  });

  it("stores the PC's articles as the shop's copy, not as a user's import", async () => {
    saveLink({ ...LINK, mirror: false });
    answer = (s) => {
      if (s.path.startsWith('/sync/catalogue')) return new Response('{}', { status: 404 });
      if (s.path === '/products') return new Response(JSON.stringify([{ id: 'p1' }, { id: 'p2' }]));
      return new Response('[]');
    };
    await copyCatalogue(readLink()!);
    const stored = core.calls.filter((c) => c.name === 'bulk_import_products').map((c) => c.args as { shopCopy?: boolean; products: unknown[] });
    expect(stored).toHaveLength(1);
    expect(stored[0]).toMatchObject({ shopCopy: true, products: [{ id: 'p1' }, { id: 'p2' }] });
  });

  it('copies the contacts of the types it knows and leaves out a row stored on the PC under another', async () => {
    saveLink({ ...LINK, mirror: false });
    answer = (s) => {
      if (s.path.startsWith('/sync/catalogue')) return new Response('{}', { status: 404 });
      if (s.path === '/contacts')
        return new Response(JSON.stringify([{ id: 'ct-lina', type: 'client' }, { id: 'ct-old', type: 'fournisseur' }, { id: 'ct-atlas', type: 'supplier' }]));
      return new Response('[]');
    };
    // The phone's core takes a new contact of a known type only.
    core.answer = (name, args) => {
      const type = (args as { contact?: { type?: string } }).contact?.type;
      if (name === 'upsert_contact' && !['client', 'reseller', 'supplier'].includes(type ?? '')) throw new Error(`Type de contact inconnu : « ${type} »`);
      return null;
    };
    await copyCatalogue(readLink()!);
    expect(core.calls.filter((c) => c.name === 'upsert_contact').map((c) => (c.args as { contact: { id: string } }).contact.id)).toEqual(['ct-lina', 'ct-atlas']);
    // Their balances are the PC's: stored as the shop's copy, not as a user's save.
    expect(core.calls.filter((c) => c.name === 'upsert_contact').every((c) => (c.args as { shopCopy?: boolean }).shopCopy === true)).toBe(true);
  });

  // Paired again while its documents wait (the link had ended): the PC's
  // balance lacks the phone's own credit sale and payment, which the phone's
  // screens and its credit limit must still count until they go.
  it("keeps the phone's waiting credit sales and payments in a copied customer's balance", async () => {
    saveLink({ ...LINK, mirror: false });
    const onAccount = sale('s-wait', 150, 'ct-lina');
    queue({ ...onAccount, sale: { ...onAccount.sale, paymentMethod: 'credit' } }, { kind: 'payment', movementId: 'm-wait', contactId: 'ct-lina', contactName: 'Lina', amount: 40 });
    answer = (s) => {
      if (s.path.startsWith('/sync/catalogue')) return new Response('{}', { status: 404 });
      if (s.path === '/contacts')
        return new Response(JSON.stringify([{ id: 'ct-lina', type: 'client', balance: -800 }, { id: 'ct-atlas', type: 'client', balance: -20 }]));
      return new Response('[]');
    };
    await copyCatalogue(readLink()!, true);
    const balances = core.calls
      .filter((c) => c.name === 'upsert_contact')
      .map((c) => (c.args as { contact: { id: string; balance: number } }).contact)
      .map((k) => [k.id, k.balance]);
    expect(balances).toEqual([
      ['ct-lina', -800 - 150 + 40],
      ['ct-atlas', -20],
    ]);
  });

  it('keeps following the shop past a contact the phone refuses, and asks for that one again', async () => {
    saveLink({ ...LINK, mirror: false });
    // Stored on the PC before its terms or texts were bounded: the phone's core refuses it.
    answer = (s) => {
      if (s.path === '/sync/catalogue') return new Response(JSON.stringify({ tag: 't1', unchanged: false, products: {}, contacts: { 'ct-old': 'v1', 'ct-lina': 'v1' } }));
      if (s.path === '/contacts') return new Response(JSON.stringify([{ id: 'ct-old', type: 'client' }, { id: 'ct-lina', type: 'client' }]));
      return new Response('[]');
    };
    core.answer = (name, args) => {
      if (name === 'upsert_contact' && (args as { contact: { id: string } }).contact.id === 'ct-old') throw new Error('Délai de paiement invalide : au plus 36 500 jours');
      return null;
    };
    await copyCatalogue(readLink()!);
    expect(core.calls.filter((c) => c.name === 'upsert_contact').map((c) => (c.args as { contact: { id: string } }).contact.id)).toEqual(['ct-old', 'ct-lina']);
    expect(readLink()!.lastCatalogueSyncAt).toBeDefined();
    // The one refused is not taken as copied: the next digest lists it as changed.
    const tags = JSON.parse(localStorage.getItem('kr-phone-pc-catalogue-tags-v1')!) as { tag: string; contacts: Record<string, string> };
    expect(tags.tag).toBe('t1');
    expect(tags.contacts).toEqual({ 'ct-lina': 'v1' });
  });

  it("takes the PC's tariffs as they stand: one it archived is archived here, the phone's own are kept, and one naming only customers not copied is not kept", async () => {
    saveLink({ ...LINK, mirror: false, pcPriceListIds: ['pl-a', 'pl-archived'] });
    answer = (s) => {
      if (s.path === '/price-lists')
        return new Response(JSON.stringify([
          { id: 'pl-a', customerIds: ['ct-gone', 'ct-here'] },
          { id: 'pl-b', customerIds: [] },
          { id: 'pl-bad', customerIds: [] },
          { id: 'pl-gone-only', customerIds: ['ct-gone'] },
        ]));
      if (s.path.startsWith('/sync/catalogue')) return new Response('{}', { status: 404 });
      return new Response('[]');
    };
    core.answer = (name, args) => {
      if (name === 'get_contacts') return [{ id: 'ct-here' }];
      if (name === 'get_price_lists') return [{ id: 'pl-a' }, { id: 'pl-b' }, { id: 'pl-archived' }, { id: 'pl-phone' }];
      if (name === 'save_price_list' && (args as { priceList: { id: string } }).priceList.id === 'pl-bad') throw new Error('refused');
      return null;
    };
    await expect(pullFromPc(true)).resolves.toBe('pulled');
    const saved = core.calls.filter((c) => c.name === 'save_price_list').map((c) => (c.args as { priceList: unknown }).priceList);
    expect(saved).toEqual([
      { id: 'pl-a', customerIds: ['ct-here'] },
      { id: 'pl-b', customerIds: [] },
      { id: 'pl-bad', customerIds: [] },
    ]);
    expect(core.calls.filter((c) => c.name === 'save_price_list').every((c) => (c.args as { shopCopy?: boolean }).shopCopy === true)).toBe(true);
    expect(core.calls.filter((c) => c.name === 'archive_price_list').map((c) => c.args)).toEqual([{ id: 'pl-archived' }]);
    expect(readLink()?.pcPriceListIds).toEqual(['pl-a', 'pl-b', 'pl-bad']);
  });

  it('a snapshot of 1,048,577 bytes goes in 3 parts', () => {
    expect([snapshotParts(0), snapshotParts(524_288), snapshotParts(1_048_577)]).toEqual([1, 1, 3]);
  });
});

describe('paying on the phone', () => {
  it.each([
    [300, 0],
    [301, 5],
    [45_000, 675],
    [150_000, 3000],
  ])('a cash total of %i carries a stamp of %i', (total, stamp) => {
    expect(paymentView(total, 'cash', true).stamp).toBe(stamp);
    expect(paymentView(total, 'card', true).stamp).toBe(0);
  });

  it('offers "Exact" and three rounded amounts, without repeats', () => {
    expect(paymentView(1250, 'card', false).quick).toEqual([1300, 1500, 2000]);
  });

  it('a deposit must stay below what is due; empty is none', () => {
    expect(checkDeposit('', 500)).toEqual({ ok: true, value: 0 });
    expect(checkDeposit('200', 500)).toEqual({ ok: true, value: 200 });
    expect(checkDeposit('500', 500)).toEqual({ ok: false });
    expect(checkDeposit('-1', 500)).toEqual({ ok: false });
  });

  it('a fixed discount over the subtotal counts as 100 % against the caps', () => {
    const line = { id: 'p', name: 'Lait', quantity: 1, price: 100, maxDiscountPercent: 50 };
    expect(checkTicketDiscount([line], { type: 'fixed', value: 150 }).ok).toBe(false);
    expect(checkTicketDiscount([{ ...line, maxDiscountPercent: 100 }], { type: 'fixed', value: 150 }).ok).toBe(true);
  });

  it('tells a refused discount in the phone’s words', () => {
    const line = { id: 'p', name: 'Lait', quantity: 1, price: 100, maxDiscountPercent: 20 };
    const refusal = (value: string, cap = 20) => {
      const d = applyLineDiscount({ ...line, maxDiscountPercent: cap }, { type: 'percent', value });
      return d.ok ? undefined : discountRefusalKey(d.refusal);
    };
    expect(refusal('101')).toEqual(['phone.discount.over100', {}]);
    expect(refusal('30')).toEqual(['phone.discount.capped', { name: 'Lait', cap: 20 }]);
    expect(refusal('5', 0)).toEqual(['phone.discount.none', { name: 'Lait' }]);
    expect(refusal('abc')).toEqual(['phone.discount.invalid', {}]);
    expect(refusal('10')).toBeUndefined();
  });

  it('names the articles the cart takes past their stock', () => {
    const lines = [
      { id: 'p-milk', name: 'Lait', quantity: 3, price: 1 },
      { id: 'bundle:b', name: 'Lot', quantity: 2, price: 1, bundleComponents: [{ productId: 'p-bread', name: 'Pain', quantity: 2, unitPrice: 1 }] },
      { id: 'svc', name: 'Pose', quantity: 9, price: 1, productType: 'service' },
    ];
    const stock: Record<string, number> = { 'p-milk': 3, 'p-bread': 3 };
    expect(shortArticles(lines, (id) => stock[id])).toEqual(['Pain']);
  });

  it('a retried checkout of the same cart keeps its attempt id; a changed cart gets a new one', () => {
    let n = 0;
    const make = () => `sale-${++n}`;
    const first = keptAttempt({ items: [], customer: null, discount: { type: 'percent', value: 0 }, sourceDocument: null }, make);
    const again = keptAttempt(first.cart, make);
    expect(again.id).toBe(first.id);
    expect(keptAttempt({ ...first.cart, attemptId: undefined }, make).id).not.toBe(first.id);
  });

  it.each([
    [{ name: 'BackendRefusal', code: 'credit.limit', message: 'x' }, 'phone.checkout.creditLimit'],
    [{ name: 'BackendRefusal', code: 'stock.insufficient', message: 'x' }, 'phone.checkout.stock'],
    [{ name: 'BackendRefusal', code: 'day.closed', message: 'x' }, 'phone.checkout.day'],
    [{ name: 'BackendRefusal', code: 'session.required', message: 'x' }, 'phone.checkout.session'],
    [{ name: 'BackendRefusal', code: 'permission.refunds', message: 'x' }, 'phone.checkout.permission'],
    [{ name: 'BackendRefusal', code: 'checkout.attempt-reused', message: 'x' }, 'phone.checkout.failed'],
    [new Error('Le plafond du client'), 'phone.checkout.creditLimit'],
    [new Error('No business day'), 'phone.checkout.day'],
    [new Error('token expired'), 'phone.checkout.permission'],
    [new Error('boom'), 'phone.checkout.failed'],
  ])('%o is told as %s', (error, key) => {
    const e = error instanceof Error ? error : Object.assign(new Error(error.message), error);
    expect(checkoutFailureKey(e)).toBe(key);
  });
});

describe('a code scanned on the sell screen', () => {
  it.each([
    ['R2024051809', true, 'R2024051809'],
    [' r2024051809 ', true, 'R2024051809'],
    ['R2024051809', false, null],
    ['R202405180', true, null],
    ['6130000000012', true, null],
  ] as const)('%j with the sales right %s opens the receipt %s', (text, may, receipt) => {
    expect(scannedReceipt(text, may)).toBe(receipt);
  });
});

describe('the outbox when the storage is full', () => {
  it('keeps the document in memory, says so, and saves it with the next round', async () => {
    const local = localStorage as unknown as { setItem: (k: string, v: string) => void };
    const setItem = local.setItem.bind(localStorage);
    local.setItem = (k, v) => {
      if (k.includes('outbox')) throw new Error('QuotaExceededError');
      setItem(k, v);
    };
    expect(queueForPc(sale('sale-full'))).toBe(false);
    expect(readOutbox()).toHaveLength(0);
    expect(outboxNow().map((e) => e.id)).toHaveLength(1);
    local.setItem = setItem;
    answer = () => new Response('busy', { status: 503 });
    await sendDocuments(true);
    expect(readOutbox().map((e) => e.status)).toEqual(['pending']);
  });
});

describe("the PC's journal", () => {
  const page = (journal: string, cursor: number, changes: unknown[] = []) => new Response(JSON.stringify({ changes, cursor, more: false, journal }));
  const snapshot = (rev: number, journal: string) =>
    new Response(new Uint8Array(300), { headers: { 'x-kr-sync-rev': String(rev), 'x-kr-sync-journal': journal } });

  it('pages of another journal bring a new copy of the shop; the waiting sale stays in the outbox', async () => {
    saveLink({ ...LINK, mirror: true, syncRev: 5400, syncJournal: 'journal-sqlite', remoteProductIds: ['p-milk'], remoteContactIds: ['c1'] });
    queue(sale('s-waiting'));
    answer = (s) => (s.path.startsWith('/sync/snapshot') ? snapshot(120, 'journal-pg') : page('journal-pg', 5400));
    await expect(pullFromPc(false)).resolves.toBe('pulled');
    expect(core.calls.map((c) => c.name)).toEqual(['phone_mirror_chunk', 'phone_mirror_install']);
    expect(readLink()).toMatchObject({ syncRev: 120, syncJournal: 'journal-pg', provisional: true });
    expect(outboxNow()).toHaveLength(1);
    // What was known to exist on the PC belonged to the database it left.
    expect(readLink()).toMatchObject({ remoteProductIds: [], remoteContactIds: [] });

    // The next round follows the new journal from the copy's revision.
    sent = [];
    core.calls = [];
    answer = () => page('journal-pg', 121, [{ rev: 121, table: 'products', key: ['p-milk'], row: { id: 'p-milk' } }]);
    await pullFromPc(false);
    expect(sent.map((x) => x.path)).toEqual(['/sync/changes?after=120&limit=2000&copies=1']);
    expect(core.calls.map((c) => c.name)).toEqual(['phone_mirror_apply']);
    expect(readLink()?.syncRev).toBe(121);
  });

  it('a phone further behind than a copy is worth takes the copy instead of the pages, and follows from it', async () => {
    saveLink({ ...LINK, mirror: true, syncRev: 10, syncJournal: 'journal-sqlite' });
    answer = (s) =>
      s.path.startsWith('/sync/snapshot')
        ? snapshot(900000, 'journal-sqlite')
        : new Response(JSON.stringify({ changes: [], copy: true, cursor: 10, more: true, journal: 'journal-sqlite' }));
    await expect(pullFromPc(false)).resolves.toBe('pulled');
    expect(sent.map((x) => x.path)).toEqual(['/sync/changes?after=10&limit=2000&copies=1', '/sync/snapshot']);
    expect(core.calls.map((c) => c.name)).toEqual(['phone_mirror_chunk', 'phone_mirror_install']);
    expect(readLink()).toMatchObject({ syncRev: 900000, syncJournal: 'journal-sqlite' });
  });

  // A copy that keeps failing (a full disk, a PC slower to make it than the
  // phone waits) stopped the phone following the shop: every round asked a
  // copy again. Pages are read meanwhile, and a copy is tried again later.
  it('a phone whose copy failed reads the pages for a while, then tries a copy again', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T10:00:00Z'), toFake: ['Date'] });
    try {
      saveLink({ ...LINK, mirror: true, syncRev: 10, syncJournal: 'j' });
      answer = (s) =>
        s.path.startsWith('/sync/snapshot')
          ? new Response('copy failed', { status: 500 })
          : s.path.includes('copies=1')
            ? new Response(JSON.stringify({ changes: [], copy: true, cursor: 10, more: true, journal: 'j' }))
            : page('j', 11, [{ rev: 11, table: 'products', key: ['p-milk'], row: { id: 'p-milk' } }]);
      await expect(pullFromPc(false)).rejects.toBeDefined();
      expect(readLink()?.copyFailedAt).toBeDefined();
      sent = [];
      await pullFromPc(false);
      expect(sent.map((x) => x.path)).toEqual(['/sync/changes?after=10&limit=2000']);
      expect(readLink()?.syncRev).toBe(11);

      vi.setSystemTime(Date.now() + PAGES_AFTER_A_FAILED_COPY_MS);
      sent = [];
      answer = (s) =>
        s.path.startsWith('/sync/snapshot')
          ? snapshot(900000, 'j')
          : new Response(JSON.stringify({ changes: [], copy: true, cursor: 11, more: true, journal: 'j' }));
      await expect(pullFromPc(false)).resolves.toBe('pulled');
      expect(sent.map((x) => x.path)).toEqual(['/sync/changes?after=11&limit=2000&copies=1', '/sync/snapshot']);
      expect(readLink()?.syncRev).toBe(900000);
      expect(readLink()?.copyFailedAt).toBeUndefined();

      // A copy the PC asked to wait for, failing once it is due: the pages
      // too, where the next round asked a copy of the same PC again.
      saveLink({ ...LINK, mirror: true, syncRev: 10, syncJournal: 'j', copyAgainAt: new Date(Date.now() - 1000).toISOString() });
      answer = (s) =>
        s.path.startsWith('/sync/snapshot')
          ? new Response('copy failed', { status: 500 })
          : page('j', 11, [{ rev: 11, table: 'products', key: ['p-milk'], row: { id: 'p-milk' } }]);
      await expect(pullFromPc(false)).rejects.toBeDefined();
      sent = [];
      await pullFromPc(false);
      expect(sent.map((x) => x.path)).toEqual(['/sync/changes?after=10&limit=2000']);
    } finally {
      vi.useRealTimers();
    }
  });

  // A copy whose connection dies half-way ends as silence, where the round
  // waited until the network gave up and held every document behind it.
  it('a copy that stops arriving ends at the time limit as silence', async () => {
    const stalled = (async (_url: string, init: RequestInit) => {
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new Uint8Array(16));
          init.signal?.addEventListener('abort', () => controller.error(new DOMException('aborted', 'AbortError')));
        },
      });
      return new Response(body, { headers: { 'x-kr-sync-rev': '5' } });
    }) as typeof fetch;
    await expect(installMirror(BASE, 'krd1.t', stalled, 20)).rejects.toMatchObject({ status: 0, message: 'PC unreachable' });
  });

  it('pages are read to the last, however many, and a page that moves the cursor nowhere ends the round', async () => {
    saveLink({ ...LINK, mirror: true, syncRev: 0, syncJournal: 'j' });
    let n = 0;
    answer = () => {
      n += 1;
      return new Response(JSON.stringify({ changes: [], cursor: n < 1200 ? n : 1199, more: true, journal: 'j' }));
    };
    await pullFromPc(false);
    expect(sent).toHaveLength(1200);
    expect(readLink()?.syncRev).toBe(1199);
  });

  it('a PC moving its shop is asked for the copy again only when it said, and nothing meanwhile', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date('2025-03-01T09:00:00.000Z'));
      saveLink({ ...LINK, mirror: true, syncRev: 5400, syncJournal: 'journal-sqlite' });
      queue(sale('s-waiting'));
      const moving = () => new Response('sync:moving: the shop is moving', { status: 503, headers: { 'retry-after': '30' } });
      answer = (s) => (s.path.startsWith('/sync/snapshot') ? moving() : page('journal-pg', 5400));
      await expect(pullFromPc(false)).resolves.toBe('nothing');
      expect(readLink()).toMatchObject({ syncRev: 5400, syncJournal: 'journal-sqlite', copyAgainAt: '2025-03-01T09:00:30.000Z' });
      expect(core.calls).toEqual([]);
      // Rounds within the 30 s ask the PC nothing for the copy.
      sent = [];
      vi.setSystemTime(new Date('2025-03-01T09:00:29.000Z'));
      await expect(pullFromPc(false)).resolves.toBe('nothing');
      expect(sent).toEqual([]);
      // Then the copy comes; the waiting sale stays in the outbox.
      vi.setSystemTime(new Date('2025-03-01T09:00:31.000Z'));
      answer = () => snapshot(120, 'journal-pg');
      await expect(pullFromPc(false)).resolves.toBe('pulled');
      expect(sent.map((x) => x.path)).toEqual(['/sync/snapshot']);
      expect(readLink()).toMatchObject({ syncRev: 120, syncJournal: 'journal-pg', provisional: true });
      expect(readLink()?.copyAgainAt).toBeUndefined();
      expect(outboxNow()).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['waits twice as asked, then copies', ['10', '10', 'ok'], { waits: [10_000, 10_000], copied: true }],
    ['gives up past three minutes of waiting', ['120', '120'], { waits: [120_000], copied: false }],
    ['a refusal without a time is not waited on', [null], { waits: [], copied: false }],
  ] as const)('pairing with a busy PC %s', async (_name, answers, expected) => {
    let n = 0;
    answer = () => {
      const a = answers[Math.min(n++, answers.length - 1)];
      if (a === 'ok') return snapshot(7, 'journal-a');
      return new Response('sync:busy: copies are being made', { status: 503, headers: a === null ? {} : { 'retry-after': a } });
    };
    const waits: number[] = [];
    const result = installMirrorWhenReady(BASE, 'krd1.t', 180_000, async (ms) => {
      waits.push(ms);
    });
    if (expected.copied) await expect(result).resolves.toEqual({ rev: 7, journal: 'journal-a' });
    else await expect(result).rejects.toMatchObject({ status: 503 });
    expect(waits).toEqual(expected.waits);
  });

  // The phone follows the PC's accounts, which leave out what the PC did not
  // take: a document it refused must not freeze the copy until the phone is
  // paired again (the PC may never take it).
  it('a document the PC refused holds neither the changes, nor the rebuild, nor a new copy', async () => {
    const refused = () =>
      saveOutbox(queueDocument([], sale('s-refused'), BASE, 'cashier-1', at(0)).map((e) => ({ ...e, status: 'refused' as const, refusal: 'credit-limit' as const })));
    const change = (rev: number) => [{ rev, table: 'products', key: ['p-milk'], row: { id: 'p-milk', price: 275 } }];
    const steps = () => core.calls.map((c) => `${c.name}${c.name === 'phone_mirror_apply' ? ` live=${(c.args as { live: boolean }).live}` : ''}`);
    saveLink({ ...LINK, mirror: true, syncRev: 10, syncJournal: 'journal-a', provisional: true });
    refused();
    answer = () => page('journal-a', 11, change(11));
    await pullFromPc(false);
    expect(steps()).toEqual(['phone_mirror_apply live=false', 'phone_mirror_rebuild']);
    expect(readLink()?.provisional).toBe(false);
    core.calls = [];
    answer = () => page('journal-a', 12, change(12));
    await pullFromPc(false);
    expect(steps()).toEqual(['phone_mirror_apply live=true']);

    // The shop moves: its new copy is not provisional for the refused sale.
    core.calls = [];
    answer = (s) => (s.path.startsWith('/sync/snapshot') ? snapshot(3, 'journal-pg') : page('journal-pg', 12));
    await expect(pullFromPc(false)).resolves.toBe('pulled');
    expect(readLink()).toMatchObject({ syncJournal: 'journal-pg', provisional: false });
    expect(outboxNow().map((e) => e.status)).toEqual(['refused']);

    // Without a mirror, the catalogue is copied again all the same.
    saveLink({ ...LINK, mirror: false, eventCursor: 4 });
    answer = () => new Response('[]');
    await expect(pullFromPc(true)).resolves.toBe('pulled');
  });

  // A refused document retried, the PC answering that it waits: the pages of
  // that time go to the mirror alone, so once the document is in, the
  // working database is rebuilt from it, though the copy was not marked
  // provisional when the document was refused.
  it('changes kept in the mirror while a refused document waits again end in a rebuild', async () => {
    const change = (rev: number) => [{ rev, table: 'products', key: ['p-milk'], row: { id: 'p-milk', price: 275 } }];
    const steps = () => core.calls.map((c) => `${c.name}${c.name === 'phone_mirror_apply' ? ` live=${(c.args as { live: boolean }).live}` : ''}`);
    saveLink({ ...LINK, mirror: true, syncRev: 10, syncJournal: 'journal-a', provisional: false });
    saveOutbox(queueDocument([], sale('s-again'), BASE, 'cashier-1', at(0)).map((e) => ({ ...e, status: 'pending' as const, refusal: 'day-closed' as const })));
    answer = () => page('journal-a', 11, change(11));
    await pullFromPc(false);
    expect(steps()).toEqual(['phone_mirror_apply live=false']);
    expect(readLink()?.provisional).toBe(true);

    core.calls = [];
    saveOutbox(outboxNow().map((e) => ({ ...e, status: 'synced' as const })));
    answer = () => page('journal-a', 11);
    await pullFromPc(false);
    expect(steps()).toEqual(['phone_mirror_rebuild']);
    expect(readLink()?.provisional).toBe(false);
  });

  it('a phone copied before the PC named its journal takes the first one it is told of', async () => {
    saveLink({ ...LINK, mirror: true, syncRev: 10 });
    answer = () => page('journal-a', 11, [{ rev: 11, table: 'contacts', key: ['c1'], row: { id: 'c1' } }]);
    await pullFromPc(false);
    expect(core.calls.map((c) => c.name)).toEqual(['phone_mirror_apply']);
    expect(readLink()).toMatchObject({ syncRev: 11, syncJournal: 'journal-a' });
  });
});

// A mirror keeps the tables of the PC program it was copied from: the pages
// of a PC upgraded since carry columns the copy lacks (their values were
// dropped) or values an older CHECK refuses (every page failed).
describe("the PC's schema", () => {
  const page = (cursor: number, changes: unknown[] = [], schema?: string) =>
    new Response(JSON.stringify({ changes, cursor, more: false, journal: 'j' }), { headers: schema ? { 'x-kr-sync-schema': schema } : {} });
  const snapshot = (rev: number, schema: string) =>
    new Response(new Uint8Array(300), { headers: { 'x-kr-sync-rev': String(rev), 'x-kr-sync-journal': 'j', 'x-kr-sync-schema': schema } });
  const widened = [{ rev: 51, table: 'products', key: ['p-milk'], row: { id: 'p-milk', price: 275, added_in_v2: 'kept' } }];

  it.each([
    ['a mirror of an older schema', 'v1'],
    ['a mirror copied before the PC named its schema', undefined],
  ])('%s takes a new copy instead of the pages; the waiting sale stays, and the pages follow from the copy', async (_name, before) => {
    saveLink({ ...LINK, mirror: true, syncRev: 50, syncJournal: 'j', syncSchema: before });
    queue(sale('s-waiting'));
    answer = (s) => (s.path.startsWith('/sync/snapshot') ? snapshot(120, 'v2') : page(51, widened, 'v2'));
    await expect(pullFromPc(false)).resolves.toBe('pulled');
    expect(core.calls.map((c) => c.name)).toEqual(['phone_mirror_chunk', 'phone_mirror_install']);
    expect(readLink()).toMatchObject({ syncRev: 120, syncSchema: 'v2', provisional: true });
    expect(outboxNow()).toHaveLength(1);

    sent = [];
    core.calls = [];
    answer = () => page(121, [{ ...widened[0], rev: 121 }], 'v2');
    await pullFromPc(false);
    expect(sent.map((x) => x.path)).toEqual(['/sync/changes?after=120&limit=2000&copies=1']);
    expect(core.calls.map((c) => c.name)).toEqual(['phone_mirror_apply']);
    expect(readLink()?.syncRev).toBe(121);
  });

  it('a PC that names no schema is followed by its pages, as before', async () => {
    saveLink({ ...LINK, mirror: true, syncRev: 50, syncJournal: 'j', syncSchema: 'v1' });
    answer = () => page(51, widened);
    await pullFromPc(false);
    expect(core.calls.map((c) => c.name)).toEqual(['phone_mirror_apply']);
    expect(readLink()).toMatchObject({ syncRev: 51, syncSchema: 'v1' });
  });

  it('a copy that fails is tried again later, the pages read meanwhile', async () => {
    saveLink({ ...LINK, mirror: true, syncRev: 50, syncJournal: 'j', syncSchema: 'v1' });
    answer = (s) => (s.path.startsWith('/sync/snapshot') ? new Response('copy failed', { status: 500 }) : page(51, widened, 'v2'));
    await expect(pullFromPc(false)).rejects.toBeDefined();
    expect(core.calls).toEqual([]);
    expect(readLink()?.copyFailedAt).toBeDefined();
    sent = [];
    await pullFromPc(false);
    expect(sent.map((x) => x.path)).toEqual(['/sync/changes?after=50&limit=2000']);
    expect(readLink()).toMatchObject({ syncRev: 51, syncSchema: 'v1' });
  });

  it('the copy a phone pairs with tells its schema', async () => {
    answer = () => snapshot(7, 'v2');
    await expect(installMirror(BASE, 'krd1.t')).resolves.toEqual({ rev: 7, journal: 'j', schema: 'v2' });
  });
});

describe("the PC's events without a mirror", () => {
  it('a whole page of 1,000 asks for the next one; a page of 999 ends the reading', async () => {
    const ids = Array.from({ length: 1999 }, (_, i) => `p${i}`);
    saveLink({ ...LINK, mirror: false, eventCursor: 0, pushedEntityIds: ids });
    answer = (s) => {
      const after = Number(new URL(`${BASE}${s.path}`).searchParams.get('after'));
      const size = after === 0 ? 1000 : 999;
      return new Response(JSON.stringify(Array.from({ length: size }, (_, i) => ({ cursor: after + i + 1, entityId: ids[after + i] }))));
    };
    await expect(pullFromPc(false)).resolves.toBe('nothing');
    expect(sent.map((s) => s.path)).toEqual(['/events?after=0&limit=1000', '/events?after=1000&limit=1000']);
    expect(readLink()?.eventCursor).toBe(1999);
  });

  it('a full page of events the phone is not shown, listed as none, goes on from where the PC says it ended', async () => {
    const ids = ['p-after'];
    saveLink({ ...LINK, mirror: false, eventCursor: 0, pushedEntityIds: ids });
    answer = (s) => {
      const after = Number(new URL(`${BASE}${s.path}`).searchParams.get('after'));
      if (after === 0) return new Response('[]', { headers: { 'x-kr-events-next': '1000' } });
      return new Response(JSON.stringify([{ cursor: 1001, entityId: 'p-after' }]));
    };
    await expect(pullFromPc(false)).resolves.toBe('nothing');
    expect(sent.map((s) => s.path)).toEqual(['/events?after=0&limit=1000', '/events?after=1000&limit=1000']);
    expect(readLink()?.eventCursor).toBe(1001);
  });

  // The phone's own edit of an article comes back among the PC's events, and
  // is passed over; the PC's own edit of it later is not.
  it("an article the phone sent once, edited on the PC later, is copied again", async () => {
    saveLink({ ...LINK, mirror: false, eventCursor: 10, eventJournal: 'journal-a', pushedEntityIds: ['p-milk'] });
    let head = 12;
    answer = (s) => {
      const url = new URL(`${BASE}${s.path}`);
      if (url.pathname === '/events') {
        const after = Number(url.searchParams.get('after'));
        const list = Array.from({ length: Math.max(0, head - after) }, (_, i) => ({ cursor: after + i + 1, entityId: 'p-milk' }));
        return new Response(JSON.stringify(list), { headers: { 'x-kr-sync-journal': 'journal-a' } });
      }
      if (url.pathname === '/sync/catalogue') return new Response('{}', { status: 404 });
      return new Response('[]');
    };
    // Its own edit's events (the article written, its price changed).
    await expect(pullFromPc(false)).resolves.toBe('nothing');
    expect(readLink()?.eventCursor).toBe(12);
    // A manager changes the price on the PC.
    head = 14;
    sent = [];
    await expect(pullFromPc(false)).resolves.toBe('pulled');
    expect(sent.map((x) => x.path)).toContain('/products');
    expect(readLink()?.eventCursor).toBe(14);
  });

  it("a PC whose events are counted in another database is read again from the start, and its catalogue copied whole", async () => {
    // The phone followed the PC's own file up to 5,000; the PC then joined a
    // shop whose events stand at 40.
    const ids = ['p-known'];
    saveLink({
      ...LINK,
      mirror: false,
      eventCursor: 5000,
      eventJournal: 'journal-own',
      pushedEntityIds: ids,
      lastPullAt: new Date().toISOString(),
      remoteProductIds: ['p-sent'],
      remoteContactIds: ['ct-sent'],
    });
    let journal = 'journal-own';
    let failCatalogue = false;
    answer = (s) => {
      const url = new URL(`${BASE}${s.path}`);
      const headers = { 'x-kr-sync-journal': journal };
      if (url.pathname === '/events') {
        const after = Number(url.searchParams.get('after'));
        const head = journal === 'journal-own' ? 5000 : 40;
        const list = Array.from({ length: Math.max(0, head - after) }, (_, i) => ({ cursor: after + i + 1, entityId: 'p-known' }));
        return new Response(JSON.stringify(list), { headers });
      }
      if (url.pathname === '/sync/catalogue' && failCatalogue) return new Response('busy', { status: 503 });
      if (url.pathname === '/sync/catalogue') return new Response('{}', { status: 404 });
      return new Response('[]', { headers });
    };
    await expect(pullFromPc(false)).resolves.toBe('nothing');
    expect(readLink()).toMatchObject({ eventCursor: 5000, eventJournal: 'journal-own' });

    // Joined: the first page, after 5,000, is empty; the phone starts again.
    journal = 'journal-shop';
    failCatalogue = true;
    sent = [];
    await expect(pullFromPc(false)).rejects.toThrow();
    // The copy failed: the cursor still belongs to the database it left, so
    // the next round starts again too.
    expect(readLink()).toMatchObject({ eventCursor: 5000, eventJournal: 'journal-own' });
    failCatalogue = false;
    sent = [];
    await expect(pullFromPc(false)).resolves.toBe('pulled');
    expect(sent.map((x) => x.path)).toEqual(['/events?after=5000&limit=1000', '/events?after=0&limit=1000', '/sync/catalogue', '/products', '/contacts', '/price-lists']);
    expect(readLink()).toMatchObject({ eventCursor: 40, eventJournal: 'journal-shop' });
    // What the phone had sent to the database the PC left is not taken to be
    // on the PC now: a later document looks it up again.
    expect(readLink()).toMatchObject({ remoteProductIds: [], remoteContactIds: [] });
  });
});

// The phone's clock put back (set a day ahead by hand, then corrected): a
// wait it noted before is read against the corrected clock.
describe("the phone's clock put back", () => {
  const DAY = 24 * 3600_000;
  it.each([
    ['without a mirror, the last pull a day "ahead"', { mirror: false, eventCursor: 4, lastPullAt: 'ahead' }, '/sync/catalogue'],
    ['on a mirror, a copy the PC asked to wait for a day "ahead"', { mirror: true, syncRev: 10, syncJournal: 'j', copyAgainAt: 'ahead' }, '/sync/snapshot'],
  ] as const)('%s still follows the PC', async (_name, state, asked) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(new Date('2025-03-01T09:00:00.000Z'));
      const ahead = new Date(Date.now() + DAY).toISOString();
      const fields = Object.fromEntries(Object.entries(state).map(([k, v]) => [k, v === 'ahead' ? ahead : v]));
      saveLink({ ...LINK, ...fields } as PcLink);
      answer = (s) => {
        if (s.path.startsWith('/events')) return new Response(JSON.stringify([{ cursor: 5, entityId: 'p-other' }]));
        if (s.path.startsWith('/sync/catalogue')) return new Response('{}', { status: 404 });
        if (s.path.startsWith('/sync/snapshot')) return new Response(new Uint8Array(300), { headers: { 'x-kr-sync-rev': '12', 'x-kr-sync-journal': 'j' } });
        if (s.path.startsWith('/sync/changes')) return new Response(JSON.stringify({ changes: [], cursor: 10, more: false, journal: 'j' }));
        return new Response('[]');
      };
      await pullFromPc(false);
      expect(sent.map((x) => x.path)).toContain(asked);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the phone's clock put back after a refusal", () => {
  it('the refused document is tried again by the next rounds, not held until the clock comes round to its refusal', async () => {
    queue(sale('s1'));
    answer = (s) => (s.path === '/sync/sales' ? new Response('"sync:stock Lait"', { status: 409 }) : new Response('{}'));
    expect(await sendDocuments(false)).toEqual({ sent: 0, waiting: 0, refused: 1 });
    const refusal = Date.parse(readOutbox()[0].updatedAt);
    // The stock put right on the PC; the phone's clock set back a day meanwhile.
    answer = () => new Response('{}');
    sent = [];
    expect(await sendDocuments(false, () => refusal - 24 * 3600_000)).toEqual({ sent: 1, waiting: 0, refused: 0 });
    expect(sent.filter((s) => s.path === '/sync/sales')).toHaveLength(1);
  });
});

describe('bons waiting for the PC without a mirror', () => {
  const bon = (status: 'pending' | 'syncing' | 'failed', lastError?: string) =>
    localStorage.setItem(
      'kr-phone-purchase-outbox-v1',
      JSON.stringify([
        { id: 'bon-1', targetBaseUrl: BASE, targetStoreName: 'Nour', createdAt: at(0), updatedAt: at(0), status, attempts: 1, lastError, input: {}, products: [], supplier: null },
      ]),
    );

  // A bon the PC does not take (its supplier removed there, a refusal) is
  // sent again at every round and may never go: the phone's catalogue must
  // go on following the PC meanwhile, as it does past a refused document.
  it.each([
    ['pending', undefined, 'held'],
    ['syncing', undefined, 'held'],
    ['failed', 'Supplier Atlas was removed on the PC', 'pulled'],
  ] as const)('a bon %s (%s): the pull is %s', async (status, lastError, outcome) => {
    saveLink({ ...LINK, mirror: false, eventCursor: 4 });
    bon(status, lastError);
    answer = (s) => (s.path.startsWith('/sync/catalogue') ? new Response('{}', { status: 404 }) : new Response('[]'));
    await expect(pullFromPc(true)).resolves.toBe(outcome);
  });
});

describe('signing in on a linked phone', () => {
  it.each([
    [403, 'failed', []],
    [404, 'ok', ['manager-1']],
    [405, 'ok', ['manager-1']],
  ] as const)('a sign-in answered %i is %s; only a PC without the route opens the pairer', async (status, kind, opened) => {
    answer = () => new Response('no', { status });
    core.answer = (name, args) => (name === 'phone_linked_session' ? { id: (args as { userId: string }).userId, name: 'Ana', role: 'manager', permissions: null, token: 't' } : null);
    await expect(signInLinked('9473')).resolves.toMatchObject({ kind });
    expect(core.calls.filter((c) => c.name === 'phone_linked_session').map((c) => (c.args as { userId: string }).userId)).toEqual(opened);
  });
});

describe('a PC that answers at none of its addresses', () => {
  it.each([
    [{ pcs: [], phoneAddress: '192.168.1.7' }, '192.168.2.10', 'other-network'],
    [{ pcs: [], phoneAddress: '192.168.2.7' }, '192.168.2.10', 'unreachable'],
    [{ pcs: [{ address: '192.168.2.10' }], phoneAddress: '192.168.1.7' }, '192.168.2.10', 'pc-blocked'],
    [new Error('no discovery'), '192.168.2.10', 'unreachable'],
  ] as const)('found %j looking for %s: %s', async (found, host, diagnosis) => {
    core.answer = (name) => {
      if (name !== 'phone_find_pcs') return null;
      if (found instanceof Error) throw found;
      return found;
    };
    await expect(diagnoseUnreachable({ hosts: [host], port: 8080, code: 'ABCD-EFGH' })).resolves.toBe(diagnosis);
  });
});

describe("the PC's line", () => {
  // A line following the PC through a stand-in socket, opened once.
  async function followedLine() {
    const sockets: { onopen?: () => void; onmessage?: () => void; close: () => void }[] = [];
    vi.stubGlobal(
      'WebSocket',
      class {
        onopen?: () => void;
        onmessage?: () => void;
        onclose: (() => void) | null = null;
        constructor() {
          sockets.push(this);
        }
        close() {}
      },
    );
    const { PcLine } = await import('./sync');
    const kick = vi.fn();
    const line = new PcLine(kick);
    line.follow();
    sockets[0].onopen?.();
    return { sockets, kick, line };
  }

  it('a message inside 300 ms of the last round asked is held until they end, not dropped', async () => {
    vi.useFakeTimers();
    try {
      const { sockets, kick, line } = await followedLine();
      expect(kick).toHaveBeenCalledTimes(1);
      // Two changes 100 ms apart: the first asks at once, the second when the 300 ms end.
      sockets[0].onmessage?.();
      await vi.advanceTimersByTimeAsync(0);
      expect(kick).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(100);
      sockets[0].onmessage?.();
      sockets[0].onmessage?.();
      await vi.advanceTimersByTimeAsync(199);
      expect(kick).toHaveBeenCalledTimes(2);
      await vi.advanceTimersByTimeAsync(1);
      expect(kick).toHaveBeenCalledTimes(3);
      // A line closed drops what it held.
      sockets[0].onmessage?.();
      line.close();
      await vi.advanceTimersByTimeAsync(1_000);
      expect(kick).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it("a clock put back after a round asked still asks within 300 ms: the line's messages are not held until it comes round again", async () => {
    vi.useFakeTimers();
    try {
      const { sockets, kick, line } = await followedLine();
      sockets[0].onmessage?.();
      await vi.advanceTimersByTimeAsync(0);
      expect(kick).toHaveBeenCalledTimes(2);
      vi.setSystemTime(Date.now() - 3_600_000);
      sockets[0].onmessage?.();
      await vi.advanceTimersByTimeAsync(300);
      expect(kick).toHaveBeenCalledTimes(3);
      sockets[0].onmessage?.();
      await vi.advanceTimersByTimeAsync(300);
      expect(kick).toHaveBeenCalledTimes(4);
      line.close();
    } finally {
      vi.useRealTimers();
    }
  });
});
