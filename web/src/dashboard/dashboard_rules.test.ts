import { translate } from '../i18n/translate';
import { owingText } from './dashboard_rules';
import { describe, expect, it } from 'vitest';
import {
  TEMPLATES,
  baseLayout,
  cleanLayout,
  closingState,
  comparison,
  customerCredit,
  gapView,
  layoutToStore,
  moveEntry,
  openingPeriod,
  ordersWaiting,
  periodRange,
  previousRange,
  salesByHour,
  shopDashboard,
  type HourSale,
  span,
  stockAlerts,
  visibleLayout,
} from './dashboard_rules';

describe('dashboard layout', () => {
  it.each([
    ['not a list', { id: 'netSales' }, null],
    ['unknown ids and repeats dropped', ['netSales', { id: 'nope' }, { id: 'netSales' }], [{ id: 'netSales' }]],
    ['a default size is not kept', [{ id: 'salesTrend', size: 'twoThirds' }], [{ id: 'salesTrend' }]],
    ['an invalid size or metric is dropped', [{ id: 'supply', size: 'half' }, { id: 'salesTrend', metric: 'netRevenue', compare: false }], [{ id: 'supply' }, { id: 'salesTrend' }]],
    ['a tile takes no size', [{ id: 'netSales', size: 'full' }], [{ id: 'netSales' }]],
    ['trend options kept', [{ id: 'salesTrend', metric: 'margin', compare: true, size: 'full' }], [{ id: 'salesTrend', size: 'full', metric: 'margin', compare: true }]],
  ])('cleaning: %s', (_, raw, want) => expect(cleanLayout(raw)).toEqual(want));

  it('own layout, else the shop’s, else the standard template; storing what equals the fallback stores nothing', () => {
    const shop = shopDashboard({ layout: [{ id: 'receipts' }], openOn: 'weird' });
    expect(shop).toEqual({ layout: [{ id: 'receipts' }], openOn: 'last' });
    expect(shopDashboard({ openOn: 'today' })).toBeNull();
    expect(baseLayout(undefined, null)).toEqual(TEMPLATES.standard);
    expect(baseLayout(undefined, shop)).toEqual([{ id: 'receipts' }]);
    expect(baseLayout([{ id: 'profit' }], shop)).toEqual([{ id: 'profit' }]);
    expect(layoutToStore(TEMPLATES.standard, null)).toBeUndefined();
    expect(layoutToStore([{ id: 'receipts' }], shop)).toBeUndefined();
    expect(layoutToStore(TEMPLATES.standard, shop)).toEqual(TEMPLATES.standard);
  });

  it.each([
    ['a tile', { id: 'netSales' }, 3],
    ['a third panel', { id: 'supply' }, 4],
    ['the trend by default', { id: 'salesTrend' }, 8],
    ['a panel at full size', { id: 'topProducts', size: 'full' }, 12],
  ] as const)('span of %s', (_, entry, want) => expect(span(entry)).toBe(want));

  const cashier = (permissions: Record<string, boolean>) => ({ openMode: false, account: { role: 'cashier', permissions } });
  it.each([
    ['a cashier without attendance: no team, no paths he cannot open', cashier({ canViewDashboard: true }), ['netSales', 'repairsReady']],
    ['a cashier with attendance and contacts', cashier({ canViewDashboard: true, canManageAttendance: true, canViewContacts: true }), ['netSales', 'customerCredit', 'teamToday', 'repairsReady']],
    ['a manager', { openMode: false, account: { role: 'manager' } }, ['netSales', 'customerCredit', 'todayTill', 'teamToday', 'repairsReady']],
  ])('%s', (_, viewer, want) => {
    const layout = cleanLayout(['netSales', 'customerCredit', 'todayTill', 'teamToday', 'repairsReady'])!;
    expect(visibleLayout(layout, viewer).map((e) => e.id)).toEqual(want);
  });

  // The supply block sums the purchases, which the core gives only to the purchases right.
  it.each([
    ['a cashier with the dashboard only', cashier({ canViewDashboard: true }), ['netSales', 'stockValue']],
    ['a cashier with the purchases right', cashier({ canViewDashboard: true, canViewPurchases: true }), ['netSales', 'supply', 'stockValue']],
    ['the open mode', { openMode: true, account: null }, ['netSales', 'supply', 'stockValue']],
  ])('supply for %s', (_, viewer, want) => {
    const layout = cleanLayout(['netSales', 'supply', 'stockValue'])!;
    expect(visibleLayout(layout, viewer).map((e) => e.id)).toEqual(want);
  });
});

