import { describe, expect, it } from 'vitest';
import { accountingAr } from '../i18n/texts/accounting_ar';
import { accountingEn } from '../i18n/texts/accounting_en';
import { accountingFr } from '../i18n/texts/accounting_fr';
import { booksEn } from '../i18n/texts/books_en';
import { fill } from '../i18n/translate';
import {
  accountName,
  ledgerWorkbook,
  lineLabel,
  lineSources,
  manualReady,
  newManualDraft,
  setLineAmount,
  sourceName,
  statementRows,
  statementsWorkbook,
  type LedgerReport,
  type Statements,
  type Words,
} from './ledger_rules';

const fr: Record<string, string> = { ...accountingFr };
const en: Record<string, string> = { ...accountingEn, ...booksEn };
const english: Words = { t: (k, v) => fill(en[k] ?? k, v as Record<string, unknown>), french: (k) => fr[k] ?? k, has: (k) => k in fr };

describe('account and line names', () => {
  it.each([
    ['a default name, in the page language', '610000', 'Charges d’exploitation', 'Operating expenses'],
    ['a name the shop changed, as stored', '610000', 'Frais généraux', 'Frais généraux'],
    ['an account of the shop', '611500', 'Loyer', 'Loyer'],
  ])('%s', (_, code, stored, shown) => expect(accountName(code, stored, english)).toBe(shown));

  it.each([
    [{ key: '102000', label: '102000 — Banque / carte' }, '102000 — Bank / card'],
    [{ key: 'overheads', label: 'Charges d’exploitation payées' }, 'Operating expenses paid'],
    [{ key: 'current-result', label: 'Résultat cumulé à la date de clôture' }, 'Résultat cumulé à la date de clôture'],
  ])('line %j reads %s', (line, shown) => expect(lineLabel(line, english)).toBe(shown));
});

describe('the kinds of journal', () => {
  // Every kind the books derive, each named in the page language where the
  // ledger lists its journals (the journal rows, the workbook's column).
  const KINDS = [
    'sale', 'direct_refund', 'customer_return', 'purchase', 'purchase_return', 'expense', 'expense_reversal',
    'supplier_payment', 'customer_payment', 'cash_movement', 'cash_transfer', 'float_difference', 'cash_variance',
    'stock_opening', 'stock_adjustment', 'stocktake',
    'assembly_build', 'assembly_break', 'manual',
  ];
  it.each([
    ['fr', accountingFr],
    ['en', accountingEn],
    ['ar', accountingAr],
  ] as const)('in %s', (_, table) => {
    const texts: Record<string, string> = { ...table };
    const w: Words = { t: (k) => texts[k] ?? k, french: (k) => fr[k] ?? k, has: (k) => k in texts };
    const unnamed = KINDS.filter((k) => sourceName(k, w) === k);
    expect(unnamed).toEqual([]);
    expect(new Set(KINDS.map((k) => sourceName(k, w))).size).toBe(KINDS.length);
  });
});

describe('a manual entry', () => {
  const entry = (debit: string, credit: string) => {
    const d = newManualDraft('2026-12-19');
    return { ...d, reference: 'OD-1', description: 'Apport', lines: [{ ...d.lines[0], debit }, { ...d.lines[1], credit }] };
  };
  it.each([
    ['100 against 99.996', '100', '99,996', true],
    ['100 against 99.99', '100', '99.99', false],
    ['nothing', '0', '0', false],
    ['letters', '100', 'cent', false],
  ])('%s', (_, debit, credit, ready) => expect(manualReady(entry(debit, credit))).toBe(ready));

  it('needs a reference and a description', () => {
    expect(manualReady({ ...entry('10', '10'), reference: ' ' })).toBe(false);
    expect(manualReady({ ...entry('10', '10'), description: '' })).toBe(false);
  });

  it('sets the other side to 0 when one is typed', () => {
    expect(setLineAmount({ accountCode: '101000', label: '', debit: '50', credit: '' }, 'credit', '20')).toMatchObject({ debit: '0', credit: '20' });
    expect(setLineAmount({ accountCode: '101000', label: '', debit: '50', credit: '' }, 'credit', '')).toMatchObject({ debit: '50', credit: '' });
  });
});

