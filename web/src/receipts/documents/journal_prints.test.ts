import { describe, expect, it } from 'vitest';
import type { CustomerReturn } from '../../data/sales_types';
import { readPrintSettings } from '../receipt_settings';
import { identity, sale } from '../testing/fixtures';
import { deliveryNoteHtml } from './delivery_note';
import { invoiceHtml } from './invoice';
import { returnVoucherHtml, saleTicketHtml } from './journal_prints';
import { documentContext } from './wrapper';

const ctx = documentContext(readPrintSettings({}), 'receipt', identity(), 'fr');
const EVIL = '<b>&';

describe('the sale ticket page', () => {
  it.each([
    ['with stamp duty', sale({ total: 630, stampDuty: 10 }), ['TTC articles : 620,00 DA', 'Timbre de quittance : 10,00 DA', 'TOTAL : 630,00 DA']],
    ['a percent discount', sale({ discount: 10, discountType: 'percent', total: 558 }), ['Remise : 10 %']],
    ['a fixed discount', sale({ discount: 20, discountType: 'fixed', total: 600 }), ['Remise : -20,00 DA']],
    ['no customer: the cart number', sale({ clientNumber: 3 }), ['Client N°3', 'Ticket #abc123', 'Caissier: Amine', 'Merci pour votre visite!']],
  ])('%s', (_, s, parts) => {
    const html = saleTicketHtml(s, { cashier: s.cashierName, customer: null }, ctx);
    for (const p of parts) expect(html).toContain(p);
  });
  it('names the customer, escaped, and carries the receipt barcode', () => {
    const html = saleTicketHtml(sale({ cashierName: EVIL }), { cashier: EVIL, customer: EVIL }, ctx);
    expect(html).toContain('Client: &lt;b&gt;&amp;');
    expect(html).not.toContain('<b>&');
    expect(html).toContain('<svg');
    expect(html).not.toContain('Timbre');
  });
});

describe('the return voucher', () => {
  const doc: CustomerReturn = {
    id: 'r1',
    number: 'RET-2026-000001',
    sourceSaleId: 'sale-0001-abc123',
    issuedAt: '2026-03-05T11:00:00',
    operatorId: 'u1',
    operatorName: 'Nadia',
    reason: EVIL,
    refundMethod: 'cash',
    registerId: 'reg-1',
    total: 250,
    stockEffectApplied: false,
    lines: [{ lineNo: 1, sourceLineNo: 1, productId: 'p1', description: 'Cafe moulu', quantity: 1, unitAmount: 250, total: 250 }],
  };
  it('prints the number, the sale, operator and post, the reason, the method, the total and the stock effect', () => {
    const html = returnVoucherHtml(doc, sale(), ctx, { applied: 'Réintégration appliquée', notApplied: 'Non appliqué' });
    for (const p of [
      'BON DE RETOUR N° RET-2026-000001',
      "Vente d'origine : Ticket #abc123 — 05/03/2026 10:15",
      'Opérateur : Nadia · Poste: reg-1',
      'Motif: &lt;b&gt;&amp;',
      'Mode de remboursement: Espèces',
      'Montant unitaire',
      'TOTAL REMBOURSÉ: 250,00 DA',
      'Effet stock: Non appliqué',
    ])
      expect(html).toContain(p);
  });
});

describe('documents as the core names them', () => {
  it('a "credit_note" prints as AVOIR with its original invoice; a cancelled note shows the core’s reason', () => {
    const html = invoiceHtml(
      {
        printNumber: 2,
        isCopy: true,
        document: {
          kind: 'credit_note', number: 'AVO-2026-000001', status: 'issued', issuedAt: '2026-03-05T10:15:00', originalInvoiceNumber: 'FAC-2026-000001',
          lines: [], subtotalHt: 0, taxTotal: 0, stampDuty: 0, totalTtc: 100,
        },
      },
      ctx,
    );
    expect(html).toContain('AVOIR N° AVO-2026-000001');
    expect(html).toContain('Facture d&#39;origine FAC-2026-000001');
    expect(html).toContain('DUPLICATA — copie n°2');
    const note = deliveryNoteHtml(
      { number: 'BL-2026-000001', issuedAt: '2026-03-05T10:15:00', sourceSaleId: 's', lines: [], status: 'cancelled', cancellationReason: 'doublon' },
      null,
      ctx,
    );
    expect(note).toContain('ANNULÉ — doublon');
  });
});