it('moving a block steps over the blocks the viewer cannot see', () => {
  const l = cleanLayout(['netSales', 'teamToday', 'profit'])!;
  const visible = (id: string) => id !== 'teamToday';
  expect(moveEntry(l, 'profit', -1, visible).map((e) => e.id)).toEqual(['profit', 'teamToday', 'netSales']);
  expect(moveEntry(l, 'netSales', -1, visible)).toBe(l);
});

describe('dashboard periods', () => {
  it.each([
    ['today', '2024-03-31', { from: '2024-03-31', to: '2024-03-31' }],
    ['7d', '2024-03-16', { from: '2024-03-10', to: '2024-03-16' }],
    ['30d', '2024-03-31', { from: '2024-03-02', to: '2024-03-31' }],
    ['month', '2024-03-31', { from: '2024-03-01', to: '2024-03-31' }],
  ] as const)('%s on %s', (period, today, want) => expect(periodRange(period, today)).toEqual(want));

  it.each([
    ['month on 31 March of a leap year', { from: '2024-03-01', to: '2024-03-31' }, 'month', { from: '2024-02-01', to: '2024-02-29' }],
    ['month on 31 March otherwise', { from: '2023-03-01', to: '2023-03-31' }, 'month', { from: '2023-02-01', to: '2023-02-28' }],
    ['month in January', { from: '2024-01-01', to: '2024-01-15' }, 'month', { from: '2023-12-01', to: '2023-12-15' }],
    ['7 days from the 10th to the 16th', { from: '2024-03-10', to: '2024-03-16' }, '7d', { from: '2024-03-03', to: '2024-03-09' }],
    ['one day across a month', { from: '2024-03-01', to: '2024-03-01' }, 'today', { from: '2024-02-29', to: '2024-02-29' }],
  ] as const)('previous period: %s', (_, range, period, want) => expect(previousRange(range, period)).toEqual(want));

  it.each([
    [150, 100, '+50,0 %', false],
    [80, 100, '-20,0 %', true],
    [80, 0, '—', false],
    [80, null, '—', false],
    [50, -100, '+150,0 %', false],
  ])('%s against %s → %s', (now, before, text, negative) => expect(comparison(now, before)).toEqual({ text, negative }));

  it.each([
    ['the account’s own choice', 'month', { layout: [], openOn: '7d' as const }, 'today', 'month'],
    ['the shop’s choice', undefined, { layout: [], openOn: '7d' as const }, 'today', '7d'],
    ['"last" reads the stored period', 'last', null, '30d', '30d'],
    ['nothing stored', undefined, null, undefined, 'today'],
  ])('opening period: %s', (_, own, shop, stored, want) => expect(openingPeriod(own, shop, stored)).toBe(want));
});

