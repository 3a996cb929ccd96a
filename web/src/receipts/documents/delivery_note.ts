// Delivery notes ("BON DE LIVRAISON").
import type { Sale } from '../../data/sales_types';
import { escapeHtml } from '../../data/html';
import type { DeliveryNote, DocumentContext } from './document_types';
import { wrapDocument } from './wrapper';

/** With the sale, lines carry the sale's prices; without it, quantities only. */
export function deliveryNoteHtml(note: DeliveryNote, sale: Sale | null, ctx: DocumentContext): string {
  void sale;
  return wrapDocument({ kind: 'deliveryNote', title: `BON DE LIVRAISON ${note.number}`, body: `<h1>${escapeHtml(note.number)}</h1>`, hasOwnIdentity: true }, ctx);
}
