// The nine reports as tables (screen, preview, PDF and printout) and as
// workbook sheets. Tables show amounts as whole numbers with the currency;
// the workbook keeps the unrounded amounts and real dates.
import type { Workbook, WorkbookColumn, WorkbookSheet } from '../data/xlsx';
import type { Expense } from '../expenses/expense_rules';
import {
  byItemName,
  cashierPerformance,
  dormantStock,
  expenseState,
  fullDay,
  paymentBreakdown,
  profitability,
  salesAudit,
  shortSaleRef,
  slowProducts,
  timeOf,
  topProducts,
  type Counted,
  type DormantRow,
  type LastSale,
  type Period,
  type ReportId,
} from './activity_rules';
import { signedAmount } from '../expenses/expense_rules';
import type { Sale } from '../data/sales_types';

export interface ReportTable {
  headers: string[];
  rows: string[][];
  numericFrom: number;
  omitted?: number;
}

export interface ReportInput {
  sales: Counted[];
  expenses: Expense[];
  products: readonly { name: string; category: string; stock: number; cost: number; isActive: boolean }[];
  /** Every sale up to the period's end (dormant stock only). */
  history: LastSale[] | null;
  period: Period;
}

export interface ReportWords {
  t: (key: string, values?: Record<string, unknown>) => string;
  currency: string;
  /** Whole amount and the currency ("1 250 DA"). */
  money: (n: number) => string;
  quantity: (n: number) => string;
  percent: (n: number) => string;
  cashier: (s: Sale) => string;
  category: (stored: string) => string;
  method: (m: string) => string;
}

export const TRANSACTIONS_SHOWN = 100;

const h = (w: ReportWords, ...keys: string[]) => keys.map((k) => w.t(`report.col.${k}`));

export function reportTable(id: ReportId, input: ReportInput, w: ReportWords): ReportTable {
  const { sales } = input;
  switch (id) {
    case 'top_products':
      return {
        headers: h(w, 'rank', 'product', 'soldQty', 'revenue'),
        rows: topProducts(sales).map((r, i) => [String(i + 1), r.name, w.quantity(r.quantity), w.money(r.revenue)]),
        numericFrom: 2,
      };
    case 'slow_products':
      return {
        headers: h(w, 'product', 'soldQty', 'revenue', 'lastSale'),
        rows: slowProducts(sales).map((r) => [r.name, w.quantity(r.quantity), w.money(r.revenue), fullDay(new Date(r.last))]),
        numericFrom: 1,
      };
    case 'payment_breakdown':
      return {
        headers: [w.t('report.payment_breakdown'), w.t('report.transactions'), w.t('report.col.total')],
        rows: paymentBreakdown(sales).map((r) => [w.method(r.method), String(r.count), w.money(r.total)]),
        numericFrom: 1,
      };
    case 'expenses':
      return {
        headers: h(w, 'date', 'category', 'payment', 'supplier', 'note', 'state', 'total'),
        rows: input.expenses.map((e) => {
          const state = expenseState(e);
          return [
            fullDay(new Date(`${e.businessDate.slice(0, 10)}T12:00:00`)),
            w.category(e.category),
            w.method(e.paymentMethod),
            e.supplierName || '—',
            e.note || '—',
            state === 'valid' ? '—' : w.t(`expense.state.${state}`),
            w.money(signedAmount(e)),
          ];
        }),
        numericFrom: 6,
      };
    case 'cashier_performance':
      return {
        headers: h(w, 'cashier', 'tickets', 'averageTicket', 'sales', 'margin'),
        rows: cashierPerformance(sales, w.cashier).map((r) => [r.name, String(r.tickets), w.money(r.average), w.money(r.revenue), w.money(r.margin)]),
        numericFrom: 1,
      };
    case 'profitability':
      return {
        headers: h(w, 'level', 'itemOrCategory', 'quantity', 'sales', 'cost', 'margin', 'rate'),
        rows: profitability(sales, input.products, profitWords(w)).map((r) => [
          w.t(r.level === 'item' ? 'report.level.item' : 'report.level.category'),
          r.name,
          w.quantity(r.quantity),
          w.money(r.revenue),
          w.money(r.cost),
          w.money(r.margin),
          `${w.percent(r.rate)} %`,
        ]),
        numericFrom: 2,
      };
    case 'dormant_stock':
      return {
        headers: h(w, 'article', 'category', 'stock', 'value', 'lastSale', 'idle', 'state'),
        rows: dormantRows(input).map((r) => [
          r.name,
          r.category || '—',
          w.quantity(r.stock),
          w.money(r.value),
          r.lastSale ? fullDay(r.lastSale) : w.t('report.never'),
          r.days === null ? '—' : w.t('report.days', { count: r.days }),
          dormantState(r, w),
        ]),
        numericFrom: 2,
      };
    case 'sales_audit':
      return {
        headers: h(w, 'date', 'reference', 'cashier', 'operation', 'discount', 'refunded', 'netSale'),
        rows: salesAudit(sales).map((r) => [
          timeOf(r.sale.at),
          shortSaleRef(r.sale.sale.id),
          w.cashier(r.sale.sale) || '—',
          w.t(`report.operation.${r.operation}`),
          w.money(r.discount),
          w.money(r.refunded),
          w.money(r.sale.r.revenue),
        ]),
        numericFrom: 4,
      };
    case 'transactions': {
      const shown = sales.slice(0, TRANSACTIONS_SHOWN);
      return {
        headers: h(w, 'date', 'ref', 'articles', 'cashier', 'payments', 'profit', 'total'),
        rows: shown.map((s) => [timeOf(s.at), shortSaleRef(s.sale.id), itemsText(s, w), w.cashier(s.sale), w.method(String(s.sale.paymentMethod)), w.money(s.r.margin), w.money(s.r.revenue)]),
        numericFrom: 5,
        omitted: Math.max(0, sales.length - shown.length),
      };
    }
  }
}

