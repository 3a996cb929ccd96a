// What a linked phone exchanges with its PC, one round at a time: its
// documents up, each once; the PC's changes down (row changes applied to the
// mirror, or, without a mirror, the catalogue copied when the PC's events
// show changes). Rounds come from a timer, the PC's line, the page coming
// back, the network and every queued document.
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { catalogueCache } from '../products/catalogue_cache';
import { readJson, writeKey } from '../data/storage';
import {
  CATALOGUE_TAGS_KEY,
  MIRROR_REFRESHED_EVENT,
  SYNC_KICK_EVENT,
  endReasonOf,
  linkEnded,
  linkHealth,
  readLink,
  updateLink,
  type PcLink,
} from './link';
import { PcError, RETRY_AFTER_AT_MOST_MS, pcRequest, retryAfterMs } from './pc_request';
import { relocatePc } from './relocate';
import { followDrafts, purchasesWaitingFor, sendPurchases } from './purchases/purchase_outbox';
import {
  RETRY_REFUSED_AFTER_MS,
  classifyFailure,
  queueDocument,
  readOutbox,
  saveOutbox,
  waitsOn,
  type OutboxDoc,
  type OutboxEntry,
  type Reason,
  type SaleDoc,
} from './outbox';

const PUSHED_KEPT = 300;
const CHUNK_BYTES = 512 * 1024;
const EVENTS_PAGE = 1000;
const CHANGES_PAGE = 2000;
const PICK_AT_MOST = 300;
/** The schema of the PC's tables, on its copies and its pages. */
const SCHEMA_HEADER = 'x-kr-sync-schema';

export interface SendReport {
  sent: number;
  waiting: number;
  refused: number;
}

const log = (message: string, error?: unknown) => logEntry('warn', message, error === undefined ? undefined : { error: String(error) });

// ---- Queueing -------------------------------------------------------------------

/** Entries not saved yet because the storage refused them (full): saved next time. */
let unsaved: OutboxEntry[] | undefined;

export function outboxNow(): OutboxEntry[] {
  return unsaved ?? readOutbox();
}

function storeOutbox(entries: OutboxEntry[]): boolean {
  const ok = saveOutbox(entries);
  unsaved = ok ? undefined : entries;
  return ok;
}

function currentPerson(): string | undefined {
  return readJson<{ id?: string }>('kr-current-user')?.id;
}

/**
 * Queues a document for the linked PC; false when it is kept in memory only
 * for now (the storage is full), or when no PC is linked.
 */
export function queueForPc(doc: OutboxDoc): boolean {
  const link = readLink();
  if (!link) return false;
  let saved = false;
  try {
    saved = storeOutbox(queueDocument(outboxNow(), doc, link.baseUrl, currentPerson(), new Date().toISOString()));
    if (link.mirror) updateLink(link.baseUrl, (l) => ({ ...l, provisional: true }));
  } catch (error) {
    log('[phone] a document could not be queued for the PC', error);
  }
  window.dispatchEvent(new Event(SYNC_KICK_EVENT));
  return saved;
}

export function retryEntry(id: string): void {
  storeOutbox(outboxNow().map((e) => (e.id === id ? { ...e, status: 'pending' as const, refusal: undefined, updatedAt: new Date().toISOString() } : e)));
  window.dispatchEvent(new Event(SYNC_KICK_EVENT));
}

export function removeEntry(id: string): void {
  storeOutbox(outboxNow().filter((e) => e.id !== id));
}

export function waitingFor(baseUrl: string): OutboxEntry[] {
  return outboxNow().filter((e) => e.status !== 'synced' && e.targetBaseUrl === baseUrl);
}

/**
 * What the PC is still to take of this phone's documents: the entries it
 * has not refused. These keep the phone's own records in view until the PC
 * holds them; a refused one does not, since the phone follows the PC's
 * accounts, which leave out what the PC did not take, and the PC may never
 * take it (the copy would stay frozen until the phone is paired again).
 */
export function pendingFor(baseUrl: string): OutboxEntry[] {
  return waitingFor(baseUrl).filter((e) => e.status !== 'refused');
}

// ---- Ending the link ---------------------------------------------------------------

/** The PC refused the device token: the link ends, nothing more is exchanged. */
export function endLink(link: PcLink, error: PcError): void {
  updateLink(link.baseUrl, (l) => ({ ...l, requiresLogin: true, endedBecause: endReasonOf(error.code, l.credential) }));
  if (error.code === 'device:removed') storeOutbox(outboxNow().map((e) => keptForRelink(e, link.baseUrl)));
}

/**
 * A removed phone sends nothing more: what still waits for that PC stays,
 * and says why, until the phone is linked again.
 */
function keptForRelink(e: OutboxEntry, baseUrl: string): OutboxEntry {
  return e.targetBaseUrl === baseUrl && e.status === 'pending' ? { ...e, refusal: 'removed' } : e;
}

// ---- Sending the documents -------------------------------------------------------------

function saleProductIds(doc: OutboxDoc): string[] {
  if (doc.kind !== 'sale') return [];
  const ids = new Set<string>();
  for (const item of doc.sale.items) {
    const own = (item as unknown as { productId?: unknown }).productId;
    const id = typeof own === 'string' ? own : item.id;
    if (id && !id.includes(':') && !id.startsWith('misc-')) ids.add(id);
  }
  return [...ids];
}

async function exists(link: PcLink, path: string): Promise<boolean> {
  try {
    await pcRequest(link.baseUrl, path, { token: link.token });
    return true;
  } catch (error) {
    if (error instanceof PcError && error.status === 404) return false;
    throw error;
  }
}

