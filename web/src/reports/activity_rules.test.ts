import { describe, expect, it } from 'vitest';
import type { Sale } from '../data/sales_types';
import { saleRevenue } from '../data/sale_revenue';
import {
  cards,
  cashierPerformance,
  countSales,
  discountAmount,
  dormantStock,
  expensesOfPeriod,
  paymentBreakdown,
  presetPeriod,
  profitability,
  readTimes,
  ringSlices,
  saleLines,
  salesAudit,
  salesOfPeriod,
  series,
  slowProducts,
  topProducts,
  weekNumber,
  type Period,
} from './activity_rules';
import { reportSheets, reportTable, TRANSACTIONS_SHOWN, type ReportInput, type ReportWords } from './report_tables';
import { pagesOf, reportPrintHtml } from './report_print';
import { ticks } from './charts';
import { translate } from '../i18n/translate';
import { numberFormats } from '../i18n/formats';
import { reportWords } from './report_words';

let n = 0;
function sale(over: Partial<Sale> & { at: string }, lines: [string, number, number, number?][] = [['Lait', 1, 100, 60]]): Sale {
  n += 1;
  const items = lines.map(([name, quantity, price, cost = 0], i) => ({ id: `p-${name}-${i}`, name, quantity, price, cost, vatRate: 0 }));
  const subtotal = items.reduce((s, i) => s + i.price * i.quantity, 0);
  return { id: `sale-${String(n).padStart(8, '0')}`, timestamp: new Date(over.at).toISOString(), items, subtotal, discount: 0, total: subtotal, paymentMethod: 'cash', clientNumber: 1, cashierName: 'Ana', cashierId: 'u1', ...over } as Sale;
}
const day = (d: string) => ({ from: new Date(`${d}T00:00:00`), to: new Date(`${d}T23:59:59.999`) });
const period = (a: string, b: string): Period => ({ from: new Date(`${a}T00:00:00`), to: new Date(`${b}T23:59:59.999`) });

describe('periods', () => {
  const now = new Date('2026-12-19T10:00:00'); // a Saturday
  it.each([
    ['today', '2026-12-19'],
    ['week', '2026-12-14'],
    ['month', '2026-12-01'],
    ['30d', '2026-11-19'],
    ['year', '2026-01-01'],
    ['recent', '2026-12-06'],
  ] as const)('%s starts on %s and ends at the end of today', (preset, start) => {
    const p = presetPeriod(preset, now);
    expect(p.from).toEqual(new Date(`${start}T00:00:00`));
    expect(p.to).toEqual(new Date('2026-12-19T23:59:59.999'));
  });

  it('keeps sales by time and payment, expenses by their business date at noon', () => {
    const sales = countSales([sale({ at: '2026-12-18T23:59:00' }), sale({ at: '2026-12-19T00:00:00', paymentMethod: 'card' }), sale({ at: '2026-12-20T00:00:01' })]);
    expect(salesOfPeriod(sales, day('2026-12-19'), 'all')).toHaveLength(1);
    expect(salesOfPeriod(sales, day('2026-12-19'), 'cash')).toHaveLength(0);
    expect(expensesOfPeriod([{ businessDate: '2026-12-19' }, { businessDate: '2026-12-20' }], day('2026-12-19'))).toHaveLength(1);
  });

  it("asks the core for the period's sales by their time, a day wider either side", () => {
    const { from, before } = readTimes(period('2026-12-14', '2026-12-19'));
    expect(new Date(from)).toEqual(new Date('2026-12-13T00:00:00'));
    expect(new Date(before)).toEqual(new Date('2026-12-21T00:00:00'));
  });
});

