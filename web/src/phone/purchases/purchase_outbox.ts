// The receptions a linked phone hands its PC: each entered purchase goes up
// once as a draft the PC receives (with copies of its products and supplier,
// created on the PC when missing), under the purchase's own request id, and
// is then followed until the PC received or removed it. The list lives in
// local storage and survives restarts.
import { readJson, writeKey } from '../../data/storage';
import { randomUuid } from '../../data/new_id';
import { logEntry } from '../../data/log';
import { PURCHASE_OUTBOX_EVENT, endReasonOf, linkEnded, readLink, updateLink, type PcLink } from '../link';
import { PcError, pcRequest } from '../pc_request';
import { lineQuantity } from '../../purchases/purchase_rules';

/** The PC refused the device token: the link ends. */
const endLink = (link: PcLink, error: PcError) => updateLink(link.baseUrl, (l) => ({ ...l, requiresLogin: true, endedBecause: endReasonOf(error.code, l.credential) }));

export const PURCHASE_OUTBOX_KEY = 'kr-phone-purchase-outbox-v1';
const SYNCED_KEPT = 30;

export interface PurchaseInputLine {
  productId: string;
  name?: string;
  quantity: number;
  cases: number;
  unitsPerCase: number;
  looseUnits: number;
  unitCost: number;
  expiryDate: string | null;
  salePrice: number | null;
}

export interface PurchaseInput {
  supplierId: string | null;
  supplierName: string | null;
  documentDate: string;
  note: string | null;
  discount: number;
  amountPaid: number;
  items: PurchaseInputLine[];
  terms: Record<string, unknown> & { request_id?: string };
}

export interface PurchaseEntry {
  id: string;
  targetBaseUrl: string;
  targetStoreName: string;
  createdAt: string;
  updatedAt: string;
  status: 'pending' | 'syncing' | 'synced' | 'failed';
  attempts: number;
  lastError?: string;
  input: PurchaseInput;
  products: Record<string, unknown>[];
  supplier: Record<string, unknown> | null;
  serverPurchaseId?: string;
  pcState?: string;
  receivedAt?: string;
}

export function readPurchaseOutbox(): PurchaseEntry[] {
  const v = readJson<unknown>(PURCHASE_OUTBOX_KEY);
  return Array.isArray(v) ? (v.filter((e) => e && typeof e === 'object' && typeof (e as PurchaseEntry).id === 'string') as PurchaseEntry[]) : [];
}

const newest = (a: PurchaseEntry, b: PurchaseEntry) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0);

/** Every entry not synced, and the 30 synced ones updated last; newest first. */
export function trimPurchases(entries: readonly PurchaseEntry[]): PurchaseEntry[] {
  const synced = entries.filter((e) => e.status === 'synced').sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1)).slice(0, SYNCED_KEPT);
  const kept = new Set(synced);
  // A bon the PC still holds as a draft stays known as sent, however many
  // came after it: its copy comes back with the shop's changes, and the
  // phone must not list it again as its own to edit.
  // (At most 500: a PC that never tells a bon's state would keep them all.)
  const stillOnPc = entries
    .filter((e) => e.status === 'synced' && e.pcState !== 'received' && e.pcState !== 'removed')
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : -1))
    .slice(0, 500);
  for (const e of stillOnPc) kept.add(e);
  return entries.filter((e) => e.status !== 'synced' || kept.has(e)).sort(newest);
}

export function savePurchaseOutbox(entries: readonly PurchaseEntry[]): boolean {
  const ok = writeKey(PURCHASE_OUTBOX_KEY, JSON.stringify(trimPurchases(entries)));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(PURCHASE_OUTBOX_EVENT));
  return ok;
}

const withoutImage = (p: Record<string, unknown>) => ({ ...p, image: '' });

/**
 * The purchase queued for the linked PC under its request id (the input's,
 * else a new "phone-purchase-" one, written back into its terms). The same
 * id queued again changes nothing.
 */
