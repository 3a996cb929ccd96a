import { describe, expect, it } from 'vitest';
import type { Product } from '../data/catalog_types';
import {
  adjustable,
  articleForCode,
  canApprove,
  expiryEditable,
  expiryInput,
  groupLosses,
  lossQuantity,
  BEFORE_JOURNAL,
  monthLosses,
  splitSerials,
  stockAlerts,
  stockOptionText,
  warrantyActive,
  type Movement,
  type StocktakeLine,
  type StocktakeSession,
} from './stock_rules';
import { assemblyPlan, maxBreaks, maxBuilds, planBlock, recipeProblem, rolledCost, type Recipe } from './assembly_rules';

const product = (id: string, over: Partial<Product> = {}) => ({ id, name: id, productType: 'stock', stock: 0, minStock: 0, cost: 0, category: '', barcodes: [], ...over }) as Product;

describe('expiry dates', () => {
  it.each([
    ['2024-02-29', true],
    ['2024-02-30', false],
    ['2023-02-29', false],
    ['2024-13-01', false],
    ['24-02-01', false],
    ['', true],
  ])('%s accepted: %s', (typed, ok) => {
    expect(expiryInput(typed).ok).toBe(ok);
  });
  it('only a batch with an id and something left can be corrected', () => {
    const b = { id: 3, productId: 'p', productName: 'p', initialQuantity: 5, remainingQuantity: 0, unitCost: 1, supplierName: null, expiryDate: '2030-01-01', purchaseId: null, createdAt: '' };
    expect(expiryEditable(b)).toBe(false);
    expect(expiryEditable({ ...b, remainingQuantity: 0.5 })).toBe(true);
    expect(expiryEditable({ ...b, id: null, remainingQuantity: 2 })).toBe(false);
  });
  it('an empty date clears the expiry', () => {
    expect(expiryInput('  ')).toEqual({ ok: true, value: null });
  });
});

describe('adjustments', () => {
  it.each([
    ['p', 5, true],
    ['p', -0.0001, true],
    ['p', 0.00009, false],
    ['p', Infinity, false],
    ['p', undefined, false],
    ['', 5, false],
  ])('article %s, delta %s → %s', (id, delta, ok) => expect(adjustable(id, delta)).toBe(ok));
});

describe('alerts', () => {
  it('negative stock is out, low is above 0 up to the minimum, services never alert, batches expiring in 30 days count', () => {
    const now = new Date('2024-05-01T12:00:00');
    const a = stockAlerts(
      [product('neg', { stock: -2 }), product('zero'), product('low', { stock: 2, minStock: 3 }), product('ok', { stock: 5, minStock: 3 }), product('svc', { productType: 'service' })],
      [
        { id: 1, productId: 'ok', productName: 'ok', initialQuantity: 5, remainingQuantity: 2, unitCost: 1, supplierName: null, expiryDate: '2024-05-20', purchaseId: null, createdAt: '' },
        { id: 2, productId: 'ok', productName: 'ok', initialQuantity: 5, remainingQuantity: 0, unitCost: 1, supplierName: null, expiryDate: '2024-05-20', purchaseId: null, createdAt: '' },
        { id: 3, productId: 'ok', productName: 'ok', initialQuantity: 5, remainingQuantity: 1, unitCost: 1, supplierName: null, expiryDate: '2024-07-20', purchaseId: null, createdAt: '' },
      ],
      now,
    );
    expect(a.out.map((p) => p.id)).toEqual(['neg', 'zero']);
    expect(a.low.map((p) => p.id)).toEqual(['low']);
    expect(a.expiring.map((b) => b.id)).toEqual([1]);
    expect(a.count).toBe(4);
  });
});

