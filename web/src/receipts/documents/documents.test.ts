import { describe, expect, it } from 'vitest';
import type { CustomerExchange } from '../../data/sales_types';
import { readPrintSettings } from '../receipt_settings';
import { identity, sale } from '../testing/fixtures';
import type { DeliveryNote, DocumentContext, FiscalDocumentPrint } from './document_types';
import { deliveryNoteHtml, deliveryPricing } from './delivery_note';
import { exchangeVoucherHtml } from './exchange_voucher';
import { invoiceHtml } from './invoice';
import { salesDocumentHtml } from './sales_document';
import { documentContext, printDocument, wrapDocument } from './wrapper';
import { paymentLabel } from './format';

const EVIL = `<img src=x onerror="alert('x')">&`;
const ESCAPED = '&lt;img src=x onerror=&quot;alert(&#39;x&#39;)&quot;&gt;&amp;';

function ctx(overrides: Partial<DocumentContext> = {}, doc: Record<string, unknown> = {}): DocumentContext {
  const settings = readPrintSettings(doc);
  return { ...documentContext(settings, 'invoice', identity({ legalName: 'SARL Nour', nif: '123', rc: '16/00' }), 'fr'), ...overrides };
}

function invoice(overrides: Partial<FiscalDocumentPrint['document']> = {}, print: Partial<FiscalDocumentPrint> = {}): FiscalDocumentPrint {
  return {
    printNumber: 1,
    isCopy: false,
    ...print,
    document: {
      kind: 'invoice',
      number: 'FAC-2026-0001',
      status: 'issued',
      customerName: 'Client A',
      customerId: 'ct-1',
      issuedAt: '2026-03-05T10:15:00',
      paymentMethod: 'cash',
      sourceSaleId: 'sale-1',
      issuedByName: 'Amine',
      lines: [{ description: 'Cafe', quantity: 2, unitPriceTtc: 595, vatRate: 19, subtotalHt: 1000, taxAmount: 190, totalTtc: 1190 }],
      subtotalHt: 1000,
      taxTotal: 190,
      stampDuty: 12,
      totalTtc: 1202,
      ...overrides,
    },
  };
}

describe('document wrapper', () => {
  it('marks the template and kind, adds the identity block and the QR when asked', () => {
    const html = wrapDocument({ kind: 'quote', title: 'Proforma Q-1', body: '<p>x</p>' }, ctx({ template: 'modern' }, { documentQr: { enabled: true, prefix: ' ' } }));
    expect(html).toContain('<style data-kr-document-template="modern">');
    expect(html).toContain('#155e75');
    expect(html).toContain('data-document-kind="quote" data-document-template="modern"');
    expect(html).toContain('RC 16/00 · NIF 123 · NIS — · AI —');
    expect(html).toContain('Signature et cachet du vendeur');
    expect(html).not.toContain('Capital social');
    expect(html).toMatch(/<svg[^>]*>.*<\/svg><div>Proforma Q-1<\/div>/);
  });

  it.each([
    ['receipt', false, false],
    ['paymentReceipt', false, true],
    ['deliveryNote', true, true],
  ] as const)('the identity block of a %s: capital %s, bank and signatures %s', (kind, capital, bank) => {
    const id = identity({ legalName: 'SARL Nour', shareCapital: '100000', bankName: 'BNA', rib: '0001' });
    const html = wrapDocument({ kind, title: 'T', body: '' }, ctx({ identity: id }));
    expect(html.replace(/\s/g, ' ').includes('Capital social : 100 000')).toBe(capital);
    expect(html.includes('RIB 0001')).toBe(bank);
    expect(html.includes('Bon pour accord / réception')).toBe(kind !== 'receipt');
  });

  it('leaves the identity block out without a legal name or when the page has its own', () => {
    expect(wrapDocument({ kind: 'quote', title: 'T', body: '' }, ctx({ identity: identity() }))).not.toContain('kr-doc-identity"');
    expect(wrapDocument({ kind: 'quote', title: 'T', body: '', hasOwnIdentity: true }, ctx())).not.toContain('class="kr-doc-identity"');
  });

  it('picks the template of the kind from the settings', () => {
    const settings = readPrintSettings({ documentTemplates: { goodsReceipt: 'modern' } });
    expect(documentContext(settings, 'goodsReceipt', identity(), 'fr').template).toBe('modern');
    expect(documentContext(settings, 'paymentReceipt', identity(), 'fr').template).toBe('compact');
    expect(documentContext(settings, 'invoice', identity({ currency: 'EUR' }), 'fr').currency).toBe('EUR');
  });

  it('prints through the given printer', () => {
    const printed: string[] = [];
    printDocument('<p>x</p>', (h) => printed.push(h));
    expect(printed).toEqual(['<p>x</p>']);
  });
});

