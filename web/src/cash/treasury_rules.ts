// The treasury screen's pure rules: what a transfer needs, when a variance
// needs the manager's note, and what a day's closure moves to the safe.
import { bookCents } from '../data/book_cents';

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

// ── The day's blockers, the closing flow's figures and its confirmation ──

export type CashMode = 'off' | 'light' | 'full';

export interface DraftRegisterState {
  registerId: string;
  registerName: string;
  counted?: number | null;
  variance?: number | null;
  suggestedCarried?: number;
  verified?: boolean;
  countedAssumed?: boolean;
  activeSessionCount?: number;
  uncountedSessionCount?: number;
  unresolvedHandoverCount?: number;
}

export interface DraftState {
  alreadyFinalized?: boolean;
  canFinalize?: boolean;
  registers: readonly DraftRegisterState[];
}

/** One reason the day cannot be closed yet: a text key (singular or plural by `count`) and its register. */
export interface Blocker {
  key: string;
  count: number;
  registerId: string;
  registerName: string;
}

const counted = (n: number | undefined) => Math.max(0, Number(n) || 0);
const one = (count: number, stem: string) => `${stem}.${count === 1 ? 'one' : 'many'}`;

/**
 * Why the day cannot be closed: unresolved handovers in every mode; open
 * sessions and drawers not counted (or no count at all) only in mode "full".
 */
export function closureBlockers(draft: DraftState | null | undefined, mode: CashMode): Blocker[] {
  if (!draft || draft.alreadyFinalized) return [];
  if (draft.registers.length === 0) return [{ key: 'treasury.closure.noRegister', count: 0, registerId: '', registerName: '' }];
  const out: Blocker[] = [];
  for (const r of draft.registers) {
    const at = { registerId: r.registerId, registerName: r.registerName };
    const handovers = counted(r.unresolvedHandoverCount);
    if (handovers > 0) out.push({ key: one(handovers, 'treasury.block.handover'), count: handovers, ...at });
    if (mode !== 'full') continue;
    const open = counted(r.activeSessionCount);
    if (open > 0) out.push({ key: one(open, 'treasury.block.open'), count: open, ...at });
    const uncounted = counted(r.uncountedSessionCount);
    if (uncounted > 0) out.push({ key: one(uncounted, 'treasury.block.uncounted'), count: uncounted, ...at });
    else if (r.counted === null || r.counted === undefined) out.push({ key: 'treasury.block.noCount', count: 0, ...at });
  }
  return out;
}

export type ClosureStep = 'resolve' | 'count' | 'verify';
export const CLOSURE_STEPS: readonly ClosureStep[] = ['resolve', 'count', 'verify'];
const COUNTING = /^treasury\.block\.(uncounted|noCount)/;

/**
 * The full closure's steps: "Résoudre" holds the handovers, open sessions and
 * a day without tills, "Compter" the drawers left to count. Every step stays
 * reachable (the last one says why it cannot finalise yet); the closure opens
 * on the first step with something left.
 */
export function closureSteps(draft: DraftState | null | undefined) {
  const all = closureBlockers(draft, 'full');
  const count = all.filter((b) => COUNTING.test(b.key));
  const resolve = all.filter((b) => !COUNTING.test(b.key));
  const first: ClosureStep = resolve.length > 0 ? 'resolve' : count.length > 0 ? 'count' : 'verify';
  return { resolve, count, first };
}

/** A register's count as the "Compter" step shows it. */
export function registerCountState(r: DraftRegisterState): 'counted' | 'assumed' | 'uncounted' {
  if (r.countedAssumed) return 'assumed';
  return known(r.counted) && counted(r.uncountedSessionCount) === 0 ? 'counted' : 'uncounted';
}

/** Why the last step cannot finalise, or null when it can. */
export function finalizeUnavailable(draft: (DraftState & { reconciliationComplete?: boolean }) | null | undefined): 'treasury.closure.sealingNeeded' | 'treasury.closure.notReady' | null {
  if (draft?.canFinalize) return null;
  return draft?.reconciliationComplete ? 'treasury.closure.sealingNeeded' : 'treasury.closure.notReady';
}

export interface DaySummary {
  salesRevenue?: number | null;
  cashSalesIn?: number | null;
  returns?: number | null;
  nonCashReturns?: number | null;
  netSales?: number | null;
  openingFloat?: number | null;
  deposits?: number | null;
  withdrawals?: number | null;
  theoreticalExpected?: number | null;
  saleCount?: number | null;
}

const known = (v: number | null | undefined): v is number => typeof v === 'number' && Number.isFinite(v);
// To the cent as the books round it (a half cent away from zero), never -0.
const cents = (v: number) => bookCents(v) || 0;

