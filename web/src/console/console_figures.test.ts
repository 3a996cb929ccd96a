import { describe, expect, it } from 'vitest';
import { bigAmount, periodView, reportBars, reportTable, todoCount, topCategories, workbookColumns, type SalesFigures } from './console_figures';
import { moveSelection, paneWidth, PANES } from './console_panes';
import { deactivationRefusal, keyRefusal, USER_SWITCH_GROUPS } from './console_users_rules';

const NNBSP = '\u202f';

describe('big amounts on the tiles', () => {
  it.each([
    [1_250_000, 'fr', '1,25', 'M'],
    [1_000_000, 'fr', '1', 'M'],
    [12_345_678, 'fr', '12,35', 'M'],
    [-2_500_000, 'fr', '-2,5', 'M'],
    [999_999.4, 'fr', `999${NNBSP}999`, ''],
    [1234.56, 'fr', `1${NNBSP}235`, ''],
    [0, 'fr', '0', ''],
    [1_250_000, 'en', '1.25', 'M'],
    [1_250_000, 'ar', '1,25', 'M'],
    [Number.NaN, 'fr', '0', ''],
  ] as const)('%d in %s → %s %s', (n, lang, value, suffix) => {
    const out = bigAmount(n, lang);
    expect(out.value.replace(/\u00a0/g, NNBSP)).toBe(value);
    expect(out.suffix).toBe(suffix);
  });
});

const row = (netRevenue: number, margin: number, ticketCount: number, refunds = 0) => ({ netRevenue, margin, cost: netRevenue - margin, ticketCount, refunds });
const FIGURES: SalesFigures = {
  summary: { ...row(3000, 900, 4, 200), marginPercent: 30, averageTicket: 750 },
  periods: [
    { key: '2026-03-01', ...row(1000, 250, 2) },
    { key: '2026-03-02', ...row(0, 0, 0) },
    { key: '2026-03-03', ...row(2000, 650, 2, 200) },
  ],
  categories: [
    { label: 'Boissons', quantity: 6, revenue: 800, cost: 600, margin: 200 },
    { label: 'Épicerie', quantity: 3, revenue: 2200, cost: 1500, margin: 700 },
  ],
  productLines: [
    { label: 'Lait', quantity: 4, revenue: 1000, cost: 600, margin: 400 },
    { label: 'Café moulu 250 g', quantity: 2, revenue: 1500, cost: 1400, margin: 100 },
    { label: 'Eau', quantity: 3, revenue: 500, cost: 100, margin: 400 },
  ],
  cashiers: [
    { id: 'u1', name: 'Amina', ...row(1000, 300, 1) },
    { id: 'u2', name: 'Samir', ...row(2000, 600, 3, 200) },
  ],
};
const CONTACTS = [
  { name: 'Karim', type: 'client', phone: '0555', balance: -1500 },
  { name: 'Grossiste', type: 'supplier', phone: '', balance: -9000 },
  { name: 'Nadia', type: 'reseller', phone: ' ', balance: -2500 },
  { name: 'Rym', type: 'client', phone: '', balance: 300 },
  { name: 'Presque', type: 'client', phone: '', balance: -0.004 },
];

