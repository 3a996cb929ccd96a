// The ledger's reads under their cache keys, and the manual entry.
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { oneWritePerOpening } from '../data/write_once';
import type { LiveDomain } from '../data/live_relay';
import { cachedValue, refreshCached } from '../data/use_cached';
import type { GlAccount, LedgerReport, ManualDraft, Statements } from './ledger_rules';
import { manualJournal } from './ledger_rules';
import { readLedger, readStatements } from './report_pages';

/** The books change with money, staff pay and the books' own writes. */
export const BOOKS_DOMAINS: readonly LiveDomain[] = ['accounting', 'staff', 'cash', 'other'];

export const accountsValue = () =>
  cachedValue(['gl-accounts'], async () => {
    const list = await callCore<GlAccount[]>('gl_accounts_list');
    return Array.isArray(list) ? list : [];
  }, [] as GlAccount[]);

export const ledgerValue = (startDate: string, endDate: string) =>
  cachedValue(['gl-report', startDate, endDate], () => readLedger(startDate, endDate), null as LedgerReport | null);

export const statementsValue = (startDate: string, endDate: string, comparativeStartDate: string, comparativeEndDate: string) =>
  cachedValue(
    ['financial-statements', startDate, endDate, comparativeStartDate, comparativeEndDate],
    () => readStatements({ startDate, endDate, comparativeStartDate, comparativeEndDate }),
    null as Statements | null,
  );

/**
 * The one journal of a form's opening: kept for good once posted, so sent
 * again after a lost reply, edited or not, it is posted once.
 */
export function manualJournalOfOpening(): (draft: ManualDraft) => Promise<void> {
  const send = oneWritePerOpening('gl_manual_journal_post', newId('gl-manual'));
  return async (draft) => {
    await send({ draft: manualJournal(draft) });
    refreshCached('gl-report');
    refreshCached('financial-statements');
  };
}
