// The shop's cash-control mode and the float a register remembers, as the
// settings store keeps them, and the till's own local day.

export type CashControlMode = 'off' | 'light' | 'full';

export const CASH_CONTROL_KEY = 'cash_control_mode';
export const rememberedFloatKey = (registerId: string): string => `opening_float:${registerId}`;

/** A setting may come back as the value itself or as JSON text of it. */
function unwrap(value: unknown): unknown {
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value);
  } catch {
    return value;
  }
}

/** "off", "light" or "full"; anything else reads as "full". */
export function readCashControlMode(value: unknown): CashControlMode {
  const v = unwrap(value);
  return v === 'off' || v === 'light' ? v : 'full';
}

/** A number ≥ 0, else none. */
export function readRememberedFloat(value: unknown): number | undefined {
  const v = unwrap(value);
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) && n >= 0 ? n : undefined;
}

/** The local calendar day as year-month-day. */
export function localDay(now: Date): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${p(now.getMonth() + 1)}-${p(now.getDate())}`;
}

/** An opening float typed in the day dialog: an unreadable number counts as 0. */
export function readOpeningFloat(text: string): number {
  const n = Number(text.replace(/\s+/g, '').replace(',', '.'));
  return Number.isFinite(n) && n >= 0 ? n : 0;
}

export interface WorkSession {
  id: string;
  userId: string;
  userName?: string;
  registerId: string;
  businessDate: string;
  status: string;
  startTime?: string;
  openingCash?: number | null;
  actualCash?: number | null;
  /** Given only to an account that may see them (the blind count keeps them from a cashier). */
  expectedCash?: number | null;
  variance?: number | null;
  note?: string | null;
}

export interface RegisterShift {
  id: string;
  registerId: string;
  businessDate: string;
  openedAt?: string;
  openingFloat?: number | null;
  status: string;
}

export interface PendingHandover {
  id: string;
  status: string;
  offeredAmount?: number | null;
  fromUserName?: string | null;
  [extra: string]: unknown;
}

/** A count the core kept but did not close on: the session stays active with its amount. */
export function isLockedCount(session: WorkSession | null | undefined): boolean {
  return !!session && session.status === 'active' && typeof session.actualCash === 'number';
}