describe('invoice', () => {
  it.each([
    [{}, {}, 'ORIGINAL'],
    [{}, { isCopy: true, printNumber: 3 }, 'DUPLICATA — copie n°3'],
    [{ status: 'voided', voidReason: 'erreur' }, {}, 'ANNULÉ — erreur'],
  ])('banner %#', (doc, print, banner) => {
    expect(invoiceHtml(invoice(doc, print), ctx())).toContain(banner);
  });

  it('states the total in words, the stamp duty, the regime and the signatures', () => {
    const html = invoiceHtml(invoice({ totalTtc: 1234.5 }), ctx());
    expect(html).toContain('<h1>FACTURE N° FAC-2026-0001</h1>');
    expect(html).toContain('Arrêtée la présente facture à la somme de : <strong>mille deux cent trente-quatre dinars et cinquante centimes</strong>');
    expect(html).toContain('Timbre de quittance (hors TVA)');
    expect(html).toContain('TVA applicable selon le taux de chaque ligne');
    expect(html).toContain('RC: 16/00 • NIF: 123');
    expect(html).toContain('Signature du client');
    expect(html).toContain('1 234,50 DA');
    const exempt = invoiceHtml(invoice({ kind: 'creditNote', originalInvoiceNumber: 'FAC-1', stampDuty: 0 }), ctx({ identity: identity({ taxRegime: 'exempt', exemptionReason: 'auto-entrepreneur' }) }));
    expect(exempt).toContain('AVOIR N°');
    expect(exempt).toContain('Facture d&#39;origine FAC-1');
    expect(exempt).toContain('Exonéré / non assujetti — auto-entrepreneur');
    expect(exempt).not.toContain('Timbre de quittance');
  });

  it('names the customer with the address and the sale by its ticket, never by the database ids', () => {
    const doc = { customerId: 'ct-9x8y7z', customerAddress: '5 rue Larbi Ben Mhidi, Blida', customerPhone: '0550 12 34 56', sourceSaleId: 'sale-1734-a1b2c3' };
    const html = invoiceHtml(invoice(doc), ctx());
    expect(html).toContain('<div>5 rue Larbi Ben Mhidi, Blida</div><div>Tél. 0550 12 34 56</div>');
    expect(html).toContain('<div>Ticket #a1b2c3</div>');
    expect(html).not.toMatch(/ct-9x8y7z|sale-1734/);
    expect(html).not.toContain('Réf.');
  });

  it('words a credit note as a credit note', () => {
    const html = invoiceHtml(invoice({ kind: 'credit_note', number: 'AVO-2026-000001', originalInvoiceId: 'fiscal-77', originalInvoiceNumber: 'FAC-2026-000004', totalTtc: 250, stampDuty: 0 }), ctx());
    expect(html).toContain('<h1>AVOIR N° AVO-2026-000001</h1>');
    expect(html).toContain('Avoir établi au titre des articles remboursés de la facture N° FAC-2026-000004');
    expect(html).toContain("<strong>Total de l'avoir</strong>");
    expect(html).toContain('Arrêté le présent avoir à la somme de : <strong>deux cent cinquante dinars</strong>');
    expect(html).toContain('Mode et date de remboursement');
    expect(html).not.toMatch(/Total à payer|Arrêtée la présente facture|fiscal-77/);
  });

  it('shows the seller logo only from an http(s) or data:image address', () => {
    expect(invoiceHtml(invoice({ seller: { logoUrl: 'javascript:alert(1)' } }), ctx())).not.toContain('<img');
    expect(invoiceHtml(invoice({ seller: { logoUrl: 'https://shop/logo.png' } }), ctx())).toContain('<img class="kr-doc-logo" src="https://shop/logo.png"');
  });
});

