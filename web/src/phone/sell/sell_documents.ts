// The phone's proformas and customer orders: the list's two parts, the
// document's short reference, and the text shared with the customer.
import { documentLines, isClosedDocument, type SalesDocumentRecord } from '../../till/journal/document_rules';

export const documentRef = (id: string): string => id.slice(-6);

/** Newest first, split into the documents still going and the closed ones. */
export function splitDocuments(docs: readonly SalesDocumentRecord[]): { open: SalesDocumentRecord[]; closed: SalesDocumentRecord[] } {
  const sorted = [...docs].sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
  return { open: sorted.filter((d) => !isClosedDocument(d.status)), closed: sorted.filter((d) => isClosedDocument(d.status)) };
}

export interface ShareLabels {
  kind: string;
  subtotal: string;
  discount: string;
  total: string;
  validUntil: (date: string) => string;
  money: (amount: number) => string;
}

/** The message sent to the customer: header and total between asterisks, one line per article. */
export function documentShareText(doc: SalesDocumentRecord, shop: string, labels: ShareLabels): string {
  const lines = documentLines(doc.items);
  const out = [`*${labels.kind} ${documentRef(doc.id)} · ${shop.trim() || 'KR'}*`];
  if (doc.customerName) out.push(doc.customerName);
  for (const l of lines) out.push(`${l.quantity} × ${l.name} = ${labels.money(l.quantity * l.price)}`);
  if (doc.subtotal - doc.total > 0.004) {
    out.push(`${labels.subtotal} ${labels.money(doc.subtotal)}`);
    out.push(`${labels.discount} ${labels.money(doc.subtotal - doc.total)}`);
  }
  out.push(`*${labels.total} ${labels.money(doc.total)}*`);
  if (doc.validUntil) out.push(labels.validUntil(doc.validUntil.slice(0, 10)));
  if (doc.note) out.push(doc.note);
  return out.join('\n');
}

/** A recorded sale as a message: the ticket and the shop between asterisks, one line per article, the total between asterisks. */
export function saleShareText(sale: { id: string; items: { name: string; quantity: number; price: number }[]; total: number }, shop: string, labels: { ticket: string; total: string; money: (amount: number) => string }): string {
  const out = [`*${labels.ticket} #${documentRef(sale.id)} · ${shop.trim() || 'KR'}*`];
  for (const i of sale.items) out.push(`${i.quantity} × ${i.name} = ${labels.money(i.quantity * i.price)}`);
  out.push(`*${labels.total} ${labels.money(sale.total)}*`);
  return out.join('\n');
}