describe('counting a sale', () => {
  // A plain sale is counted without its line records; every sale must come
  // out as saleRevenue counts it, lines included.
  it.each([
    ['a plain sale', {}, [['Lait', 3, 100, 60], ['Pain', 1, 50, 20]]],
    ['a ticket discount spread on the lines', { total: 315 }, [['Lait', 3, 100, 60], ['Pain', 1, 50, 20]]],
    ['free lines and a line without cost', { total: 0 }, [['Cadeau', 1, 0, 5], ['Lait', 1, 0, Number.NaN]]],
    ['a refunded line', { refundedItems: ['p-Pain-1'] }, [['Lait', 3, 100, 60], ['Pain', 1, 50, 20]]],
    ['a sale refunded whole', { fullyRefunded: true }, [['Lait', 3, 100, 60]]],
    ['a direct return', { total: -300 }, [['Lait', -3, 100, 60]]],
  ] as const)('%s', (_, over, lines) => {
    const s = sale({ at: '2026-12-19T10:00', ...over } as never, lines as never);
    const [counted] = countSales([s]);
    const full = saleRevenue(s);
    expect([counted.revenue, counted.margin]).toEqual([full.revenue, full.margin]);
    expect(counted.r).toEqual(full);
    expect(counted.t).toBe(new Date(s.timestamp).getTime());
    expect(counted.at).toEqual(new Date(s.timestamp));
  });
});

describe('the cards', () => {
  const sales = countSales([
    sale({ at: '2026-12-19T10:00', paymentMethod: 'credit', clientId: 'c1', id: 'credit-1' }, [['Lait', 10, 100, 80]]),
    sale({ at: '2026-12-19T11:00', paymentMethod: 'credit', clientId: 'c1', id: 'credit-2' }, [['Pain', 1, 500, 400]]),
    sale({ at: '2026-12-19T12:00', fullyRefunded: true }, [['Eau', 1, 50, 10]]),
  ]);
  it('counts what a credit sale still owes, and a sale missing from the statements as owed whole', () => {
    const c = cards(sales, [], new Map([['credit-1', 400]]));
    expect(c).toMatchObject({ revenue: 1500, owed: 900, collected: 600, count: 3, averageTicket: 750 });
  });
  it('leaves collected and owed unknown while the statements are read', () => {
    expect(cards(sales, [], undefined)).toMatchObject({ collected: undefined, owed: undefined, notYetCollected: undefined });
  });
  it.each([
    ['a loss', [{ amount: 350, reversalOf: null }], 0],
    ['a result of 200', [{ amount: 100, reversalOf: null }], 200],
  ])('not yet collected with %s', (_, expenses, notYet) => {
    const c = cards(sales, expenses, new Map([['credit-1', 1000], ['credit-2', 500]]));
    expect(c.notYetCollected).toBe(notYet);
  });
  it('counts a reversal expense against the expenses', () => {
    expect(cards(sales, [{ amount: 100, reversalOf: null }, { amount: 100, reversalOf: 'x' }], new Map()).result).toBe(300);
  });
});

describe('chart series', () => {
  const sales = countSales([sale({ at: '2026-03-02T09:30' }), sale({ at: '2026-03-03T18:10' })]);
  it.each([
    ['today gives 24 hours', day('2026-03-02'), 24, '00h'],
    ['two days give days', period('2026-03-02', '2026-03-03'), 2, '02/03'],
    ['60 days give weeks', period('2026-01-02', '2026-03-02'), 10, 'S01'],
  ])('%s', (_, p, count, first) => {
    const s = series(sales, p, () => 'm');
    expect(s).toHaveLength(count);
    expect(s[0].label).toBe(first);
  });
  it('200 days give the months that have sales only', () => {
    expect(series(sales, period('2025-09-01', '2026-03-19'), (d) => `m${d.getMonth() + 1}`).map((b) => b.label)).toEqual(['m3']);
  });
  it('numbers weeks from Sunday, the week of 1 January being week 1', () => {
    expect(weekNumber(new Date('2024-01-01T12:00'))).toBe(1);
    expect(weekNumber(new Date('2024-01-08T12:00'))).toBe(2);
    expect(weekNumber(new Date('2024-12-30T12:00'))).toBe(1);
  });
  it('rounds to whole units and puts sales in their hour', () => {
    const s = series(countSales([sale({ at: '2026-03-02T09:30' }, [['x', 1, 100.4, 0]])]), day('2026-03-02'), () => '');
    expect(s[9]).toEqual({ label: '09h', revenue: 100, margin: 100 });
  });
  it('ticks cover the values', () => {
    expect(ticks(0, 1450)).toEqual([0, 500, 1000, 1500]);
    expect(ticks(-120, 300).at(0)).toBeLessThanOrEqual(-120);
  });
});

