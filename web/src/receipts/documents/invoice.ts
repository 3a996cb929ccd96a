// Invoices and credit notes ("FACTURE" / "AVOIR"), always in French: the
// seller's own identity is printed in the heading and the seller box, the
// customer's name and address in the customer box. A credit note speaks as
// one: what it credits, to whom and on which invoice. The database's own
// identifiers never print: the sale is named by its ticket number, as on
// the customer's receipt.
import { escapeHtml } from '../../data/html';
import { formatTypedAmount } from '../../i18n/formats';
import { amountInWords } from '../amount_words';
import { normalizeShopIdentity, type ShopIdentity } from '../identity';
import type { DocumentContext, FiscalDocumentPrint } from './document_types';
import { docDate, docMoney, docQuantity, paymentLabel, safeImageUrl, saleTicketNumber } from './format';
import { wrapDocument } from './wrapper';

const e = escapeHtml;
const row = (label: string, value: string) =>
  value.trim() === '' ? '' : `<div>${label !== '' ? `${e(label)} ` : ''}${e(value)}</div>`;

function sellerOf(print: FiscalDocumentPrint, fallback: ShopIdentity): ShopIdentity {
  const frozen = print.document.seller;
  if (!frozen) return fallback;
  const merged = normalizeShopIdentity({ ...fallback, ...frozen });
  return merged;
}

export function invoiceHtml(print: FiscalDocumentPrint, ctx: DocumentContext): string {
  const d = print.document;
  const seller = sellerOf(print, ctx.identity);
  const currency = seller.currency !== '' ? seller.currency : ctx.currency;
  const money = (v: number) => docMoney(v, currency);
  // The core names the kind "credit_note".
  const credit = d.kind === 'credit_note' || d.kind === 'creditNote';
  const heading = credit ? 'AVOIR' : 'FACTURE';
  const title = `${heading} ${d.number}`;
  const logo = safeImageUrl(seller.logoUrl);
  const name = seller.tradeName !== '' ? seller.tradeName : seller.legalName;

  const banner =
    d.status === 'voided' || d.status === 'void' || d.status === 'cancelled'
      ? `<div class="kr-doc-banner kr-doc-void">ANNULÉ — ${e(d.voidReason ?? '')}</div>`
      : print.isCopy
        ? `<div class="kr-doc-banner">DUPLICATA — copie n°${e(print.printNumber)}</div>`
        : '<div class="kr-doc-banner">ORIGINAL</div>';

  const head =
    `<div class="kr-doc-head"><div><h1>${e(heading)} N° ${e(d.number)}</h1>${banner}</div>` +
    `<div style="text-align:right">${logo ? `<img class="kr-doc-logo" src="${e(logo)}" alt="">` : ''}` +
    `<div><strong>${e(name)}</strong></div>` +
    (seller.tradeName !== '' && seller.legalName !== '' && seller.legalName !== seller.tradeName ? `<div>${e(seller.legalName)}</div>` : '') +
    (seller.legalForm || seller.activity ? `<div>${e([seller.legalForm, seller.activity].filter(Boolean).join(' · '))}</div>` : '') +
    (seller.shareCapital ? `<div>Capital social : ${e(formatTypedAmount(seller.shareCapital, 'fr'))}</div>` : '') +
    '</div></div>';

  const sellerBox =
    '<div class="kr-doc-box"><strong>Vendeur</strong>' +
    row('', seller.address) +
    row('', [seller.postalCode, seller.city, seller.wilaya].filter(Boolean).join(' ')) +
    row('Tél.', seller.phone) +
    row('Fax', seller.fax) +
    row('', seller.email) +
    `<div>RC: ${e(seller.rc)} • NIF: ${e(seller.nif)}</div>` +
    `<div>NIS: ${e(seller.nis)} • AI: ${e(seller.ai)}</div>` +
    row('', seller.bankName) +
    row('RIB', seller.rib) +
    '</div>';

  const notes = (d.deliveryNoteNumbers ?? []).filter((n) => n.trim() !== '');
  const settled = [paymentLabel(d.paymentMethod), docDate(d.paymentDate ?? d.issuedAt, false)].filter(Boolean).join(' — ');
  const customerBox =
    '<div class="kr-doc-box"><strong>Client</strong>' +
    row('', d.customerName ?? '') +
    row('', d.customerAddress ?? '') +
    row('Tél.', d.customerPhone ?? '') +
    row('Émission', docDate(d.issuedAt)) +
    row(credit ? 'Mode et date de remboursement' : 'Mode et date de règlement', settled) +
    row('Ticket', d.sourceSaleId ? `#${saleTicketNumber(d.sourceSaleId)}` : '') +
    row('Bons de livraison', notes.join(', ')) +
    (credit ? row("Facture d'origine", d.originalInvoiceNumber ?? '') : '') +
    '</div>';

  const lines = d.lines
    .map(
      (l) =>
        `<tr><td>${e(l.description)}</td><td class="num">${e(docQuantity(l.quantity))}</td><td class="num">${money(l.unitPriceTtc)}</td>` +
        `<td class="num">${e(docQuantity(l.vatRate))} %</td><td class="num">${money(l.subtotalHt)}</td><td class="num">${money(l.taxAmount)}</td>` +
        `<td class="num">${money(l.totalTtc)}</td></tr>`,
    )
    .join('');
  const table =
    '<table><thead><tr><th>Article</th><th class="num">Qté</th><th class="num">P.U. TTC</th><th class="num">TVA</th>' +
    `<th class="num">HT</th><th class="num">Taxe</th><th class="num">TTC</th></tr></thead><tbody>${lines}</tbody></table>`;

  const totals =
    '<table class="kr-doc-totals"><tbody>' +
    `<tr><td>Total HT</td><td class="num">${money(d.subtotalHt)}</td></tr>` +
    `<tr><td>TVA</td><td class="num">${money(d.taxTotal)}</td></tr>` +
    (d.stampDuty > 0.004 ? `<tr><td>Timbre de quittance (hors TVA)</td><td class="num">${money(d.stampDuty)}</td></tr>` : '') +
    `<tr><td><strong>${credit ? "Total de l'avoir" : 'Total à payer'}</strong></td><td class="num"><strong>${money(d.totalTtc)}</strong></td></tr>` +
    '</tbody></table>';

  const exempt = seller.taxRegime === 'exempt';
  const closing =
    (credit && d.originalInvoiceNumber
      ? `<p>Avoir établi au titre des articles remboursés de la facture N° ${e(d.originalInvoiceNumber)}, à déduire de son montant.</p>`
      : '') +
    `<p>${credit ? 'Arrêté le présent avoir' : 'Arrêtée la présente facture'} à la somme de : <strong>${e(amountInWords(Math.abs(d.totalTtc)))}</strong></p>` +
    `<p>Régime: ${exempt ? `Exonéré / non assujetti — ${e(seller.exemptionReason)}` : 'TVA applicable selon le taux de chaque ligne'}</p>` +
    (d.issuedByName ? `<p>Émis par ${e(d.issuedByName)}</p>` : '') +
    '<div class="kr-doc-signatures"><div>Signature et cachet du vendeur</div><div>Signature du client</div></div>';

  return wrapDocument(
    {
      kind: 'invoice',
      title,
      body: head + `<div class="kr-doc-boxes">${sellerBox}${customerBox}</div>` + table + totals + closing,
      hasOwnIdentity: true,
    },
    { ...ctx, language: 'fr' },
  );
}