const line = (key: string, label: string, a: number, b: number, ids: string[] = [], compIds: string[] = []) => ({ key, label, currentAmount: a, comparativeAmount: b, currentJournalIds: ids, comparativeJournalIds: compIds });
const journal = (id: string, debit: number) => ({ id, postingDate: '2026-12-19', reference: '', sourceId: `expense-${id}`, sourceKind: 'expense', description: 'Loyer', actorName: 'Admin', lines: [{ lineNo: 1, accountCode: '610000', accountName: 'Charges d’exploitation', label: 'Loyer', debit, credit: 0 }] });
const statements: Statements = {
  startDate: '2026-12-01',
  endDate: '2026-12-31',
  comparativeStartDate: '2026-11-01',
  comparativeEndDate: '2026-11-30',
  profitLoss: { revenue: [], expenses: [line('610000', '610000 — Charges d’exploitation', 1250.5, 0, ['j1'], ['j0'])], totalRevenue: 0, comparativeTotalRevenue: 0, totalExpenses: 1250.5, comparativeTotalExpenses: 0, netProfit: -1250.5, comparativeNetProfit: 0 },
  balanceSheet: { assets: [], liabilities: [], equity: [], totalAssets: 10, comparativeTotalAssets: 5, totalLiabilities: 4, comparativeTotalLiabilities: 1, totalEquity: 6, comparativeTotalEquity: 3, balanced: true, comparativeBalanced: false },
  cashFlow: { activities: [], openingCash: 0, comparativeOpeningCash: 0, netCashChange: -1, comparativeNetCashChange: 0, closingCash: -1, comparativeClosingCash: 0, reconciled: true, comparativeReconciled: true },
  currentJournals: [journal('j1', 1250.5)],
  comparativeJournals: [journal('j0', 3)],
};

describe('the statements', () => {
  it('flags a balance sheet that balances now but not in the comparative period', () => {
    const total = statementRows(statements, 'balanceSheet', english).at(-1)!;
    expect(total).toMatchObject({ kind: 'result', label: 'Total liabilities and equity — difference to check', current: 10, comparative: 4 });
    expect(statementRows(statements, 'cashFlow', english).at(-1)!.label).toBe('Closing cash ✓');
  });

  it('lists a line’s journals, current ones first', () => {
    const sources = lineSources(statements, statements.profitLoss.expenses[0]);
    expect(sources.map((s) => [s.period, s.journal.id])).toEqual([
      ['current', 'j1'],
      ['comparative', 'j0'],
    ]);
  });

  it('exports three sheets of the same columns with the difference of each row', () => {
    const wb = statementsWorkbook(statements, english);
    expect(wb.sheets.map((s) => s.name)).toEqual(['Profit and loss', 'Balance sheet', 'Cash flow']);
    expect(wb.sheets[0].columns.map((c) => [c.key, c.width, c.total])).toEqual([
      ['section', 24, undefined],
      ['label', 38, undefined],
      ['current', 18, undefined],
      ['comparative', 18, undefined],
      ['gap', 18, undefined],
    ]);
    expect(wb.sheets[0].rows[0]).toEqual({ section: 'Expenses', label: '610000 — Operating expenses', current: 1250.5, comparative: 0, gap: 1250.5 });
    expect(wb.sheets[1].rows.at(-2)).toMatchObject({ section: 'Check', label: 'Total assets (difference to check)' });
  });
});

describe('the ledger workbook', () => {
  it('has a balance sheet and one journal row per line', () => {
    const report: LedgerReport = {
      startDate: '2026-12-01',
      endDate: '2026-12-31',
      balanced: true,
      totalDebit: 1250.5,
      trialBalance: [{ accountCode: '610000', accountName: 'Charges d’exploitation', accountType: 'expense', debit: 1250.5, credit: 0, balance: 1250.5 }],
      journals: [journal('j1', 1250.5)],
    };
    const wb = ledgerWorkbook(report, english);
    expect(wb.sheets.map((s) => s.name)).toEqual(['Balance', 'Journal']);
    expect(wb.sheets[0].subtitle).toBe('01/12/2026 to 31/12/2026 · Balanced');
    expect(wb.sheets[0].rows).toEqual([{ code: '610000', name: 'Operating expenses', type: 'Expense', debit: 1250.5, credit: 0, balance: 1250.5 }]);
    expect(wb.sheets[1].rows[0]).toMatchObject({ reference: '#nse-j1', source: 'Expense', account: '610000' });
  });
});