/** The sales the outbox still holds, sent or not, by id. */
function outboxSales(entries: readonly OutboxEntry[]): Map<string, SaleDoc['sale']> {
  const sales = new Map<string, SaleDoc['sale']>();
  for (const e of entries) if (e.document.kind === 'sale') sales.set(e.document.sale.id, e.document.sale);
  return sales;
}

/**
 * What the documents still waiting for this PC did to an article's stock on
 * the phone, which already counts them: a waiting sale lowered it by its
 * quantities, a waiting refund raised it by the lines of its sale it gives
 * back (all of them when it names none), when that sale is in the outbox.
 */
function waitingStockEffect(entries: readonly OutboxEntry[], productId: string): number {
  const sales = outboxSales(entries);
  let effect = 0;
  for (const e of entries) {
    if (e.status === 'synced') continue;
    const doc = e.document;
    if (doc.kind === 'sale') for (const item of doc.sale.items) if (item.id === productId) effect -= item.quantity;
    if (doc.kind === 'refund') {
      for (const item of sales.get(doc.saleId)?.items ?? [])
        if (item.id === productId && (doc.itemIds.length === 0 || doc.itemIds.includes(item.id))) effect += item.quantity;
    }
  }
  return effect;
}

/**
 * The same for a customer's balance: a waiting sale on their account lowered
 * it by its total, a waiting payment raised it by its amount, a waiting
 * refund of a sale on their account raised it by what it paid back.
 */
function waitingBalanceEffect(entries: readonly OutboxEntry[], contactId: string): number {
  const sales = outboxSales(entries);
  let effect = 0;
  for (const e of entries) {
    if (e.status === 'synced') continue;
    const doc = e.document;
    if (doc.kind === 'sale' && doc.sale.paymentMethod === 'credit' && doc.sale.clientId === contactId) effect -= doc.sale.total;
    if (doc.kind === 'payment' && doc.contactId === contactId) effect += doc.amount;
    if (doc.kind === 'refund') {
      const sold = sales.get(doc.saleId);
      if (sold?.paymentMethod === 'credit' && sold.clientId === contactId) effect += doc.amount ?? 0;
    }
  }
  return effect;
}

/** Makes sure the PC has the articles and the customer a document names. */
async function ensureOnPc(link: PcLink, doc: OutboxDoc, known: { products: Set<string>; contacts: Set<string> }, entries: readonly OutboxEntry[]) {
  const products = saleProductIds(doc).filter((id) => !known.products.has(id));
  for (const id of products) {
    if (!(await exists(link, `/products/${encodeURIComponent(id)}`))) {
      const local = (await callCore<({ id: string; stock: number } | null)[]>('products_by_ids', { ids: [id] }))[0];
      if (local) {
        await pcRequest(link.baseUrl, '/products', {
          method: 'POST',
          token: link.token,
          // What the PC has before the waiting documents, which it then
          // applies itself.
          body: { ...local, stock: local.stock - waitingStockEffect(entries, id) },
        });
      }
    }
    known.products.add(id);
  }
  const customer = doc.kind === 'sale' ? doc.sale.clientId : doc.kind === 'payment' ? doc.contactId : null;
  if (customer && !known.contacts.has(customer)) {
    if (!(await exists(link, `/contacts/${encodeURIComponent(customer)}`))) {
      const local = (await callCore<{ id: string; balance?: number }[]>('get_contacts')).find((c) => c.id === customer);
      if (local) {
        const balance = (local.balance ?? 0) - waitingBalanceEffect(entries, customer);
        await pcRequest(link.baseUrl, '/contacts', { method: 'POST', token: link.token, body: { ...local, balance } });
      }
    }
    known.contacts.add(customer);
  }
}

async function send(link: PcLink, e: OutboxEntry): Promise<void> {
  const options = { token: link.token, person: e.by ?? null };
  const doc = e.document;
  switch (doc.kind) {
    case 'sale':
      // The PC checks the right of the person named again before it lets the sale past the limit.
      return pcRequest(link.baseUrl, '/sync/sales', {
        ...options,
        method: 'POST',
        body: {
          sale: doc.sale,
          ...(doc.creditLimitOverride ? { credit_limit_override: true } : {}),
          ...(doc.sourceDocumentId ? { source_document_id: doc.sourceDocumentId } : {}),
        },
      });
    case 'refund':
      return pcRequest(link.baseUrl, '/sync/refunds', {
        ...options,
        method: 'POST',
        body: { sale_id: doc.saleId, item_ids: doc.itemIds, reason: doc.reason, ...(doc.attemptId ? { attempt_id: doc.attemptId } : {}) },
      });
    case 'payment':
      return pcRequest(link.baseUrl, '/sync/customer-payments', {
        ...options,
        method: 'POST',
        body: { movement_id: doc.movementId, contact_id: doc.contactId, amount: doc.amount },
      });
    case 'product': {
      if (doc.created) return pcRequest(link.baseUrl, '/products', { ...options, method: 'POST', body: doc.product });
      const { stock: _stock, ...withoutStock } = doc.product as { stock?: unknown };
      // An edit sends the fields the person changed: the others stay as the
      // PC holds them, whatever another till changed since the form opened.
      const body = doc.changed ? Object.fromEntries(Object.entries(withoutStock).filter(([k]) => k === 'id' || doc.changed!.includes(k))) : withoutStock;
      try {
        return await pcRequest(link.baseUrl, `/products/${encodeURIComponent(doc.product.id)}`, { ...options, method: 'PATCH', body });
      } catch (error) {
        if (error instanceof PcError && error.status === 404) return pcRequest(link.baseUrl, '/products', { ...options, method: 'POST', body: doc.product });
        throw error;
      }
    }
    case 'contact': {
      if (doc.created || !doc.changed) return pcRequest(link.baseUrl, '/contacts', { ...options, method: 'POST', body: doc.contact });
      // The PC writes a contact whole: its own record, with the fields the
      // person changed laid over it.
      let stored: Record<string, unknown> | undefined;
      try {
        stored = await pcRequest<Record<string, unknown>>(link.baseUrl, `/contacts/${encodeURIComponent(doc.contact.id)}`, { ...options, method: 'GET' });
      } catch (error) {
        if (!(error instanceof PcError && error.status === 404)) throw error;
      }
      const changed = Object.fromEntries(Object.entries(doc.contact).filter(([k]) => doc.changed!.includes(k)));
      return pcRequest(link.baseUrl, '/contacts', { ...options, method: 'POST', body: stored ? { ...stored, ...changed, id: doc.contact.id } : doc.contact });
    }
  }
}

