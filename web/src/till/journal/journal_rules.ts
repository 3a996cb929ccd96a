// The sales journal's pure rules: which sales it shows, what a refund gives
// back, what putting a cash sale on a customer's account does to the money,
// and what is left to deliver. The dialogs only show what these decide.
import { bookCents } from '../../data/book_cents';
import type { Sale } from '../../data/sales_types';

/** The journal reads this many days at a time. */
export const JOURNAL_DAYS = 30;
/** Rows shown at a time. */
export const JOURNAL_PAGE = 50;

// To the cent as the core books it (a half cent away from zero): the drawer's
// correction and the account shown are what the move will record.
const cents = (x: number): number => bookCents(x) || 0;
export interface Range {
  from: string;
  to: string;
}

function dayText(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}
function shifted(day: string, days: number): Date {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y, m - 1, d + days, 12);
}

/**
 * The first range read, as the business dates `sales_between` takes: the
 * last 30 days, and tomorrow too, so that a till whose clock lags the
 * shop's server still sees the newest sales.
 */
export function firstRange(now: Date): Range {
  const today = dayText(now);
  return { from: dayText(shifted(today, 1 - JOURNAL_DAYS)), to: dayText(shifted(today, 1)) };
}

/** "Afficher la suite" past the read range: the 30 days before `range`. */
export function rangeBefore(range: Range): Range {
  return { from: dayText(shifted(range.from, -JOURNAL_DAYS)), to: dayText(shifted(range.from, -1)) };
}

export interface JournalFilter {
  /** "YYYY-MM-DD" or empty. */
  from: string;
  to: string;
  search: string;
}

/** The sales shown: within the dates (whole days) and matching the search, newest first. */
export function filterSales(sales: readonly Sale[], f: JournalFilter, names: ReadonlyMap<string, string> = new Map()): Sale[] {
  const from = f.from ? new Date(`${f.from}T00:00:00.000`).getTime() : -Infinity;
  const to = f.to ? new Date(`${f.to}T23:59:59.999`).getTime() : Infinity;
  const q = f.search.trim().toLowerCase();
  return sales
    .filter((s) => {
      const at = new Date(s.timestamp).getTime();
      if (at < from || at > to) return false;
      if (q === '') return true;
      const customer = customerName(s, names) ?? '';
      return (
        s.id.toLowerCase().includes(q) ||
        s.cashierName.toLowerCase().includes(q) ||
        customer.toLowerCase().includes(q) ||
        s.items.some((i) => i.name.toLowerCase().includes(q))
      );
    })
    .sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0));
}

/** The sale's customer: its own name, else the contact its id names. */
export function customerName(s: Sale, names: ReadonlyMap<string, string>): string | undefined {
  if (s.clientName) return s.clientName;
  return s.clientId ? names.get(s.clientId) : undefined;
}

/** Merges sales into the list by id (newer record wins), newest first. */
export function mergeSales(list: readonly Sale[], changed: readonly Sale[], removed: readonly string[] = []): Sale[] {
  const byId = new Map(list.map((s) => [s.id, s] as const));
  for (const id of removed) byId.delete(id);
  for (const s of changed) byId.set(s.id, s);
  return [...byId.values()].sort((a, b) => (a.timestamp < b.timestamp ? 1 : a.timestamp > b.timestamp ? -1 : 0));
}

/** The header's net amount: the shown sales' totals less their customer returns. */
export function netAmount(sales: readonly Sale[], returns: readonly { sourceSaleId: string; total: number }[]): number {
  const shown = new Set(sales.map((s) => s.id));
  const sold = sales.reduce((sum, s) => sum + s.total, 0);
  const back = returns.filter((r) => shown.has(r.sourceSaleId)).reduce((sum, r) => sum + r.total, 0);
  return cents(sold - back);
}

export function isRefunded(s: Pick<Sale, 'refundedItems' | 'fullyRefunded'>, itemId: string): boolean {
  return Boolean(s.fullyRefunded) || (s.refundedItems ?? []).includes(itemId);
}

/** The item ids a full refund takes back: those not refunded yet. */
export function remainingItemIds(s: Sale): string[] {
  return [...new Set(s.items.filter((i) => !isRefunded(s, i.id)).map((i) => i.id))];
}

/**
 * What a refund of `itemIds` gives back, as the core pays it: the sale's
 * total without its stamp duty, shared out by the lines' signed values (a
 * ticket may sell one article and take another back) in cents. Each line
 * takes the cents the running sum reaches at it less those reached before,
 * so lines taken back one by one give back the total. Lines that come to
 * nothing together were each paid their own value; a selection worth less
 * than nothing gives back nothing.
 */
export function refundableShare(s: Pick<Sale, 'items' | 'total' | 'stampDuty'>, itemIds: readonly string[]): number {
  const value = (x: { price: number; quantity: number }) => x.price * x.quantity;
  const all = s.items.reduce((sum, i) => sum + value(i), 0);
  const paid = s.total - (s.stampDuty ?? 0);
  const ratio = Math.abs(all) > 2 ** -52 ? paid / all : 1;
  const chosen = new Set(itemIds);
  let running = 0;
  let before = 0;
  let part = 0;
  s.items.forEach((i, n) => {
    running += value(i);
    const upto = n === s.items.length - 1 ? bookCents(paid) : bookCents(running * ratio);
    if (chosen.has(i.id)) part += bookCents(upto - before);
    before = upto;
  });
  return Math.max(0, bookCents(part));
}

