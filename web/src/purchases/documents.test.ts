import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { numberFormats } from '../i18n/formats';
import { translate } from '../i18n/translate';
import { fileSizeText, versionTotal, versionWhen } from './InvoiceDialog';
import { paymentPrintOf, purchaseDocumentHtml, purchasePrintOf, returnPrintOf } from './purchase_prints';
import { orderInputOf, receptionDraftOf, reorderInputs, REORDER_NOTE, withOrderId, type Suggestion } from './OrdersTabs';
import type { PurchaseOrder } from './purchase_data';
import { newDraft, type Purchase } from './purchase_rules';

const labels = { title: 'Facture', paid: 'Payé', method: 'Mode', receivedBy: 'Reçu par', date: 'Date', supplier: 'Fournisseur', noSupplier: '—', article: 'Article', quantity: 'Qté', cost: 'Prix', total: 'Total', discount: 'Remise', tax: 'TVA', charges: 'Frais' };

describe('printed purchase documents', () => {
  const EVIL = '<img src=x onerror=alert(1)>';
  const p = {
      id: 'pu-1',
      supplier_name: '<img src=x onerror=alert(1)>',
      document_date: '2026-03-02',
      note: '<script>x</script>',
      total: 10,
      discount: 0,
      user_name: 'A&B',
      items: [{ product_id: 'p', name: '<b>Lait</b>', quantity: 1, unit_cost: 10, total: 10, cases: 0, units_per_case: 1, loose_units: 1 }],
      terms: { payment_method: 'cheque' },
      amount_paid: 4,
    } as unknown as Purchase;

  it.each([
    ['invoice', purchasePrintOf(p, 'invoice')],
    ['receipt', purchasePrintOf(p, 'receipt')],
    ['return', returnPrintOf({ id: 'ret-1', supplier_name: EVIL, document_date: '2026-03-02', created_at: '', note: '<script>x</script>', total: 10, refund_amount: 3, refund_method: 'cash', user_name: 'A&B', items: [{ name: '<b>Lait</b>', quantity: 1, unit_cost: 10, total: 10 }] })],
    ['payment', paymentPrintOf({ id: 'vfp-1', supplierId: 'ct', supplierName: EVIL, amount: 10, method: 'cash', note: '<script>x</script>', userName: 'A&B', timestamp: '2026-03-02T10:00:00Z', allocations: [{ purchaseId: 'pu-1', amount: 10 }] }, () => '<b>Lait</b>')],
  ] as const)('a %s holding markup prints as text', (_kind, doc) => {
    const html = purchaseDocumentHtml(doc, labels);
    expect(html).not.toMatch(/<img|<script>|<b>/);
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).toContain('A&amp;B');
  });

  it('a goods receipt adds what was paid at reception and a received-by line; an invoice does not', () => {
    const receipt = purchaseDocumentHtml(purchasePrintOf(p, 'receipt'), labels, (m) => (m === 'cheque' ? 'Chèque' : m));
    expect(receipt).toContain('Payé : 4,00 · Mode : Chèque');
    expect(receipt).toContain('Reçu par :');
    const invoice = purchaseDocumentHtml(purchasePrintOf(p, 'invoice'), labels);
    expect(invoice).not.toContain('Reçu par');
    expect(invoice).not.toContain('Payé :');
    // Without an invoice number the reference is the id.
    expect(invoice).toContain('<h1>Facture pu-1</h1>');
  });

  it.each([
    ['{"total":120.5,"items":[]}', 120.5],
    ['{"total":"120"}', null],
    ['not json', null],
    ['null', null],
  ])('a kept version %s shows the total %s', (payload, total) => expect(versionTotal(payload)).toBe(total));

  describe('a correction made late in the evening, on a PC an hour east of UTC', () => {
    beforeAll(() => {
      vi.stubEnv('TZ', 'Africa/Algiers');
    });
    afterAll(() => {
      vi.unstubAllEnvs();
    });
    it.each([
      // Stamped 23:30 UTC: 00:30 the next day in the shop.
      ['2027-01-03T23:30:00.000Z', '2027-01-04 00:30'],
      ['2027-06-10T08:05:59.999Z', '2027-06-10 09:05'],
      ['not a time', 'not a time'],
    ])('%s is shown as %s', (changedAt, shown) => expect(versionWhen(changedAt)).toBe(shown));
  });

  it.each([
    [512, '1 Ko'],
    [300 * 1024, '300 Ko'],
    [1024 * 1024, '1,0 Mo'],
    [8.5 * 1024 * 1024, '8,5 Mo'],
  ])('%d bytes read %s', (bytes, text) => expect(fileSizeText(bytes, (key, v) => translate(key, v, 'fr'), numberFormats('fr'))).toBe(text));
});

