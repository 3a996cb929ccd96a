// The treasury screen's pure rules: what a transfer needs, when a variance
// needs the manager's note, and what a day's closure moves to the safe.

export type TransferRefusal = 'treasury.transfer.samePlace' | 'treasury.transfer.badAmount';

/** Why a transfer cannot be sent, or null. */
export function transferRefusal(from: string, to: string, amount: number): TransferRefusal | null {
  if (from === '' || to === '' || from === to) return 'treasury.transfer.samePlace';
  if (!Number.isFinite(amount) || amount <= 0) return 'treasury.transfer.badAmount';
  return null;
}

/** A variance of a cent or more is explained in the closure's note. */
export function needsNote(variance: number | null | undefined): boolean {
  return Math.abs(Number(variance) || 0) >= 0.01 - 1e-9;
}

/** What leaves the drawer for the safe when `carried` stays in it. */
export function toSafe(counted: number, carried: number): number {
  return Math.max(0, Math.round((counted - carried) * 100) / 100);
}

/** A carried amount: a number from 0 to what was counted. */
export function carriedValid(carried: number, counted: number): boolean {
  return Number.isFinite(carried) && carried >= 0 && carried <= counted + 0.005;
}

export interface ClosureCheck {
  canFinalize: boolean;
  registers: readonly { variance?: number | null; counted?: number | null; carried: number }[];
  note: string;
}

/** Why the day cannot be closed as entered, or null. */
export function closureRefusal(c: ClosureCheck): 'treasury.closure.notReady' | 'treasury.closure.noteNeeded' | 'treasury.closure.badCarried' | null {
  if (!c.canFinalize) return 'treasury.closure.notReady';
  if (c.registers.some((r) => needsNote(r.variance)) && c.note.trim() === '') return 'treasury.closure.noteNeeded';
  if (c.registers.some((r) => !carriedValid(r.carried, Number(r.counted) || 0))) return 'treasury.closure.badCarried';
  return null;
}

/** The key a closure id is kept under: a new id when the date or a carried amount changes. */
export function closureKey(date: string, registers: readonly { registerId: string; carried: number }[]): string {
  return `${date}|${registers.map((r) => `${r.registerId}=${r.carried}`).join(',')}`;
}
