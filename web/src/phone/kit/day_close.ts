// Closing a business day from the phone: the closing draft read, finalised
// when it can be (each register carrying its suggested amount) under one
// closure id kept until the close succeeds, so that an answer lost on the
// way never closes the day twice; otherwise the reasons that block it.
import { callCore } from '../../data/commands';
import { randomUuid } from '../../data/new_id';
import { readJson, writeKey } from '../../data/storage';
import { closureBlockers, type CashMode, type DraftState, type Blocker } from '../../cash/treasury_rules';

export const CLOSURE_IDS_KEY = 'kr-phone-closure-ids';

export type CloseOutcome = { kind: 'closed' } | { kind: 'blocked'; blockers: Blocker[] };

function pendingIds(): Record<string, string> {
  const v = readJson<Record<string, string>>(CLOSURE_IDS_KEY);
  return v && typeof v === 'object' ? v : {};
}

/** The id a close of `date` goes under: the one of an attempt not known to have succeeded, else a new one. */
export function closureIdFor(date: string, make: () => string = randomUuid): string {
  const ids = pendingIds();
  if (ids[date]) return ids[date];
  const id = `closure-${date}-${make()}`;
  writeKey(CLOSURE_IDS_KEY, JSON.stringify({ ...ids, [date]: id }));
  return id;
}

export function closureDone(date: string): void {
  const ids = pendingIds();
  delete ids[date];
  writeKey(CLOSURE_IDS_KEY, JSON.stringify(ids));
}

export interface ClosingDraft extends DraftState {
  registers: DraftState['registers'];
}

/** What the day would leave in the drawers for tomorrow: the registers' suggested carried amounts. */
export const carriedTotal = (draft: DraftState) => draft.registers.reduce((s, r) => s + (r.suggestedCarried ?? 0), 0);

export async function readClosingDraft(date: string): Promise<ClosingDraft> {
  return callCore<ClosingDraft>('closure_draft_get', { businessDate: date });
}

export async function closeDay(date: string, mode: CashMode, draft?: ClosingDraft): Promise<CloseOutcome> {
  const d = draft ?? (await readClosingDraft(date));
  if (d.alreadyFinalized) {
    closureDone(date);
    return { kind: 'closed' };
  }
  if (!d.canFinalize) return { kind: 'blocked', blockers: closureBlockers(d, mode) };
  await callCore('closure_finalize', {
    closureId: closureIdFor(date),
    businessDate: date,
    note: '',
    registers: d.registers.map((r) => ({ registerId: r.registerId, carried: r.suggestedCarried ?? 0 })),
  });
  closureDone(date);
  return { kind: 'closed' };
}

/** The blocking reasons as one text, in the language's words. */
export function blockerText(blockers: readonly Blocker[], t: (k: string, v?: Record<string, unknown>) => string): string {
  return blockers.map((b) => (b.registerName ? `${b.registerName} : ${t(b.key, { count: b.count })}` : t(b.key, { count: b.count }))).join(', ');
}
