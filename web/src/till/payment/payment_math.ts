// The sums of the payment dialog: reading typed amounts, the stamp duty on
// cash, what the amount received means (exact, change, part payment, short
// of the stamp), the quick amounts, the customer's credit split and limit.
// Everything is computed in cents where a comparison could drift.
import { bookCents } from '../../data/book_cents';

/** Equality at cents. */
export const CENT_TOLERANCE = 0.005;
/** The largest amount a cashier may type; a bigger one is most likely a scan in the wrong field. */
export const MAX_AMOUNT = 9_999_999;

export const roundCents = (n: number): number => Math.round((n + Number.EPSILON * Math.sign(n)) * 100) / 100;

/**
 * A typed amount: spaces removed, "," read as ".". Answers undefined for an
 * empty text, NaN for an unreadable one, else the number (which may be
 * negative: the caller decides what it accepts).
 */
export function readAmount(text: string): number | undefined {
  const cleaned = text.replace(/\s+/g, '').replace(',', '.');
  if (cleaned === '') return undefined;
  if (!/^[-+]?(\d+\.?\d*|\.\d+)$/.test(cleaned)) return NaN;
  return Number(cleaned);
}

/** The stamp duty a cash payment of `total` carries (0 up to 300), on the total in cents as the core rounds it. */
export function stampDuty(total: number): number {
  const cents = Math.round(bookCents(total) * 100);
  if (cents <= 30_000) return 0;
  const rate = cents <= 3_000_000 ? 1 : cents <= 10_000_000 ? 1.5 : 2;
  const hundreds = Math.ceil(cents / 10_000);
  return Math.max(5, hundreds * rate);
}

export type PaymentMethod = 'cash' | 'card' | 'credit';

/** What the cashier must collect: the total, plus the stamp in cash when the shop levies it. */
export function amountDue(total: number, method: PaymentMethod, stampEnabled: boolean): { stamp: number; due: number } {
  const stamp = stampEnabled && method === 'cash' ? stampDuty(total) : 0;
  // In cents as the core books the drawer's movement: a weighed line's half cent goes up.
  return { stamp, due: bookCents(total + stamp) };
}

/** The change on `received` for a recorded `total`, against the total in cents as the drawer books it. */
export const changeOn = (received: number, total: number): number => roundCents(received - bookCents(total));

export type Received =
  | { kind: 'exact'; received: number; change: 0 }
  | { kind: 'change'; received: number; change: number }
  | { kind: 'part'; received: number; rest: number }
  | { kind: 'short-of-stamp'; received: number; missing: number }
  | { kind: 'invalid' };

/** The meaning of the "Montant reçu" field for a ticket `total` and an amount `due`. */
export function classifyReceived(text: string, total: number, due: number): Received {
  const value = readAmount(text);
  if (value === undefined) return { kind: 'exact', received: due, change: 0 };
  if (!Number.isFinite(value) || value < 0 || value > MAX_AMOUNT) return { kind: 'invalid' };
  if (value >= due - CENT_TOLERANCE) {
    const change = roundCents(value - due);
    return change <= CENT_TOLERANCE ? { kind: 'exact', received: value, change: 0 } : { kind: 'change', received: value, change };
  }
  if (value < total - CENT_TOLERANCE) return { kind: 'part', received: value, rest: roundCents(total - value) };
  return { kind: 'short-of-stamp', received: value, missing: roundCents(due - value) };
}

/** The smallest multiples of 100, 500, 1,000 and 2,000 above `amount`, without repeats, at most three. */
export function quickAmounts(amount: number): number[] {
  const out: number[] = [];
  for (const step of [100, 500, 1000, 2000]) {
    const next = (Math.floor(amount / step + 1e-9) + 1) * step;
    if (!out.includes(next)) out.push(next);
  }
  return out.slice(0, 3);
}

export interface CreditSplit {
  creditUsed: number;
  rest: number;
  deposit: number;
  change: number;
  remainder: number;
}

/**
 * A customer with balance `balance` (credit when above 0) pays a ticket of
 * `total` with `paid` in cash: the credit goes first, the cash then covers
 * what is left, any excess is change, and the remainder stays on account.
 */
export function creditSplit(balance: number, total: number, paid: number): CreditSplit {
  const b = roundCents(balance);
  const t = roundCents(total);
  const p = roundCents(paid);
  const creditUsed = roundCents(Math.min(Math.max(0, b), t));
  const rest = roundCents(t - creditUsed);
  const deposit = roundCents(Math.min(Math.max(0, p), rest));
  return { creditUsed, rest, deposit, change: roundCents(p - deposit), remainder: roundCents(rest - deposit) };
}

export interface CreditLimitView {
  /** Only for a customer with a limit above 0. */
  applies: boolean;
  outstanding: number;
  available: number;
  exceeded: boolean;
}

export function creditLimitView(balance: number, limit: number, total: number): CreditLimitView {
  if (!(limit > 0)) return { applies: false, outstanding: 0, available: 0, exceeded: false };
  const outstanding = roundCents(Math.max(0, -balance));
  const available = roundCents(Math.max(0, limit - outstanding));
  const exceeded = Math.max(0, total - balance) > limit + CENT_TOLERANCE;
  return { applies: true, outstanding, available, exceeded };
}

/** The balance note of the customer strip: owes, has credit, or nothing near 0. */
export function balanceNote(balance: number): { kind: 'owes' | 'credit'; amount: number } | undefined {
  if (balance < -CENT_TOLERANCE) return { kind: 'owes', amount: roundCents(-balance) };
  if (balance > CENT_TOLERANCE) return { kind: 'credit', amount: roundCents(balance) };
  return undefined;
}
