// What the « Caisse » page reads of one business day. The day's treasury, its
// closure and the closing draft are for those who may see the whole day's
// cash; anyone else asks only for their own movements of this till's drawer
// (the core gives them nothing more), so the page still lists them and offers
// the movements their rights allow.
import { callCore } from '../../data/commands';
import type { CashMovement, TreasurySummary } from '../../till/drawer/movements';
import { CASH_CONTROL_KEY, readCashControlMode, type CashControlMode } from '../../till/protocol/cash_control';
import { readClosingDraft, type ClosingDraft } from '../kit/day_close';

export interface CashDay {
  /** Absent when the person may not see the day's treasury. */
  summary?: TreasurySummary & Record<string, number | null | undefined>;
  closure?: { closedAt?: string } | null;
  draft?: ClosingDraft;
  movements: CashMovement[];
  mode: CashControlMode;
  wholeDay: boolean;
}

const list = <T,>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export async function loadCashDay(date: string, wholeDay: boolean): Promise<CashDay> {
  const [summary, closure, draft, movements, mode] = await Promise.all([
    wholeDay ? callCore<CashDay['summary']>('treasury_summary_get', { scope: { businessDate: date } }) : undefined,
    wholeDay ? callCore<CashDay['closure']>('closure_get', { businessDate: date }) : undefined,
    wholeDay ? readClosingDraft(date).catch(() => undefined) : undefined,
    callCore('cash_list').then((v) => list<CashMovement>(v)),
    callCore('settings_get', { key: CASH_CONTROL_KEY }).then(readCashControlMode, () => 'full' as const),
  ]);
  return {
    summary,
    closure,
    draft,
    movements: movements.filter((m) => m.businessDate === date).sort((a, b) => (a.timestamp < b.timestamp ? 1 : -1)),
    mode,
    wholeDay,
  };
}
