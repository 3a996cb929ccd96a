// The general ledger and the financial statements as the panels show and
// export them: account and line names in the page's language, short
// references, the manual entry's checks, and the two workbooks.
import { CENT, cents, num, shortReference } from '../books/amounts';
import type { Workbook, WorkbookColumn } from '../data/xlsx';
import { docDate } from '../receipts/documents/format';

export interface GlAccount {
  code: string;
  name: string;
}

export interface TrialRow {
  accountCode: string;
  accountName: string;
  accountType: string;
  debit: number;
  credit: number;
  balance: number;
}

export interface JournalLine {
  lineNo: number;
  accountCode: string;
  accountName: string;
  label: string;
  debit: number;
  credit: number;
}

export interface Journal {
  id: string;
  postingDate: string;
  reference: string;
  sourceId: string;
  sourceKind: string;
  description: string;
  actorName: string;
  lines: JournalLine[];
}

export interface LedgerReport {
  startDate: string;
  endDate: string;
  balanced: boolean;
  totalDebit: number;
  trialBalance: TrialRow[];
  journals: Journal[];
}

export interface StatementLine {
  key: string;
  label: string;
  currentAmount: number;
  comparativeAmount: number;
  currentJournalIds: string[];
  comparativeJournalIds: string[];
}

export interface Statements {
  startDate: string;
  endDate: string;
  comparativeStartDate: string;
  comparativeEndDate: string;
  profitLoss: {
    revenue: StatementLine[];
    expenses: StatementLine[];
    totalRevenue: number;
    comparativeTotalRevenue: number;
    totalExpenses: number;
    comparativeTotalExpenses: number;
    netProfit: number;
    comparativeNetProfit: number;
  };
  balanceSheet: {
    assets: StatementLine[];
    liabilities: StatementLine[];
    equity: StatementLine[];
    totalAssets: number;
    comparativeTotalAssets: number;
    totalLiabilities: number;
    comparativeTotalLiabilities: number;
    totalEquity: number;
    comparativeTotalEquity: number;
    balanced: boolean;
    comparativeBalanced: boolean;
  };
  cashFlow: {
    activities: StatementLine[];
    openingCash: number;
    comparativeOpeningCash: number;
    netCashChange: number;
    comparativeNetCashChange: number;
    closingCash: number;
    comparativeClosingCash: number;
    reconciled: boolean;
    comparativeReconciled: boolean;
  };
  currentJournals: Journal[];
  comparativeJournals: Journal[];
}

/** How the panels word things: the page's texts, and French to recognise stored default names. */
export interface Words {
  t: (key: string, values?: Record<string, unknown>) => string;
  /** The French text of a key (the language account names are stored in). */
  french: (key: string) => string;
  /** Whether a text key exists. */
  has: (key: string) => boolean;
}

/** A stored account name, in the page's language when it is still the default French one. */
export function accountName(code: string, stored: string, w: Words): string {
  const key = `gl.account.${code}`;
  return w.has(key) && w.french(key) === stored ? w.t(key) : stored;
}

/** An account type or a journal source, translated when known, else as it stands. */
export const typeName = (type: string, w: Words) => (w.has(`gl.type.${type}`) ? w.t(`gl.type.${type}`) : type);
export const sourceName = (source: string, w: Words) => (w.has(`gl.source.${source}`) ? w.t(`gl.source.${source}`) : source);

/** A statement line's name: an account ("code — name") or a named line of the statements. */
export function lineLabel(line: Pick<StatementLine, 'key' | 'label'>, w: Words): string {
  if (/^\d{6}$/.test(line.key)) {
    const dash = line.label.indexOf(' — ');
    const stored = dash >= 0 ? line.label.slice(dash + 3) : line.label;
    return `${line.key} — ${accountName(line.key, stored, w)}`;
  }
  const key = `gl.statement.${line.key}`;
  return w.has(key) ? w.t(key) : line.label;
}

/** A journal's short reference. */
export const journalReference = (j: Pick<Journal, 'reference' | 'sourceId'>) => shortReference(j.reference, j.sourceId);

// ---- Manual entry -------------------------------------------------------------

export interface ManualLine {
  accountCode: string;
  label: string;
  debit: string;
  credit: string;
}

export interface ManualDraft {
  postingDate: string;
  reference: string;
  description: string;
  lines: ManualLine[];
}

export const newManualDraft = (today: string): ManualDraft => ({
  postingDate: today,
  reference: '',
  description: '',
  lines: [
    { accountCode: '101000', label: '', debit: '', credit: '' },
    { accountCode: '890000', label: '', debit: '', credit: '' },
  ],
});

