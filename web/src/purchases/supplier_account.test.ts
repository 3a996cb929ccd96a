import { describe, expect, it } from 'vitest';
import type { Purchase } from './purchase_rules';
import { allocationFits, supplierStatement, unallocatedPayments, type SupplierPayment } from './supplier_account';

const payment = (id: string, amount: number, placed: number[], timestamp: string, over: Partial<SupplierPayment> = {}): SupplierPayment => ({
  id,
  supplierId: 'ct-a',
  amount,
  method: 'transfer',
  timestamp,
  allocations: placed.map((a, i) => ({ purchaseId: `pu-${i}`, amount: a })),
  ...over,
});

const purchase = (id: string, total: number, paid: number, date: string, over: Partial<Purchase> = {}): Purchase => ({
  id,
  supplier_id: 'ct-a',
  document_date: date,
  created_at: `${date}T09:00:00Z`,
  total,
  discount: 0,
  amount_paid: paid,
  allocated_paid: 0,
  allocated_credit: 0,
  returned_total: 0,
  refunded_total: 0,
  status: 'received',
  user_name: 'Gérant',
  items: [],
  terms: {},
  ...over,
});

describe('payments left to place', () => {
  it('keeps the rests above half a cent, oldest first, counted in cents', () => {
    const open = unallocatedPayments([
      payment('vfp-late', 300, [], '2026-03-05T10:00:00Z'),
      payment('vfp-whole', 200, [120, 80], '2026-03-01T10:00:00Z'),
      // 0.1 + 0.2 placed on 0.3 leaves nothing, though the floats say 5.5e-17
      payment('vfp-floats', 0.3, [0.1, 0.2], '2026-03-02T10:00:00Z'),
      payment('vfp-part', 500, [199.99], '2026-03-03T10:00:00Z'),
    ]);
    expect(open.map((o) => [o.payment.id, o.rest])).toEqual([
      ['vfp-part', 300.01],
      ['vfp-late', 300],
    ]);
  });

  it.each([
    [100, 100, 200, true],
    [100.01, 100, 200, false],
    [150, 300, 150, true],
    [150.01, 300, 150, false],
    [0, 100, 100, false],
    [Number.NaN, 100, 100, false],
    [-5, 100, 100, false],
  ])('an allocation of %s on %s owed from a rest of %s fits: %s', (amount, owed, rest, fits) => {
    expect(allocationFits(amount, owed, rest)).toBe(fits);
  });
});

describe('supplier statement', () => {
  const label = (m: string) => (m === 'cash' ? 'Espèces' : 'Virement');

  it('adds an opening line for a balance the movements do not explain, and runs to the stored balance', () => {
    // Opening debt 500, a purchase of 300 with 100 paid, a return of 50 with 20 refunded, a payment of 150.
    const lines = supplierStatement(
      -500 - 300 + 100 + 50 - 20 + 150,
      [purchase('pu-1', 300, 100, '2026-03-02', { terms: { invoice_number: 'F-12' } })],
      [{ id: 'ret-abcdef', supplier_id: 'ct-a', document_date: '2026-03-03', created_at: '2026-03-03T10:00:00Z', total: 50, refund_amount: 20 }],
      [payment('vfp-1', 150, [], '2026-03-04T08:00:00Z', { method: 'cash' })],
      label,
    );
    expect(lines.map((l) => [l.kind, l.label, l.charged, l.paid, l.balance])).toEqual([
      ['opening', '', 500, 0, -500],
      ['purchase', 'F-12', 300, 100, -700],
      ['return', '#abcdef', 20, 50, -670],
      ['payment', 'Espèces', 0, 150, -520],
    ]);
  });

  it('has no opening line when the movements explain the balance within half a cent', () => {
    const lines = supplierStatement(-0.3 + 0.004, [purchase('pu-1', 0.1, 0, '2026-03-02'), purchase('pu-2', 0.2, 0, '2026-03-01')], [], [], label);
    expect(lines.map((l) => l.kind)).toEqual(['purchase', 'purchase']);
    expect(lines.map((l) => l.balance)).toEqual([-0.2, -0.3]);
  });

  it('labels a purchase by its note, else its receipt reference, and a payment by its note', () => {
    const lines = supplierStatement(
      -30,
      [purchase('pu-000111', 10, 0, '2026-03-01', { note: 'Marché' }), purchase('pu-000222', 20, 0, '2026-03-01')],
      [],
      [payment('vfp-1', 0.01, [], '2026-03-01T12:00:00Z', { note: 'Chèque 123' })],
      label,
    );
    expect(lines.filter((l) => l.kind !== 'opening').map((l) => l.label)).toEqual(['Marché', '#000222', 'Chèque 123']);
  });
});
