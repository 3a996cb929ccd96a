// The repairs tab's pure rules: which tickets are open or late, what is
// still due, what a ticket may do next and the customer's message number.
import type { RepairTicket as HandedTicket } from '../till/services/repair_handoff';

export type RepairStatus = 'received' | 'in_repair' | 'ready' | 'returned' | 'cancelled';
export interface RepairTicket extends HandedTicket {
  serial: string;
  fault: string;
  accessories: string;
  notes: string;
  deposit: number;
  status: RepairStatus | string;
  promisedFor: string | null;
  createdAt: string;
  createdBy?: string;
  readyAt?: string | null;
}
export type RepairFilter = 'workshop' | 'ready' | 'returned' | 'cancelled' | 'all';

export const isOpen = (status: string): boolean => status === 'received' || status === 'in_repair' || status === 'ready';

/** Promised before today and still in the workshop. */
export function isLate(t: Pick<RepairTicket, 'promisedFor' | 'status'>, today: string): boolean {
  return Boolean(t.promisedFor) && (t.promisedFor as string) < today && (t.status === 'received' || t.status === 'in_repair');
}

/** What the customer still owes: none without an agreed price. */
export function balance(quote: number, deposit: number): number | null {
  if (!(quote > 0)) return null;
  return Math.max(0, Math.round((quote - (deposit || 0)) * 100) / 100);
}

/** A ready ticket holding a deposit must be sold (or cancelled), never handed back for nothing. */
export const canReturnWithoutPay = (t: Pick<RepairTicket, 'status' | 'deposit'>): boolean => t.status === 'ready' && !(t.deposit > 0);

export function matchesFilter(t: Pick<RepairTicket, 'status'>, f: RepairFilter): boolean {
  switch (f) {
    case 'workshop':
      return t.status === 'received' || t.status === 'in_repair';
    case 'ready':
      return t.status === 'ready';
    case 'returned':
      return t.status === 'returned';
    case 'cancelled':
      return t.status === 'cancelled';
    default:
      return true;
  }
}

/** The search (number, customer, phone, device, serial…) replaces the filter while it holds text. */
export function shownTickets(list: readonly RepairTicket[], f: RepairFilter, search: string): RepairTicket[] {
  const q = search.trim().toLowerCase();
  if (q === '') return list.filter((t) => matchesFilter(t, f));
  const digits = q.replace(/\D/g, '');
  return list.filter(
    (t) =>
      [t.number, t.customerName, t.device, t.serial, t.fault].some((x) => String(x ?? '').toLowerCase().includes(q)) ||
      (digits.length >= 3 && String(t.customerPhone ?? '').replace(/\D/g, '').includes(digits)),
  );
}

export function figures(list: readonly RepairTicket[], today: string) {
  return {
    workshop: list.filter((t) => matchesFilter(t, 'workshop')).length,
    ready: list.filter((t) => t.status === 'ready').length,
    late: list.filter((t) => isLate(t, today)).length,
    deposits: Math.round(list.filter((t) => isOpen(t.status)).reduce((s, t) => s + (t.deposit || 0), 0) * 100) / 100,
  };
}

/** The international number a message goes to ("05 50 12 34 56" → "213550123456"), or null. */
export function messageNumber(phone: string): string | null {
  const d = phone.replace(/\D/g, '');
  if (d.startsWith('00')) return d.length > 10 ? d.slice(2) : null;
  if (d.startsWith('213') && d.length === 12) return d;
  if (d.startsWith('0') && d.length === 10) return `213${d.slice(1)}`;
  return null;
}

/** A deposit refused for want of an open day reads as the till's hint; other refusals as the generic failure. */
export function depositFailureKey(text: string): 'repairs.deposit.openDay' | 'repairs.failed' {
  return /journ[ée]e|business day|day\.(closed|not-open)/i.test(text) ? 'repairs.deposit.openDay' : 'repairs.failed';
}