/** An amount of a manual line: a number of at least 0, else nothing. */
export function lineAmount(text: string): number | undefined {
  const t = text.replace(/\s+/g, '').replace(',', '.');
  if (t === '') return 0;
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(t)) return undefined;
  return Number(t);
}

export function manualTotals(draft: ManualDraft): { debit: number; credit: number; readable: boolean } {
  let debit = 0;
  let credit = 0;
  let readable = true;
  for (const l of draft.lines) {
    const d = lineAmount(l.debit);
    const c = lineAmount(l.credit);
    if (d === undefined || c === undefined) readable = false;
    debit += d ?? 0;
    credit += c ?? 0;
  }
  return { debit, credit, readable };
}

/** Whether the entry may be posted: named, above 0 and balanced to within a cent. */
export function manualReady(draft: ManualDraft): boolean {
  const { debit, credit, readable } = manualTotals(draft);
  return readable && draft.reference.trim() !== '' && draft.description.trim() !== '' && debit > 0 && Math.abs(debit - credit) < CENT;
}

/** The entry as the core takes it. */
export function manualJournal(draft: ManualDraft) {
  return {
    postingDate: draft.postingDate,
    reference: draft.reference.trim(),
    description: draft.description.trim(),
    lines: draft.lines.map((l) => ({ accountCode: l.accountCode, label: l.label.trim(), debit: lineAmount(l.debit) ?? 0, credit: lineAmount(l.credit) ?? 0 })),
  };
}

/** Typing an amount on one side sets the other side of the line to 0. */
export function setLineAmount(line: ManualLine, side: 'debit' | 'credit', text: string): ManualLine {
  const other = side === 'debit' ? 'credit' : 'debit';
  const amount = lineAmount(text);
  return { ...line, [side]: text, [other]: amount !== undefined && amount > 0 ? '0' : line[other] };
}

// ---- Workbooks ---------------------------------------------------------------------

const money = (key: string, header: string, total = true): WorkbookColumn => ({ key, header, kind: 'currency', width: 18, total: total ? 'sum' : undefined });

export function ledgerWorkbook(report: LedgerReport, w: Words): Workbook {
  const period = w.t('books.fromTo', { from: docDate(report.startDate), to: docDate(report.endDate) });
  return {
    title: w.t('gl.title'),
    sheets: [
      {
        name: w.t('gl.xlsx.balance'),
        title: w.t('gl.trial'),
        subtitle: `${period} · ${w.t(report.balanced ? 'gl.xlsx.balanced' : 'gl.xlsx.unbalanced')}`,
        columns: [
          { key: 'code', header: w.t('gl.xlsx.account'), width: 14 },
          { key: 'name', header: w.t('gl.xlsx.label'), width: 36 },
          { key: 'type', header: w.t('gl.xlsx.type'), width: 16 },
          money('debit', w.t('gl.debit')),
          money('credit', w.t('gl.credit')),
          money('balance', w.t('gl.balance')),
        ],
        rows: report.trialBalance.map((r) => ({
          code: r.accountCode,
          name: accountName(r.accountCode, r.accountName, w),
          type: typeName(r.accountType, w),
          debit: num(r.debit),
          credit: num(r.credit),
          balance: num(r.balance),
        })),
      },
      {
        name: w.t('gl.xlsx.journal'),
        title: w.t('gl.xlsx.journalTitle'),
        subtitle: period,
        columns: [
          { key: 'date', header: w.t('gl.xlsx.date'), kind: 'date', width: 14 },
          { key: 'reference', header: w.t('gl.xlsx.reference'), width: 20 },
          { key: 'description', header: w.t('gl.xlsx.description'), width: 36 },
          { key: 'source', header: w.t('gl.xlsx.source'), width: 18 },
          { key: 'user', header: w.t('gl.xlsx.user'), width: 20 },
          { key: 'account', header: w.t('gl.xlsx.account'), width: 14 },
          { key: 'accountName', header: w.t('gl.xlsx.accountLabel'), width: 30 },
          { key: 'label', header: w.t('gl.xlsx.lineLabel'), width: 32 },
          money('debit', w.t('gl.debit')),
          money('credit', w.t('gl.credit')),
        ],
        rows: report.journals.flatMap((j) =>
          j.lines.map((l) => ({
            date: j.postingDate,
            reference: journalReference(j),
            description: j.description,
            source: sourceName(j.sourceKind, w),
            user: j.actorName,
            account: l.accountCode,
            accountName: accountName(l.accountCode, l.accountName, w),
            label: l.label,
            debit: num(l.debit),
            credit: num(l.credit),
          })),
        ),
      },
    ],
  };
}