describe('the reports', () => {
  const sales = countSales([
    sale({ at: '2026-12-19T09:00' }, [['Lait', 5, 100, 60], ['Pain', 1, 50, 20]]),
    sale({ at: '2026-12-19T10:00', paymentMethod: 'card', cashierId: 'u2', cashierName: 'Bilal' }, [['Lait', 2, 100, 60]]),
    sale({ at: '2026-12-19T11:00', discount: 500, discountType: 'fixed', subtotal: 2000, total: 1500 }, [['Sucre', 20, 100, 50]]),
    sale({ at: '2026-12-19T12:00', discount: 10, discountType: 'percent', subtotal: 2000, total: 1800 }, [['Café', 2, 1000, 700]]),
    sale({ at: '2026-12-19T13:00', cashierId: 'standard-cashier', cashierName: 'Caissier Standard', refundedItems: ['p-Thé-0'], total: 300 }, [['Thé', 1, 200, 100], ['Sel', 1, 100, 50]]),
  ]);
  it('ranks items by quantity, refunded lines left out', () => {
    expect(topProducts(sales).map((r) => [r.name, r.quantity])).toEqual([
      ['Sucre', 20],
      ['Lait', 7],
      ['Café', 2],
      ['Pain', 1],
      ['Sel', 1],
    ]);
    expect(slowProducts(sales).map((r) => r.name)).toEqual(['Sel', 'Pain', 'Café', 'Lait', 'Sucre']);
  });
  it('splits payments, rows above 0 only', () => {
    expect(paymentBreakdown(sales).map((r) => [r.method, r.count, r.total])).toEqual([
      ['cash', 4, 500 + 50 + 1500 + 1800 + 100],
      ['card', 1, 200],
    ]);
    expect(ringSlices([3, 1]).map((s) => s.percent)).toEqual([75, 25]);
  });
  it('groups cashiers by id, the standard cashier by its translated name', () => {
    const rows = cashierPerformance(sales, (s) => (s.cashierId === 'standard-cashier' ? 'Caissier Standard' : s.cashierName));
    expect(rows.map((r) => [r.name, r.tickets])).toEqual([
      ['Ana', 3],
      ['Bilal', 1],
      ['Caissier Standard', 1],
    ]);
    expect(rows[0].average).toBeCloseTo(rows[0].revenue / 3);
  });
  it('finds an item’s category by its name, trimmed and ignoring case', () => {
    const rows = profitability(sales, [{ name: ' lait ', category: 'Crèmerie' }], { unknownItem: 'Article inconnu', noCategory: 'Sans catégorie' });
    const cats = rows.filter((r) => r.level === 'category');
    expect(cats.map((r) => r.name)).toEqual(['Sans catégorie', 'Crèmerie']);
    expect(rows.find((r) => r.name === 'Lait')?.rate).toBeCloseTo((280 / 700) * 100);
  });
  it('takes sales, cost, margin and rate on one base, before VAT and stamp duty', () => {
    // 6 × 200 TTC at 19 % with a stamp duty of 10, cost 800: sales before VAT 1 008,40, margin 208,40, 20,7 %.
    const s = sale({ at: '2026-12-19T10:00', total: 6 * 200 + 10, stampDuty: 10 } as never, [['Jus', 6, 200, 800 / 6]]);
    s.items[0].vatRate = 19;
    const eau = sale({ at: '2026-12-19T11:00' }, [['Eau', 10, 60, 40]]);
    const rows = profitability(countSales([s, eau]), [{ name: 'Jus', category: 'Boissons' }, { name: 'Eau', category: 'Boissons' }], { unknownItem: '?', noCategory: '-' });
    const jus = rows.find((r) => r.name === 'Jus')!;
    expect(jus.revenue).toBeCloseTo(1008.4, 2);
    expect(jus.cost).toBeCloseTo(800, 6);
    expect(jus.margin).toBeCloseTo(208.4, 2);
    expect(jus.rate).toBeCloseTo(20.666, 2);
    for (const r of rows) {
      expect(r.revenue - r.cost).toBeCloseTo(r.margin, 6);
      expect(r.rate).toBeCloseTo((r.margin / r.revenue) * 100, 6);
    }
    const boissons = rows.find((r) => r.level === 'category')!;
    expect([boissons.revenue, boissons.cost, boissons.margin]).toEqual([jus.revenue + 600, jus.cost + 400, jus.margin + 200].map((v) => expect.closeTo(v, 6)));
  });
  it.each([
    [{ discount: 500, discountType: 'fixed', subtotal: 2000 }, 500],
    [{ discount: 10, discountType: 'percent', subtotal: 2000 }, 200],
    [{ discount: 10, discountType: null, subtotal: -20 }, 0],
    [{ discount: -5, discountType: 'fixed', subtotal: 100 }, 0],
  ])('the ticket discount of %j is %s', (s, amount) => expect(discountAmount(s as Sale)).toBe(amount));
  it.each([
    ['a rate', { discount: 10, discountType: 'percent', subtotal: 2005 }, { rate: 10, amount: 201 }],
    ['a fixed amount', { discount: 500, discountType: 'fixed', subtotal: 2000 }, { rate: null, amount: 500 }],
    ['no discount', { discount: 0, discountType: 'percent', subtotal: 2000 }, null],
  ])('an unfolded sale with %s shows its lines’ margins and the ticket discount', (_, over, discount) => {
    const [s] = countSales([sale({ at: '2026-12-19T10:00', ...over } as never, [['Lait', 4, 100, 60], ['Pain', 1, 50, 20]])]);
    const unfolded = saleLines(s);
    expect(unfolded.lines.map((l) => [l.name, l.unitMargin, l.profit])).toEqual([
      ['Lait', 40, 160],
      ['Pain', 30, 30],
    ]);
    expect(unfolded.discount).toEqual(discount);
  });
  it('lists the discounts and refunds with their operation', () => {
    expect(salesAudit(sales).map((r) => [r.operation, r.discount, r.refunded])).toEqual([
      ['discount', 500, 0],
      ['discount', 200, 0],
      ['partialRefund', 0, expect.closeTo(200, 6)],
    ]);
  });
  it('lists dormant stock: 91 days yes, 90 no, never sold first, inactive never', () => {
    const end = new Date('2026-12-19T12:00');
    const ago = (days: number) => new Date(new Date('2026-12-19T23:59:59.999').getTime() - days * 86_400_000).toISOString();
    // Names fold as the screen matches them; a sale after the period's end does not count.
    const history = [
      { name: ' vieux ', lastSaleAt: ago(91) },
      { name: 'VIEUX', lastSaleAt: ago(95) },
      { name: 'Récent', lastSaleAt: ago(90) },
      { name: 'Jamais', lastSaleAt: ago(-1) },
      { name: 'Inactif', lastSaleAt: ago(400) },
    ];
    const p = (name: string, isActive = true) => ({ name, category: '', stock: 3, cost: 10, isActive });
    const rows = dormantStock(history, [p('Vieux'), p('Récent'), p('Jamais'), p('Inactif', false), { ...p('Vide'), stock: 0 }], end);
    expect(rows.map((r) => [r.name, r.days])).toEqual([
      ['Jamais', null],
      ['Vieux', 91],
    ]);
  });
});

