// What the team list and a person's sheet say of a person's pay for a month,
// read from the pay month the core answers (managers only: the core refuses
// the pay month to anyone else, so nothing here is ever fed another's pay).
import type { PayLine } from '../payroll/payroll_rules';

export type MemberPay = { kind: 'to-decide' } | { kind: 'due'; amount: number } | { kind: 'paid' } | null;

/**
 * A person's pay of the month over all their lines: a line still to decide
 * wins (the amount is not known yet), then what is left to pay, then "paid"
 * when every line is paid. No line: nothing to say.
 */
export function memberPay(lines: readonly Pick<PayLine, 'employeeId' | 'state' | 'toPay'>[], employeeId: string): MemberPay {
  const own = lines.filter((l) => l.employeeId === employeeId);
  if (own.length === 0) return null;
  if (own.some((l) => l.state === 'to-decide')) return { kind: 'to-decide' };
  const due = own.filter((l) => l.state !== 'paid').reduce((sum, l) => sum + (Number.isFinite(l.toPay) ? l.toPay : 0), 0);
  if (due >= 0.005) return { kind: 'due', amount: Math.round(due * 100) / 100 };
  return own.every((l) => l.state === 'paid') ? { kind: 'paid' } : null;
}

/** The lines of one person, oldest period first. */
export function personLines<L extends Pick<PayLine, 'employeeId' | 'periodStart'>>(lines: readonly L[], employeeId: string): L[] {
  return lines.filter((l) => l.employeeId === employeeId).sort((a, b) => a.periodStart.localeCompare(b.periodStart));
}