describe('delivery note', () => {
  const note: DeliveryNote = {
    number: 'BL-2026-0004',
    issuedAt: '2026-03-05T10:15:00',
    customerName: 'Client A',
    sourceSaleId: 'sale-1',
    lines: [
      { lineNo: 1, sourceLineNo: 1, description: 'Cafe moulu', quantity: 2, unit: 'pcs' },
      { lineNo: 2, sourceLineNo: 2, description: 'Sucre', quantity: 1, unit: 'kg' },
    ],
    driver: 'Karim',
    status: 'issued',
  };

  it('prices the lines from the sale and shows the discount as the gap to the sale total', () => {
    const s = sale({ total: 600, stampDuty: 0 });
    expect(deliveryPricing(note, s)).toEqual({ lines: [{ unitPrice: 250, amount: 500 }, { unitPrice: 120, amount: 120 }], discount: 20, total: 600 });
    const html = deliveryNoteHtml(note, s, ctx());
    expect(html).toContain('<td>Remise</td><td class="num">-20,00 DA</td>');
    expect(html).toContain('Total à payer');
    expect(html).toContain('Chauffeur : Karim');
    expect(html).not.toContain('Véhicule');
    expect(html).toContain('Il ne constitue ni une facture ni une nouvelle vente.');
    expect(deliveryPricing(note, sale({ total: 620 })).discount).toBe(0);
  });

  it('a sale of no discount whose total is kept unrounded shows no discount: lines and total printed on the same cent', () => {
    const one: DeliveryNote = { ...note, lines: [{ lineNo: 1, sourceLineNo: 1, description: 'Clou', quantity: 3, unit: 'pcs' }] };
    const s = sale({ items: [{ id: 'c', name: 'Clou', quantity: 3, price: 0.335, cost: 0, vatRate: 0 }], total: 1.005, stampDuty: 0 });
    expect(deliveryPricing(one, s)).toEqual({ lines: [{ unitPrice: 0.335, amount: 1.01 }], discount: 0, total: 1.005 });
    const html = deliveryNoteHtml(one, s, ctx());
    expect(html).toContain('<td class="num">1,01 DA</td></tr>');
    expect(html).not.toContain('Remise');
  });

  it('prints its amounts in the currency frozen with its seller, not the shop\'s current one', () => {
    const html = deliveryNoteHtml({ ...note, seller: identity({ legalName: 'SARL Nour', currency: 'DA' }) }, sale({ total: 600, stampDuty: 0 }), ctx({ currency: 'EUR' }));
    expect(html).toContain('<strong>600,00 DA</strong>');
    expect(html).not.toContain('EUR');
  });

  it('without the sale shows quantities only; a cancelled note says so', () => {
    const html = deliveryNoteHtml({ ...note, status: 'cancelled', cancelReason: 'doublon' }, null, ctx());
    expect(html).not.toContain('Prix unitaire');
    expect(html).toContain('ANNULÉ — doublon');
  });
});