describe('report tables and sheets', () => {
  const words: ReportWords = {
    t: (k, v) => (v ? `${k}${JSON.stringify(v)}` : k),
    currency: 'DA',
    money: (x) => `${Math.round(x)} DA`,
    quantity: (x) => String(x),
    percent: (x) => x.toFixed(1),
    cashier: (s) => s.cashierName,
    category: (c) => c,
    method: (m) => m,
  };
  const many = countSales(Array.from({ length: 130 }, (_, i) => sale({ at: `2026-12-19T${String(8 + (i % 10)).padStart(2, '0')}:00` })));
  const input: ReportInput = { sales: many, expenses: [], products: [], history: null, period: day('2026-12-19') };
  it('shows the first 100 sales and counts the others, while the workbook holds every sale', () => {
    const table = reportTable('transactions', input, words);
    expect(table.rows).toHaveLength(TRANSACTIONS_SHOWN);
    expect(table.omitted).toBe(30);
    expect(table.numericFrom).toBe(5);
    expect(reportSheets('transactions', input, words)[0].rows).toHaveLength(130);
    expect(pagesOf(table)).toHaveLength(3);
    expect(pagesOf({ ...table, rows: [] })).toHaveLength(1);
  });
  it.each([
    ['top_products', 2, 4],
    ['slow_products', 1, 4],
    ['payment_breakdown', 1, 3],
    ['expenses', 6, 7],
    ['cashier_performance', 1, 5],
    ['profitability', 2, 7],
    ['dormant_stock', 2, 7],
    ['sales_audit', 4, 7],
  ] as const)('%s aligns from column %s of %s', (id, from, columns) => {
    const table = reportTable(id, input, words);
    expect(table.numericFrom).toBe(from);
    expect(table.headers).toHaveLength(columns);
  });
  it('writes quantities and amounts in the shop’s number form, amounts to the cent', () => {
    const fr = reportWords((k, v) => translate(k, v, 'fr'), numberFormats('fr'), 'DA');
    const table = reportTable('transactions', { ...input, sales: countSales([sale({ at: '2026-12-19T10:00' }, [['Lait', 0.75, 1350]])]) }, fr);
    const row = table.rows[0].map((c) => c.replace(/\s/g, ' '));
    expect(row[2]).toBe('Lait ×0,75');
    expect(row[6]).toBe('1 012,50 DA');
  });
  it('splits profitability into a categories sheet and an articles sheet, the rate as a fraction', () => {
    const sheets = reportSheets('profitability', { ...input, sales: many.slice(0, 1) }, words);
    expect(sheets.map((s) => s.name)).toEqual(['report.xlsx.sheetCategories', 'report.xlsx.sheetArticles']);
    expect(sheets[1].rows[0].rate).toBeCloseTo(0.4);
  });
  it('writes the expenses with their states and a dash for what is empty', () => {
    const e = (over: object) => ({ id: 'e', category: 'rent', amount: 100, paymentMethod: 'cash', note: '', supplierId: null, supplierName: null, businessDate: '2026-12-19', reversalOf: null, reversedBy: null, ...over });
    const table = reportTable('expenses', { ...input, expenses: [e({ reversedBy: 'e2' }), e({ id: 'e2', reversalOf: 'e', supplierName: 'Sonelgaz', note: 'janvier' }), e({})] as never }, words);
    expect(table.rows.map((r) => r.slice(3))).toEqual([
      ['—', '—', 'expense.state.reversed', '100 DA'],
      ['Sonelgaz', 'janvier', 'expense.state.reversal', '-100 DA'],
      ['—', '—', '—', '100 DA'],
    ]);
    expect(table.rows[0][0]).toBe('19/12/2026');
  });
  // Each sheet as the shop reads it in French: its name, then every column's
  // header, kind, width and whether the totals row sums it.
  const fr: ReportWords = { ...words, t: (k, v) => translate(k, v, 'fr') };
  const col = (header: string, kind: string | undefined, width: number, sum = false) => [header, kind, width, sum];
  it.each([
    ['top_products', 'Produits', [col('Rang', 'integer', 10), col('Article', undefined, 38), col('Quantité vendue', 'number', 18, true), col("Chiffre d'affaires", 'currency', 20, true), col('Dernière vente', 'datetime', 19)]],
    ['slow_products', 'Faible rotation', [col('Article', undefined, 38), col('Quantité vendue', 'number', 18, true), col("Chiffre d'affaires", 'currency', 20, true), col('Dernière vente', 'datetime', 19)]],
    ['payment_breakdown', 'Paiements', [col('Mode de paiement', undefined, 28), col('Transactions', 'integer', 16, true), col('Montant', 'currency', 20, true)]],
    ['expenses', 'Dépenses', [col('Date', 'date', 14), col('Catégorie', undefined, 24), col('Paiement', undefined, 16), col('Fournisseur', undefined, 28), col('Note', undefined, 40), col('État', undefined, 16), col('Montant', 'currency', 20, true)]],
    ['cashier_performance', 'Caissiers', [col('Caissier', undefined, 28), col('Tickets', 'integer', 14, true), col('Ticket moyen', 'currency', 18), col('Ventes', 'currency', 20, true), col('Marge', 'currency', 20, true)]],
    ['profitability', 'Catégories', [col('Catégorie', undefined, 38), col('Quantité', 'number', 14, true), col('Ventes', 'currency', 20, true), col('Coût', 'currency', 20, true), col('Marge', 'currency', 20, true), col('Taux de marge', 'percentage', 18)]],
    ['dormant_stock', 'Stock dormant', [col('Article', undefined, 38), col('Catégorie', undefined, 24), col('Stock', 'number', 14, true), col('Valeur', 'currency', 20, true), col('Dernière vente', 'date', 17), col('Jours sans vente', 'integer', 18), col('État', undefined, 20)]],
    ['sales_audit', 'Contrôle ventes', [col('Date', 'datetime', 19), col('Référence', undefined, 18), col('Caissier', undefined, 24), col('Opération', undefined, 22), col('Remise', 'currency', 18, true), col('Remboursé', 'currency', 18, true), col('Vente nette', 'currency', 18, true)]],
    ['transactions', 'Transactions', [col('Date', 'datetime', 19), col('Référence', undefined, 18), col('Articles', undefined, 52), col('Caissier', undefined, 22), col('Paiement', undefined, 16), col('Bénéfice', 'currency', 19, true), col('Total', 'currency', 19, true)]],
  ] as const)('the %s workbook’s first sheet is “%s” with its columns', (id, name, columns) => {
    const [sheet] = reportSheets(id, { ...input, history: [] }, fr);
    expect(sheet.name).toBe(name);
    expect(sheet.columns.map((c) => [c.header, c.kind, c.width, c.total === 'sum'])).toEqual(columns);
  });
  it('prints every text escaped', () => {
    const html = reportPrintHtml({ headers: ['<b>x</b>'], rows: [['<b>x</b>']], numericFrom: 1 }, { lang: 'fr', shop: 'Épicerie <Nour>', dir: 'ltr', title: 'T', period: 'P', printedAt: 'now', empty: 'e', omitted: () => '' });
    expect(html).toContain('<header><strong>Épicerie &lt;Nour&gt;</strong>');
    expect(html).not.toContain('<b>x</b>');
    expect(html).toContain('&lt;b&gt;x&lt;/b&gt;');
  });
});

describe('stored choices', () => {
  it('a stored range outside the list opens the last 14 days', async () => {
    const { oneOf } = await import('../data/use_preference');
    const { RANGES } = await import('./activity_rules');
    const valid = oneOf(RANGES);
    const preset = valid('quarter') ? 'quarter' : 'recent';
    const p = presetPeriod(preset as 'recent', new Date('2026-12-19T10:00:00'));
    expect(Math.round((p.to.getTime() - p.from.getTime()) / 86_400_000)).toBe(14);
  });
});