describe('losses of a month', () => {
  const mv = (id: string, created_at: string, delta: number, over: Partial<Movement> = {}): Movement => ({
    id, created_at, delta, product_id: 'p', product_name: 'P', reason: 'damage', note: null, user_name: 'u', source_type: 'adjustment', ...over,
  });
  const byId = new Map([['p', product('p', { cost: 10, category: 'Frais' })]]);
  it('keeps downward adjustments and stocktakes of the month, the last day included, costed by value or current cost', () => {
    const lastDay = new Date(2024, 0, 31, 23, 30).toISOString();
    const next = new Date(2024, 1, 1, 0, 30).toISOString();
    const losses = monthLosses(
      [mv('a', lastDay, -2), mv('b', next, -1), mv('c', new Date(2024, 0, 5).toISOString(), -1, { source_type: 'stocktake', cost_value: 7, reason: 'count' }), mv('d', new Date(2024, 0, 6).toISOString(), 3), mv('e', new Date(2024, 0, 7).toISOString(), -4, { source_type: 'sale' })],
      byId,
      '2024-01',
    );
    expect(losses.map((l) => [l.id, l.quantity, l.cost])).toEqual([['a', 2, 20], ['c', 1, 7]]);
    expect(groupLosses(losses, (l) => l.reason)).toEqual([
      { key: 'damage', count: 1, cost: 20, share: 74 },
      { key: 'count', count: 1, cost: 7, share: 26 },
    ]);
  });
  // Stamps of every form the journal may hold: the core's UTC ones compare as
  // text, any other is taken at its instant, whatever this PC's time zone.
  it.each([
    ['2024-01-15T10:00:00.000Z', '2024-01', true],
    ['2024-01-15T10:00:00Z', '2024-01', true],
    ['2024-03-15T10:00:00Z', '2024-01', false],
    // Inside the month as text, but its instant is already February's everywhere.
    ['2024-01-31T23:30:00-14:00', '2024-01', false],
    ['2024-01-15', '2024-01', true],
    ['hier', '2024-01', false],
    [BEFORE_JOURNAL, '1970-01', false],
  ])('a loss stamped %s is in %s: %s', (stamp, month, kept) => {
    expect(monthLosses([mv('a', stamp, -1)], byId, month).length).toBe(kept ? 1 : 0);
  });
  it.each([
    ['1,5', 3, { ok: true, value: 1.5 }],
    ['0', 3, { ok: false, key: 'positive' }],
    ['abc', 3, { ok: false, key: 'positive' }],
    ['4', 3, { ok: false, key: 'tooMuch' }],
  ])('taking out %s of %s', (typed, stock, want) => expect(lossQuantity(typed, stock)).toEqual(want));
});

describe('serial numbers', () => {
  it('a1 and A1 on two lines are both A1; blanks, commas and semicolons split', () => {
    expect(splitSerials('a1\nA1\r\n 35 6 ;x2,,\n')).toEqual(['A1', 'A1', '356', 'X2']);
  });
  it('a warranty holds through its end date', () => {
    expect(warrantyActive('2024-05-01', '2024-05-01')).toBe(true);
    expect(warrantyActive('2024-04-30', '2024-05-01')).toBe(false);
  });
});

describe('stocktake approval', () => {
  const session = { id: 's', name: 'S', status: 'review', scopeKind: 'all', scopeName: null, blindCount: false, lineCount: 3, countedCount: 3, varianceCount: 2, varianceValue: 0 } as StocktakeSession;
  const line = (variance: number, reason: string | null): StocktakeLine => ({ productId: 'p', productName: 'p', sku: null, expectedQuantity: 0, countedQuantity: 0, variance, varianceReason: reason, countedByName: null });
  it.each([
    [[line(1, 'count'), line(-1, '')], false],
    [[line(1, 'count'), line(-1, null)], false],
    [[line(1, 'count'), line(-1, 'damage'), line(0, null)], true],
  ])('case %#', (lines, ok) => expect(canApprove(session, lines)).toBe(ok));
  it('only a session in review can be approved', () => {
    expect(canApprove({ ...session, status: 'counting', varianceCount: 0 }, [])).toBe(false);
  });
});

