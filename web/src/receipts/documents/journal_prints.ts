// Prints made from the sales journal: a sale's ticket as a page for the
// system print dialog, and a customer return's voucher ("BON DE RETOUR").
import { escapeHtml } from '../../data/html';
import type { CustomerReturn, Sale } from '../../data/sales_types';
import { receiptBarcodeSvg } from '../codes';
import { receiptCode } from '../receipt_code';
import type { DocumentContext } from './document_types';
import { shopDisplayName } from '../identity';
import { docDate, docMoney, docQuantity, paymentLabel, saleTicketNumber } from './format';
import { wrapDocument } from './wrapper';

const e = escapeHtml;

export interface TicketNames {
  cashier: string;
  /** The customer's name, or null for a walk-in cart. */
  customer: string | null;
}

/** A sale's ticket: lines, totals, stamp duty, discount, payment and the receipt barcode. */
export function saleTicketHtml(sale: Sale, names: TicketNames, ctx: DocumentContext): string {
  const money = (v: number) => docMoney(v, ctx.currency);
  const stamp = sale.stampDuty ?? 0;
  const rows = sale.items
    .map(
      (i) =>
        `<tr><td>${e(i.name)}</td><td class="num">${e(docQuantity(i.quantity))}</td><td class="num">${money(i.quantity * i.price)}</td></tr>`,
    )
    .join('');
  const discount =
    sale.discount > 0
      ? sale.discountType === 'fixed'
        ? `<p>Remise : -${money(sale.discount)}</p>`
        : `<p>Remise : ${e(docQuantity(sale.discount))} %</p>`
      : '';
  const customer = names.customer && names.customer.trim() !== '' ? `Client: ${e(names.customer)}` : `Client N°${e(sale.clientNumber)}`;
  const barcode = receiptBarcodeSvg(receiptCode(sale.id));
  const body =
    `<h1>${e(shopDisplayName(ctx.identity, 'Kavrelo'))}</h1>` +
    `<p>Ticket #${e(sale.id.slice(-6))}</p><p>${e(docDate(sale.timestamp))}</p>` +
    `<p>Caissier: ${e(names.cashier)}</p><p>${customer}</p>` +
    `<table><tbody>${rows}</tbody></table>` +
    (stamp > 0.004
      ? `<p>TTC articles : ${money(sale.total - stamp)}</p><p>Timbre de quittance : ${money(stamp)}</p>`
      : '') +
    `<p><strong>TOTAL : ${money(sale.total)}</strong></p>` +
    discount +
    `<p>${e(paymentLabel(sale.paymentMethod))}</p>` +
    '<p>Merci pour votre visite!</p>' +
    (barcode !== '' ? `<div class="kr-doc-qr">${barcode}</div>` : '');
  return wrapDocument({ kind: 'receipt', title: `Ticket ${sale.id.slice(-6)}`, body }, ctx);
}

export interface ReturnPrintLabels {
  /** "Réintégration appliquée" / "Non appliqué". */
  applied: string;
  notApplied: string;
}

/** A customer return's voucher, with the sale it came from. */
export function returnVoucherHtml(doc: CustomerReturn, sale: Sale | null, ctx: DocumentContext, labels: ReturnPrintLabels): string {
  const money = (v: number) => docMoney(v, ctx.currency);
  const rows = doc.lines
    .map(
      (l) =>
        `<tr><td>${e(l.description)}</td><td class="num">${e(docQuantity(l.quantity))}</td>` +
        `<td class="num">${money(l.unitAmount)}</td><td class="num">${money(l.total)}</td></tr>`,
    )
    .join('');
  const origin = [doc.sourceSaleId ? `Ticket #${saleTicketNumber(doc.sourceSaleId)}` : '', sale ? docDate(sale.timestamp) : ''].filter((p) => p !== '').join(' — ');
  const body =
    `<h1>BON DE RETOUR N° ${e(doc.number)}</h1><p>${e(docDate(doc.issuedAt))}</p>` +
    `<p>Vente d'origine : ${e(origin)}</p>` +
    `<p>Opérateur : ${e(doc.operatorName)} · Poste: ${e(doc.registerId)}</p>` +
    `<p>Motif: ${e(doc.reason)}</p>` +
    `<p>Mode de remboursement: ${e(paymentLabel(doc.refundMethod))}</p>` +
    '<table><thead><tr><th>Article</th><th class="num">Quantité</th><th class="num">Montant unitaire</th><th class="num">Total</th></tr></thead>' +
    `<tbody>${rows}</tbody></table>` +
    `<div class="kr-doc-settle">TOTAL REMBOURSÉ: ${money(doc.total)}</div>` +
    `<p>Effet stock: ${e(doc.stockEffectApplied ? labels.applied : labels.notApplied)}</p>`;
  return wrapDocument({ kind: 'customerReturn', title: `BON DE RETOUR ${doc.number}`, body }, ctx);
}
