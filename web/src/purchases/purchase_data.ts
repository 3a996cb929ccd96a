// The purchase screen's calls to the core. Lists go without a token; every
// write carries the window's session through `callCore` (no session: the
// call fails with "Authentification requise" and nothing is sent).
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { sendPageEvent, PAGE_EVENTS } from '../data/page_events';
import type { Contact } from '../contacts/contact_rules';
import { openDrafts, type Purchase, type PurchaseDraft } from './purchase_rules';

export const DRAFT_STORE = 'default';

export interface SupplierReturn {
  id: string;
  supplier_id?: string | null;
  supplier_name?: string | null;
  document_date: string;
  created_at: string;
  note?: string | null;
  total: number;
  refund_amount?: number;
  refund_method?: string;
  source_purchase_id?: string | null;
  items: { product_id: string; name: string; quantity: number; unit_cost: number; total: number }[];
  user_name?: string;
  [extra: string]: unknown;
}

export interface PurchaseOrderLine {
  productId: string;
  productName: string;
  orderedQuantity: number;
  orderedUnitCost: number;
  receivedQuantity?: number;
  remainingQuantity: number;
}

export interface PurchaseOrder {
  id: string;
  number: string;
  status: 'draft' | 'approved' | 'sent' | 'partial' | 'closed' | 'cancelled';
  supplierId: string;
  supplierName: string;
  orderDate: string;
  expectedDate: string | null;
  note: string | null;
  lines: PurchaseOrderLine[];
  priceVariance?: number;
}

export type ArchivedDraft = PurchaseDraft & { archivedAt: string; archivedBy: string };

export interface PurchasesData {
  purchases: Purchase[];
  drafts: PurchaseDraft[];
  archivedDrafts: ArchivedDraft[];
  orders: PurchaseOrder[];
  contacts: Contact[];
}

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

/** Drafts, purchases, orders and contacts together; a draft already received is dropped. */
export async function loadPurchases(): Promise<PurchasesData> {
  const [drafts, purchases, orders, contacts, archived] = await Promise.all([
    callCore('purchase_drafts_list', { storeId: DRAFT_STORE }).catch((e) => {
      logEntry('error', '[purchaseDrafts] Failed to load drafts', { error: String(e) });
      throw e;
    }),
    callCore('purchases_list'),
    callCore('purchase_orders_list').catch(() => []),
    callCore('get_contacts'),
    // The trash needs a session; without one it is simply empty.
    callCore('purchase_drafts_archived_list', { storeId: DRAFT_STORE }).catch(() => []),
  ]);
  const bought = list<Purchase>(purchases);
  return {
    purchases: bought,
    drafts: openDrafts(list<PurchaseDraft>(drafts), bought),
    archivedDrafts: list<ArchivedDraft>(archived),
    orders: list<PurchaseOrder>(orders),
    contacts: list<Contact>(contacts),
  };
}

export async function saveDraft(draft: PurchaseDraft): Promise<void> {
  try {
    await callCore('purchase_draft_save', { draft });
  } catch (e) {
    logEntry('error', '[purchases] Failed to save draft', { error: String(e) });
    throw e;
  }
}

export const deleteDraft = (id: string) => callCore('purchase_draft_delete', { id });
export const restoreDraft = (id: string) => callCore('purchase_draft_restore', { id });

export function announceCatalogueChange(): void {
  sendPageEvent(PAGE_EVENTS.productsUpdated);
}

/** The open business day of this register, for cash leaving its drawer. */
export async function businessDayOf(registerId: string | undefined): Promise<string | undefined> {
  if (!registerId) return undefined;
  const shift = await callCore<{ businessDate?: string; status?: string } | null>('shift_get_active', { registerId }).catch(() => null);
  return shift && typeof shift === 'object' && shift.businessDate ? shift.businessDate : undefined;
}

/** The id of the register this window is bound to, as the binding gives it. */
export function boundRegisterId(binding: { registerId?: unknown; id?: unknown } | null | undefined): string | undefined {
  const id = binding?.registerId ?? binding?.id;
  return typeof id === 'string' && id !== '' ? id : undefined;
}