function pushedIds(doc: OutboxDoc): string[] {
  switch (doc.kind) {
    case 'sale':
      return [doc.sale.id];
    case 'refund':
      return [doc.saleId];
    case 'payment':
      return [doc.contactId, doc.movementId];
    case 'product':
      return [doc.product.id];
    case 'contact':
      return [doc.contact.id];
  }
}

export async function sendDocuments(forced: boolean, now: () => number = () => Date.now()): Promise<SendReport> {
  const report: SendReport = { sent: 0, waiting: 0, refused: 0 };
  const link = readLink();
  if (!link || linkEnded(link)) return report;
  const queue = outboxNow()
    .filter((e) => e.status !== 'synced' && e.targetBaseUrl === link.baseUrl)
    .sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
  if (queue.length === 0) return report;
  const known = { products: new Set(link.remoteProductIds ?? []), contacts: new Set(link.remoteContactIds ?? []) };
  const pushed: string[] = [];
  const changed = new Map<string, Partial<OutboxEntry>>();
  const failedSales = new Set<string>();
  const failedCustomers = new Set<string>();
  let stopped = false;
  let ended: PcError | undefined;
  for (const e of queue) {
    const doc = e.document;
    const heldBack =
      stopped ||
      (doc.kind === 'refund' && failedSales.has(doc.saleId)) ||
      (doc.kind === 'payment' && failedCustomers.has(doc.contactId));
    // A refusal noted ahead of the clock was noted before it was put back:
    // waited on, the document would go again only once the clock came round.
    const sinceRefusal = now() - Date.parse(e.updatedAt);
    const refusedLately = e.status === 'refused' && !forced && sinceRefusal >= 0 && sinceRefusal < RETRY_REFUSED_AFTER_MS;
    if (heldBack || refusedLately) {
      if (e.status === 'refused') report.refused += 1;
      else report.waiting += 1;
      continue;
    }
    try {
      if (doc.kind === 'sale' || doc.kind === 'payment') await ensureOnPc(link, doc, known, queue);
      await send(link, e);
      changed.set(e.id, { status: 'synced', refusal: undefined, attempts: e.attempts + 1, updatedAt: new Date().toISOString() });
      pushed.push(...pushedIds(doc));
      if (doc.kind === 'product') known.products.add(doc.product.id);
      if (doc.kind === 'contact') known.contacts.add(doc.contact.id);
      report.sent += 1;
    } catch (error) {
      const reason: Reason = classifyFailure(error);
      const at = new Date().toISOString();
      if (reason !== 'offline' && reason !== 'login') log('[phone] the PC did not take a document', error);
      if (doc.kind === 'sale') failedSales.add(doc.sale.id);
      if (doc.kind === 'sale' && doc.sale.clientId) failedCustomers.add(doc.sale.clientId);
      const { waits, stops } = waitsOn(reason);
      if (reason === 'login') {
        ended = error as PcError;
        changed.set(e.id, { status: 'pending', refusal: 'offline', attempts: e.attempts + 1, updatedAt: at });
      } else if (waits) {
        changed.set(e.id, { status: 'pending', refusal: reason, attempts: e.attempts + 1, updatedAt: at });
      } else {
        changed.set(e.id, { status: 'refused', refusal: reason, attempts: e.attempts + 1, updatedAt: at });
      }
      if (waits) report.waiting += 1;
      else report.refused += 1;
      if (stops) stopped = true;
    }
  }
  const removed = ended?.code === 'device:removed';
  const kept = (e: OutboxEntry): OutboxEntry => (removed ? keptForRelink(e, link.baseUrl) : e);
  // Queueing may have gone on meanwhile: the list as it is now takes the
  // changes, but an article or customer edited again while its earlier
  // record was on its way keeps its new record, waiting to go.
  const sentAs = new Map(queue.map((e) => [e.id, JSON.stringify(e.document)]));
  const unchanged = (e: OutboxEntry) => sentAs.get(e.id) === JSON.stringify(e.document);
  storeOutbox(outboxNow().map((e) => kept(changed.has(e.id) && unchanged(e) ? { ...e, ...changed.get(e.id) } : e)));
  updateLink(link.baseUrl, (l) => ({
    ...l,
    ...(ended ? { requiresLogin: true, endedBecause: endReasonOf(ended.code, l.credential) } : {}),
    remoteProductIds: [...known.products],
    remoteContactIds: [...known.contacts],
    pushedEntityIds: [...(l.pushedEntityIds ?? []), ...pushed].slice(-PUSHED_KEPT),
  }));
  return report;
}

// ---- The mirror -------------------------------------------------------------------------

function base64Of(bytes: Uint8Array): string {
  let text = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) text += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(text);
}

/** The parts a snapshot is handed to the core in (at least one). */
export function snapshotParts(size: number, part = CHUNK_BYTES): number {
  return Math.max(1, Math.ceil(size / part));
}

export interface MirrorCopy {
  rev: number;
  /** The journal the revision belongs to (absent from a PC that names none). */
  journal?: string;
  /** The schema the copy's tables are made in (absent from a PC that names none). */
  schema?: string;
}

