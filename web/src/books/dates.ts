// Business dates ("YYYY-MM-DD") of the books screens, in the PC's local time.
const pad = (n: number) => String(n).padStart(2, '0');

export function dateText(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function localToday(now: Date = new Date()): string {
  return dateText(now);
}

export const isDateText = (s: unknown): s is string => typeof s === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(s);

/** The number of days of a month (month 1 to 12). */
export function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** The 1st of the month of `day`. */
export function monthStart(day: string): string {
  return `${day.slice(0, 7)}-01`;
}

/** The last day of the month of `day`. */
export function monthEnd(day: string): string {
  const y = Number(day.slice(0, 4));
  const m = Number(day.slice(5, 7));
  return `${day.slice(0, 7)}-${pad(daysInMonth(y, m))}`;
}

/** `day` moved by `months` months, its day of month kept or cut to the month's last day. */
export function addMonths(day: string, months: number): string {
  const y = Number(day.slice(0, 4));
  const m = Number(day.slice(5, 7)) - 1 + months;
  const year = y + Math.floor(m / 12);
  const month = ((m % 12) + 12) % 12 + 1;
  const d = Math.min(Number(day.slice(8, 10)), daysInMonth(year, month));
  return `${year}-${pad(month)}-${pad(d)}`;
}

/** The whole month before the month of `day`. */
export function previousMonth(day: string): { from: string; to: string } {
  const from = addMonths(monthStart(day), -1);
  return { from, to: monthEnd(from) };
}

/** "YYYY-MM" moved by `months`. */
export function addToMonth(month: string, months: number): string {
  return addMonths(`${month}-01`, months).slice(0, 7);
}

/** A business date read at noon local time (so no time zone moves its day). */
export function noon(day: string): Date {
  return new Date(`${day.slice(0, 10)}T12:00:00`);
}
