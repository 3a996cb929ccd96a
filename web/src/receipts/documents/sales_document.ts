// Proformas and customer orders.
import { escapeHtml } from '../../data/html';
import type { DocumentContext, SalesDocumentForPrint } from './document_types';
import { wrapDocument } from './wrapper';

/** `walkInLabel` names a document without customer. */
export function salesDocumentHtml(doc: SalesDocumentForPrint, ctx: DocumentContext, walkInLabel = 'Client comptoir'): string {
  void walkInLabel;
  return wrapDocument({ kind: doc.kind, title: `${doc.kind === 'quote' ? 'Proforma' : 'Commande client'} ${doc.id}`, body: `<h1>${escapeHtml(doc.id)}</h1>` }, ctx);
}
