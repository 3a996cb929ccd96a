import { describe, expect, it } from 'vitest';
import { readLedger, readStatements, readVatPreview, wholePeriod } from './report_pages';

/** A core whose replies are given per call, in order; it records what it was asked. */
function core(replies: Record<string, unknown[]>) {
  const asked: [string, Record<string, unknown>][] = [];
  const call = async <T,>(name: string, args: Record<string, unknown>): Promise<T> => {
    asked.push([name, args]);
    const next = replies[name]?.shift();
    if (next === undefined) throw new Error(`unexpected ${name}`);
    return next as T;
  };
  return { call, asked };
}
const journal = (id: string) => ({ id, postingDate: '2025-03-01', lines: [] });

describe('books replies in pages', () => {
  it('reads the ledger page after page with the cursor each ends with, and keeps no cursor', async () => {
    const { call, asked } = core({
      gl_report_get: [{ startDate: 'a', endDate: 'z', balanced: true, totalDebit: 5, trialBalance: [], journals: [journal('j1')], journalsCursor: 'c1' }],
      gl_journals_page: [{ journals: [journal('j2'), journal('j3')], journalsCursor: 'c3' }, { journals: [journal('j4')] }],
    });
    const report = await readLedger('2025-03-01', '2025-03-31', call);
    expect(report.journals.map((j) => j.id)).toEqual(['j1', 'j2', 'j3', 'j4']);
    expect(report).not.toHaveProperty('journalsCursor');
    expect(report.totalDebit).toBe(5);
    expect(asked.slice(1)).toEqual([
      ['gl_journals_page', { startDate: '2025-03-01', endDate: '2025-03-31', cursor: 'c1' }],
      ['gl_journals_page', { startDate: '2025-03-01', endDate: '2025-03-31', cursor: 'c3' }],
    ]);
  });

  it('reads a ledger of one page with one call', async () => {
    const { call, asked } = core({ gl_report_get: [{ journals: [journal('j1')], trialBalance: [] }] });
    expect((await readLedger('a', 'b', call)).journals).toHaveLength(1);
    expect(asked).toHaveLength(1);
  });

  it('reads each range of the statements on its own dates', async () => {
    const { call, asked } = core({
      financial_statements_get: [
        { currentJournals: [journal('n1')], currentJournalsCursor: 'n', comparativeJournals: [journal('t1')], comparativeJournalsCursor: 't' },
      ],
      gl_journals_page: [{ journals: [journal('n2')] }, { journals: [journal('t2')] }],
    });
    const s = await readStatements({ startDate: 'A', endDate: 'B', comparativeStartDate: 'C', comparativeEndDate: 'D' }, call);
    expect(s.currentJournals.map((j) => j.id)).toEqual(['n1', 'n2']);
    expect(s.comparativeJournals.map((j) => j.id)).toEqual(['t1', 't2']);
    expect(s).not.toHaveProperty('currentJournalsCursor');
    expect(asked.slice(1).map(([, a]) => a)).toEqual([
      { startDate: 'A', endDate: 'B', cursor: 'n' },
      { startDate: 'C', endDate: 'D', cursor: 't' },
    ]);
  });

  it('reads the VAT lines of a preview and of a period just filed', async () => {
    const line = (lineNo: number) => ({ lineNo });
    const { call, asked } = core({
      vat_period_preview: [{ startDate: 'A', endDate: 'B', status: 'draft', lines: [line(1)], linesCursor: 'l1' }],
      vat_period_lines_page: [{ lines: [line(2)] }, { lines: [line(3)] }],
    });
    const preview = await readVatPreview('A', 'B', call);
    expect(preview.lines).toEqual([line(1), line(2)]);
    expect(preview).not.toHaveProperty('linesCursor');
    const filed = await wholePeriod({ startDate: 'A', endDate: 'B', status: 'filed', lines: [line(1), line(2)], linesCursor: 'l2' } as never, call);
    expect(filed.lines).toEqual([line(1), line(2), line(3)]);
    expect(asked.map(([n, a]) => [n, a.cursor])).toEqual([
      ['vat_period_preview', undefined],
      ['vat_period_lines_page', 'l1'],
      ['vat_period_lines_page', 'l2'],
    ]);
  });

  it('stops on a page that names its own cursor again', async () => {
    const { call } = core({
      gl_report_get: [{ journals: [], trialBalance: [], journalsCursor: 'c' }],
      gl_journals_page: [{ journals: [], journalsCursor: 'c' }],
    });
    await expect(readLedger('a', 'b', call)).rejects.toThrow();
  });
});