describe('the six reports on fixed figures', () => {
  it.each([
    [
      'daily',
      [
        { day: '2026-03-01', tickets: 2, revenue: 1000, margin: 250, marginRate: 0.25 },
        { day: '2026-03-02', tickets: 0, revenue: 0, margin: 0, marginRate: null },
        { day: '2026-03-03', tickets: 2, revenue: 2000, margin: 650, marginRate: 0.325 },
      ],
    ],
    [
      'category',
      [
        { name: 'Épicerie', quantity: 3, revenue: 2200, margin: 700, marginRate: 700 / 2200 },
        { name: 'Boissons', quantity: 6, revenue: 800, margin: 200, marginRate: 0.25 },
      ],
    ],
    [
      'product',
      [
        { name: 'Café moulu 250 g', quantity: 2, revenue: 1500, margin: 100, marginRate: 100 / 1500 },
        { name: 'Lait', quantity: 4, revenue: 1000, margin: 400, marginRate: 0.4 },
        { name: 'Eau', quantity: 3, revenue: 500, margin: 400, marginRate: 0.8 },
      ],
    ],
    [
      'margins',
      [
        { name: 'Lait', quantity: 4, revenue: 1000, cost: 600, marginRate: 0.4 },
        { name: 'Eau', quantity: 3, revenue: 500, cost: 100, marginRate: 0.8 },
        { name: 'Café moulu 250 g', quantity: 2, revenue: 1500, cost: 1400, marginRate: 100 / 1500 },
      ],
    ],
    [
      'cashiers',
      [
        { name: 'Samir', tickets: 3, revenue: 2000, returns: 200, margin: 600 },
        { name: 'Amina', tickets: 1, revenue: 1000, returns: 0, margin: 300 },
      ],
    ],
    [
      'credit',
      [
        { name: 'Nadia', phone: '—', debt: 2500 },
        { name: 'Karim', phone: '0555', debt: 1500 },
      ],
    ],
  ] as const)('%s', (id, rows) => {
    expect(reportTable(id, FIGURES, CONTACTS).rows).toEqual(rows);
  });

  it('takes a margin rate over what was sold before VAT, as the margin is', () => {
    // 119 with VAT at 19 %, bought at 50: 50 of margin on 100 sold.
    const line = { label: 'Thé', quantity: 1, revenue: 119, cost: 50, margin: 50 };
    const vat = { ...FIGURES, periods: [{ key: '2026-03-01', netRevenue: 119, cost: 50, margin: 50, ticketCount: 1, refunds: 0 }], productLines: [line] };
    expect(reportTable('daily', vat, []).rows[0].marginRate).toBe(0.5);
    expect(reportTable('margins', vat, []).rows[0].marginRate).toBe(0.5);
  });

  it('reads no figures, or days without any sale, as empty tables', () => {
    for (const id of ['daily', 'category', 'product', 'margins', 'cashiers'] as const) expect(reportTable(id, null, []).rows).toEqual([]);
    const quiet = { ...FIGURES, periods: FIGURES.periods.map((p) => ({ ...p, ...row(0, 0, 0) })) };
    expect(reportTable('daily', quiet, []).rows).toEqual([]);
  });

  it('charts the days, or the first 10 rows with labels cut to 8 characters', () => {
    expect(reportBars('daily', reportTable('daily', FIGURES, [])).map((b) => b.label)).toEqual(['03-01', '03-02', '03-03']);
    expect(reportBars('product', reportTable('product', FIGURES, []))[0]).toEqual({ label: 'Café mou', value: 1500 });
    const many = { ...FIGURES, productLines: Array.from({ length: 14 }, (_, i) => ({ label: `P${i}`, quantity: 1, revenue: i, cost: 0, margin: i })) };
    expect(reportBars('product', reportTable('product', many, []))).toHaveLength(10);
  });

  it('sums every numeric column of the workbook except the percentages', () => {
    const cols = workbookColumns(reportTable('daily', FIGURES, []), (k) => k);
    expect(cols.map((c) => [c.key, c.kind, 'total' in c ? c.total : undefined])).toEqual([
      ['day', 'date', undefined],
      ['tickets', 'integer', 'sum'],
      ['revenue', 'currency', 'sum'],
      ['margin', 'currency', 'sum'],
      ['marginRate', 'percentage', undefined],
    ]);
  });
});

describe('the dashboard', () => {
  it('keeps the 6 categories with the highest revenue and counts the open day as one thing to do', () => {
    const cats = [3, 10, 1, 8, 5, 9, 2, 7].map((revenue, i) => ({ label: `C${i}`, revenue }));
    expect(topCategories(cats).map((c) => c.revenue)).toEqual([10, 9, 8, 7, 5, 3]);
    expect(todoCount(3, false)).toBe(4);
    expect(todoCount(3, true)).toBe(3);
  });
});

describe('pane widths and the selection', () => {
  it.each([
    [null, 340],
    ['abc', 340],
    ['', 340],
    ['200', 300],
    ['999', 560],
    ['412.4', 412],
    [450, 450],
  ] as const)('a stored %j gives %d', (raw, width) => {
    expect(paneWidth(raw, PANES.contacts)).toBe(width);
  });

  it.each([
    [0, 1, 3, 1],
    [2, 1, 3, 0],
    [0, -1, 3, 2],
    [-1, 1, 3, 0],
    [-1, -1, 3, 2],
    [0, 1, 0, -1],
  ] as const)('from %d by %d among %d → %d', (from, step, n, to) => {
    expect(moveSelection(from, step, n)).toBe(to);
  });
});

describe('the console users', () => {
  it.each([
    ['abc', 'short'],
    ['  abc ', 'short'],
    ['abcd', null],
    ['1234', null],
    ['', 'short'],
  ] as const)('a key %j is %s', (key, refused) => {
    expect(keyRefusal(key)).toBe(refused);
  });

  it('never deactivates one’s own account, nor an account the store’s rule keeps', () => {
    expect(deactivationRefusal({ id: 'u1' }, 'u1', { allowed: true })).toBe('self');
    expect(deactivationRefusal({ id: 'u2' }, 'u1', { allowed: false, warning: 'dernier gérant' })).toEqual({ warning: 'dernier gérant' });
    expect(deactivationRefusal({ id: 'u2' }, 'u1', { allowed: true })).toBeNull();
    expect(USER_SWITCH_GROUPS.flatMap((g) => g.flags)).toHaveLength(22);
  });
});

describe('the period view of the dashboard', () => {
  it('keeps the latest sales first and finds today among the days', () => {
    const sales = ['10:00', '09:00', '11:30', '08:00', '11:00'].map((h, i) => ({ id: `s${i}`, timestamp: `2026-03-03T${h}:00`, total: 1, items: [] }));
    const v = periodView(FIGURES, sales, '2026-03-02', 3);
    expect(v.feed.map((s) => s.id)).toEqual(['s2', 's4', 's0']);
    expect(v.todayIndex).toBe(1);
    expect(v.categories.map((c) => c.label)).toEqual(['Épicerie', 'Boissons']);
  });
});
