import { describe, expect, it } from 'vitest';
import type { Sale } from '../../data/sales_types';
import { product } from '../../till/pricing/test_fixtures';
import type { PriceList } from '../../till/pricing';
import { documentShareText, splitDocuments } from './sell_documents';
import { bestSellers, chipSet, newCustomerSeed, openTariffPrices, pickCustomers, shows, tariffChoices, variantsByParent, type ListFilter } from './sell_catalogue';
import type { SalesDocumentRecord } from '../../till/journal/document_rules';

const fr = new Intl.Collator('fr');
const families = new Map([['f-dairy', 'Crèmerie'], ['f-drinks', 'Boissons']]);
const familyName = (id: string | null) => (id ? (families.get(id) ?? null) : null);
const shirt = product('shirt', { name: 'Chemise', stock: 0 });
const catalogue = [
  product('milk', { name: 'Lait', familyId: 'f-dairy', tags: ['bio'], barcode: '611' }),
  product('cola', { name: 'Cola', familyId: 'f-drinks', stock: 0 }),
  product('haircut', { name: 'Coupe', productType: 'service', stock: 0 }),
  product('bundle:breakfast', { name: 'Petit déjeuner', stock: 0 }),
  shirt,
  product('shirt-10', { name: 'Chemise 10', stock: 3 }),
  product('shirt-9', { name: 'Chemise 9', stock: 2 }),
];
const byId = new Map(catalogue.map((p) => [p.id, p]));
const links = [
  { productId: 'shirt-10', parentId: 'shirt', label: 'T10' },
  { productId: 'shirt-9', parentId: 'shirt', label: 'T9' },
  { productId: 'ghost', parentId: 'shirt', label: 'T1' },
];

describe('the sell screen list', () => {
  const variants = variantsByParent(links, byId, 'fr');
  const filter = (over: Partial<ListFilter>): ListFilter => ({
    search: '',
    chip: { kind: 'all' },
    familyName,
    variantChildren: new Set(['shirt-10', 'shirt-9']),
    variantParents: new Set(['shirt']),
    ...over,
  });
  const ids = (f: ListFilter) => catalogue.filter((p) => shows(p, f)).map((p) => p.id);

  it('offers bundles, the families present (then "Sans famille") and the tags', () => {
    expect(chipSet(catalogue, familyName, fr)).toEqual({ bundles: true, families: ['Boissons', 'Crèmerie', null], tags: ['bio'] });
  });

  it.each([
    ['everything but variant children', {}, ['milk', 'cola', 'haircut', 'bundle:breakfast', 'shirt']],
    ['in stock keeps services and variant parents', { chip: { kind: 'stock' } }, ['milk', 'haircut', 'shirt']],
    ['bundles', { chip: { kind: 'bundles' } }, ['bundle:breakfast']],
    ['a family', { chip: { kind: 'family', name: 'Boissons' } }, ['cola']],
    ['without family', { chip: { kind: 'family', name: null } }, ['haircut', 'bundle:breakfast', 'shirt']],
    ['a tag', { chip: { kind: 'tag', tag: 'bio' } }, ['milk']],
    ['a search shows the variants too', { search: 'chemise' }, ['shirt', 'shirt-10', 'shirt-9']],
    ['a search by code', { search: '611' }, ['milk']],
  ] as [string, Partial<ListFilter>, string[]][])('%s', (_, over, expected) => {
    expect(ids(filter(over))).toEqual(expected);
  });

  it('keeps a parent\'s variants in numeric order of their labels, dropping unknown ones', () => {
    expect(variants.get('shirt')?.map((v) => v.label)).toEqual(['T9', 'T10']);
  });
});

describe('the best sellers', () => {
  const sale = (day: string, items: [string, number][], over: Partial<Sale> = {}): Sale =>
    ({ id: `s-${day}-${items[0][0]}`, timestamp: `${day}T10:00:00Z`, businessDate: day, total: 1, items: items.map(([id, quantity]) => ({ id, quantity })), ...over }) as unknown as Sale;
  it('counts positive lines of the last 30 days, not refunded ones, active articles only', () => {
    const sales = [
      sale('2026-12-28', [['milk', 2], ['cola', 1]]),
      sale('2026-11-29', [['cola', 3]]),
      sale('2026-11-28', [['haircut', 9]]), // 31 days back
      sale('2026-12-20', [['haircut', 5]], { fullyRefunded: true }),
      sale('2026-12-21', [['milk', 4]], { refundedItems: ['milk'] }),
      sale('2026-12-22', [['milk', -1]], { total: -1 }),
      sale('2026-12-23', [['gone', 50]]),
    ];
    expect(bestSellers(sales, byId, '2026-12-28').map((p) => p.id)).toEqual(['cola', 'milk']);
  });
});

