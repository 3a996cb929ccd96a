import { describe, expect, it } from 'vitest';
import type { CustomerReturn, Sale } from '../../data/sales_types';
import { deliveryNoteForPrint, fiscalForPrint } from './journal_prints';
import { documentLines, exportFileName, invoiceActions, isClosedDocument, nextStatus, returnSheet, salesDocumentDraft, type FiscalDoc } from './document_rules';

const sale = (over: Partial<Sale> = {}): Sale => ({
  id: 'sale-1',
  timestamp: '2026-03-02T10:00:00.000Z',
  items: [{ id: 'a', name: 'a', price: 100, quantity: 1, cost: 0, vatRate: 0 }],
  subtotal: 100,
  discount: 0,
  total: 100,
  paymentMethod: 'cash',
  clientNumber: 1,
  cashierName: 'C',
  cashierId: 'u1',
  ...over,
});
const inv: FiscalDoc = { id: 'f1', kind: 'invoice', number: 'FAC-2026-000001', status: 'issued', sourceSaleId: 'sale-1' };
const invLines: FiscalDoc = { ...inv, lines: [{ sourceLineNo: 1, productId: 'a' }, { sourceLineNo: 2, productId: 'b' }] };
const note = (status: string): FiscalDoc => ({ id: `n-${status}`, kind: 'credit_note', number: 'AVO', status, sourceSaleId: 'sale-1', originalInvoiceId: 'f1' });

describe('invoice actions', () => {
  it.each([
    ['a cashier: none', sale({ refundedItems: ['a'] }), inv, [], false, { creditNote: false, voidInvoice: false }],
    ['nothing refunded: void only', sale(), inv, [], true, { creditNote: false, voidInvoice: true }],
    ['refunded: credit note too', sale({ refundedItems: ['a'] }), inv, [], true, { creditNote: true, voidInvoice: true }],
    ['an issued credit note blocks the void and is not offered again', sale({ fullyRefunded: true }), inv, [note('issued')], true, { creditNote: false, voidInvoice: false }],
    ['a line refunded after the credit note is offered', sale({ refundedItems: ['a', 'b'] }), invLines, [{ ...note('issued'), lines: [{ sourceLineNo: 1, productId: 'a' }] }], true, { creditNote: true, voidInvoice: false }],
    ['every refunded line credited', sale({ refundedItems: ['a'] }), invLines, [{ ...note('issued'), lines: [{ sourceLineNo: 1, productId: 'a' }] }], true, { creditNote: false, voidInvoice: false }],
    ['a void credit note does not', sale({ fullyRefunded: true }), inv, [note('void')], true, { creditNote: true, voidInvoice: true }],
    ['a void invoice: none', sale({ fullyRefunded: true }), { ...inv, status: 'void' }, [], true, { creditNote: false, voidInvoice: false }],
  ] as const)('%s', (_, s, invoice, notes, manager, want) => {
    expect(invoiceActions(s, invoice, [invoice, ...notes], manager)).toEqual(want);
  });
});

describe('proformas and orders', () => {
  it.each([
    ['proforma', 'draft', 'sent'],
    ['proforma', 'sent', 'accepted'],
    ['proforma', 'accepted', null],
    ['order', 'draft', 'confirmed'],
    ['order', 'confirmed', 'ready'],
    ['order', 'ready', 'fulfilled'],
    ['order', 'fulfilled', null],
    ['order', 'cancelled', null],
  ])('%s %s → %s', (kind, from, to) => expect(nextStatus(kind, from)).toBe(to));
  it('counts cancelled, expired, fulfilled and converted as closed', () => {
    expect(['cancelled', 'expired', 'fulfilled', 'converted', 'draft', 'ready'].map(isClosedDocument)).toEqual([true, true, true, true, false, false]);
  });
  const cart = { lines: [{ id: 'p', name: 'Lait', quantity: 2, price: 50 }], customer: null, subtotal: 100, discount: 0, discountType: 'percent', total: 100 };
  const user = { id: 'u1', name: 'Nadia' };
  it.each([
    ['an order without customer', 'order', cart, { ok: false, error: 'journal.docs.needsCustomer' }],
    ['a proforma without customer', 'proforma', cart, { ok: true }],
    ['an empty cart', 'proforma', { ...cart, lines: [] }, { ok: false, error: 'journal.docs.emptyCart' }],
    ['an order with a customer', 'order', { ...cart, customer: { id: 'c1', name: 'Amel' } }, { ok: true, document: { customerId: 'c1', customerName: 'Amel' } }],
  ] as const)('%s', (_, kind, c, want) => {
    expect(salesDocumentDraft(kind, c, '', '', user)).toMatchObject(want);
  });
  it('a saved document is a draft under a blank id, its dates left to the core', () => {
    const d = salesDocumentDraft('proforma', cart, '2026-04-01', '  ', user);
    expect(d.ok && d.document).toMatchObject({ id: '', status: 'draft', createdAt: '', updatedAt: '', validUntil: '2026-04-01', note: null, userId: 'u1', total: 100 });
  });
  it('reads stored lines defensively', () => {
    expect(documentLines([{ name: 'Lait', quantity: 2, price: 50 }, null, { name: 3 }])).toEqual([
      { name: 'Lait', quantity: 2, price: 50 },
      { name: '', quantity: 0, price: 0 },
    ]);
    expect(documentLines('x')).toEqual([]);
  });
});