describe('dashboard figures', () => {
  it('customers owing: −0.003 does not owe; suppliers never count; the limit is compared with the debt', () => {
    expect(
      customerCredit([
        { type: 'client', balance: -0.003 },
        { type: 'client', balance: -500, creditLimit: 300 },
        { type: 'reseller', balance: -100, creditLimit: 300 },
        { type: 'supplier', balance: -9000 },
        { type: 'client', balance: 40 },
      ]),
    ).toEqual({ total: 600, count: 2, over: 1 });
  });

  it.each([
    [0.004, { kind: 'exact' }],
    [-15, { kind: 'gap', text: '-15,00', tone: 'bad' }],
    [2.5, { kind: 'gap', text: '+2,50', tone: 'warn' }],
    [null, { kind: 'uncounted' }],
  ])('gap %s', (gap, want) => expect(gapView(gap)).toEqual(want));

  it('hours with sales at 9 h and 12 h give four bars, 10 and 11 without earnings', () => {
    const at = (h: number, total: number, over: Partial<HourSale> = {}): HourSale => ({
      timestamp: new Date(2024, 2, 1, h, 15).toISOString(),
      total,
      items: [{ id: 'p', name: 'P', quantity: 1, price: Math.abs(total), cost: 0, vatRate: 0 }] as HourSale['items'],
      ...over,
    });
    // A sale refunded whole earns nothing and counts no ticket; a direct return takes off its total, no ticket.
    expect(salesByHour([at(12, 30), at(9, 10), at(9, 5), at(10, 80, { fullyRefunded: true }), at(11, -4)])).toEqual([
      { hour: 9, amount: 15, tickets: 2 },
      { hour: 10, amount: 0, tickets: 0 },
      { hour: 11, amount: -4, tickets: 0 },
      { hour: 12, amount: 30, tickets: 1 },
    ]);
    expect(salesByHour([])).toEqual([]);
  });

  it('stock alerts: out first then by name; services and inactive products never', () => {
    const p = (name: string, stock: number, over: object = {}) => ({ name, stock, minStock: 2, productType: 'stock', isActive: true, ...over });
    const got = stockAlerts([p('Sucre', 1), p('Café', 5), p('Riz', 0), p('Lavage', -3, { productType: 'service' }), p('Thé', -1, { isActive: false }), p('Eau', 2)]);
    expect(got.map((a) => [a.product.name, a.out])).toEqual([
      ['Riz', true],
      ['Eau', false],
      ['Sucre', false],
    ]);
  });

  it.each([
    ['closed', { closedAt: '2024-03-01T18:00:00Z' }, null, { kind: 'closed', at: '2024-03-01T18:00:00Z' }],
    ['ready', null, { canFinalize: true }, { kind: 'ready' }],
    ['services open', null, { registers: [{ registerId: 'a', registerName: 'A', activeSessionCount: 2, uncountedSessionCount: 1 }] }, { kind: 'open', count: 2 }],
    ['checks left', null, { registers: [{ registerId: 'a', registerName: 'A', uncountedSessionCount: 1, unresolvedHandoverCount: 1 }] }, { kind: 'checks', count: 2 }],
    ['nothing to say', null, { registers: [] }, { kind: 'unknown' }],
  ])('closing row: %s', (_, closure, draft, want) => expect(closingState(closure, draft)).toEqual(want));
});

describe('orders waiting', () => {
  it('keeps approved, sent and partial orders by expected date; what is left at order cost, never below 0', () => {
    const o = (status: string, expectedDate: string | null, orderDate: string, received: number) => ({
      status,
      orderDate,
      expectedDate,
      lines: [{ orderedQuantity: 10, orderedUnitCost: 5, receivedQuantity: received }],
    });
    const got = ordersWaiting([o('sent', '2024-03-20', '2024-03-01', 0), o('partial', null, '2024-03-05', 4), o('draft', null, '2024-03-01', 0), o('approved', '2024-03-02', '2024-03-01', 12)], '2024-03-10');
    expect(got.rows.map((r) => [r.order.status, r.amount, r.late, r.partial])).toEqual([
      ['approved', 0, true, false],
      ['partial', 30, false, true],
      ['sent', 50, false, false],
    ]);
    expect(got.total).toBe(80);
  });
});

describe('customers who owe', () => {
  const t = (key: string, values?: Record<string, string | number>) => translate(key, values, 'fr');
  it.each([
    [1, 0, '1 client doit de l’argent'],
    [3, 0, '3 clients doivent de l’argent'],
    [1, 1, '1 client · 1 au-dessus du plafond'],
    [2, 1, '2 clients · 1 au-dessus du plafond'],
  ])('%i owing, %i over the limit', (count, over, text) => {
    expect(owingText(t, count, over)).toBe(text);
  });
});