describe('exchange voucher', () => {
  function exchange(difference: number): CustomerExchange {
    const replacement = sale({ id: 'sale-new', items: [{ id: 'p9', name: 'Tasse', quantity: 1, price: 300, cost: 0, vatRate: 0 }], total: 300 });
    return {
      id: 'x1',
      number: 'ECH-7',
      sourceSaleId: 'sale-old',
      replacementSaleId: 'sale-new',
      returnDocument: {
        id: 'r1', number: 'RET-3', sourceSaleId: 'sale-old', issuedAt: '', operatorId: 'u', operatorName: 'Amine', reason: 'taille',
        refundMethod: 'cash', registerId: 'reg', total: 250, stockEffectApplied: true,
        lines: [{ lineNo: 1, sourceLineNo: 1, productId: 'p1', description: 'Bol', quantity: 1, unitAmount: 250, total: 250 }],
      },
      replacementSale: replacement,
      issuedAt: '2026-03-05T10:15:00',
      operatorId: 'u',
      operatorName: 'Amine',
      reason: 'taille',
      settlementMethod: 'cash',
      returnedTotal: 250,
      replacementTotal: 300,
      difference,
    };
  }
  it.each([
    [50, 'À ENCAISSER : 50,00 DA'],
    [-50, 'À REMBOURSER : 50,00 DA'],
    [0.004, 'ÉCHANGE SANS DIFFÉRENCE'],
  ])('difference %d → %s', (difference, text) => {
    const html = exchangeVoucherHtml(exchange(difference), ctx());
    expect(html).toContain(text);
    expect(html).toContain('Articles retournés · 250,00 DA');
    expect(html).toContain('Articles remis · 300,00 DA');
    expect(html).toContain('Retour RET-3 · Nouvelle vente : ticket #le-new · Les deux effets de stock ont été appliqués ensemble.');
    expect(html).toContain('data-document-kind="customerReturn"');
  });
});

describe('proformas and orders', () => {
  it('lists lines and the total, the validity date, and the walk-in label without customer', () => {
    const html = salesDocumentHtml({ id: 'Q-1', kind: 'quote', lines: [{ name: 'Cafe', quantity: 2, price: 250 }], total: 500, validUntil: '2026-04-01', note: 'Livraison incluse' }, ctx({ template: 'classic' }));
    expect(html).toContain('<h1>Proforma Q-1</h1><p>Client comptoir</p>');
    expect(html).toContain('Total : 500,00 DA');
    expect(html).toContain("Valable jusqu'au 01/04/2026");
    expect(salesDocumentHtml({ id: 'O-1', kind: 'salesOrder', customerName: 'Client A', lines: [], total: 0 }, ctx())).toContain('Commande client O-1');
  });
});

describe('escaping', () => {
  it('escapes every value taken from records and the identity', () => {
    const evilCtx = ctx({ identity: identity({ legalName: EVIL, tradeName: EVIL, address: EVIL, nif: EVIL }) });
    const pages = [
      invoiceHtml(invoice({ customerName: EVIL, number: EVIL, lines: [{ description: EVIL, quantity: 1, unitPriceTtc: 1, vatRate: 0, subtotalHt: 1, taxAmount: 0, totalTtc: 1 }], issuedByName: EVIL }), evilCtx),
      deliveryNoteHtml({ number: EVIL, issuedAt: EVIL, customerName: EVIL, sourceSaleId: EVIL, lines: [{ lineNo: 1, description: EVIL, quantity: 1, unit: EVIL }], note: EVIL, driver: EVIL, vehicle: EVIL, status: 'issued' }, null, evilCtx),
      salesDocumentHtml({ id: EVIL, kind: 'quote', customerName: EVIL, lines: [{ name: EVIL, quantity: 1, price: 1 }], total: 1, note: EVIL }, evilCtx),
      wrapDocument({ kind: 'quote', title: EVIL, body: '' }, evilCtx),
    ];
    for (const html of pages) {
      expect(html).not.toContain('<img src=x');
      expect(html).toContain(ESCAPED);
    }
  });
});

describe('payment methods as documents write them', () => {
  it.each([
    ['cash', 'Espèces'],
    ['card', 'Carte'],
    ['credit', 'À crédit'],
    ['bank', 'Banque'],
  ])('%s is written %s', (method, label) => expect(paymentLabel(method)).toBe(label));
});
