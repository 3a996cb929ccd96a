// The repairs tab's pure rules: which tickets are open or late, what is
// still due, what a ticket may do next and the customer's message number.
import { sortRows, type DeclaredColumn, type SortState } from '../products/list_columns';
import type { SortValue } from '../products/product_rules';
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

const folded = (s: unknown) =>
  String(s ?? '')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();

/** Every word of the query (accents and case aside) is found in the number, customer, phone, device, serial or fault. */
export function ticketMatches(t: RepairTicket, search: string): boolean {
  const words = folded(search).split(/\s+/).filter((w) => w !== '');
  const hay = [t.number, t.customerName, String(t.customerPhone ?? '').replace(/\s+/g, ''), t.device, t.serial, t.fault].map(folded).join(' ');
  return words.every((w) => hay.includes(w));
}

/** The search replaces the filter while it holds text. */
export function shownTickets(list: readonly RepairTicket[], f: RepairFilter, search: string): RepairTicket[] {
  if (search.trim() === '') return list.filter((t) => matchesFilter(t, f));
  return list.filter((t) => ticketMatches(t, search));
}

export function figures(list: readonly RepairTicket[], today: string) {
  return {
    workshop: list.filter((t) => matchesFilter(t, 'workshop')).length,
    ready: list.filter((t) => t.status === 'ready').length,
    late: list.filter((t) => isLate(t, today)).length,
    deposits: Math.round(list.filter((t) => isOpen(t.status)).reduce((s, t) => s + (t.deposit || 0), 0) * 100) / 100,
  };
}

/**
 * The number a message goes to ("05 50 12 34 56" → "213550123456"), or null
 * below 6 digits: a number written with "+" keeps its digits, "00" in front is dropped, a leading "0" becomes the country
 * code, a number already starting with it and longer than 9 digits is kept,
 * anything else gets it in front.
 */
export function messageNumber(phone: string): string | null {
  const written = String(phone ?? '').trim();
  const d = written.replace(/\D/g, '');
  if (d.length < 6) return null;
  if (written.startsWith('+')) return d;
  if (d.startsWith('00')) return d.slice(2);
  if (d.startsWith('0')) return `213${d.slice(1)}`;
  if (d.startsWith('213') && d.length > 9) return d;
  return `213${d}`;
}

/** The customer's message: ready, what is left to pay when a price was agreed, the user's own note. */
export function customerMessage(
  t: Pick<RepairTicket, 'customerName' | 'device' | 'number' | 'quote' | 'deposit'>,
  note: string,
  texts: { ready: (v: { name: string; device: string; number: string }) => string; rest: (amount: string) => string },
  /** The amount in the language's form with the currency ("3 000,00 DA"). */
  money: (amount: number) => string,
): string {
  const lines = [texts.ready({ name: t.customerName, device: t.device, number: t.number })];
  const rest = balance(t.quote, t.deposit);
  if (rest !== null) lines.push(texts.rest(money(rest)));
  if (note.trim() !== '') lines.push(note.trim());
  return lines.join('\n');
}

/** The chat link of a message, or null when the phone does not make a number. */
export function messageLink(phone: string, text: string, host = 'wa.me'): string | null {
  const n = messageNumber(phone);
  return n ? `https://${host}/${n}?text=${encodeURIComponent(text)}` : null;
}

/** A known customer or reseller whose phone (8 digits or more) is the one typed. */
export function knownCustomerByPhone<C extends { type: string; phone: string }>(contacts: readonly C[], phone: string): C | undefined {
  const d = String(phone ?? '').replace(/\D/g, '');
  if (d.length < 8) return undefined;
  return contacts.find((c) => c.type !== 'supplier' && String(c.phone ?? '').replace(/\D/g, '') === d);
}

/** A deposit refused for want of an open day reads as the till's hint; other refusals as the generic failure. */
export function depositFailureKey(text: string): 'repairs.deposit.openDay' | 'repairs.failed' {
  return /journ[ée]e|business day|day\.(closed|not-open)/i.test(text) ? 'repairs.deposit.openDay' : 'repairs.failed';
}

// ── The list's columns and its sort ──

/** The list's columns in their declared order: the number always, the first five by default. */
export const REPAIR_COLUMNS: readonly DeclaredColumn[] = [
  ['number', true, true],
  ['customer', true],
  ['device', true],
  ['status', true],
  ['price', true],
  ['phone', false],
  ['serial', false],
  ['fault', false],
  ['accessories', false],
  ['deposit', false],
  ['remaining', false],
  ['promised', false],
  ['createdAt', false],
  ['createdBy', false],
  ['readyAt', false],
  ['notes', false],
].map(([id, visible, required]) => ({ id: id as string, labelKey: `repairs.col.${id as string}`, visible: visible as boolean, ...(required ? { required: true } : {}) }));

const STATUS_ORDER = ['received', 'in_repair', 'ready', 'returned', 'cancelled'];
const text = (v: string | null | undefined): SortValue => (v === null || v === undefined || v.trim() === '' ? null : v.trim());

/** What a column sorts a ticket by; an empty value sorts last either way. */
export function repairSortValue(t: RepairTicket, column: string): SortValue {
  switch (column) {
    case 'number':
      return text(t.number);
    case 'customer':
      return text(t.customerName);
    case 'device':
      return text(t.device);
    case 'status': {
      const i = STATUS_ORDER.indexOf(t.status);
      return i === -1 ? STATUS_ORDER.length : i;
    }
    case 'price':
      return t.quote > 0 ? t.quote : null;
    case 'phone':
      return text(t.customerPhone);
    case 'serial':
      return text(t.serial);
    case 'fault':
      return text(t.fault);
    case 'accessories':
      return text(t.accessories);
    case 'deposit':
      return t.deposit || 0;
    case 'remaining':
      return balance(t.quote, t.deposit);
    case 'promised':
      return text(t.promisedFor);
    case 'createdAt':
      return text(t.createdAt);
    case 'createdBy':
      return text(t.createdBy);
    case 'readyAt':
      return text(t.readyAt);
    case 'notes':
      return text(t.notes);
    default:
      return null;
  }
}

/** A remembered sort: a declared column and a direction, else none. */
export function readRepairSort(raw: unknown): SortState | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (!REPAIR_COLUMNS.some((c) => c.id === r.column)) return null;
  return r.dir === 'asc' || r.dir === 'desc' ? { column: r.column as string, dir: r.dir } : null;
}

/** The tickets in the chosen order (ties and no sort keep the list's order). */
export function sortTickets(list: readonly RepairTicket[], sort: SortState | null, locale = 'fr'): RepairTicket[] {
  return sort ? sortRows(list, (t) => repairSortValue(t, sort.column), sort.dir, locale) : [...list];
}
