// What the phone's purchase screens read: the purchases, this person's bons in
// progress, the orders, the suppliers; and the reorder suggestions, from the
// PC on a linked phone (a PC that refuses or lacks them gives none).
import type { Contact } from '../../contacts/contact_rules';
import { callCore } from '../../data/commands';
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

/**
 * The person's bons in progress, those already received left out, and those
 * sent to the PC too: the PC's copy of a sent bon comes back with the shop's
 * changes, and an edit or a deletion of it here would reach no PC.
 */
export async function loadBons(userId: string | undefined, purchases: readonly Purchase[]): Promise<PurchaseDraft[]> {
  const drafts = list<PurchaseDraft>(await callCore('purchase_drafts_list', { storeId: DRAFT_STORE }));
  const sent = new Set(readPurchaseOutbox().map((e) => e.id));
  return openDrafts(drafts, purchases).filter((d) => (!userId || d.userId === userId) && !sent.has(d.id));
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