export type StatementTab = 'profitLoss' | 'balanceSheet' | 'cashFlow';

/** A row of a statement: a heading, a line, a total or the emphasised result. */
export interface StatementRow {
  kind: 'heading' | 'line' | 'total' | 'result';
  label: string;
  current?: number;
  comparative?: number;
  line?: StatementLine;
  /** The section a workbook row is filed under. */
  section: string;
}

const ok = (a: boolean, b: boolean, w: Words) => (a && b ? ' ✓' : ` ${w.t('fin.gap')}`);

/** The rows of one statement as the screen shows them. */
export function statementRows(s: Statements, tab: StatementTab, w: Words): StatementRow[] {
  const lines = (list: StatementLine[], section: string): StatementRow[] =>
    list.map((line) => ({ kind: 'line', label: lineLabel(line, w), current: num(line.currentAmount), comparative: num(line.comparativeAmount), line, section }));
  if (tab === 'profitLoss') {
    const p = s.profitLoss;
    return [
      { kind: 'heading', label: w.t('fin.revenue'), section: '' },
      ...lines(p.revenue ?? [], w.t('fin.xlsx.revenue')),
      { kind: 'total', label: w.t('fin.totalRevenue'), current: num(p.totalRevenue), comparative: num(p.comparativeTotalRevenue), section: w.t('fin.xlsx.total') },
      { kind: 'heading', label: w.t('fin.expenses'), section: '' },
      ...lines(p.expenses ?? [], w.t('fin.xlsx.expenses')),
      { kind: 'total', label: w.t('fin.totalExpenses'), current: num(p.totalExpenses), comparative: num(p.comparativeTotalExpenses), section: w.t('fin.xlsx.total') },
      { kind: 'result', label: w.t('fin.netProfit'), current: num(p.netProfit), comparative: num(p.comparativeNetProfit), section: w.t('fin.xlsx.total') },
    ];
  }
  if (tab === 'balanceSheet') {
    const b = s.balanceSheet;
    return [
      { kind: 'heading', label: w.t('fin.assets'), section: '' },
      ...lines(b.assets ?? [], w.t('fin.xlsx.assets')),
      { kind: 'total', label: w.t('fin.totalAssets'), current: num(b.totalAssets), comparative: num(b.comparativeTotalAssets), section: w.t('fin.xlsx.control') },
      { kind: 'heading', label: w.t('fin.liabilities'), section: '' },
      ...lines(b.liabilities ?? [], w.t('fin.xlsx.liabilities')),
      { kind: 'total', label: w.t('fin.totalLiabilities'), current: num(b.totalLiabilities), comparative: num(b.comparativeTotalLiabilities), section: w.t('fin.xlsx.total') },
      { kind: 'heading', label: w.t('fin.equity'), section: '' },
      ...lines(b.equity ?? [], w.t('fin.xlsx.equity')),
      {
        kind: 'result',
        label: `${w.t('fin.totalPassive')}${ok(!!b.balanced, !!b.comparativeBalanced, w)}`,
        current: num(b.totalLiabilities) + num(b.totalEquity),
        comparative: num(b.comparativeTotalLiabilities) + num(b.comparativeTotalEquity),
        section: w.t('fin.xlsx.control'),
      },
    ];
  }
  const c = s.cashFlow;
  return [
    { kind: 'total', label: w.t('fin.openingCash'), current: num(c.openingCash), comparative: num(c.comparativeOpeningCash), section: w.t('fin.xlsx.balance') },
    ...lines(c.activities ?? [], w.t('fin.xlsx.activity')),
    { kind: 'total', label: w.t('fin.netChange'), current: num(c.netCashChange), comparative: num(c.comparativeNetCashChange), section: w.t('fin.xlsx.balance') },
    {
      kind: 'result',
      label: `${w.t('fin.closingCash')}${ok(!!c.reconciled, !!c.comparativeReconciled, w)}`,
      current: num(c.closingCash),
      comparative: num(c.comparativeClosingCash),
      section: w.t('fin.xlsx.balance'),
    },
  ];
}

