// The drawer as the till shows it: the balance the core checks pay-outs
// against, the check of a withdrawal, and how each cash movement reads.
import { CENT_TOLERANCE, MAX_AMOUNT, readAmount } from '../payment/payment_math';

export interface CashMovement {
  id: string;
  type: string;
  amount: number;
  timestamp: string;
  note: string | null;
  userId: string;
  userName: string;
  registerId: string;
  businessDate: string;
  sessionId: string | null;
  shiftId: string | null;
  sourceId?: string | null;
}

export interface TreasurySummary {
  businessDate?: string;
  openingFloat?: number | null;
  salesRevenue?: number | null;
  custodyExpected?: number | null;
  [extra: string]: unknown;
}

/** The drawer balance of the summary, or null when the core withholds it. */
export function custodyOf(summary: TreasurySummary | null | undefined): number | null {
  const v = summary?.custodyExpected;
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

export type CashAmountCheck =
  | { ok: true; amount: number }
  | { ok: false; error: 'invalid' | 'too-large' | 'insufficient' };

/**
 * A cash-in or cash-out amount: above 0 and at most 9,999,999; a withdrawal
 * may not exceed the drawer balance. Without a known balance the till leaves
 * the check to the core.
 */
export function checkCashAmount(text: string, kind: 'add' | 'remove', balance: number | null): CashAmountCheck {
  const amount = readAmount(text);
  if (amount === undefined || !Number.isFinite(amount) || amount <= 0) return { ok: false, error: 'invalid' };
  if (amount > MAX_AMOUNT) return { ok: false, error: 'too-large' };
  if (kind === 'remove' && balance !== null && amount > balance + CENT_TOLERANCE) return { ok: false, error: 'insufficient' };
  return { ok: true, amount };
}

export interface MovementView {
  /** Text keys of the code in capitals and of the label; an unknown type shows its own name. */
  codeKey?: string;
  labelKey?: string;
  code: string;
  sign: '+' | '−' | '';
}

const SIGNS: Record<string, '+' | '−' | ''> = {
  sale: '+',
  add: '+',
  remove: '−',
  return: '−',
  handover: '',
  opening_float: '+',
};

export function movementView(type: string): MovementView {
  const sign = SIGNS[type];
  if (sign === undefined) return { code: type.toUpperCase(), sign: '' };
  return { codeKey: `till.movement.code.${type}`, labelKey: `till.movement.label.${type}`, code: type, sign };
}

/** The latest movements of one work session, newest first. */
export function sessionMovements(all: readonly CashMovement[], sessionId: string, count = 8): CashMovement[] {
  return all
    .filter((m) => m.sessionId === sessionId)
    .sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0))
    .slice(0, count);
}

