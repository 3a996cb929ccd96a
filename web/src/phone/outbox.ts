// The documents a linked phone still owes its PC: each sale, refund, customer
// payment, article and contact it recorded, under a key of its own, sent
// once. The list lives in local storage and survives restarts, forgetting
// the PC and pairing again with the same shop.
import { readJson, writeKey } from '../data/storage';
import { SYNC_CHANGED_EVENT } from './link';

export const OUTBOX_KEY = 'kr-phone-sync-outbox-v1';
export const REFUSALS_TOLD_KEY = 'kr-phone-refusals-told-v1';
const SYNCED_KEPT = 30;
const TOLD_KEPT = 200;
const IMAGE_KEPT = 200_000;

export type Reason =
  | 'offline'
  | 'login'
  | 'day-closed'
  | 'no-cashier'
  | 'no-register'
  | 'stock'
  | 'credit-limit'
  | 'owes-less'
  | 'not-found'
  | 'id-used'
  | 'forbidden'
  | 'old-pc'
  | 'removed'
  | 'refused';

export interface SaleDoc {
  kind: 'sale';
  sale: { id: string; total: number; items: { id: string; quantity: number }[]; paymentMethod?: string; clientId?: string | null; [k: string]: unknown };
  /** Let past the customer's credit limit on the phone by the person who queued it ("Dépasser le plafond"). */
  creditLimitOverride?: boolean;
  /** The shop's quote, order or repair ticket the sale was made from, so the PC settles it too. */
  sourceDocumentId?: string;
}
export interface RefundDoc {
  kind: 'refund';
  saleId: string;
  itemIds: string[];
  reason: string;
  amount?: number;
  /** The phone's id for this refund: the PC then tells it sent again from one made elsewhere. */
  attemptId?: string;
}
export interface PaymentDoc {
  kind: 'payment';
  movementId: string;
  contactId: string;
  contactName: string;
  amount: number;
}
export interface ProductDoc {
  kind: 'product';
  product: { id: string; name: string; image?: string; [k: string]: unknown };
  created: boolean;
  /** An edit's fields the person changed; only they reach the PC (none: the whole record, as older phones sent it). */
  changed?: string[];
}
export interface ContactDoc {
  kind: 'contact';
  contact: { id: string; name: string; [k: string]: unknown };
  created: boolean;
  /** As for an article. */
  changed?: string[];
}

// Fields no person edits: the record's figures and its stamps.
const NOT_EDITED = new Set(['id', 'stock', 'balance', 'createdAt', 'updatedAt', 'totalPurchases', 'totalSpent']);

/**
 * The fields of `after` that differ from `before`, the record as the form
 * opened on it. Sent alone, they leave what another till changed meanwhile
 * as it stands on the PC.
 */
export function changedFields(before: Record<string, unknown>, after: Record<string, unknown>): string[] {
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]);
  return [...keys].filter((k) => !NOT_EDITED.has(k) && JSON.stringify(before[k]) !== JSON.stringify(after[k])).sort();
}

/** The changed fields of two edits queued one after the other; none when either sends the whole record. */
function changedOfBoth(old: OutboxDoc, doc: OutboxDoc): string[] | undefined {
  const a = (old as ProductDoc | ContactDoc).changed;
  const b = (doc as ProductDoc | ContactDoc).changed;
  return a && b ? [...new Set([...a, ...b])].sort() : undefined;
}
export type OutboxDoc = SaleDoc | RefundDoc | PaymentDoc | ProductDoc | ContactDoc;

export interface OutboxEntry {
  id: string;
  targetBaseUrl: string;
  createdAt: string;
  updatedAt: string;
  status: 'pending' | 'synced' | 'refused';
  attempts: number;
  by?: string;
  refusal?: Reason;
  document: OutboxDoc;
}

/** The key a document is sent under. */
export function documentKey(doc: OutboxDoc): string {
  switch (doc.kind) {
    case 'sale':
      return doc.sale.id;
    case 'refund':
      return `refund:${doc.saleId}:${doc.itemIds.length === 0 ? 'all' : [...doc.itemIds].sort().join(',')}`;
    case 'payment':
      return doc.movementId;
    case 'product':
      return `product:${doc.product.id}`;
    case 'contact':
      return `contact:${doc.contact.id}`;
  }
}

export function readOutbox(): OutboxEntry[] {
  const list = readJson<unknown>(OUTBOX_KEY);
  return Array.isArray(list) ? (list.filter((e) => e && typeof e === 'object' && typeof (e as OutboxEntry).id === 'string') as OutboxEntry[]) : [];
}

/** Every entry not sent yet, and the 30 sent ones updated last. */
/**
 * Whether a refund of `saleId` waits to be sent: a new copy of the shop that
 * came down meanwhile shows the sale as the PC still has it, not refunded,
 * and the phone would pay it back a second time.
 */
export function refundWaitsFor(entries: readonly OutboxEntry[], saleId: string): boolean {
  return entries.some((e) => e.status !== 'synced' && e.document.kind === 'refund' && e.document.saleId === saleId);
}

export function trimOutbox(entries: readonly OutboxEntry[]): OutboxEntry[] {
  const synced = entries
    .filter((e) => e.status === 'synced')
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : 0))
    .slice(0, SYNCED_KEPT);
  const kept = new Set(synced);
  return entries.filter((e) => e.status !== 'synced' || kept.has(e));
}

/**
 * Saves the list; false when the storage refused it (full): the caller keeps
 * the list in memory and saves it with the next change.
 */
export function saveOutbox(entries: readonly OutboxEntry[]): boolean {
  const ok = writeKey(OUTBOX_KEY, JSON.stringify(trimOutbox(entries)));
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(SYNC_CHANGED_EVENT));
  return ok;
}