describe('orders from drafts and suggestions', () => {
  it('a draft makes one line per article at the mean cost of its lines, its order id kept', () => {
    const d = newDraft('s', 'u');
    d.supplierId = 'ct-a';
    d.items.terms = { purchase_order_id: 'po-1', due_date: '2026-03-10' };
    const line = { productId: 'p', name: 'P', quantity: 0, unitCost: 5, cases: 0, unitsPerCase: 1, looseUnits: 2, expiryDate: null, salePrice: null, wholesalePrice: null };
    d.items.lines = [line, { ...line, unitCost: 6, looseUnits: 1 }];
    // 2 at 5 and 1 at 6: 16 for the 3, as the reception values them.
    expect(orderInputOf(d, '2026-03-02')).toMatchObject({ id: 'po-1', supplierId: 'ct-a', expectedDate: '2026-03-10', lines: [{ productId: 'p', quantity: 3, unitCost: 16 / 3 }] });
  });

  it("a draft's order id is chosen once and then kept, so that a retry updates that order", () => {
    const d = newDraft('s', 'u');
    const first = withOrderId(d);
    expect(first.items.terms.purchase_order_id).toMatch(/^po-/);
    expect(withOrderId(first)).toBe(first);
    expect(orderInputOf(withOrderId(first), '2026-03-02').id).toBe(first.items.terms.purchase_order_id);
    expect(d.items.terms.purchase_order_id).toBeUndefined();
  });

  const order = (remaining: number[]): PurchaseOrder => ({
    id: 'po-1',
    number: 'PO-2026-000001',
    status: 'sent',
    supplierId: 'ct-a',
    supplierName: 'Atlas',
    orderDate: '2026-03-01',
    expectedDate: null,
    note: null,
    lines: remaining.map((r, i) => ({ productId: `p-${i}`, productName: `P${i}`, orderedQuantity: 5, orderedUnitCost: 2, remainingQuantity: r })),
  });

  it('receiving drafts only what remains, nothing once all is received', () => {
    const d = receptionDraftOf(order([0, 3]), 's', 'u');
    expect(d?.note).toBe('Réception PO-2026-000001');
    expect(d?.items.terms).toEqual({ purchase_order_id: 'po-1' });
    expect(d?.items.lines.map((l) => [l.productId, l.looseUnits])).toEqual([['p-1', 3]]);
    expect(receptionDraftOf(order([0, 0.00001]), 's', 'u')).toBeNull();
  });

  it('suggestions group by supplier, expected at the latest date, ids kept for a retry', () => {
    const s = (supplierId: string, productId: string, expectedDate: string) =>
      ({ supplierId, productId, expectedDate, suggestedQuantity: 4, unitCost: 3 }) as Suggestion;
    const rows = [s('a', 'p1', '2026-03-05'), s('b', 'p2', '2026-03-04'), s('a', 'p3', '2026-03-09')];
    const ids = new Map<string, string>();
    const first = reorderInputs(rows, '2026-03-02', ids);
    expect(first.map((o) => [o.supplierId, o.orderDate, o.expectedDate, o.lines.length, o.note])).toEqual([
      ['a', '2026-03-02', '2026-03-09', 2, REORDER_NOTE],
      ['b', '2026-03-02', '2026-03-04', 1, REORDER_NOTE],
    ]);
    expect(reorderInputs(rows, '2026-03-02', ids).map((o) => o.id)).toEqual(first.map((o) => o.id));
    expect(new Set(first.map((o) => o.id)).size).toBe(2);
  });
});