/** The nine figures of the closing flow and of "Rapport X", in their order; null shows "—". */
export function closingFigures(s: DaySummary | null | undefined): { key: string; value: number | null }[] {
  const sales = s?.salesRevenue;
  const cash = s?.cashSalesIn;
  const returns = known(s?.returns) ? s.returns + (known(s?.nonCashReturns) ? s.nonCashReturns : 0) : null;
  const net = known(s?.netSales) ? s.netSales : known(sales) && returns !== null ? cents(sales - returns) : null;
  return [
    { key: 'treasury.fig.sales', value: known(sales) ? sales : null },
    { key: 'treasury.fig.cashSales', value: known(cash) ? cash : null },
    { key: 'treasury.fig.otherPayments', value: known(sales) && known(cash) ? cents(Math.max(0, sales - cash)) : null },
    { key: 'treasury.fig.returns', value: returns === null ? null : cents(-returns) },
    { key: 'treasury.fig.net', value: net },
    { key: 'treasury.fig.opening', value: known(s?.openingFloat) ? s.openingFloat : null },
    { key: 'treasury.fig.deposits', value: known(s?.deposits) ? s.deposits : null },
    { key: 'treasury.fig.withdrawals', value: known(s?.withdrawals) ? cents(-s.withdrawals) : null },
    { key: 'treasury.fig.expected', value: known(s?.theoreticalExpected) ? s.theoreticalExpected : null },
  ];
}

/** "Enregistré", "Non fourni" or "En attente": the state of the day's counts. */
export function countStatus(
  draft: DraftState | null | undefined,
  closure: { registers: readonly { verified?: boolean; countedAssumed?: boolean }[] } | null | undefined,
): 'recorded' | 'assumed' | 'pending' {
  // A closure sealed before it said which drawers nobody counted reads by whether they were verified.
  if (closure) return closure.registers.some((r) => (r.countedAssumed === undefined ? !r.verified : r.countedAssumed)) ? 'assumed' : 'recorded';
  const regs = draft?.registers ?? [];
  if (regs.some((r) => r.countedAssumed)) return 'assumed';
  if (regs.length > 0 && regs.every((r) => known(r.counted))) return 'recorded';
  return 'pending';
}

/** Every register verified: the report reads "Vérifiée". */
export const allVerified = (regs: readonly { verified?: boolean }[]): boolean => regs.length > 0 && regs.every((r) => r.verified === true);

export interface OpenSession {
  userName: string;
  status: string;
}

/** What the last confirmation of the closing flow says: its question, the sessions settled, what happens to the counts, its button. */
export function closingConfirmation(draft: DraftState, sessions: readonly OpenSession[]) {
  const action = draft.registers.length === 1 ? 'treasury.light.closeTill' : 'treasury.light.closeDay';
  const verified = allVerified(draft.registers);
  const open = sessions.filter((s) => s.status === 'active');
  const names = [...new Set(open.map((s) => s.userName))].join(', ');
  return {
    action,
    question: verified ? 'treasury.light.ask' : 'treasury.light.askUnverified',
    settled: open.length > 0 ? { names, count: open.length } : null,
    counts: verified ? 'treasury.light.sealed' : 'treasury.light.unverified',
    button: verified ? 'treasury.light.confirm' : 'treasury.light.confirmUnverified',
  };
}

/** Staff pay handed out from a till: the 8 latest, newest first. */
export interface StaffPayment {
  id: string;
  kind: string;
  employeeName: string;
  amount: number;
  registerId?: string | null;
  paidAt: string;
  cancelledAt?: string | null;
}

export function tillStaffPayments(list: unknown): StaffPayment[] {
  if (!Array.isArray(list)) return [];
  return (list as StaffPayment[])
    .filter((p) => p && typeof p.registerId === 'string' && p.registerId !== '')
    .sort((a, b) => String(b.paidAt).localeCompare(String(a.paidAt)))
    .slice(0, 8);
}