export function queuePurchase(input: PurchaseInput, products: readonly Record<string, unknown>[], supplier: Record<string, unknown> | null, now = new Date().toISOString()): PurchaseEntry | undefined {
  const link = readLink();
  if (!link) return undefined;
  const id = typeof input.terms.request_id === 'string' && input.terms.request_id !== '' ? input.terms.request_id : `phone-purchase-${randomUuid()}`;
  const entries = readPurchaseOutbox();
  const known = entries.find((e) => e.id === id);
  if (known) return known;
  const entry: PurchaseEntry = {
    id,
    targetBaseUrl: link.baseUrl,
    targetStoreName: link.storeName,
    createdAt: now,
    updatedAt: now,
    status: 'pending',
    attempts: 0,
    input: { ...input, terms: { ...input.terms, request_id: id } },
    products: products.map(withoutImage),
    supplier,
  };
  savePurchaseOutbox([entry, ...entries]);
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('kr-pc-sync-kick'));
  return entry;
}

export function retryPurchase(id: string): void {
  savePurchaseOutbox(readPurchaseOutbox().map((e) => (e.id === id ? { ...e, status: 'pending' as const, lastError: undefined, updatedAt: new Date().toISOString() } : e)));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event('kr-pc-sync-kick'));
}

export const purchasesWaitingFor = (baseUrl: string) => readPurchaseOutbox().filter((e) => e.status !== 'synced' && e.targetBaseUrl === baseUrl);

/** A line as the PC's draft takes it: counted in cases when it has cases, else in pieces. */
export function draftLine(l: PurchaseInputLine) {
  if (l.cases > 0) {
    const upc = l.unitsPerCase > 0 ? l.unitsPerCase : 1;
    return { productId: l.productId, name: l.name ?? '', quantity: l.cases * upc + l.looseUnits, unitCost: l.unitCost, cases: l.cases, unitsPerCase: upc, looseUnits: l.looseUnits, expiryDate: l.expiryDate, salePrice: l.salePrice };
  }
  // What the phone counts and shows: its loose pieces when it has any.
  const quantity = lineQuantity(l) || 0;
  return { productId: l.productId, name: l.name ?? '', quantity, unitCost: l.unitCost, cases: 0, unitsPerCase: 1, looseUnits: quantity, expiryDate: l.expiryDate, salePrice: l.salePrice };
}

export function draftBody(e: PurchaseEntry) {
  const i = e.input;
  return {
    id: e.id,
    supplier_id: i.supplierId,
    supplier_name: i.supplierName,
    document_date: i.documentDate,
    note: i.note,
    discount: i.discount,
    amount_paid: i.amountPaid,
    items: { lines: i.items.map(draftLine), terms: i.terms },
  };
}

const idsOf = (list: unknown) =>
  new Set((Array.isArray(list) ? list : []).map((x) => (x as { id?: unknown })?.id).filter((id): id is string => typeof id === 'string'));

let running: Promise<{ synced: number; failed: number }> | undefined;

/** Sends what waits for the linked PC, one at a time; concurrent calls share the running one. */
export function sendPurchases(): Promise<{ synced: number; failed: number }> {
  running ??= sendAll().finally(() => (running = undefined));
  return running;
}

async function sendAll(): Promise<{ synced: number; failed: number }> {
  const link = readLink();
  if (!link || linkEnded(link)) return { synced: 0, failed: 0 };
  const waiting = readPurchaseOutbox().filter((e) => e.status !== 'synced' && (!e.targetBaseUrl || e.targetBaseUrl === link.baseUrl));
  if (waiting.length === 0) return { synced: 0, failed: 0 };
  let products: Set<string>;
  let contacts: Set<string>;
  try {
    products = idsOf(await pcRequest(link.baseUrl, '/products', { token: link.token }));
    contacts = idsOf(await pcRequest(link.baseUrl, '/contacts', { token: link.token }));
  } catch (error) {
    if (error instanceof PcError && error.status === 401) endLink(link, error);
    return { synced: 0, failed: waiting.length };
  }
  const onceKnown = { products: new Set(link.remoteProductIds ?? []), contacts: new Set(link.remoteContactIds ?? []) };
  let synced = 0;
  let failed = 0;
  for (const e of waiting) {
    change(e.id, { status: 'syncing', attempts: e.attempts + 1 });
    try {
      await ensure(link, e, products, contacts, onceKnown);
      await pcRequest(link.baseUrl, '/sync/purchase-drafts', { method: 'POST', token: link.token, body: draftBody(e) });
      change(e.id, { status: 'synced', serverPurchaseId: e.id, lastError: undefined });
      synced += 1;
    } catch (error) {
      failed += 1;
      change(e.id, { status: 'failed', lastError: error instanceof Error ? error.message : String(error) });
      logEntry('warn', '[phone] a purchase did not reach the PC', { error: String(error) });
      if (error instanceof PcError && error.status === 401) {
        endLink(link, error);
        break;
      }
      if (error instanceof PcError && error.status === 0) break;
    }
  }
  updateLink(link.baseUrl, (l) => ({ ...l, remoteProductIds: [...new Set([...(l.remoteProductIds ?? []), ...products])], remoteContactIds: [...new Set([...(l.remoteContactIds ?? []), ...contacts])] }));
  return { synced, failed };
}