describe('assembly', () => {
  const recipe = (items: [string, number, number, number][], outputQuantity = 1): Recipe => ({
    id: 'r', outputProductId: 'C', outputProductName: 'C', name: 'C', outputQuantity, note: null, version: 1, availableBuilds: 0, rolledCost: 0, createdAt: '', updatedAt: '',
    items: items.map(([id, quantity, wastePercent, stock]) => ({ componentProductId: id, componentProductName: id, quantity, wastePercent, stock, unitCost: 0 })),
  });
  const stockOf = (_: string, s: number) => s;
  it('2×A (stock 9) and 1×B (stock 3) allow 3', () => {
    expect(maxBuilds(assemblyPlan(recipe([['A', 2, 0, 9], ['B', 1, 0, 3]]), 'build', 1, stockOf))).toBe(3);
  });
  it('10 % waste on A: building 4 needs 8.8 of A, and a fifth build is short', () => {
    const r = recipe([['A', 2, 10, 9]]);
    expect(assemblyPlan(r, 'build', 4, stockOf)[0].moved).toBeCloseTo(8.8, 9);
    expect(planBlock(assemblyPlan(r, 'build', 5, stockOf), 'build', 5, 0)).toMatchObject({ kind: 'short', name: 'A' });
    // Breaking gives back the recipe's quantity, without the waste.
    expect(assemblyPlan(r, 'break', 1, stockOf)[0].moved).toBe(2);
  });
  it('a stock of 2.9999999 breaks into 3, not 4', () => {
    expect(maxBreaks(2.9999999)).toBe(3);
    expect(planBlock([], 'break', 3, 2.9999999)).toBeNull();
    expect(planBlock([], 'break', 4, 2.9999999)).toEqual({ kind: 'over', stock: 2.9999999 });
  });
  it('a yield of 4 divides the needs', () => {
    expect(assemblyPlan(recipe([['A', 2, 0, 1]], 4), 'build', 2, stockOf)[0].moved).toBe(1);
  });
  it.each([
    [{ recipeId: '', outputQuantity: 1, lines: [] }, 'incomplete'],
    [{ recipeId: '', outputQuantity: 1, lines: [{ productId: '', quantity: 1, wastePercent: 0 }] }, 'incomplete'],
    [{ recipeId: '', outputQuantity: 1, lines: [{ productId: 'A', quantity: 1, wastePercent: 100 }] }, 'incomplete'],
    [{ recipeId: '', outputQuantity: 0, lines: [{ productId: 'A', quantity: 1, wastePercent: 0 }] }, 'incomplete'],
    [{ recipeId: '', outputQuantity: 1, lines: [{ productId: 'C', quantity: 1, wastePercent: 0 }] }, 'self'],
    [{ recipeId: '', outputQuantity: 1, lines: [{ productId: 'A', quantity: 1, wastePercent: 0 }, { productId: 'A', quantity: 2, wastePercent: 0 }] }, 'duplicate'],
    [{ recipeId: '', outputQuantity: 1, lines: [{ productId: 'A', quantity: 1, wastePercent: 99.99 }] }, null],
  ])('recipe check %#', (r, want) => expect(recipeProblem(r, 'C')).toBe(want));
  it('rolled cost counts the waste and divides by the yield', () => {
    const cost = rolledCost({ recipeId: '', outputQuantity: 2, lines: [{ productId: 'A', quantity: 2, wastePercent: 10, }, { productId: 'B', quantity: 1, wastePercent: 0 }] }, (id) => (id === 'A' ? 100 : 30));
    expect(cost).toBeCloseTo(125, 9);
  });
});

describe('articles chosen for a stocktake', () => {
  const pool = [
    product('p-1', { name: 'Lait entier', barcodes: ['6130000000012'], sku: 'LT-1', isActive: true }),
    product('p-2', { name: 'Lait demi', barcodes: ['61300000000'], isActive: true }),
    product('p-3', { name: 'Pose', productType: 'service', barcodes: ['999'], isActive: true }),
    product('p-4', { name: 'Ancien lait', barcodes: ['888'], isActive: false }),
  ];
  it.each([
    ['6130000000012', 'p-1'], // a scanned code, though it also holds another article's shorter code
    ['61300000000', 'p-2'],
    ['lt-1', 'p-1'], // the reference, case aside
    ['demi', 'p-2'], // a text naming one article only
    ['lait', undefined], // two articles: none is guessed
    ['999', undefined], // a service has no stock to count
    ['888', undefined], // nor an inactive article
    ['  ', undefined],
  ])('%s → %s', (typed, id) => {
    expect(articleForCode(pool, typed)?.id).toBe(id);
  });
});

describe('an article in the stock pickers', () => {
  it.each([
    ['with its code', 'SAV-1', 'Savon Nadhif · SAV-1 · Stock : 40'],
    ['without a code: no empty part', '', 'Savon Nadhif · Stock : 40'],
    ['a code of spaces', '  ', 'Savon Nadhif · Stock : 40'],
    ['no code at all', null, 'Savon Nadhif · Stock : 40'],
  ])('%s', (_, sku, text) => {
    expect(stockOptionText('Savon Nadhif', sku, 'Stock : 40')).toBe(text);
  });
});