/** Downloads the PC's shop and installs it as this phone's mirror; answers its revision and journal. */
/** How long a copy may wait for its answer, then for each part of it. */
export const COPY_SILENCE_MS = 180_000;

/**
 * The body of a copy, the limit holding while nothing arrives: a copy whose
 * connection died half-way held every later round behind it, while a large
 * shop's copy may take longer than the limit to come whole.
 */
async function copyBody(response: Response, controller: AbortController, silenceMs: number): Promise<Uint8Array> {
  let timer = setTimeout(() => controller.abort(), silenceMs);
  try {
    const reader = response.body?.getReader();
    if (!reader) {
      // No way to see it arrive: read whole, as long as it takes.
      clearTimeout(timer);
      return new Uint8Array(await response.arrayBuffer());
    }
    const parts: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      size += value.length;
      clearTimeout(timer);
      timer = setTimeout(() => controller.abort(), silenceMs);
    }
    const bytes = new Uint8Array(size);
    let at = 0;
    for (const p of parts) {
      bytes.set(p, at);
      at += p.length;
    }
    return bytes;
  } catch {
    throw new PcError(0, 'PC unreachable');
  } finally {
    clearTimeout(timer);
  }
}

/**
 * `anotherShop`: the copy is of another shop than the one the phone follows,
 * whose quotes and orders saved here name that shop's customers and articles
 * and are not carried into it.
 */
export async function installMirror(
  baseUrl: string,
  token: string,
  fetchImpl: typeof fetch = (...a) => fetch(...a),
  silenceMs = COPY_SILENCE_MS,
  anotherShop = false,
): Promise<MirrorCopy> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), silenceMs);
  let response: Response;
  try {
    response = await fetchImpl(`${baseUrl}/sync/snapshot`, { headers: { Authorization: `Bearer ${token}` }, signal: controller.signal });
  } catch {
    throw new PcError(0, 'PC unreachable');
  } finally {
    clearTimeout(timer);
  }
  if (!response.ok) {
    const text = (await response.text().catch(() => '')) || `PC answered ${response.status}`;
    throw new PcError(response.status, text, response.status === 503 ? retryAfterMs(response.headers.get('retry-after')) : undefined);
  }
  const rev = Number(response.headers.get('x-kr-sync-rev'));
  const journal = response.headers.get('x-kr-sync-journal') || undefined;
  const schema = response.headers.get(SCHEMA_HEADER) || undefined;
  const bytes = await copyBody(response, controller, silenceMs);
  const parts = snapshotParts(bytes.length);
  for (let part = 0; part < parts; part += 1) {
    await callCore('phone_mirror_chunk', { part, data: base64Of(bytes.subarray(part * CHUNK_BYTES, (part + 1) * CHUNK_BYTES)) });
  }
  await callCore('phone_mirror_install', anotherShop ? { anotherShop: true } : {});
  return { rev: Number.isSafeInteger(rev) && rev >= 0 ? rev : 0, journal, ...(schema ? { schema } : {}) };
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * The copy, waiting as the PC asks while it is busy making copies for other
 * devices or moving its shop to another database, for at most `maxWaitMs`
 * in all; any other failure, or a wait beyond that, is thrown.
 */
export async function installMirrorWhenReady(
  baseUrl: string,
  token: string,
  maxWaitMs = 180_000,
  wait: (ms: number) => Promise<void> = sleep,
  fetchImpl?: typeof fetch,
  anotherShop = false,
): Promise<MirrorCopy> {
  let waited = 0;
  for (;;) {
    try {
      return await installMirror(baseUrl, token, fetchImpl, undefined, anotherShop);
    } catch (error) {
      const later = error instanceof PcError ? error.retryAfterMs : undefined;
      if (later === undefined || waited + later > maxWaitMs) throw error;
      log(`[phone] the PC asks to wait ${later / 1000} s for its copy`, error);
      await wait(later);
      waited += later;
    }
  }
}

interface ChangesPage {
  changes: { table: string; key: unknown[] }[];
  cursor: number;
  more: boolean;
  journal?: string;
  /** So much waits after the cursor that a whole copy of the shop costs less than its pages. */
  copy?: boolean;
}

/**
 * The PC's pages come from another journal than this phone's cursor: its
 * shop moved into PostgreSQL, joined another PC's database or was emptied,
 * and the cursor means nothing there. A whole new copy is taken; the outbox
 * is kept and goes on being sent, the copy staying provisional until it is.
 */
async function copyShopAgain(link: PcLink, why = "the PC's journal changed"): Promise<'pulled' | 'nothing'> {
  log(`[phone] ${why}: copying the shop again`);
  let copy: MirrorCopy;
  try {
    copy = await installMirror(link.baseUrl, link.token);
  } catch (error) {
    // Busy or moving: asked again when the PC said, not at every round.
    if (error instanceof PcError && error.retryAfterMs !== undefined) {
      const at = new Date(Date.now() + error.retryAfterMs).toISOString();
      updateLink(link.baseUrl, (l) => ({ ...l, copyAgainAt: at }));
      log(`[phone] the PC asks to wait ${error.retryAfterMs / 1000} s for its copy`, error);
      return 'nothing';
    }
    throw error;
  }
  updateLink(link.baseUrl, (l) => ({
    ...l,
    copyAgainAt: undefined,
    copyFailedAt: undefined,
    // What the phone knew to exist on the PC was in the database it left:
    // the articles and customers of later documents are looked up afresh.
    remoteProductIds: [],
    remoteContactIds: [],
    syncRev: copy.rev,
    syncJournal: copy.journal,
    syncSchema: copy.schema,
    provisional: pendingFor(link.baseUrl).length > 0,
    lastPullAt: new Date().toISOString(),
  }));
  window.dispatchEvent(new Event(MIRROR_REFRESHED_EVENT));
  return 'pulled';
}

