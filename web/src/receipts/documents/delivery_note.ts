// Delivery notes ("BON DE LIVRAISON"). With the sale at hand each delivered
// line is priced at its source sale line's unit price.
import { bookCents } from '../../data/book_cents';
import { escapeHtml } from '../../data/html';
import type { Sale } from '../../data/sales_types';
import { normalizeShopIdentity } from '../identity';
import type { DeliveryNote, DocumentContext } from './document_types';
import { docDate, docMoney, docQuantity, saleTicketNumber } from './format';
import { wrapDocument } from './wrapper';

const e = escapeHtml;
// On the cent as the books and the printed amounts round it.
const cents = (v: number) => bookCents(v) || 0;

export interface DeliveryPricing {
  lines: { unitPrice: number; amount: number }[];
  discount: number;
  total: number;
}

/** Unit price from the source sale line, amount rounded to cents, discount = Σ + stamp − sale total when above 0.004. */
export function deliveryPricing(note: DeliveryNote, sale: Sale): DeliveryPricing {
  const lines = note.lines.map((l, i) => {
    const source = sale.items[(l.sourceLineNo ?? i + 1) - 1];
    const unitPrice = source ? source.price : 0;
    return { unitPrice, amount: cents(unitPrice * l.quantity) };
  });
  const sum = lines.reduce((s, l) => s + l.amount, 0);
  // The gap between the amounts as printed: a total kept unrounded (1.005)
  // prints as its cent, and is no discount off lines printed the same.
  const gap = cents(sum + cents(sale.stampDuty ?? 0) - cents(sale.total));
  return { lines, discount: gap > 0.004 ? gap : 0, total: sale.total };
}

/** With the sale, lines carry prices and a totals box; without it, quantities only. */
export function deliveryNoteHtml(note: DeliveryNote, sale: Sale | null, ctx: DocumentContext): string {
  const seller = normalizeShopIdentity({ ...ctx.identity, ...(note.seller ?? {}) });
  // Amounts read in the currency the note was issued in, as the rest of its seller.
  const money = (v: number) => docMoney(v, seller.currency !== '' ? seller.currency : ctx.currency);
  const pricing = sale ? deliveryPricing(note, sale) : null;
  const name = seller.tradeName !== '' ? seller.tradeName : seller.legalName;
  const cancelled = note.status === 'cancelled' || note.status === 'canceled';

  const head =
    `<div class="kr-doc-head"><div><h1>BON DE LIVRAISON N° ${e(note.number)}</h1>` +
    (cancelled ? `<div class="kr-doc-banner kr-doc-void">ANNULÉ — ${e(note.cancellationReason ?? note.cancelReason ?? '')}</div>` : '') +
    '</div><div style="text-align:right">' +
    `<div><strong>${e(name)}</strong></div>` +
    (seller.address ? `<div>${e(seller.address)}</div>` : '') +
    `<div>${e([seller.postalCode, seller.city, seller.wilaya].filter(Boolean).join(' '))}</div>` +
    `<div>RC: ${e(seller.rc)} • NIF: ${e(seller.nif)}</div>` +
    `<div>NIS: ${e(seller.nis)} • AI: ${e(seller.ai)}</div>` +
    (seller.phone ? `<div>Tél. ${e(seller.phone)}</div>` : '') +
    '</div></div>';

  const info =
    '<div class="kr-doc-boxes"><div class="kr-doc-box"><strong>Destinataire</strong>' +
    `<div>${e(note.customerName ?? '')}</div></div>` +
    `<div class="kr-doc-box"><div>Émission ${e(docDate(note.issuedAt))}</div><div>Ticket #${e(saleTicketNumber(note.sourceSaleId))}</div>` +
    (note.invoiceNumber ? `<div>Facture ${e(note.invoiceNumber)}</div>` : '') +
    '</div></div>';

  const rows = note.lines
    .map((l, i) => {
      const priced = pricing
        ? `<td class="num">${money(pricing.lines[i].unitPrice)}</td><td class="num">${money(pricing.lines[i].amount)}</td>`
        : '';
      return `<tr><td>${e(l.description)}</td><td class="num">${e(docQuantity(l.quantity))}</td><td>${e(l.unit ?? '')}</td>${priced}</tr>`;
    })
    .join('');
  const table =
    '<table><thead><tr><th>Article livré</th><th class="num">Quantité</th><th>Unité</th>' +
    (pricing ? '<th class="num">Prix unitaire</th><th class="num">Montant</th>' : '') +
    `</tr></thead><tbody>${rows}</tbody></table>`;

  const totals = pricing
    ? '<table class="kr-doc-totals"><tbody>' +
      (pricing.discount > 0.004 ? `<tr><td>Remise</td><td class="num">-${money(pricing.discount)}</td></tr>` : '') +
      `<tr><td><strong>Total à payer</strong></td><td class="num"><strong>${money(pricing.total)}</strong></td></tr></tbody></table>`
    : '';

  const tail =
    (note.driver ? `<p>Chauffeur : ${e(note.driver)}</p>` : '') +
    (note.vehicle ? `<p>Véhicule : ${e(note.vehicle)}</p>` : '') +
    `<p>Note : ${e(note.note ?? '')}</p>` +
    '<p>Ce bon constate les quantités livrées au titre de la vente indiquée. Il ne constitue ni une facture ni une nouvelle vente.</p>' +
    '<div class="kr-doc-signatures"><div>Remis par</div><div>Reçu par — signature et date</div></div>';

  return wrapDocument(
    { kind: 'deliveryNote', title: `BON DE LIVRAISON ${note.number}`, body: head + info + table + totals + tail, hasOwnIdentity: true },
    ctx,
  );
}
