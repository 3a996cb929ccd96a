// The rules of the team board that do not draw anything: the texts of a
// member's day, the month grid of a person's sheet, the times typed in the
// attendance dialogs and the deduction a manager is offered for an absence.

export type DayState = 'off' | 'present' | 'left' | 'absent' | 'expected' | 'assumed';

export interface MemberToday {
  state: DayState;
  since: string | null;
  leftAt: string | null;
  hours: number;
  lateMinutes: number;
  absenceKind: string | null;
  absenceNote: string | null;
  openEntryId: string | null;
}

export interface TeamMember {
  employeeId: string;
  employeeNumber: string;
  name: string;
  jobTitle: string;
  photoData: string | null;
  linkedUserId: string | null;
  status: 'active' | 'upcoming' | 'left';
  employmentStart: string;
  employmentEnd: string | null;
  trackArrivals: boolean;
  expectedArrival: string | null;
  today: MemberToday;
  month: { daysPresent: number; hours: number; absences: number; lateCount: number };
}

export interface AttendanceFix {
  kind: 'open-shift';
  entryId: string;
  employeeId: string;
  employeeName: string;
  clockIn: string;
}

export interface TeamOverview {
  today: string;
  members: TeamMember[];
  fixes: AttendanceFix[];
}

export interface PersonDay {
  date: string;
  state: 'before' | 'after' | 'present' | 'absent' | 'future' | 'none' | 'assumed';
  hours: number;
  lateMinutes: number;
  late: boolean;
  open: boolean;
  shifts: { id: string; clockIn: string; clockOut: string | null }[];
  absence: { id: string; kind: string; paid: boolean; deduction: number; note: string; locked: boolean } | null;
  remarks: { id: string; date: string; body: string; createdByName: string }[];
}

export interface PersonMonth {
  employeeId: string;
  month: string;
  trackArrivals: boolean;
  days: PersonDay[];
  daysPresent: number;
  hours: number;
  absences: number;
  lateCount: number;
  openDays: number;
}

export const ABSENCE_KINDS = ['absence', 'maladie', 'conge', 'retard'] as const;

/** The actions a member's row offers, in order. */
export function memberActions(m: TeamMember): ('out' | 'in' | 'absent')[] {
  if (m.status !== 'active') return [];
  const out: ('out' | 'in' | 'absent')[] = [];
  const s = m.today.state;
  if (s === 'present') out.push('out');
  if (m.trackArrivals && (s === 'expected' || s === 'left')) out.push('in');
  if (s === 'expected' || s === 'assumed') out.push('absent');
  return out;
}

/** "YYYY-MM-DDTHH:MM" of an instant in this PC's time, for a datetime field. */
export function localInputValue(date: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${p(date.getMonth() + 1)}-${p(date.getDate())}T${p(date.getHours())}:${p(date.getMinutes())}`;
}

/**
 * The instant a datetime field names, as the core reads times (UTC, "Z"),
 * or nothing when the field is empty or unreadable.
 */
export function isoOfInput(value: string): string | undefined {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2})?$/.test(value)) return undefined;
  const d = new Date(value);
  return Number.isNaN(d.getTime()) ? undefined : d.toISOString();
}

/** A departure the dialogs accept: after the arrival and not after now. */
export function departureAccepted(arrival: string, departure: string, now: Date): boolean {
  const a = Date.parse(arrival);
  const d = Date.parse(departure);
  return Number.isFinite(a) && Number.isFinite(d) && d > a && d <= now.getTime();
}

/** Days in the month of a "YYYY-MM-DD" date. */
export function daysInMonth(date: string): number {
  const [y, m] = date.split('-').map(Number);
  return new Date(Date.UTC(y, m, 0)).getUTCDate();
}

/** One day of a monthly salary, to the cent: what an unpaid absence takes. */
export function proposedDeduction(baseRate: number, date: string): number {
  return Math.round((baseRate / daysInMonth(date)) * 100) / 100;
}

/** The blank cells before the 1st in a grid whose weeks start on Monday. */
export function leadingBlanks(firstDay: string): number {
  const [y, m, d] = firstDay.split('-').map(Number);
  const weekday = new Date(Date.UTC(y, m - 1, d)).getUTCDay(); // 0 = Sunday
  return (weekday + 6) % 7;
}

/** The months a person's sheet can show: from the hiring month to this month. */
export function monthStep(month: string, by: number): string {
  const [y, m] = month.split('-').map(Number);
  const d = new Date(Date.UTC(y, m - 1 + by, 1));
  return `${d.getUTCFullYear()}-${String(d.getUTCMonth() + 1).padStart(2, '0')}`;
}