async function ensure(link: PcLink, e: PurchaseEntry, products: Set<string>, contacts: Set<string>, onceKnown: { products: Set<string>; contacts: Set<string> }) {
  const supplier = e.supplier;
  const supplierId = typeof supplier?.id === 'string' ? supplier.id : undefined;
  if (supplier && supplierId && !contacts.has(supplierId)) {
    if (onceKnown.contacts.has(supplierId)) throw new Error(`Supplier ${String(supplier.name ?? '')} was removed on the PC`);
    await pcRequest(link.baseUrl, '/contacts', { method: 'POST', token: link.token, body: supplier });
    contacts.add(supplierId);
  }
  for (const p of e.products) {
    const id = typeof p.id === 'string' ? p.id : undefined;
    if (!id || products.has(id)) continue;
    if (onceKnown.products.has(id)) throw new Error(`Product ${String(p.name ?? '')} was removed on the PC`);
    await pcRequest(link.baseUrl, '/products', { method: 'POST', token: link.token, body: { ...p, stock: 0 } });
    products.add(id);
  }
}

function change(id: string, patch: Partial<PurchaseEntry>): void {
  savePurchaseOutbox(readPurchaseOutbox().map((e) => (e.id === id ? { ...e, ...patch, updatedAt: new Date().toISOString() } : e)));
}

/** Follows the PC's state of the drafts it took, until each is received or removed. */
export async function followDrafts(): Promise<void> {
  const link = readLink();
  if (!link || linkEnded(link)) return;
  const ids = readPurchaseOutbox()
    .filter((e) => e.status === 'synced' && e.targetBaseUrl === link.baseUrl && e.pcState !== 'received' && e.pcState !== 'removed')
    .map((e) => e.id);
  if (ids.length === 0) return;
  let states: { id: string; state: string; receivedAt?: string | null }[];
  try {
    states = (await pcRequest(link.baseUrl, '/sync/purchase-drafts/status', { method: 'POST', token: link.token, body: { ids } })) ?? [];
  } catch (error) {
    if (error instanceof PcError && error.status === 404) return;
    throw error;
  }
  const byId = new Map(states.map((s) => [s.id, s]));
  let changed = false;
  const next = readPurchaseOutbox().map((e) => {
    const s = byId.get(e.id);
    if (!s || (s.state === e.pcState && (s.receivedAt ?? undefined) === e.receivedAt)) return e;
    changed = true;
    return { ...e, pcState: s.state, receivedAt: s.receivedAt ?? undefined, updatedAt: new Date().toISOString() };
  });
  if (changed) savePurchaseOutbox(next);
}

export type EntryState = 'waiting' | 'sending' | 'onPc' | 'received' | 'removed' | 'check';

/** What the purchases list says of an entry. */
export function entryState(e: PurchaseEntry): EntryState {
  if (e.status === 'failed') return 'check';
  if (e.status === 'syncing') return 'sending';
  if (e.status === 'pending') return 'waiting';
  if (e.pcState === 'received') return 'received';
  if (e.pcState === 'removed') return 'removed';
  return 'onPc';
}