/** How long a phone whose copy failed reads pages before it tries a copy again. */
export const PAGES_AFTER_A_FAILED_COPY_MS = 10 * 60_000;

async function pullMirror(link: PcLink): Promise<'pulled' | 'nothing'> {
  // A new copy is due and the PC asked to wait for it: until then its pages
  // belong to a journal this phone's cursor means nothing in.
  if (link.copyAgainAt) {
    // A due time further off than the PC can ask was noted before the
    // phone's clock was put back: the copy is due now, or the phone would
    // follow nothing until the clock came round to it again.
    const wait = Date.parse(link.copyAgainAt) - Date.now();
    if (wait > 0 && wait <= RETRY_AFTER_AT_MOST_MS) return 'nothing';
    try {
      return await copyShopAgain(link);
    } catch (error) {
      // Failed for another reason than a busy PC: the next rounds read the
      // pages for a while (a journal changed meanwhile still asks a copy),
      // or a copy the phone gave up on, still being made, kept it busy.
      updateLink(link.baseUrl, (l) => ({ ...l, copyAgainAt: undefined, copyFailedAt: new Date().toISOString() }));
      throw error;
    }
  }
  const live = pendingFor(link.baseUrl).length === 0 && !link.provisional;
  // A copy that keeps failing (a full disk, a copy slower to make than the
  // wait for it) must not stop the phone following the shop: for a while
  // it reads the pages, which the PC still serves.
  const pagesOnly =
    link.copyFailedAt !== undefined && Date.now() - Date.parse(link.copyFailedAt) < PAGES_AFTER_A_FAILED_COPY_MS;
  let rev = link.syncRev ?? 0;
  const tables = new Set<string>();
  const productIds = new Set<string>();
  let applied = false;
  // Every page to the last: a phone far behind is told to take a copy
  // instead, so the pages always end.
  for (;;) {
    let schema: string | undefined;
    const answer = await pcRequest<ChangesPage>(link.baseUrl, `/sync/changes?after=${rev}&limit=${CHANGES_PAGE}${pagesOnly ? '' : '&copies=1'}`, {
      token: link.token,
      person: null,
      timeoutMs: 30_000,
      onHeaders: (h) => {
        schema = h.get(SCHEMA_HEADER) || undefined;
      },
    });
    if (answer.journal) {
      if (link.syncJournal === undefined) {
        // Copied before the PC named its journal: this one is taken as its own.
        link = { ...link, syncJournal: answer.journal };
        updateLink(link.baseUrl, (l) => ({ ...l, syncJournal: answer.journal }));
      } else if (answer.journal !== link.syncJournal) {
        return copyShopAgain(link);
      }
    }
    // The mirror's tables are those of the PC's program it was copied from
    // (one copied before the PC named its schema cannot tell): the pages of
    // a PC upgraded since carry columns they lack, whose values would be
    // dropped, or values their older checks refuse, failing every page.
    const schemaMoved = schema !== undefined && schema !== link.syncSchema;
    // Nothing of this page is applied: the copy brings it all.
    if ((answer.copy || schemaMoved) && !pagesOnly) {
      try {
        return await copyShopAgain(link, schemaMoved ? "the PC's schema changed" : 'the PC is further ahead than a copy');
      } catch (error) {
        updateLink(link.baseUrl, (l) => ({ ...l, copyFailedAt: new Date().toISOString() }));
        throw error;
      }
    }
    if (answer.changes.length > 0) {
      await callCore('phone_mirror_apply', { changes: answer.changes, live });
      applied = true;
      for (const c of answer.changes) {
        tables.add(c.table);
        if (c.table === 'products' && typeof c.key[0] === 'string') productIds.add(c.key[0]);
      }
    }
    const advanced = answer.cursor > rev;
    rev = answer.cursor;
    updateLink(link.baseUrl, (l) => ({ ...l, syncRev: rev, lastPullAt: new Date().toISOString() }));
    if (!answer.more || !advanced) break;
  }
  if (applied && live) {
    window.dispatchEvent(new CustomEvent(MIRROR_REFRESHED_EVENT, { detail: { tables: [...tables], productIds: [...productIds] } }));
  }
  // Changes kept in the mirror alone reach the working database only by its
  // rebuild: a document refused once and waiting again (retried, or the PC's
  // day not open yet) held them with the copy not marked provisional, and
  // the sell screen kept the old prices once it went.
  if (applied && !live) updateLink(link.baseUrl, (l) => ({ ...l, provisional: true }));
  const now = readLink();
  if (now?.provisional && now.baseUrl === link.baseUrl && pendingFor(link.baseUrl).length === 0) {
    await callCore('phone_mirror_rebuild');
    // A document queued while the rebuild ran keeps the copy provisional.
    updateLink(link.baseUrl, (l) => ({ ...l, provisional: pendingFor(l.baseUrl).length > 0 }));
    window.dispatchEvent(new Event(MIRROR_REFRESHED_EVENT));
    return 'pulled';
  }
  return applied ? 'pulled' : 'nothing';
}

// ---- The catalogue without a mirror ---------------------------------------------------------

interface Digest {
  tag: string;
  unchanged: boolean;
  products?: Record<string, string>;
  contacts?: Record<string, string>;
}
interface StoredTags {
  baseUrl: string;
  tag: string;
  products: Record<string, string>;
  contacts: Record<string, string>;
}

const changedIds = (now: Record<string, string>, before: Record<string, string>) => Object.keys(now).filter((id) => now[id] !== before[id]);

