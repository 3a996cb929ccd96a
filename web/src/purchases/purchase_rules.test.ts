import { describe, expect, it } from 'vitest';
import {
  creationIds,
  amountWithin,
  dueState,
  invoiceNet,
  lineQuantity,
  mergeLines,
  newDraft,
  openDrafts,
  owedOf,
  receptionPayload,
  patchedLine,
  readAmount,
  receptionRefusal,
  searchIndex,
  searchPositions,
  searchTextOf,
  splitLanded,
  type DraftLine,
  type Purchase,
} from './purchase_rules';

const line = (over: Partial<DraftLine> = {}): DraftLine => ({
  productId: 'p-1',
  name: 'Lait',
  quantity: 0,
  unitCost: 10,
  cases: 0,
  unitsPerCase: 1,
  looseUnits: 1,
  expiryDate: null,
  salePrice: null,
  wholesalePrice: null,
  ...over,
});

const purchase = (over: Partial<Purchase> = {}): Purchase => ({
  id: 'pu-1',
  document_date: '2026-03-01',
  created_at: '2026-03-01T10:00:00Z',
  total: 1000,
  discount: 0,
  amount_paid: 0,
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

describe('drafts and reception', () => {
  it('a new draft id is "bc-" and a UUID, dated today', () => {
    const d = newDraft('store', 'u1', new Date(2026, 2, 2, 9));
    expect(d.id).toMatch(/^bc-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(d.documentDate).toBe('2026-03-02');
    expect(newDraft('s', 'u').id).not.toBe(d.id);
  });

  it('one article scanned twice at one cost is one line of 2; another cost stays apart', () => {
    const merged = mergeLines([line(), line(), line({ unitCost: 11 }), line({ expiryDate: '2026-09-01' })]);
    expect(merged.map((l) => [l.quantity, l.looseUnits, l.unitCost])).toEqual([
      [2, 2, 10],
      [1, 1, 11],
      [1, 1, 10],
    ]);
  });

  it('a line of pieces merged with one in cartons keeps its pieces', () => {
    const [merged] = mergeLines([line({ cases: 2, unitsPerCase: 6, looseUnits: 0, unitCost: 1 }), line({ quantity: 6, unitsPerCase: 6, looseUnits: 0, unitCost: 1 })]);
    expect(lineQuantity(merged)).toBe(18);
    expect(merged).toMatchObject({ quantity: 18, cases: 2, looseUnits: 6 });
  });

  it('the payload carries the draft id as request id, merged lines and the net', () => {
    const d = { ...newDraft('s', 'u'), supplierId: 'ct-1', supplierName: 'Sarl', items: { lines: [line(), line()], terms: {}, productCreation: null } };
    const p = receptionPayload(d, 20, { registerId: 'r1', businessDate: '2026-03-02', today: '2026-03-02' });
    expect(p.terms.request_id).toBe(d.id);
    expect(p.terms.business_date).toBe('2026-03-02');
    expect(p.items).toEqual([expect.objectContaining({ productId: 'p-1', quantity: 2, looseUnits: 2 })]);
    expect(p.total).toBe(20);
  });

  it.each([
    ['no lines', [], 0, 'empty'],
    ['zero quantity', [line({ looseUnits: 0 })], 0, 'invalidLine'],
    ['negative cost', [line({ unitCost: -1 })], 0, 'invalidLine'],
    ['1000.01 on 1000 is accepted', [line({ unitCost: 1000 })], 1000.01, null],
    ['1000.02 on 1000 is too much', [line({ unitCost: 1000 })], 1000.02, 'overpaid'],
    // An amount paid that reads as no number is refused, not sent as 0 paid.
    ['a paid amount that reads as no number', [line({ unitCost: 1000 })], Number.NaN, 'unreadable'],
    ['a paid amount typed with its thousands apart', [line({ unitCost: 1000 })], readAmount('1 000'), null],
  ] as const)('%s', (_name, lines, paid, expected) => {
    const d = { ...newDraft('s', 'u'), amountPaid: paid, items: { lines: [...lines], terms: {}, productCreation: null } };
    expect(receptionRefusal(d, 1000)).toBe(expected);
  });

  // A line emptied field by field counts what its fields show, not the
  // quantity it started with.
  it.each([
    ['the pieces emptied', line({ quantity: 1 }), { looseUnits: 0 }, 0],
    ['cartons of 6 and 2 pieces', line(), { cases: 3, unitsPerCase: 6, looseUnits: 2 }, 20],
    ['the cost alone changes no count', line({ quantity: 5, looseUnits: 0 }), { unitCost: 3 }, 5],
  ] as const)('%s', (_name, start, patch, counted) => {
    expect(lineQuantity(patchedLine(start, patch))).toBe(counted);
  });

  it('an open new-article sheet blocks the reception first', () => {
    expect(receptionRefusal(newDraft('s', 'u'), 0, true)).toBe('sheetOpen');
  });

  it('a draft received on another PC is dropped', () => {
    const a = newDraft('s', 'u');
    const b = newDraft('s', 'u');
    expect(openDrafts([a, b], [purchase({ terms: { request_id: a.id } })])).toEqual([b]);
  });
});

describe('amounts', () => {
  it('net: discount, tax then additional costs, to the cent', () => {
    expect(invoiceNet(100, 10, 19, 5)).toBe(112.1);
    expect(invoiceNet(10, 20, 19, 0)).toBe(0);
  });

  it.each([
    [1500, 1500.01, true],
    [1500, 1500.02, false],
    [1500, 0, false],
    [1500, Number.NaN, false],
  ])('a payment within %d: %d → %s', (limit, amount, ok) => expect(amountWithin(amount, limit)).toBe(ok));

  it('owed and due state', () => {
    const p = purchase({ amount_paid: 200, allocated_paid: 100, returned_total: 50, refunded_total: 20, allocated_credit: 70 });
    expect(owedOf(p)).toBe(600);
    expect(dueState(p, '2026-03-02')).toBe('pending');
    expect(dueState({ ...p, terms: { due_date: '2026-03-01' } }, '2026-03-02')).toBe('overdue');
    expect(dueState({ ...p, terms: { due_date: '2026-03-09' } }, '2026-03-02')).toBe('soon');
    expect(dueState({ ...p, amount_paid: 1000 }, '2026-03-02')).toBe('paid');
  });
});

describe('landed charges', () => {
  const lines = [line({ looseUnits: 1 }), line({ looseUnits: 1 }), line({ looseUnits: 1 })];
  it('shares are whole cents, the last line taking the rest', () => {
    expect(splitLanded([{ kind: 'freight', amount: 10, basis: 'quantity' }], lines, 10)).toEqual({ ok: true, shares: [3.33, 3.33, 3.34] });
  });
  it('by value and by weight', () => {
    const two = [line({ looseUnits: 1, unitCost: 30 }), line({ looseUnits: 1, unitCost: 10 })];
    expect(splitLanded([{ kind: 'customs', amount: 4, basis: 'value' }], two, 4)).toEqual({ ok: true, shares: [3, 1] });
    expect(splitLanded([{ kind: 'other', amount: 4, basis: 'weight' }], two, 4, [1, 3])).toEqual({ ok: true, shares: [1, 3] });
    expect(splitLanded([{ kind: 'other', amount: 4, basis: 'weight' }], two, 4, [1, 0])).toEqual({ ok: false, error: 'landed.err.weights' });
  });
  it.each([
    ['10.005 is not whole cents', [{ kind: 'freight', amount: 10.005, basis: 'quantity' }], 10.01, 'landed.err.cents'],
    ['a negative charge', [{ kind: 'freight', amount: -1, basis: 'quantity' }], 0, 'landed.err.cents'],
    ['three charges not adding up', [
      { kind: 'freight', amount: 1.1, basis: 'quantity' },
      { kind: 'customs', amount: 2.2, basis: 'value' },
      { kind: 'handling', amount: 3.3, basis: 'quantity' },
    ], 6.61, 'landed.err.total'],
  ] as const)('%s', (_n, charges, additional, error) => {
    expect(splitLanded(charges.map((c) => ({ ...c })), lines, additional)).toEqual({ ok: false, error });
  });
});

describe('searching the loaded purchases', () => {
  // The one-text search against each purchase's text searched alone.
  const list = [
    purchase({ id: 'pu-1', supplier_name: 'Fournisseur Sucre', note: null, items: [{ name: 'Sucre 1 kg' } as Purchase['items'][number]] }),
    purchase({ id: 'pu-2', supplier_name: 'Laiterie', note: 'Livraison du matin', terms: { invoice_number: 'F-77' } }),
    purchase({ id: 'pu-3', supplier_name: 'Épicerie Élan', items: [{ name: 'Thé vert' } as Purchase['items'][number], { name: 'sucre' } as Purchase['items'][number]] }),
    purchase({ id: 'pu-4', supplier_name: 'A', note: 'x\u0000y' }),
    purchase({ id: 'pu-5', supplier_name: '' }),
  ];
  const index = searchIndex(list);
  const alone = (needle: string) => list.flatMap((p, i) => (!needle.trim() || searchTextOf(p).includes(needle.trim().toLowerCase()) ? [i] : []));
  it.each([
    ['sucre'], ['SUCRE '], [''], ['   '], ['pu-'], ['pu-1'], ['f-77'], ['épicerie élan'], ['thé'], ['matin'], ['a'],
    // Text at the end of one purchase and the start of the next never match as one.
    ['kg\u0001pu'], ['kg pu-2'], ['sucre 1 kgf'], ['x\u0000y'], ['\u0000'], ['nothing like it'], ['pu-5'],
  ])('"%s" finds what each text searched alone finds', (needle) => {
    expect(searchPositions(index, needle)).toEqual(alone(needle));
    expect(searchPositions(index.texts, needle)).toEqual(alone(needle));
  });
});

describe('a supplier created from a draft', () => {
  it('keeps its id until the creation is answered, then draws a new one', () => {
    let n = 0;
    const ids = creationIds(() => `ct-${(n += 1)}`);
    // The reply never came: the click again sends the same contact.
    expect(ids.idFor('draft-1\nAtlas')).toBe('ct-1');
    expect(ids.idFor('draft-1\nAtlas')).toBe('ct-1');
    // Another name, or another draft, is another contact.
    expect(ids.idFor('draft-1\nBeta')).toBe('ct-2');
    expect(ids.idFor('draft-2\nAtlas')).toBe('ct-3');
    ids.done('draft-1\nAtlas');
    expect(ids.idFor('draft-1\nAtlas')).toBe('ct-4');
  });
});
