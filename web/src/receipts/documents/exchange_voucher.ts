// Exchange vouchers ("BON D'ÉCHANGE"): what came back, what left, and who
// pays the difference.
import { escapeHtml } from '../../data/html';
import type { CustomerExchange } from '../../data/sales_types';
import type { DocumentContext } from './document_types';
import { docDate, docMoney, docQuantity, paymentLabel, saleTicketNumber } from './format';
import { wrapDocument } from './wrapper';

const e = escapeHtml;

function table(rows: { name: string; quantity: number; value: number }[], money: (v: number) => string): string {
  const body = rows
    .map((r) => `<tr><td>${e(r.name)}</td><td class="num">${e(docQuantity(r.quantity))}</td><td class="num">${money(r.value)}</td></tr>`)
    .join('');
  return `<table><thead><tr><th>Article</th><th class="num">Qté</th><th class="num">Valeur</th></tr></thead><tbody>${body}</tbody></table>`;
}

export function exchangeVoucherHtml(exchange: CustomerExchange, ctx: DocumentContext): string {
  const money = (v: number) => docMoney(v, ctx.currency);
  const returned = exchange.returnDocument.lines.map((l) => ({ name: l.description, quantity: l.quantity, value: l.total }));
  const given = exchange.replacementSale.items.map((i) => ({ name: i.name, quantity: i.quantity, value: i.quantity * i.price }));
  const d = exchange.difference;
  const settlement =
    d > 0.005 ? `À ENCAISSER : ${money(d)}` : d < -0.005 ? `À REMBOURSER : ${money(-d)}` : 'ÉCHANGE SANS DIFFÉRENCE';
  const body =
    `<h1>BON D'ÉCHANGE N° ${e(exchange.number)}</h1><p>${e(docDate(exchange.issuedAt))}</p>` +
    `<p>Vente d'origine : Ticket #${e(saleTicketNumber(exchange.sourceSaleId))}</p><p>Motif : ${e(exchange.reason)}</p><p>Opérateur : ${e(exchange.operatorName)}</p>` +
    '<div class="kr-doc-cols">' +
    `<div><h3>Articles retournés · ${money(exchange.returnedTotal)}</h3>${table(returned, money)}</div>` +
    `<div><h3>Articles remis · ${money(exchange.replacementTotal)}</h3>${table(given, money)}</div>` +
    '</div>' +
    `<div class="kr-doc-settle">${settlement}<div>Mode : ${e(paymentLabel(exchange.settlementMethod))}</div></div>` +
    `<p>Retour ${e(exchange.returnDocument.number)} · Nouvelle vente : ticket #${e(saleTicketNumber(exchange.replacementSaleId))} · ` +
    'Les deux effets de stock ont été appliqués ensemble.</p>';
  return wrapDocument({ kind: 'customerReturn', title: `BON D'ÉCHANGE ${exchange.number}`, body }, ctx);
}
