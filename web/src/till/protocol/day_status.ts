// The business day as the core's clock sees it. A till whose own clock is
// off (a day ahead, a day back, another time zone) shows and writes the
// core's day, never the window's.
import { callCore } from '../../data/commands';
import { refusalCode } from '../../data/refusal';

export interface DayStatus {
  /** The core's date. */
  today: string;
  /** The day the register's writes belong to: its open day, else today. */
  day: string;
  /** 'open', 'closing', 'closed', or 'none' before the day is opened. */
  state: string;
  /** The day after `day`: when selling resumes after a closure. */
  nextDay: string;
  /** What the drawer was left with while no day is open on the register (the cash a new day opens on). */
  carried?: number;
}

const isDate = (v: unknown): v is string => typeof v === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(v);

export function readDayStatus(raw: unknown): DayStatus | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!isDate(r.today) || !isDate(r.day) || typeof r.state !== 'string' || !isDate(r.nextDay)) return null;
  const carried = typeof r.carried === 'number' && Number.isFinite(r.carried) && r.carried >= 0 ? r.carried : undefined;
  return { today: r.today, day: r.day, state: r.state, nextDay: r.nextDay, ...(carried === undefined ? {} : { carried }) };
}

/** The core's day, or null when it cannot be read (an older core): the window's clock then serves. */
export async function loadDayStatus(): Promise<DayStatus | null> {
  try {
    return readDayStatus(await callCore('business_day_status'));
  } catch {
    return null;
  }
}

/** A day that takes no more sales: closed, or being closed. */
export const dayClosed = (s: DayStatus | null): s is DayStatus => !!s && (s.state === 'closed' || s.state === 'closing');

/**
 * A refusal for want of an open day while the day turns out closed under the
 * till (the closure ended its shift): the cashier cannot open that day again,
 * so the till tells it is closed rather than the refusal's "open the day".
 */
export async function refusedForAClosedDay(failure: unknown, status: () => Promise<DayStatus | null> = loadDayStatus): Promise<boolean> {
  const code = refusalCode(failure);
  return (code === 'day.required' || code === 'day.closed') && dayClosed(await status());
}

/** "18/12" of "2026-12-18". */
export const dayAndMonth = (date: string) => `${date.slice(8, 10)}/${date.slice(5, 7)}`;
