// Proformas ("Proforma", kind "quote") and customer orders ("Commande client",
// kind "salesOrder").
import { escapeHtml } from '../../data/html';
import type { DocumentContext, SalesDocumentForPrint } from './document_types';
import { docDate, docMoney, docQuantity } from './format';
import { wrapDocument } from './wrapper';

const e = escapeHtml;

/** `walkInLabel` names a document without customer. */
export function salesDocumentHtml(doc: SalesDocumentForPrint, ctx: DocumentContext, walkInLabel = 'Client comptoir'): string {
  const money = (v: number) => docMoney(v, ctx.currency);
  const heading = doc.kind === 'quote' ? 'Proforma' : 'Commande client';
  const customer = doc.customerName && doc.customerName.trim() !== '' ? doc.customerName : walkInLabel;
  const rows = doc.lines
    .map(
      (l) =>
        `<tr><td>${e(l.name)}</td><td class="num">${e(docQuantity(l.quantity))}</td><td class="num">${money(l.price)}</td>` +
        `<td class="num">${money(l.quantity * l.price)}</td></tr>`,
    )
    .join('');
  const body =
    `<h1>${e(heading)} ${e(doc.id)}</h1><p>${e(customer)}</p>` +
    `<table><thead><tr><th>Article</th><th class="num">Qté</th><th class="num">Prix</th><th class="num">Total</th></tr></thead><tbody>${rows}</tbody></table>` +
    `<p><strong>Total : ${money(doc.total)}</strong></p>` +
    (doc.validUntil ? `<p>Valable jusqu'au ${e(docDate(doc.validUntil, false))}</p>` : '') +
    (doc.note && doc.note.trim() !== '' ? `<p>${e(doc.note)}</p>` : '');
  return wrapDocument({ kind: doc.kind, title: `${heading} ${doc.id}`, body }, ctx);
}