/** The journals behind a selected line: the current period's, then the comparative period's. */
export function lineSources(s: Statements, line: StatementLine): { period: 'current' | 'comparative'; journal: Journal }[] {
  const pick = (ids: string[] | undefined, journals: Journal[] | undefined, period: 'current' | 'comparative') => {
    const wanted = new Set(ids ?? []);
    return (journals ?? []).filter((j) => wanted.has(j.id)).map((journal) => ({ period, journal }));
  };
  return [...pick(line.currentJournalIds, s.currentJournals, 'current'), ...pick(line.comparativeJournalIds, s.comparativeJournals, 'comparative')];
}

export const journalDebit = (j: Journal): number => cents(j.lines.reduce((sum, l) => sum + num(l.debit), 0));

export function statementsWorkbook(s: Statements, w: Words): Workbook {
  const current = w.t('books.fromTo', { from: docDate(s.startDate), to: docDate(s.endDate) });
  const comparative = w.t('books.fromTo', { from: docDate(s.comparativeStartDate), to: docDate(s.comparativeEndDate) });
  const columns: WorkbookColumn[] = [
    { key: 'section', header: w.t('fin.xlsx.section'), width: 24 },
    { key: 'label', header: w.t('fin.item'), width: 38 },
    money('current', w.t('fin.xlsx.current'), false),
    money('comparative', w.t('fin.xlsx.comparative'), false),
    money('gap', w.t('fin.gapColumn'), false),
  ];
  const row = (section: string, label: string, a: number, b: number) => ({ section, label, current: a, comparative: b, gap: a - b });
  const fromLines = (section: string, list: StatementLine[] | undefined) => (list ?? []).map((l) => row(section, lineLabel(l, w), num(l.currentAmount), num(l.comparativeAmount)));
  const subtitle = w.t('fin.xlsx.subtitle', { current, comparative });
  const p = s.profitLoss;
  const b = s.balanceSheet;
  const c = s.cashFlow;
  const total = w.t('fin.xlsx.total');
  return {
    title: w.t('fin.title'),
    sheets: [
      {
        name: w.t('fin.tab.profitLoss'),
        title: w.t('fin.xlsx.pnlTitle'),
        subtitle,
        columns,
        rows: [
          ...fromLines(w.t('fin.xlsx.revenue'), p.revenue),
          ...fromLines(w.t('fin.xlsx.expenses'), p.expenses),
          row(total, w.t('fin.totalRevenue'), num(p.totalRevenue), num(p.comparativeTotalRevenue)),
          row(total, w.t('fin.totalExpenses'), num(p.totalExpenses), num(p.comparativeTotalExpenses)),
          row(total, w.t('fin.netProfit'), num(p.netProfit), num(p.comparativeNetProfit)),
        ],
      },
      {
        name: w.t('fin.tab.balanceSheet'),
        title: w.t('fin.xlsx.bsTitle'),
        subtitle,
        columns,
        rows: [
          ...fromLines(w.t('fin.xlsx.assets'), b.assets),
          ...fromLines(w.t('fin.xlsx.liabilities'), b.liabilities),
          ...fromLines(w.t('fin.xlsx.equity'), b.equity),
          row(total, w.t('fin.totalLiabilities'), num(b.totalLiabilities), num(b.comparativeTotalLiabilities)),
          row(total, w.t('fin.xlsx.totalEquity'), num(b.totalEquity), num(b.comparativeTotalEquity)),
          row(w.t('fin.xlsx.control'), w.t(b.balanced && b.comparativeBalanced ? 'fin.xlsx.assetsBalanced' : 'fin.xlsx.assetsGap'), num(b.totalAssets), num(b.comparativeTotalAssets)),
          row(w.t('fin.xlsx.control'), w.t('fin.totalPassive'), num(b.totalLiabilities) + num(b.totalEquity), num(b.comparativeTotalLiabilities) + num(b.comparativeTotalEquity)),
        ],
      },
      {
        name: w.t('fin.tab.cashFlow'),
        title: w.t('fin.xlsx.cfTitle'),
        subtitle,
        columns,
        rows: [
          ...fromLines(w.t('fin.xlsx.activity'), c.activities),
          row(w.t('fin.xlsx.balance'), w.t('fin.openingCash'), num(c.openingCash), num(c.comparativeOpeningCash)),
          row(w.t('fin.xlsx.balance'), w.t('fin.netChange'), num(c.netCashChange), num(c.comparativeNetCashChange)),
          row(w.t('fin.xlsx.balance'), w.t(c.reconciled && c.comparativeReconciled ? 'fin.xlsx.closingReconciled' : 'fin.xlsx.closingGap'), num(c.closingCash), num(c.comparativeClosingCash)),
        ],
      },
    ],
  };
}