/** The ids of the contacts the phone's core refused, left as the phone held them. */
async function storeCatalogue(link: PcLink, products: unknown[], contacts: { id?: unknown }[]): Promise<string[]> {
  // The PC's rows as it holds them (articles sharing a code, an older
  // negative cost): checked as a user's import, one of them failed every
  // copy and the phone followed the shop no more.
  if (products.length > 0) {
    await callCore('bulk_import_products', { products, actorId: link.user.id, actorName: `PC · ${link.user.name}`, shopCopy: true });
  }
  // The core takes a new contact of a known type only; a row the PC stored
  // under another type before that rule is nobody the phone's screens list.
  // A contact the PC stored before a bound its core still holds (payment
  // terms past a hundred years) is refused here: ending the copy on it left
  // every later copy failing on it, and the phone followed the shop no
  // more. It is passed over and asked for again at the next copy; a
  // refusal that is not the row's (no sign-in) still ends the copy.
  const refused: string[] = [];
  // A copy taken while documents wait (at a new pairing) meets a PC that has
  // not seen them yet: the phone's own credit sales and payments stay in the
  // balance it shows and lends against until they go, as when it sends the
  // customer itself. What the PC refused is left to the PC's word.
  const waiting = pendingFor(link.baseUrl);
  for (const stored of contacts) {
    if (!KNOWN_CONTACT_TYPES.has((stored as { type?: unknown }).type)) continue;
    const balance = (stored as { balance?: unknown }).balance;
    const effect = typeof stored.id === 'string' && typeof balance === 'number' ? waitingBalanceEffect(waiting, stored.id) : 0;
    const contact = effect === 0 ? stored : { ...stored, balance: (balance as number) + effect };
    try {
      // The balance and totals are the shop's, moved there by every till.
      await callCore('upsert_contact', { contact, shopCopy: true });
    } catch (error) {
      if (String(error).includes(SIGN_IN_NEEDED) || typeof contact.id !== 'string') throw error;
      log(`[phone] the PC's contact ${contact.id} could not be kept`, error);
      refused.push(contact.id);
    }
  }
  return refused;
}

const SIGN_IN_NEEDED = 'Authentification requise';

const KNOWN_CONTACT_TYPES = new Set<unknown>(['client', 'reseller', 'supplier']);

export async function copyCatalogue(link: PcLink, whole = false): Promise<void> {
  const stored = whole ? undefined : readJson<StoredTags>(CATALOGUE_TAGS_KEY);
  const tags = stored && stored.baseUrl === link.baseUrl ? stored : undefined;
  let digest: Digest | undefined;
  try {
    digest = await pcRequest<Digest>(link.baseUrl, `/sync/catalogue${tags ? `?known=${encodeURIComponent(tags.tag)}` : ''}`, { token: link.token });
  } catch (error) {
    if (!(error instanceof PcError && error.status === 404)) throw error;
  }
  const complete = !!digest && !digest.unchanged && !!digest.products && !!digest.contacts;
  let products: unknown[] = [];
  let contacts: { id?: unknown }[] = [];
  if (digest?.unchanged) {
    // nothing changed on the PC
  } else if (!tags || !complete) {
    products = await pcRequest<unknown[]>(link.baseUrl, '/products', { token: link.token });
    contacts = await pcRequest<{ id?: unknown }[]>(link.baseUrl, '/contacts', { token: link.token });
  } else {
    const p = changedIds(digest!.products!, tags.products);
    const c = changedIds(digest!.contacts!, tags.contacts);
    if (p.length + c.length > PICK_AT_MOST) {
      products = await pcRequest<unknown[]>(link.baseUrl, '/products', { token: link.token });
      contacts = await pcRequest<{ id?: unknown }[]>(link.baseUrl, '/contacts', { token: link.token });
    } else if (p.length + c.length > 0) {
      const picked = await pcRequest<{ products: unknown[]; contacts: { id?: unknown }[] }>(link.baseUrl, '/sync/catalogue/pick', {
        method: 'POST',
        token: link.token,
        body: { products: p, contacts: c },
      });
      products = picked.products;
      contacts = picked.contacts;
    }
  }
  const refused = await storeCatalogue(link, products, contacts);
  const ids = (list: unknown[]) => list.map((x) => (x as { id?: unknown }).id).filter((id): id is string => typeof id === 'string');
  // A whole copy lists what the PC holds now: what the phone knew was there
  // before may have been in a database the PC has left since (a restore, a
  // move), and is looked up again before a document names it.
  updateLink(link.baseUrl, (l) => ({
    ...l,
    lastCatalogueSyncAt: new Date().toISOString(),
    remoteProductIds: [...new Set([...(whole ? [] : (l.remoteProductIds ?? [])), ...ids(products)])],
    remoteContactIds: [...new Set([...(whole ? [] : (l.remoteContactIds ?? [])), ...ids(contacts)])],
  }));
  if (complete && digest) {
    const kept = { ...digest.contacts };
    for (const id of refused) delete kept[id];
    writeKey(CATALOGUE_TAGS_KEY, JSON.stringify({ baseUrl: link.baseUrl, tag: digest.tag, products: digest.products, contacts: kept }));
  }
  if (products.length > 0 || contacts.length > 0) window.dispatchEvent(new Event(MIRROR_REFRESHED_EVENT));
}

interface DomainEvent {
  cursor: number;
  entityId?: string | null;
}

