// The journal's documents beside a sale (invoices, credit notes, delivery
// notes, returns) and the till's proformas and orders: which actions each
// offers, how a status moves on, and what a saved document holds.
import type { CustomerReturn, Sale } from '../../data/sales_types';
import type { WorkbookSheet } from '../../data/xlsx';

/** An invoice or credit note as `fiscal_documents_list` answers it. */
export interface FiscalDoc {
  id: string;
  kind: string;
  number: string;
  status: string;
  sourceSaleId: string;
  originalInvoiceId?: string | null;
  printCount?: number;
  lines?: readonly { sourceLineNo?: number; productId?: string }[] | null;
}

export const isCreditNote = (kind: string): boolean => kind === 'credit_note' || kind === 'creditNote';
export const isVoid = (status: string): boolean => status === 'void' || status === 'voided';

export interface InvoiceActions {
  creditNote: boolean;
  voidInvoice: boolean;
}

/**
 * A manager may give an issued invoice a credit note when the sale has
 * refunded items, and void it once every credit note of it is void.
 */
export function invoiceActions(sale: Sale, invoice: FiscalDoc, all: readonly FiscalDoc[], isManager: boolean): InvoiceActions {
  if (!isManager || invoice.status !== 'issued') return { creditNote: false, voidInvoice: false };
  const notes = all.filter((d) => isCreditNote(d.kind) && d.originalInvoiceId === invoice.id);
  const live = notes.filter((n) => !isVoid(n.status));
  // The core credits the refunded lines that no issued credit note holds yet;
  // once every one is credited there is nothing left to offer.
  const credited = new Set(live.flatMap((n) => (n.lines ?? []).map((l) => l.sourceLineNo)));
  const refundedIds = new Set(sale.refundedItems ?? []);
  const left = invoice.lines
    ? invoice.lines.some((l) => (sale.fullyRefunded || refundedIds.has(l.productId ?? '')) && !credited.has(l.sourceLineNo))
    : live.length === 0;
  const refunded = Boolean(sale.fullyRefunded) || refundedIds.size > 0;
  return { creditNote: refunded && left, voidInvoice: live.length === 0 };
}

// ---- Proformas and orders ---------------------------------------------------------

export type SalesDocumentKind = 'proforma' | 'order';

export interface SalesDocumentRecord {
  id: string;
  kind: SalesDocumentKind | string;
  status: string;
  customerId?: string | null;
  customerName?: string | null;
  items: unknown;
  subtotal: number;
  discount: number;
  discountType?: string | null;
  total: number;
  validUntil?: string | null;
  note?: string | null;
  createdAt: string;
  updatedAt: string;
  userId: string;
  userName: string;
  convertedSaleId?: string | null;
}

const FLOW: Record<SalesDocumentKind, readonly string[]> = {
  proforma: ['draft', 'sent', 'accepted'],
  order: ['draft', 'confirmed', 'ready', 'fulfilled'],
};
const CLOSED = new Set(['cancelled', 'expired', 'fulfilled', 'converted']);

export const isClosedDocument = (status: string): boolean => CLOSED.has(status);

/** The status a document moves to next, or null at the end of its flow. */
export function nextStatus(kind: string, status: string): string | null {
  const flow = FLOW[kind as SalesDocumentKind];
  if (!flow) return null;
  const at = flow.indexOf(status);
  return at >= 0 && at < flow.length - 1 ? flow[at + 1] : null;
}

export interface CartForDocument {
  lines: readonly unknown[];
  customer: { id: string; name: string } | null;
  subtotal: number;
  /** The ticket discount's value and type. */
  discount: number;
  discountType: string;
  total: number;
}

export type DocumentDraft =
  | { ok: true; document: SalesDocumentRecord }
  | { ok: false; error: 'journal.docs.emptyCart' | 'journal.docs.needsCustomer' };

/** The document a cart is saved as: a draft with a blank id, the core names it. */
export function salesDocumentDraft(
  kind: SalesDocumentKind,
  cart: CartForDocument,
  validUntil: string,
  note: string,
  user: { id: string; name: string },
): DocumentDraft {
  if (cart.lines.length === 0) return { ok: false, error: 'journal.docs.emptyCart' };
  if (kind === 'order' && !cart.customer) return { ok: false, error: 'journal.docs.needsCustomer' };
  return {
    ok: true,
    document: {
      id: '',
      kind,
      status: 'draft',
      customerId: cart.customer?.id ?? null,
      customerName: cart.customer?.name ?? null,
      items: cart.lines,
      subtotal: cart.subtotal,
      discount: cart.discount,
      discountType: cart.discountType,
      total: cart.total,
      validUntil: validUntil.trim() !== '' ? validUntil : null,
      note: note.trim() !== '' ? note.trim() : null,
      createdAt: '',
      updatedAt: '',
      userId: user.id,
      userName: user.name,
    },
  };
}

/** The lines of a saved document as printable rows (unknown shapes read as nothing). */
export function documentLines(items: unknown): { name: string; quantity: number; price: number }[] {
  if (!Array.isArray(items)) return [];
  return items
    .filter((i): i is Record<string, unknown> => typeof i === 'object' && i !== null)
    .map((i) => ({
      name: typeof i.name === 'string' ? i.name : '',
      quantity: typeof i.quantity === 'number' && Number.isFinite(i.quantity) ? i.quantity : 0,
      price: typeof i.price === 'number' && Number.isFinite(i.price) ? i.price : 0,
    }));
}

// ---- Return export -----------------------------------------------------------------

/** The one sheet "Retour" of a customer return's export; every text goes in as a text cell. */
export function returnSheet(doc: CustomerReturn, labels: { applied: string; notApplied: string }): WorkbookSheet {
  const effect = doc.stockEffectApplied ? labels.applied : labels.notApplied;
  return {
    name: 'Retour',
    title: `Bon de retour ${doc.number}`,
    subtitle: [`Vente ${doc.sourceSaleId}`, doc.operatorName, doc.reason].filter((p) => p.trim() !== '').join(' · '),
    columns: [
      { key: 'date', header: 'Date', kind: 'datetime', width: 18 },
      { key: 'item', header: 'Article', kind: 'text', width: 32 },
      { key: 'quantity', header: 'Quantité', kind: 'number', total: 'sum' },
      { key: 'unit', header: 'Montant unitaire', kind: 'currency' },
      { key: 'total', header: 'Total', kind: 'currency', total: 'sum' },
      { key: 'method', header: 'Remboursement', kind: 'text' },
      { key: 'effect', header: 'Effet stock', kind: 'text' },
    ],
    rows: doc.lines.map((l) => ({
      date: doc.issuedAt,
      item: l.description,
      quantity: l.quantity,
      unit: l.unitAmount,
      total: l.total,
      method: doc.refundMethod,
      effect,
    })),
  };
}

/** A file name made of the document number (no path characters). */
export const exportFileName = (number: string): string => `${number.replace(/[^\w.-]+/g, '_')}.xlsx`;
