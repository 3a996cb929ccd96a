// Invoices and credit notes ("FACTURE" / "AVOIR").
import { escapeHtml } from '../../data/html';
import type { DocumentContext, FiscalDocumentPrint } from './document_types';
import { wrapDocument } from './wrapper';

export function invoiceHtml(print: FiscalDocumentPrint, ctx: DocumentContext): string {
  const d = print.document;
  return wrapDocument({ kind: 'invoice', title: `${d.kind === 'creditNote' ? 'AVOIR' : 'FACTURE'} ${d.number}`, body: `<h1>${escapeHtml(d.number)}</h1>`, hasOwnIdentity: true }, ctx);
}