describe('return export', () => {
  const doc: CustomerReturn = {
    id: 'r1',
    number: 'RET-2026-000001',
    sourceSaleId: 'sale-1',
    issuedAt: '2026-03-02T10:00:00Z',
    operatorId: 'u1',
    operatorName: 'Nadia',
    reason: '=HYPERLINK("x")',
    refundMethod: 'cash',
    registerId: 'reg-1',
    total: 250,
    stockEffectApplied: true,
    lines: [{ lineNo: 1, sourceLineNo: 1, productId: 'p', description: '=1+1', quantity: 1, unitAmount: 250, total: 250 }],
  };
  it('one sheet "Retour", the texts as text columns, quantity and total summed', () => {
    const sheet = returnSheet(doc, { applied: 'Réintégration appliquée', notApplied: 'Non appliqué' });
    expect(sheet).toMatchObject({ name: 'Retour', title: 'Bon de retour RET-2026-000001', subtitle: 'Vente sale-1 · Nadia · =HYPERLINK("x")' });
    expect(sheet.columns.filter((c) => c.total === 'sum').map((c) => c.key)).toEqual(['quantity', 'total']);
    expect(sheet.columns.find((c) => c.key === 'item')?.kind).toBe('text');
    expect(sheet.rows[0]).toMatchObject({ item: '=1+1', effect: 'Réintégration appliquée' });
    expect(exportFileName('RET/2026 01')).toBe('RET_2026_01.xlsx');
  });
});

describe('an invoice or credit note completed for its print', () => {
  const print = (document: Record<string, unknown>) =>
    ({ printNumber: 1, isCopy: false, document: { kind: 'credit_note', number: 'AVO-1', status: 'issued', issuedAt: '', lines: [], subtotalHt: 0, taxTotal: 0, stampDuty: 0, totalTtc: 0, ...document } }) as never;
  const notes = [
    { id: 'n1', number: 'BL-1', status: 'cancelled', issuedAt: '', sourceSaleId: 's', lines: [] },
    { id: 'n2', number: 'BL-2', status: 'issued', issuedAt: '', sourceSaleId: 's', lines: [] },
  ];
  it('names the original invoice from the list and only the notes still standing', () => {
    const out = fiscalForPrint(print({ originalInvoiceId: 'f1' }), [inv], notes);
    expect(out.document).toMatchObject({ originalInvoiceNumber: 'FAC-2026-000001', deliveryNoteNumbers: ['BL-2'] });
  });
  it('an unknown original leaves the number empty', () => {
    expect(fiscalForPrint(print({ originalInvoiceId: 'gone' }), [inv], []).document).toMatchObject({ originalInvoiceNumber: null, deliveryNoteNumbers: [] });
  });
});

describe('a delivery note completed for its print', () => {
  const delivery = { id: 'd1', number: 'BL-2026-000001', status: 'issued', issuedAt: '', sourceSaleId: 'sale-1', lines: [] };
  it.each([
    ['the sale invoiced: its invoice', [inv], 'FAC-2026-000001'],
    ['the invoice voided: none', [{ ...inv, status: 'void' }], null],
    ['a credit note only: none', [note('issued')], null],
    ["another sale's invoice: none", [{ ...inv, sourceSaleId: 'sale-2' }], null],
    ['not invoiced: none', [], null],
  ] as const)('%s', (_, docs, number) => {
    expect(deliveryNoteForPrint(delivery, docs).invoiceNumber ?? null).toBe(number);
  });
});