/** A refund or exchange reason: 3 to 500 characters once trimmed. */
export function reasonValid(reason: string): boolean {
  const n = reason.trim().length;
  return n >= 3 && n <= 500;
}

export type AccountPlan =
  | { kind: 'refused'; text: 'journal.account.negative' | 'journal.account.aboveTotal' | 'journal.account.stampHint' | 'journal.account.alreadyTheirs'; values: Record<string, number | string> }
  | { kind: 'nameOnly' }
  | { kind: 'credit'; onAccount: number; received: number; owed: number; drawerCorrection: number; stampDropped: number };

/**
 * Putting a cash sale of `total` (with `stamp` duty) on a customer's account
 * with `received` actually paid. Credit sales carry no stamp duty, so what
 * goes on the account is the total without it.
 */
export function accountPlan(total: number, stamp: number, received: number, already: { sameCustomer: boolean; name: string } = { sameCustomer: false, name: '' }): AccountPlan {
  if (!Number.isFinite(received) || received < 0) return { kind: 'refused', text: 'journal.account.negative', values: {} };
  if (received > total + 0.005) return { kind: 'refused', text: 'journal.account.aboveTotal', values: { amount: total } };
  if (received >= total - 0.005) {
    if (already.sameCustomer) return { kind: 'refused', text: 'journal.account.alreadyTheirs', values: { name: already.name } };
    return { kind: 'nameOnly' };
  }
  const onAccount = cents(total - stamp);
  if (received >= onAccount - 0.005) {
    return { kind: 'refused', text: 'journal.account.stampHint', values: { onAccount, total } };
  }
  return { kind: 'credit', onAccount, received, owed: cents(onAccount - received), drawerCorrection: cents(-(total - received)), stampDropped: cents(stamp) };
}

/** What is left to deliver of a line: sold less what active notes carry, never below 0. */
export function leftToDeliver(sold: number, delivered: number): number {
  return Math.max(0, sold - delivered);
}

/** Delivered quantity per 1-based line number on the sale's issued notes. */
export function deliveredByLine(notes: readonly { status: string; lines: readonly { sourceLineNo: number; quantity: number }[] }[]): Map<number, number> {
  const out = new Map<number, number>();
  for (const n of notes) {
    if (n.status !== 'issued') continue;
    for (const l of n.lines) out.set(l.sourceLineNo, (out.get(l.sourceLineNo) ?? 0) + l.quantity);
  }
  return out;
}

/** What is left to deliver of each line of the sale after its notes (a note line without its source line number stands for the line at its place); nothing of a refunded line, which the core refuses to deliver. */
export function leftOnSale(
  sale: Pick<Sale, 'items' | 'refundedItems' | 'fullyRefunded'>,
  notes: readonly { status: string; lines: readonly { sourceLineNo?: number | null; quantity: number }[] }[],
): number[] {
  const delivered = deliveredByLine(notes.map((n) => ({ status: n.status, lines: n.lines.map((l, i) => ({ sourceLineNo: l.sourceLineNo ?? i + 1, quantity: l.quantity })) })));
  return sale.items.map((item, i) => (isRefunded(sale, item.id) ? 0 : leftToDeliver(item.quantity, delivered.get(i + 1) ?? 0)));
}

/** The lines of a delivery note, or null when one is not positive-and-within-what-is-left. */
export function deliveryLines(asked: readonly number[], left: readonly number[]): { sourceLineNo: number; quantity: number }[] | null {
  const lines: { sourceLineNo: number; quantity: number }[] = [];
  for (let i = 0; i < asked.length; i++) {
    const q = asked[i];
    if (!Number.isFinite(q) || q < 0 || q > (left[i] ?? 0) + 0.000001) return null;
    if (q > 0) lines.push({ sourceLineNo: i + 1, quantity: q });
  }
  return lines.length > 0 ? lines : null;
}

export interface AccountEffect {
  balance: number;
  /** Balance − on account + paid: below 0 the customer owes. */
  newBalance: number;
  limit: number | null;
  /** What the limit still allows afterwards, when a limit is set. */
  available: number | null;
}

/** The customer's account after a credit plan: the "Compte client" section of the breakdown. */
export function accountEffect(plan: { onAccount: number; received: number }, customer: { balance?: number; creditLimit?: number }): AccountEffect {
  const balance = Number.isFinite(customer.balance) ? (customer.balance as number) : 0;
  const newBalance = cents(balance - plan.onAccount + plan.received);
  const limit = Number.isFinite(customer.creditLimit) && (customer.creditLimit as number) > 0 ? (customer.creditLimit as number) : null;
  return { balance, newBalance, limit, available: limit === null ? null : cents(limit - Math.max(0, -newBalance)) };
}
