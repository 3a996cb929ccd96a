// The periods the money screens offer: the last n days up to today, as
// local "YYYY-MM-DD" days.
import { daysBefore, localDayOf } from './dates';

export type Period = 'today' | 'week' | 'month' | 'year';

export const PERIOD_DAYS: Record<Period, number> = { today: 1, week: 7, month: 30, year: 365 };

export interface DayRange {
  from: string;
  to: string;
}

export function periodRange(period: Period, now: Date = new Date()): DayRange {
  const to = localDayOf(now);
  return { from: daysBefore(to, PERIOD_DAYS[period] - 1), to };
}

/** Whether a timestamp or day falls inside the range (by its local day). */
export function inRange(day: string, range: DayRange): boolean {
  return day >= range.from && day <= range.to;
}