const profitWords = (w: ReportWords) => ({ unknownItem: w.t('report.unknownItem'), noCategory: w.t('report.noCategory') });
const itemsText = (s: Counted, w: ReportWords) => s.sale.items.map((i) => `${i.name} ×${w.quantity(i.quantity)}`).join(' + ');
export const dormantRows = (input: ReportInput): DormantRow[] => (input.history ? dormantStock(input.history, input.products, input.period.to) : []);
export const dormantState = (r: DormantRow, w: ReportWords) => (r.days === null ? w.t('report.neverSold') : w.t('report.dormant', { count: r.days }));

// ---- Workbook ----------------------------------------------------------------------------

const text = (key: string, header: string, width: number): WorkbookColumn => ({ key, header, width });
const money = (key: string, header: string, width: number, sum = true): WorkbookColumn => ({ key, header, kind: 'currency', width, total: sum ? 'sum' : undefined });
const number = (key: string, header: string, width: number, sum = true): WorkbookColumn => ({ key, header, kind: 'number', width, total: sum ? 'sum' : undefined });
const integer = (key: string, header: string, width: number, sum = false): WorkbookColumn => ({ key, header, kind: 'integer', width, total: sum ? 'sum' : undefined });

/** The report's workbook sheets (profitability has two). */
export function reportSheets(id: ReportId, input: ReportInput, w: ReportWords): Omit<WorkbookSheet, 'title' | 'subtitle'>[] {
  const x = (k: string) => w.t(`report.xlsx.${k}`);
  const { sales } = input;
  switch (id) {
    case 'top_products':
    case 'slow_products': {
      const rows = id === 'top_products' ? topProducts(sales) : slowProducts(sales);
      const columns = [
        ...(id === 'top_products' ? [integer('rank', x('rank'), 10)] : []),
        text('name', x('article'), 38),
        number('quantity', x('soldQty'), 18),
        money('revenue', x('revenue'), 20),
        { key: 'last', header: x('lastSale'), kind: 'datetime', width: 19 } as WorkbookColumn,
      ];
      return [{ name: x(id === 'top_products' ? 'sheetTop' : 'sheetSlow'), columns, rows: rows.map((r, i) => ({ rank: i + 1, name: r.name, quantity: r.quantity, revenue: r.revenue, last: new Date(r.last) })) }];
    }
    case 'payment_breakdown':
      return [
        {
          name: x('sheetPayments'),
          columns: [text('method', x('method'), 28), integer('count', x('transactions'), 16, true), money('total', x('amount'), 20)],
          rows: paymentBreakdown(sales).map((r) => ({ method: w.method(r.method), count: r.count, total: r.total })),
        },
      ];
    case 'expenses':
      return [
        {
          name: x('sheetExpenses'),
          columns: [
            { key: 'date', header: x('date'), kind: 'date', width: 14 },
            text('category', x('category'), 24),
            text('payment', x('payment'), 16),
            text('supplier', x('supplier'), 28),
            text('note', x('note'), 40),
            text('state', x('state'), 16),
            money('amount', x('amount'), 20),
          ],
          rows: input.expenses.map((e) => {
            const state = expenseState(e);
            return {
              date: new Date(`${e.businessDate.slice(0, 10)}T12:00:00`),
              category: w.category(e.category),
              payment: w.method(e.paymentMethod),
              supplier: e.supplierName ?? '',
              note: e.note ?? '',
              state: state === 'valid' ? x('valid') : w.t(`expense.state.${state}`),
              amount: signedAmount(e),
            };
          }),
        },
      ];
    case 'cashier_performance':
      return [
        {
          name: x('sheetCashiers'),
          columns: [text('name', x('cashier'), 28), integer('tickets', x('tickets'), 14, true), money('average', x('averageTicket'), 18, false), money('revenue', x('sales'), 20), money('margin', x('margin'), 20)],
          rows: cashierPerformance(sales, w.cashier),
        },
      ];
    case 'profitability': {
      const rows = profitability(sales, input.products, profitWords(w));
      const sheet = (level: 'category' | 'item') => ({
        name: x(level === 'category' ? 'sheetCategories' : 'sheetArticles'),
        columns: [
          text('name', x(level === 'category' ? 'category' : 'article'), 38),
          number('quantity', x('quantity'), 14),
          money('revenue', x('sales'), 20),
          money('cost', x('cost'), 20),
          money('margin', x('margin'), 20),
          { key: 'rate', header: x('marginRate'), kind: 'percentage', width: 18 } as WorkbookColumn,
        ],
        rows: rows.filter((r) => r.level === level).map((r) => ({ ...r, rate: r.rate / 100 })),
      });
      return [sheet('category'), sheet('item')];
    }
    case 'dormant_stock':
      return [
        {
          name: x('sheetDormant'),
          columns: [
            text('name', x('article'), 38),
            text('category', x('category'), 24),
            number('stock', x('stock'), 14),
            money('value', x('value'), 20),
            { key: 'last', header: x('lastSale'), kind: 'date', width: 17 },
            integer('days', x('idleDays'), 18),
            text('state', x('state'), 20),
          ],
          rows: dormantRows(input).map((r) => ({ name: r.name, category: r.category, stock: r.stock, value: r.value, last: r.lastSale ?? '', days: r.days ?? '', state: dormantState(r, w) })),
        },
      ];
    case 'sales_audit':
      return [
        {
          name: x('sheetAudit'),
          columns: [
            { key: 'date', header: x('date'), kind: 'datetime', width: 19 },
            text('reference', x('reference'), 18),
            text('cashier', x('cashier'), 24),
            text('operation', x('operation'), 22),
            money('discount', x('discount'), 18),
            money('refunded', x('refunded'), 18),
            money('net', x('netSale'), 18),
          ],
          rows: salesAudit(sales).map((r) => ({
            date: r.sale.at,
            reference: shortSaleRef(r.sale.sale.id),
            cashier: w.cashier(r.sale.sale),
            operation: w.t(`report.operation.${r.operation}`),
            discount: r.discount,
            refunded: r.refunded,
            net: r.sale.r.revenue,
          })),
        },
      ];
    case 'transactions':
      return [
        {
          name: x('sheetTransactions'),
          columns: [
            { key: 'date', header: x('date'), kind: 'datetime', width: 19 },
            text('reference', x('reference'), 18),
            text('articles', x('articles'), 52),
            text('cashier', x('cashier'), 22),
            text('payment', x('payment'), 16),
            money('profit', x('profit'), 19),
            money('total', x('total'), 19),
          ],
          rows: sales.map((s) => ({ date: s.at, reference: shortSaleRef(s.sale.id), articles: itemsText(s, w), cashier: w.cashier(s.sale), payment: w.method(String(s.sale.paymentMethod)), profit: s.r.margin, total: s.r.revenue })),
        },
      ];
  }
}

/** The file name of a report's workbook: "rapport_{id}_{from}_{to}.xlsx". */
export const reportFileName = (id: ReportId | 'ventes', p: Period, fileDay: (d: Date) => string, extension = 'xlsx') => `rapport_${id}_${fileDay(p.from)}_${fileDay(p.to)}.${extension}`;

export function reportWorkbook(id: ReportId, input: ReportInput, w: ReportWords): Workbook {
  const subtitle = w.t('books.fromTo', { from: fullDay(input.period.from), to: fullDay(input.period.to) });
  const title = w.t(`report.${id}`);
  return { title, sheets: reportSheets(id, input, w).map((s) => ({ ...s, title, subtitle })) };
}

export { byItemName };
