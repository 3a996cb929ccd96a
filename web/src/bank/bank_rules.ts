// The rules of the bank reconciliation panel: the check of a statement
// before it is imported, the ledger entries a line may be matched with, and
// what a statement offers once stored.
import { CENT, cents, shortReference } from '../books/amounts';
import type { ParsedLine } from './bank_csv';

export interface StatementLineView {
  id: string;
  transactionDate: string;
  reference: string;
  description: string;
  amount: number;
  remainingAmount: number;
}

export interface LedgerCandidate {
  journalId: string;
  reference: string;
  postingDate: string;
  description: string;
  remainingAmount: number;
}

export interface StatementView {
  id: string;
  fileName: string;
  status: 'open' | 'final' | string;
  startDate: string;
  endDate: string;
  closingBalance: number;
  bookClosingBalance: number;
  unmatchedLedgerAmount: number;
  difference: number;
  readyToFinalize: boolean;
  finalizedByName: string | null;
  finalizedAt: string | null;
  fileSha256: string;
  lines: StatementLineView[];
  ledgerCandidates: LedgerCandidate[];
}

export interface PreviewCheck {
  readable: ParsedLine[];
  total: number;
  expectedClosing: number;
  balanced: boolean;
  outside: ParsedLine[];
  firstDay: string;
  lastDay: string;
  ready: boolean;
}

/** The check of a parsed file against the period and the balances typed from the paper statement. */
export function previewCheck(lines: readonly ParsedLine[], from: string, to: string, opening: number, closing: number): PreviewCheck {
  const readable = lines.filter((l) => l.readable);
  let sum = 0;
  let firstDay = '';
  let lastDay = '';
  const outside: ParsedLine[] = [];
  for (const l of readable) {
    sum += l.amount;
    if (firstDay === '' || l.transactionDate < firstDay) firstDay = l.transactionDate;
    if (lastDay === '' || l.transactionDate > lastDay) lastDay = l.transactionDate;
    if (l.transactionDate < from || l.transactionDate > to) outside.push(l);
  }
  const total = cents(sum);
  const expectedClosing = cents(opening + total);
  const balanced = Math.abs(expectedClosing - closing) < CENT;
  const ready = readable.length > 0 && outside.length === 0 && balanced && from !== '' && to !== '' && from <= to;
  return { readable, total, expectedClosing, balanced, outside, firstDay, lastDay, ready };
}

/** The draft the core stores: the readable lines only, in file order. */
export function importDraft(args: { from: string; to: string; opening: number; closing: number; fileName: string; rawFile: string; lines: readonly ParsedLine[] }) {
  return {
    bankAccountId: 'bank-main',
    startDate: args.from,
    endDate: args.to,
    openingBalance: args.opening,
    closingBalance: args.closing,
    fileName: args.fileName,
    rawFile: args.rawFile,
    lines: args.lines.filter((l) => l.readable).map((l) => ({ transactionDate: l.transactionDate, reference: l.reference, description: l.description, amount: l.amount })),
  };
}

/**
 * A balance typed in the import bar, read as the statement's amounts are:
 * blanks and apostrophes out; with both "," and "." the last one is the
 * decimal mark, else a "," is. Empty counts 0; anything else that does not
 * read is none, so that "1.000,00" is never taken for 0.
 */
export function balanceOf(text: string): number | null {
  let t = text.replace(/[\s\u00a0\u202f'’]/g, '');
  if (t === '') return 0;
  if (!/^[+-]?[\d.,]+$/.test(t)) return null;
  const comma = t.lastIndexOf(',');
  const dot = t.lastIndexOf('.');
  if (comma >= 0 && dot >= 0) t = comma > dot ? t.replace(/\./g, '').replace(',', '.') : t.replace(/,/g, '');
  else if (comma >= 0) t = t.replace(',', '.');
  const n = Number(t);
  return Number.isFinite(n) ? n : null;
}

/** The ledger entries offered for a line: same sign, something left, the first six. */
export function candidatesFor(line: Pick<StatementLineView, 'remainingAmount'>, candidates: readonly LedgerCandidate[]): LedgerCandidate[] {
  const r = line.remainingAmount;
  if (Math.abs(r) <= CENT) return [];
  return candidates.filter((c) => Math.abs(c.remainingAmount) > CENT && Math.sign(c.remainingAmount) === Math.sign(r)).slice(0, 6);
}

/** What pressing a candidate matches: the smaller remainder, with the line's sign. */
export const matchAmount = (line: Pick<StatementLineView, 'remainingAmount'>, candidate: Pick<LedgerCandidate, 'remainingAmount'>): number =>
  cents(Math.sign(line.remainingAmount) * Math.min(Math.abs(line.remainingAmount), Math.abs(candidate.remainingAmount)));

export const candidateReference = (c: Pick<LedgerCandidate, 'reference' | 'journalId'>) => shortReference(c.reference, c.journalId);

export type LineAction = 'match' | 'fee' | 'done';

/** What a stored line offers: matching and (for money out) a fee while open; a tick once matched. */
export function lineActions(status: string, line: Pick<StatementLineView, 'remainingAmount'>): LineAction[] {
  if (Math.abs(line.remainingAmount) < CENT) return ['done'];
  if (status !== 'open') return [];
  return line.remainingAmount < -CENT ? ['match', 'fee'] : ['match'];
}

/** After a read of the list: the same statement when still there, else the first. */
export function keepSelection<T extends { id: string }>(list: readonly T[], selected: string | undefined): T | undefined {
  return list.find((s) => s.id === selected) ?? list[0];
}