function cleaned(doc: OutboxDoc): OutboxDoc {
  if (doc.kind === 'product' && typeof doc.product.image === 'string' && doc.product.image.length > IMAGE_KEPT) {
    return { ...doc, product: { ...doc.product, image: '' } };
  }
  return doc;
}

/**
 * A record the PC has not got yet goes first, with the stock or balance it
 * had before the documents queued after it, which the PC then applies
 * itself. Edited since, it keeps that figure: the phone's own now holds
 * those documents, and the PC would count them twice.
 */
function keptFigures(old: OutboxDoc, doc: OutboxDoc): OutboxDoc {
  if (old.kind === 'product' && doc.kind === 'product' && 'stock' in old.product) return { ...doc, product: { ...doc.product, stock: old.product.stock } };
  if (old.kind === 'contact' && doc.kind === 'contact' && 'balance' in old.contact) return { ...doc, contact: { ...doc.contact, balance: old.contact.balance } };
  return doc;
}

/**
 * The list with `doc` queued for `target`. A key already in the list is not
 * queued twice; an article or contact not sent yet takes the new record
 * (staying "created" when it was), pending again.
 */
export function queueDocument(
  entries: readonly OutboxEntry[],
  doc: OutboxDoc,
  target: string,
  by: string | undefined,
  now: string,
): OutboxEntry[] {
  const id = documentKey(doc);
  const at = entries.findIndex((e) => e.id === id);
  const record = doc.kind === 'product' || doc.kind === 'contact';
  if (at >= 0) {
    const old = entries[at];
    if (!record) return [...entries];
    if (old.status !== 'synced') {
      const wasCreated = (old.document as ProductDoc | ContactDoc).created;
      const next: OutboxEntry = {
        ...old,
        status: 'pending',
        refusal: undefined,
        updatedAt: now,
        document: cleaned({
          ...(wasCreated ? keptFigures(old.document, doc) : doc),
          created: wasCreated || (doc as ProductDoc | ContactDoc).created,
          changed: wasCreated ? undefined : changedOfBoth(old.document, doc),
        } as OutboxDoc),
      };
      return entries.map((e, i) => (i === at ? next : e));
    }
    entries = entries.filter((_, i) => i !== at);
  }
  return [...entries, { id, targetBaseUrl: target, createdAt: now, updatedAt: now, status: 'pending', attempts: 0, by, document: cleaned(doc) }];
}

/** How a failed send ends for the entry. */
export function classifyFailure(error: unknown): Reason {
  if (!(error instanceof Error) || (error as { name?: string }).name !== 'PcError') return 'refused';
  const { status, message } = error as Error & { status: number };
  if (status === 0 || status >= 500) return 'offline';
  if (status === 401) return 'login';
  const word = /^sync:([a-z-]+)/.exec(message)?.[1];
  if (word) {
    const known: Reason[] = ['day-closed', 'no-cashier', 'no-register', 'stock', 'credit-limit', 'owes-less', 'not-found', 'id-used'];
    return (known as string[]).includes(word) ? (word as Reason) : 'refused';
  }
  if (status === 403) return 'forbidden';
  if (status === 404 || status === 405) return 'old-pc';
  return 'refused';
}

/** Reasons that keep an entry waiting rather than refused, and whether they stop the round. */
export function waitsOn(reason: Reason): { waits: boolean; stops: boolean } {
  if (reason === 'offline' || reason === 'day-closed' || reason === 'no-register' || reason === 'login') return { waits: true, stops: true };
  if (reason === 'no-cashier') return { waits: true, stops: false };
  return { waits: false, stops: false };
}

export const RETRY_REFUSED_AFTER_MS = 2 * 60_000;

/** Label key and values of an entry, as the refusal notice and the list name it. */
export function documentLabel(doc: OutboxDoc, money: (n: number) => string): [string, Record<string, string>] {
  switch (doc.kind) {
    case 'sale':
      return doc.sale.total < 0 ? ['phone.doc.return', { amount: money(Math.abs(doc.sale.total)) }] : ['phone.doc.sale', { amount: money(doc.sale.total) }];
    case 'refund':
      return doc.amount === undefined ? ['phone.doc.refundBare', {}] : ['phone.doc.refund', { amount: money(Math.abs(doc.amount)) }];
    case 'payment':
      return ['phone.doc.payment', { amount: money(Math.abs(doc.amount)), name: doc.contactName }];
    case 'product':
      return ['phone.doc.product', { name: doc.product.name }];
    case 'contact':
      return ['phone.doc.contact', { name: doc.contact.name }];
  }
}

// ---- Refusals told -----------------------------------------------------------------

export const toldText = (e: OutboxEntry) => `${e.id}:${e.refusal ?? 'refused'}`;

export function readTold(): string[] {
  const v = readJson<unknown>(REFUSALS_TOLD_KEY);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
}

export function markTold(entries: readonly OutboxEntry[]): void {
  const told = readTold();
  for (const e of entries) if (!told.includes(toldText(e))) told.push(toldText(e));
  writeKey(REFUSALS_TOLD_KEY, JSON.stringify(told.slice(-TOLD_KEPT)));
}

/**
 * Entries of this PC not told yet that it refused, or that wait because it
 * removed this phone (kept, they go once it is linked again).
 */
export function untoldRefusals(entries: readonly OutboxEntry[], target: string): OutboxEntry[] {
  const told = new Set(readTold());
  const refused = (e: OutboxEntry) => e.status === 'refused' || (e.status === 'pending' && e.refusal === 'removed');
  return entries.filter((e) => refused(e) && e.targetBaseUrl === target && !told.has(toldText(e)));
}