async function pullWithoutMirror(link: PcLink, forced: boolean): Promise<'pulled' | 'nothing' | 'held'> {
  // A bon the PC failed to take is sent again at every round and may never
  // go (its supplier removed there, a refusal): held behind it, the phone
  // followed the PC's catalogue no more, as behind a refused document. A bon
  // changes nothing in the phone's catalogue for a copy to overwrite.
  const bonsOnTheirWay = purchasesWaitingFor(link.baseUrl).filter((e) => e.status !== 'failed');
  if (pendingFor(link.baseUrl).length > 0 || bonsOnTheirWay.length > 0) return 'held';
  let first = link.eventCursor === undefined;
  let cursor = link.eventCursor ?? 0;
  let head = cursor;
  let journal = link.eventJournal;
  let moved = false;
  const events: DomainEvent[] = [];
  for (let page = 0; page < 500; page += 1) {
    let named: string | undefined;
    let next: number | undefined;
    const list = await pcRequest<DomainEvent[]>(link.baseUrl, `/events?after=${cursor}&limit=${EVENTS_PAGE}`, {
      token: link.token,
      onHeaders: (h) => {
        named = h.get('x-kr-sync-journal') || undefined;
        // Where a full page ends: it may list fewer events than it read, or
        // none, when the phone is not shown them.
        const at = Number(h.get('x-kr-events-next') ?? '');
        next = Number.isSafeInteger(at) && at > 0 ? at : undefined;
      },
    });
    if (named !== undefined && named !== journal) {
      const known = journal !== undefined;
      journal = named;
      // The PC moved into PostgreSQL, joined another PC's shop or was
      // emptied: its events are counted afresh there, and the cursor means
      // nothing. Read from the start, as a phone newly paired does, and
      // copy the whole catalogue whatever the events say.
      if (known && !moved) {
        log("[phone] the PC's events are counted in another database: reading them from the start");
        moved = true;
        first = true;
        if (page > 0 || cursor > 0) {
          cursor = 0;
          head = 0;
          events.length = 0;
          page = -1;
          continue;
        }
      }
    }
    for (const e of list) head = Math.max(head, e.cursor);
    events.push(...list);
    if (next !== undefined && next > cursor) head = Math.max(head, next);
    else if (list.length < EVENTS_PAGE) break;
    cursor = head;
  }
  // A record the phone sent comes back in the events its write made, read
  // here once: past them, it is the PC's again. Kept among the pushed, every
  // later change the PC made to it read as the phone's own, and the phone
  // kept its old copy (an article at its old price) while nothing else moved.
  const seen = new Set(events.map((e) => e.entityId).filter((id): id is string => !!id));
  const unseen = (ids: string[] | undefined) => (ids ?? []).filter((id) => !seen.has(id));
  // The cursor and its database are kept together, once what they stand
  // for is on the phone: a copy that fails is asked for again.
  if (!forced && !first) {
    const pushed = new Set(link.pushedEntityIds ?? []);
    if (events.every((e) => !!e.entityId && pushed.has(e.entityId))) {
      updateLink(link.baseUrl, (l) => ({ ...l, eventCursor: head, eventJournal: journal, pushedEntityIds: unseen(l.pushedEntityIds) }));
      return 'nothing';
    }
    // A last pull ahead of the clock was noted before it was put back.
    const since = link.lastPullAt ? Date.now() - Date.parse(link.lastPullAt) : Number.POSITIVE_INFINITY;
    if (since >= 0 && since < 8_000) return 'nothing';
  }
  await copyCatalogue(link, moved);
  await copyPriceLists(link);
  updateLink(link.baseUrl, (l) => ({
    ...l,
    eventCursor: head,
    eventJournal: journal,
    lastPullAt: new Date().toISOString(),
    pushedEntityIds: unseen(l.pushedEntityIds),
  }));
  return 'pulled';
}

/**
 * The PC's tariffs as it lists them now. Each is saved on its own, named only for the
 * customers the phone holds (the PC's archived customers are not copied, and buy
 * nothing here); one whose customers are none of those is not kept, since a tariff
 * naming no customer is offered on every line. A tariff copied from the PC before that
 * it no longer lists was archived there, and is archived here so that it prices no
 * sale on the phone; the phone's own tariffs are left as they are.
 */
async function copyPriceLists(link: PcLink): Promise<void> {
  let lists: unknown;
  try {
    lists = await pcRequest<unknown[]>(link.baseUrl, '/price-lists', { token: link.token });
  } catch (error) {
    log("[phone] the PC's tariffs did not come down", error);
    return;
  }
  if (!Array.isArray(lists)) return;
  const ids = (answer: unknown) => new Set(Array.isArray(answer) ? answer.map((r: { id?: unknown }) => r?.id) : []);
  const customers = ids(await callCore('get_contacts'));
  const copied = new Set<string>();
  for (const priceList of lists as { id?: unknown; customerIds?: unknown }[]) {
    if (typeof priceList?.id !== 'string') continue;
    const named = Array.isArray(priceList.customerIds) ? priceList.customerIds : [];
    const customerIds = named.filter((id) => typeof id === 'string' && customers.has(id));
    if (named.length > 0 && customerIds.length === 0) continue;
    copied.add(priceList.id);
    try {
      // As the PC holds it: a list stored there before a check, refused
      // here, left the phone on its older version and prices.
      await callCore('save_price_list', { priceList: { ...priceList, customerIds }, shopCopy: true });
    } catch (error) {
      log(`[phone] the PC's tariff ${priceList.id} could not be kept`, error);
    }
  }
  const held = ids(await callCore('get_price_lists'));
  for (const id of link.pcPriceListIds ?? [])
    if (!copied.has(id) && held.has(id)) await callCore('archive_price_list', { id });
  updateLink(link.baseUrl, (l) => ({ ...l, pcPriceListIds: [...copied] }));
}

export async function pullFromPc(forced: boolean): Promise<'pulled' | 'nothing' | 'held'> {
  const link = readLink();
  if (!link || linkEnded(link)) return 'nothing';
  return link.mirror ? pullMirror(link) : pullWithoutMirror(link, forced);
}

// ---- Rounds ------------------------------------------------------------------------------

