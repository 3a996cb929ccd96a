// What the phone's purchase screens read: the purchases, this person's bons in
// progress, the orders, the suppliers; and the reorder suggestions, from the
// PC on a linked phone (a PC that refuses or lacks them gives none).
import type { Contact } from '../../contacts/contact_rules';
import { callCore } from '../../data/commands';
import { readJson, writeKey } from '../../data/storage';
import { DRAFT_STORE, type PurchaseOrder } from '../../purchases/purchase_data';
import { openDrafts, type Purchase, type PurchaseDraft } from '../../purchases/purchase_rules';
import type { Suggestion } from '../../purchases/OrdersTabs';
import { readLink } from '../link';
import { PcError, pcRequest } from '../pc_request';
import { readPurchaseOutbox } from './purchase_outbox';

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const loadPurchaseList = async () => list<Purchase>(await callCore('purchases_list'));
export const loadOrders = async () => list<PurchaseOrder>(await callCore('purchase_orders_list'));
export const loadSuppliers = async () => list<Contact>(await callCore('get_contacts')).filter((c) => c.type === 'supplier');

// On a copy of the shop, the copy also carries the PC's own bons in
// progress: sent from here under their id, the PC answers that it has it
// already and the phone's edits would reach no one. So the phone keeps the
// ids of the bons it started itself (the newest 500: older ones were sent or
// dropped long ago).
const MADE_HERE_KEY = 'kr-phone-bons-made-here-v1';
const MADE_HERE_KEPT = 500;

function madeHere(): string[] {
  const v = readJson<unknown>(MADE_HERE_KEY);
  return Array.isArray(v) ? v.filter((id): id is string => typeof id === 'string') : [];
}

/** Notes a bon as started on this phone; called before each save of it. */
export function noteBonMadeHere(id: string): void {
  const ids = madeHere();
  if (ids[0] === id) return;
  writeKey(MADE_HERE_KEY, JSON.stringify([id, ...ids.filter((x) => x !== id)].slice(0, MADE_HERE_KEPT)));
}

/**
 * Whether a bon in progress is this phone's to edit and send: every bon of
 * a phone on its own data, only those it started on a copy of the shop.
 */
export function isOwnBon(id: string): boolean {
  return !readLink()?.mirror || madeHere().includes(id);
}

/**
 * The person's bons in progress, those already received left out, and those
 * sent to the PC too: the PC's copy of a sent bon comes back with the shop's
 * changes, and an edit or a deletion of it here would reach no PC. On a copy
 * of the shop, the PC's own bons are left out as well.
 */
export async function loadBons(userId: string | undefined, purchases: readonly Purchase[]): Promise<PurchaseDraft[]> {
  const drafts = list<PurchaseDraft>(await callCore('purchase_drafts_list', { storeId: DRAFT_STORE }));
  const sent = new Set(readPurchaseOutbox().map((e) => e.id));
  return openDrafts(drafts, purchases).filter((d) => (!userId || d.userId === userId) && !sent.has(d.id) && isOwnBon(d.id));
}

export async function loadSuggestions(linked: boolean): Promise<Suggestion[]> {
  if (!linked) return list<Suggestion>(await callCore('reorder_suggestions_list'));
  const link = readLink();
  if (!link) return [];
  try {
    return list<Suggestion>(await pcRequest(link.baseUrl, '/sync/reorder-suggestions', { token: link.token }));
  } catch (error) {
    if (error instanceof PcError && (error.status === 403 || error.status === 404)) return [];
    throw error;
  }
}
