import { describe, expect, it } from 'vitest';
import { normalizePack, packWorkbook, sourcesText } from './pack_rules';
import { translate } from '../i18n/translate';

const raw = {
  asOfDate: '2026-12-19',
  horizonDate: '2027-03-19',
  customerAging: {
    accountCode: '120000',
    operationalTotal: 1500,
    ledgerBalance: 1500,
    difference: 0,
    reconciled: true,
    buckets: { current: 100, days130: 200, days3160: 300, days6190: 400, over90: 'beaucoup', total: 1000 },
    parties: [
      {
        id: 'c1',
        name: 'Ali',
        buckets: { current: 0, days1To30: 0, days31To60: 0, days61To90: 0, over90: 500, total: 500 },
        documents: [
          { id: 'opening:c1', reference: '', documentDate: '2026-01-01', dueDate: null, ageDays: 352, bucket: 'over90', originalAmount: 500, outstanding: 500 },
          { id: 'sale-1797662037211-ca1cb390', reference: '', documentDate: '2026-12-01', dueDate: '2026-12-31', ageDays: 0, bucket: 'current', originalAmount: 80, outstanding: 20 },
        ],
        __proto__: { injected: true },
      },
    ],
  },
  supplierAging: null,
  commitments: {
    total: 200,
    overdueTotal: 100,
    due30Total: 100,
    laterTotal: 0,
    lines: [
      { id: 'o1', label: 'Loyer', category: 'Loyer', supplierName: null, dueDate: '2026-12-05', status: 'partial', overdue: true, amountDue: 150, amountPaid: 50, outstanding: 100 },
      { id: 'o2', label: 'Loyer', category: 'Loyer', supplierName: 'Immo', dueDate: '2027-01-05', status: 'pending', overdue: false, amountDue: 100, amountPaid: 0, outstanding: 100 },
    ],
  },
  stockValuation: { operationalValue: 900, ledgerBalance: 800, difference: 100, reconciled: false, lines: [{ productId: 'p1', productName: 'Lait', sourceIds: [], onHand: 10, batchQuantity: 10, averageUnitCost: 90, value: 900 }] },
};

describe('the management pack', () => {
  const pack = normalizePack(raw);
  it('reads the older bucket names, and amounts that are no number as 0', () => {
    expect(pack.customerAging.buckets).toEqual({ current: 100, days1To30: 200, days31To60: 300, days61To90: 400, over90: 0, total: 1000 });
  });
  it('keeps a missing report empty and names its account', () => {
    expect(pack.supplierAging).toMatchObject({ operational: 0, accountCode: '401000', parties: [] });
    expect(pack.stockValuation.accountCode).toBe('300000');
  });
  it('reads only the fields it knows', () => {
    expect(Object.keys(pack.customerAging.parties[0]).sort()).toEqual(['buckets', 'documents', 'id', 'name']);
  });

  const words = {
    t: (k: string, v?: Record<string, unknown>) => (k === 'pack.xlsx.opening' ? "Solde d'ouverture" : `${k}${v ? JSON.stringify(v) : ''}`),
    status: (c: { status: string; overdue: boolean }) => (c.overdue ? 'En retard' : c.status === 'pending' ? 'À payer' : c.status),
  };
  const wb = packWorkbook(pack, words);
  it('exports four sheets, a row per document', () => {
    expect(wb.sheets).toHaveLength(4);
    expect(wb.sheets[0].rows).toEqual([
      { party: 'Ali', reference: "Solde d'ouverture", documentDate: '2026-01-01', dueDate: '', age: 352, bucket: 'over90', original: 500, outstanding: 500 },
      { party: 'Ali', reference: '#1cb390', documentDate: '2026-12-01', dueDate: '2026-12-31', age: 0, bucket: 'current', original: 80, outstanding: 20 },
    ]);
    expect(wb.sheets[0].columns.filter((c) => c.total === 'sum').map((c) => c.key)).toEqual(['original', 'outstanding']);
  });
  it('names an overdue partial commitment late and a pending one to pay', () => {
    expect(wb.sheets[2].rows.map((r) => r.state)).toEqual(['En retard', 'À payer']);
  });
  it('names a stock line without sources an opening balance; the average cost has no sum', () => {
    expect(wb.sheets[3].rows[0]).toMatchObject({ sources: "Solde d'ouverture", value: 900 });
    expect(wb.sheets[3].columns.find((c) => c.key === 'cost')?.total).toBeUndefined();
  });
});

describe('a stock line\'s sources', () => {
  const t = (key: string, values?: Record<string, unknown>) => translate(key, values, 'fr');
  it('names batches and purchases in words, shortening a purchase id as every reference', () => {
    expect(sourcesText({ sourceIds: ['batch:12', 'purchase:purchase-00a1b2c3', 'stray-id-000123'] }, t)).toBe('Lot 12 · Achat #a1b2c3 · #000123');
  });
});
