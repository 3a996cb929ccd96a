import { describe, expect, it } from 'vitest';
import type { Purchase } from './purchase_rules';
import { correctionDraftOf, correctionPayload, returnDraftOf, returnLimits, returnPayload, sessionRefusal } from './purchase_sessions';

const item = (product_id: string, quantity: number, unit_cost: number, over = {}) => ({
  product_id,
  name: product_id,
  quantity,
  unit_cost,
  total: quantity * unit_cost,
  cases: 0,
  units_per_case: 1,
  loose_units: 0,
  ...over,
});

const purchase: Purchase = {
  id: 'pu-1',
  supplier_id: 'ct-a',
  supplier_name: 'Atlas',
  document_date: '2026-03-01',
  created_at: '2026-03-01T10:00:00Z',
  note: 'Marché',
  // Lines of 1000, a discount of 100 (10 %), tax 19 %.
  total: 1071,
  discount: 100,
  amount_paid: 500,
  allocated_paid: 0,
  allocated_credit: 0,
  returned_total: 0,
  refunded_total: 0,
  status: 'received',
  user_name: 'Gérant',
  items: [item('p-milk', 10, 50), item('p-oil', 2, 250, { cases: 2, units_per_case: 1 })],
  terms: { invoice_number: 'F-1', tax_rate: 19, request_id: 'bc-1', payment_method: 'cash' },
  returnable_quantities: { 'p-milk': 6, 'p-oil': 2 },
};

describe('a received purchase in the editor', () => {
  it('a correction starts from the purchase and keeps its payment at reception', () => {
    const d = correctionDraftOf(purchase, 's', 'u');
    expect(d).toMatchObject({ supplierId: 'ct-a', documentDate: '2026-03-01', note: 'Marché', discount: 100, amountPaid: 500 });
    expect(d.items.terms).toEqual({ invoice_number: 'F-1', tax_rate: 19, payment_method: 'cash' });
    expect(d.items.lines.map((l) => [l.productId, l.looseUnits, l.cases])).toEqual([
      ['p-milk', 10, 0],
      ['p-oil', 0, 2],
    ]);
    d.note = 'Corrigé';
    d.amountPaid = 0;
    d.items.lines[0].looseUnits = 12;
    const sent = correctionPayload(purchase, d, { id: 'u-1', name: 'Gérant' });
    expect(sent).toMatchObject({ id: 'pu-1', note: 'Corrigé', amountPaid: 500, items: [{ productId: 'p-milk', quantity: 12 }, { productId: 'p-oil', quantity: 2 }] });
  });

  it('a correction names the version of the purchase it was opened from, none when the core gave none', () => {
    const opened = { ...purchase, version: 2 };
    const d = correctionDraftOf(opened, 's', 'u');
    d.items.lines[0].looseUnits = 8;
    expect(correctionPayload(opened, d, undefined)).toMatchObject({ id: 'pu-1', expectedVersion: 2 });
    // Opened before its first correction: 0 is a version too.
    expect(correctionPayload({ ...purchase, version: 0 }, d, undefined)).toMatchObject({ expectedVersion: 0 });
    expect(correctionPayload(purchase, d, undefined)).not.toHaveProperty('expectedVersion');
  });

  it('a correction that changes only the note sends every line with its sale price and expiry as they were', () => {
    const priced = { ...purchase, items: [item('p-milk', 10, 50, { sale_price: 75, expiry_date: '2026-06-01' }), item('p-oil', 2, 250)] };
    const d = correctionDraftOf(priced, 's', 'u');
    d.note = 'Corrigé';
    const sent = correctionPayload(priced, d, { id: 'u-1', name: 'Gérant' });
    expect(sent.items.map((i) => [i.productId, i.salePrice, i.expiryDate])).toEqual([
      ['p-milk', 75, '2026-06-01'],
      ['p-oil', null, null],
    ]);
  });

  it('a return starts at 0 on every line, at costs net of the discount with the tax, today, nothing paid', () => {
    const d = returnDraftOf(purchase, 's', 'u', '2026-03-09');
    expect(d).toMatchObject({ note: null, documentDate: '2026-03-09', discount: 0, amountPaid: 0 });
    // 50 × 0.9 × 1.19 = 53.55
    expect(d.items.lines.map((l) => [l.quantity, l.unitCost])).toEqual([
      [0, 53.55],
      [0, 267.75],
    ]);
  });

  it('a line goes back up to the least of the stock, its quantity and what is still returnable', () => {
    expect(returnLimits(purchase, (id) => (id === 'p-milk' ? 8 : 1))).toEqual([6, 1]);
  });

  const ret = (milk: number, oil: number) => {
    const d = returnDraftOf(purchase, 's', 'u', '2026-03-09');
    d.items.lines[0].looseUnits = milk;
    d.items.lines[1].looseUnits = oil;
    return d;
  };

  it.each([
    [ret(2, 0), 0, null],
    [ret(6, 1), 321.3, null],
    [ret(7, 0), 0, 'overStock'],
    [ret(0, 0), 0, 'empty'],
    [ret(2, 0), 107.11, 'refund'],
    [ret(2, 0), -1, 'refund'],
  ])('return %#: refusal %s', (d, refund, refusal) => {
    expect(sessionRefusal('return', d, [6, 1], refund)).toBe(refusal);
  });

  it('only the lines sent back go to the core, with the refund method', () => {
    const sent = returnPayload(purchase, ret(2, 0), 50, 'cheque', undefined);
    expect(sent).toMatchObject({ sourcePurchaseId: 'pu-1', refundAmount: 50, terms: { payment_method: 'cheque' }, supplierId: 'ct-a' });
    expect(sent.items).toEqual([expect.objectContaining({ productId: 'p-milk', quantity: 2, unitCost: 53.55 })]);
  });

  it.each([
    [(d: ReturnType<typeof correctionDraftOf>) => d, null],
    [(d: ReturnType<typeof correctionDraftOf>) => ({ ...d, items: { ...d.items, lines: [] } }), 'empty'],
    [(d: ReturnType<typeof correctionDraftOf>) => ({ ...d, items: { ...d.items, lines: d.items.lines.map((l) => ({ ...l, unitCost: -1 })) } }), 'invalidLine'],
    [(d: ReturnType<typeof correctionDraftOf>) => ({ ...d, items: { ...d.items, terms: { ...d.items.terms, additional_costs: 10, landed_charges: [{ kind: 'freight' as const, amount: 9, basis: 'quantity' as const }] } } }), 'landed'],
  ])('correction %#: refusal %s', (edit, refusal) => {
    expect(sessionRefusal('correction', edit(correctionDraftOf(purchase, 's', 'u')), [])).toBe(refusal);
  });
});