describe('price lists and customers', () => {
  const list = (id: string, over: Partial<PriceList>): PriceList => ({
    id,
    name: id,
    priority: 0,
    effectiveFrom: null,
    effectiveTo: null,
    active: true,
    customerIds: [],
    items: [{ productId: 'milk', price: 90 }],
    ...over,
  } as PriceList);
  it('offers the lists in force for no customer, by priority then name', () => {
    const lists = [
      list('b', {}),
      list('a', {}),
      list('top', { priority: 5 }),
      list('vip', { customerIds: ['c1'] }),
      list('off', { active: false }),
      list('later', { effectiveFrom: '2027-01-01' }),
      list('over', { effectiveTo: '2026-12-01' }),
      list('other', { items: [{ productId: 'cola', price: 1 }] }),
    ];
    expect(tariffChoices(lists, 'milk', '2026-12-28').map((l) => l.id)).toEqual(['top', 'a', 'b']);
    // The same lists keep the lines sold at them, each with its prices.
    const kept = openTariffPrices(lists, '2026-12-28');
    expect([...kept.keys()].sort()).toEqual(['a', 'b', 'other', 'top']);
    expect(kept.get('other')).toEqual(new Map([['cola', 1]]));
  });

  it('finds customers by name or phone, spaces ignored, and seeds a new one', () => {
    const contacts = [
      { id: 'c2', name: 'Zineb', phone: '0550 12 34 56', type: 'client' },
      { id: 'c1', name: 'Amine', phone: '', type: 'reseller' },
      { id: 's1', name: 'Amine fournisseur', type: 'supplier' },
      { id: '', name: 'Amine sans id', type: 'client' },
    ];
    expect(pickCustomers(contacts, '', fr).map((c) => c.id)).toEqual(['c1', 'c2']);
    expect(pickCustomers(contacts, '0550123', fr).map((c) => c.id)).toEqual(['c2']);
    expect(pickCustomers(contacts, 'amin', fr).map((c) => c.id)).toEqual(['c1']);
    expect(newCustomerSeed('+213 550 12')).toEqual({ name: '', phone: '+213 550 12' });
    expect(newCustomerSeed('Karim')).toEqual({ name: 'Karim', phone: '' });
    expect(newCustomerSeed('12345')).toEqual({ name: '12345', phone: '' });
  });
});

describe('proformas and orders', () => {
  const doc = (id: string, status: string, createdAt: string, over: Partial<SalesDocumentRecord> = {}): SalesDocumentRecord => ({
    id,
    kind: 'proforma',
    status,
    items: [{ name: 'Lait', quantity: 2, price: 100 }],
    subtotal: 200,
    discount: 10,
    discountType: 'percent',
    total: 180,
    createdAt,
    updatedAt: createdAt,
    userId: 'u',
    userName: 'Nour',
    ...over,
  });
  it('splits the ongoing from the closed, newest first', () => {
    const split = splitDocuments([doc('a', 'draft', '2026-12-01'), doc('b', 'converted', '2026-12-03'), doc('c', 'sent', '2026-12-02'), doc('d', 'cancelled', '2026-12-04')]);
    expect(split.open.map((d) => d.id)).toEqual(['c', 'a']);
    expect(split.closed.map((d) => d.id)).toEqual(['d', 'b']);
  });

  it('shares the header and total between asterisks, a line per article, the discount, validity and note', () => {
    const text = documentShareText(doc('proforma-0000ab12cd', 'sent', '2026-12-01', { customerName: 'Amine', validUntil: '2026-12-31', note: 'Livré samedi' }), ' ', {
      kind: 'Proforma',
      subtotal: 'Sous-total',
      discount: 'Remise',
      total: 'Total',
      validUntil: (d) => `Valable jusqu'au ${d}`,
      money: (n) => `${n.toFixed(2)} DA`,
    });
    expect(text.split('\n')).toEqual([
      '*Proforma ab12cd · KR*',
      'Amine',
      '2 × Lait = 200.00 DA',
      'Sous-total 200.00 DA',
      'Remise 20.00 DA',
      '*Total 180.00 DA*',
      "Valable jusqu'au 2026-12-31",
      'Livré samedi',
    ]);
  });
});