/** The year-month-day `days` before a year-month-day. */
export function daysBefore(day: string, days: number): string {
  const d = new Date(`${day}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() - days);
  return d.toISOString().slice(0, 10);
}

/** The last 60 days of staff payments; a failed read (a core without pay) is an empty list. */
export async function readStaffPayments(invoke: (name: string, args: Record<string, unknown>) => Promise<unknown>, today: string): Promise<StaffPayment[]> {
  try {
    return tillStaffPayments(await invoke('staff_payments_list', { from: daysBefore(today, 60), to: today }));
  } catch {
    return [];
  }
}

/** A handover's retained amount or a manager's count: a number of 0 or more. */
export const amountAtLeastZero = (v: number): boolean => Number.isFinite(v) && v >= 0;

/** The days to choose from: the treasury's, the selected one and today, once each, newest first. */
export function dayList(days: readonly string[], selected: string, today: string): string[] {
  return [...new Set([...days, selected, today].filter((d) => /^\d{4}-\d{2}-\d{2}$/.test(d)))].sort().reverse();
}

// ── The day's drawers: what was counted, who has not counted, and each register's chain of sessions ──

export interface DaySession {
  id: string;
  userName: string;
  registerId: string;
  status: string;
  startTime?: string;
  endTime?: string | null;
  openingCash?: number | null;
  actualCash?: number | null;
  variance?: number | null;
  handedOverToSessionId?: string | null;
}

const handedOver = (s: DaySession) => Boolean(s.handedOverToSessionId);

/**
 * The counted total and the day's variance: per register, its drawer's last
 * count (the newest ended session that handed nothing over; a session
 * started after another one ended opens on the whole day's expected cash, so
 * adding the counts would count that cash twice), and the drawers not
 * counted (never reported in mode "off"). As the closure reads it, a drawer
 * whose newest ended session has no count, or that a session still works,
 * has no count: an older count no longer holds the cash taken since.
 * A drawer handed over is the exception: the next session opens on the cash
 * counted at the handover, not on the expected cash, so a shortage found
 * then is in no later count and is added on its own.
 */
export function drawerFigures(sessions: readonly DaySession[], mode: CashMode) {
  const kept = sessions.filter((s) => !handedOver(s));
  const uncounted = mode === 'off' ? [] : kept.filter((s) => !known(s.actualCash));
  const last = new Map<string, DaySession>();
  const working = new Set(kept.filter((s) => s.status === 'active').map((s) => s.registerId));
  const when = (s: DaySession) => `${s.endTime ?? s.startTime ?? ''}|${s.startTime ?? ''}|${s.id}`;
  for (const s of kept) {
    if (s.status === 'active') continue;
    const seen = last.get(s.registerId);
    if (!seen || when(s) > when(seen)) last.set(s.registerId, s);
  }
  const ends = [...last.values()].filter((s) => known(s.actualCash) && !working.has(s.registerId));
  const handedOn = sessions.filter((s) => handedOver(s) && sessions.some((x) => x.id === s.handedOverToSessionId));
  return {
    counted: cents(ends.reduce((sum, s) => sum + (s.actualCash as number), 0)),
    variance: cents([...ends, ...handedOn].reduce((sum, s) => sum + (known(s.variance) ? s.variance : 0), 0)),
    uncounted: uncounted.map((s) => s.userName),
  };
}

/**
 * The count a manager may make of a session, or null when there is none to
 * make: a session not handed over and never counted, and one still open
 * whose count waits for its explanation (its cashier gone, nobody else could
 * finish it, and a full closure waits on it). That one keeps its count: the
 * manager confirms it with a reason, prefilled here.
 */
export function managerCountOffer(s: DaySession): { amount: string } | null {
  if (handedOver(s)) return null;
  if (!known(s.actualCash)) return { amount: '' };
  return s.status === 'active' ? { amount: String(s.actualCash) } : null;
}

export interface ChainLink {
  session: DaySession;
  /** "handover" when passed to the next session, else "safe". */
  end: 'handover' | 'safe';
}

/** Per register, its sessions in start order, from the first one's opening cash. */
export function sessionChains(sessions: readonly DaySession[]): { registerId: string; opening: number | null; links: ChainLink[] }[] {
  const by = new Map<string, DaySession[]>();
  for (const s of sessions) by.set(s.registerId, [...(by.get(s.registerId) ?? []), s]);
  return [...by.entries()].map(([registerId, list]) => {
    const ordered = [...list].sort((a, b) => String(a.startTime ?? '').localeCompare(String(b.startTime ?? '')));
    return {
      registerId,
      opening: known(ordered[0]?.openingCash) ? (ordered[0].openingCash as number) : null,
      links: ordered.map((s) => ({ session: s, end: handedOver(s) && list.some((x) => x.id === s.handedOverToSessionId) ? 'handover' : 'safe' })),
    };
  });
}

/** A session's own cash movements other than its sales and handovers, newest first. */
export function attributedMovements<M extends { sessionId: string | null; type: string; timestamp: string }>(all: readonly M[], sessionId: string): M[] {
  return all
    .filter((m) => m.sessionId === sessionId && m.type !== 'sale' && m.type !== 'handover')
    .sort((a, b) => String(b.timestamp).localeCompare(String(a.timestamp)));
}
