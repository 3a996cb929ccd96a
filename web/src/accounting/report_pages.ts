// The books' long lists arrive in pages: a reply lists at most a page of
// journals (or VAT lines) and, when more follow, the cursor to ask the next
// page with. These read every page, so a screen holds its whole list as if
// it had come in one reply.
import { callCore } from '../data/commands';
import type { Journal, LedgerReport, Statements } from './ledger_rules';
import type { VatLine, VatPeriod } from './vat_rules';

type Call = <T>(name: string, args: Record<string, unknown>) => Promise<T>;
const core: Call = (name, args) => callCore(name, args);

/** A list with the pages after it appended, read one after the other. */
export async function readRest<T>(
  list: T[],
  cursor: string | undefined,
  next: (cursor: string) => Promise<{ items: T[]; cursor?: string }>,
): Promise<T[]> {
  const all = [...list];
  let at = cursor;
  while (at) {
    const page = await next(at);
    for (const item of page.items) all.push(item);
    if (page.cursor === at) throw new Error('Curseur de page invalide');
    at = page.cursor;
  }
  return all;
}

interface JournalPage {
  journals: Journal[];
  journalsCursor?: string;
}

/** The journals of a range after the first page. */
function restOfJournals(call: Call, startDate: string, endDate: string, first: Journal[], cursor: string | undefined) {
  return readRest(first, cursor, async (at) => {
    const page = await call<JournalPage>('gl_journals_page', { startDate, endDate, cursor: at });
    return { items: page.journals, cursor: page.journalsCursor };
  });
}

/** The ledger of a range with all of its journals. */
export async function readLedger(startDate: string, endDate: string, call: Call = core): Promise<LedgerReport> {
  const { journalsCursor, ...report } = await call<LedgerReport & { journalsCursor?: string }>('gl_report_get', { startDate, endDate });
  return { ...report, journals: await restOfJournals(call, startDate, endDate, report.journals, journalsCursor) };
}

/** The statements with all the journals of both ranges. */
export async function readStatements(
  args: { startDate: string; endDate: string; comparativeStartDate: string; comparativeEndDate: string },
  call: Call = core,
): Promise<Statements> {
  const { currentJournalsCursor, comparativeJournalsCursor, ...s } = await call<
    Statements & { currentJournalsCursor?: string; comparativeJournalsCursor?: string }
  >('financial_statements_get', args);
  const currentJournals = await restOfJournals(call, args.startDate, args.endDate, s.currentJournals, currentJournalsCursor);
  const comparativeJournals = await restOfJournals(
    call,
    args.comparativeStartDate,
    args.comparativeEndDate,
    s.comparativeJournals,
    comparativeJournalsCursor,
  );
  return { ...s, currentJournals, comparativeJournals };
}

interface VatLinePage {
  lines: VatLine[];
  linesCursor?: string;
}

/** A period as a reply gave it (a preview, or the period just filed), with all of its lines. */
export async function wholePeriod(period: VatPeriod & { linesCursor?: string }, call: Call = core): Promise<VatPeriod> {
  const { linesCursor, ...rest } = period;
  const { startDate, endDate } = rest;
  const lines = await readRest(rest.lines, linesCursor, async (at) => {
    const page = await call<VatLinePage>('vat_period_lines_page', { startDate, endDate, cursor: at });
    return { items: page.lines, cursor: page.linesCursor };
  });
  return { ...rest, lines };
}

/** The VAT register of a range with all of its lines. */
export async function readVatPreview(startDate: string, endDate: string, call: Call = core): Promise<VatPeriod> {
  return wholePeriod(await call<VatPeriod & { linesCursor?: string }>('vat_period_preview', { startDate, endDate }), call);
}