export interface RoundReport extends SendReport {
  reached: boolean;
}

let running: Promise<RoundReport> | undefined;
let again: { forced: boolean } | undefined;

async function oneRound(forced: boolean): Promise<RoundReport> {
  const purchases = await sendPurchases();
  const sent = await sendDocuments(forced);
  let reached = false;
  try {
    await pullFromPc(forced);
    reached = true;
  } catch (error) {
    log("[phone] the PC's changes did not come down", error);
    const link = readLink();
    if (link && error instanceof PcError && error.status === 401) endLink(link, error);
    // A PC that answers no more may have moved: found again, the next round goes there.
    if (link && error instanceof PcError && error.status === 0 && (await relocatePc(forced)).kind === 'moved') again = { forced: true };
  }
  if (reached) await followDrafts().catch((error: unknown) => log("[phone] the bons' state did not come down", error));
  return { ...sent, sent: sent.sent + purchases.synced, waiting: sent.waiting + purchases.failed, reached };
}

/** A round now, or right after the running one. */
export function runRound(forced = false): Promise<RoundReport> {
  const link = readLink();
  if (!link || linkEnded(link)) return Promise.resolve({ sent: 0, waiting: 0, refused: 0, reached: false });
  if (running) {
    again = { forced: (again?.forced ?? false) || forced };
    return running;
  }
  running = oneRound(forced)
    .catch((error) => {
      log('[phone] a round with the PC failed', error);
      return { sent: 0, waiting: 0, refused: 0, reached: false };
    })
    .finally(() => {
      running = undefined;
      const next = again;
      again = undefined;
      if (next) void runRound(next.forced);
    });
  return running;
}

/**
 * While linked: rounds every 5 s on a mirror (15 s without), on the PC's
 * line, on kicks, focus, visibility and the network coming back. Answers
 * the function that stops them.
 */
export function startRounds(): () => void {
  const link = readLink();
  const every = link?.mirror ? 5_000 : 15_000;
  const kick = () => void runRound();
  const timer = setInterval(kick, every);
  const events = ['online', 'focus', SYNC_KICK_EVENT];
  for (const e of events) window.addEventListener(e, kick);
  const visible = () => document.visibilityState === 'visible' && kick();
  document.addEventListener('visibilitychange', visible);
  const line = new PcLine(kick);
  line.follow();
  const follow = () => line.follow();
  window.addEventListener('kr-purchase-outbox-changed', follow);
  // The PC's rows reach this phone's database outside its own journal: the
  // window's catalogue reads them again whichever screen is open, or the
  // next one to show it would sell at the old prices.
  const catalogue = () => {
    const cache = catalogueCache();
    if (cache.status !== 'idle') void cache.reload();
  };
  window.addEventListener(MIRROR_REFRESHED_EVENT, catalogue);
  kick();
  return () => {
    clearInterval(timer);
    for (const e of events) window.removeEventListener(e, kick);
    document.removeEventListener('visibilitychange', visible);
    window.removeEventListener('kr-purchase-outbox-changed', follow);
    window.removeEventListener(MIRROR_REFRESHED_EVENT, catalogue);
    line.close();
  };
}

/**
 * The WebSocket line to the PC: every message asks for a round, at most one
 * per 300 ms. A message inside those 300 ms is held until they end, not
 * dropped: the round its predecessor started may have read the PC before
 * the change it announces, and the next timed round is seconds away.
 */
export class PcLine {
  private socket: WebSocket | undefined;
  private address = '';
  private backoff = 2_000;
  private retry: ReturnType<typeof setTimeout> | undefined;
  private held: ReturnType<typeof setTimeout> | undefined;
  private lastKick = 0;
  constructor(private readonly kick: () => void) {}

  follow(): void {
    const link = readLink();
    const wanted = link && !linkEnded(link) ? this.urlOf(link) : '';
    if (wanted === this.address && this.socket) return;
    this.close();
    this.address = wanted;
    if (wanted) this.open();
  }

  close(): void {
    if (this.retry) clearTimeout(this.retry);
    this.retry = undefined;
    if (this.held) clearTimeout(this.held);
    this.held = undefined;
    const s = this.socket;
    this.socket = undefined;
    if (s) {
      s.onclose = null;
      s.close();
    }
  }

  private urlOf(link: PcLink): string {
    const url = new URL(link.baseUrl);
    const params = new URLSearchParams({ token: link.token });
    if (link.eventCursor !== undefined) params.set('cursor', String(link.eventCursor));
    return `${url.protocol === 'https:' ? 'wss' : 'ws'}://${url.host}/ws?${params}`;
  }

  private open(): void {
    let socket: WebSocket;
    try {
      socket = new WebSocket(this.address);
    } catch (error) {
      log('[phone] the line to the PC could not be opened', error);
      this.later();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      this.backoff = 2_000;
      linkHealth.answered();
      this.kick();
    };
    socket.onmessage = () => {
      if (this.held) return;
      // A last round asked ahead of the clock was asked before it was put
      // back: the wait never passes 300 ms, or every message of the line
      // would be held until the clock came round to it again.
      const wait = Math.min(300, Math.max(0, this.lastKick + 300 - Date.now()));
      this.held = setTimeout(() => {
        this.held = undefined;
        this.lastKick = Date.now();
        this.kick();
      }, wait);
    };
    socket.onerror = () => socket.close();
    socket.onclose = () => {
      if (this.socket === socket) this.socket = undefined;
      this.later();
    };
  }

  private later(): void {
    if (this.retry || !this.address) return;
    const wait = this.backoff;
    this.backoff = Math.min(30_000, this.backoff * 2);
    this.retry = setTimeout(() => {
      this.retry = undefined;
      if (this.address) this.open();
    }, wait);
  }
}
