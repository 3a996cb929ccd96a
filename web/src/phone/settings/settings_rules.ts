// What the phone's settings screens decide on their own: the morning
// reminder's time and text, the cache size as a person reads it, the order
// of the accounts and what a change to one may not do, how a refused
// account change is told, the legal identity's field errors, and the CSV
// files the phone writes (a byte-order mark, ";", CR LF).
import type { Account } from '../../shell/permissions';
import { csvLine, guardFormula } from '../../products/transfer/csv';
import { capitalRequired } from '../../store/store_rules';
import type { PhoneAlerts } from '../catalogue/catalogue_rules';

// ---- Morning reminder ------------------------------------------------------------------

/** Minutes from `now` to the next 8:00 (today's while still ahead, else tomorrow's); at least 1. */
export function minutesUntilEight(now: Date): number {
  const next = new Date(now);
  next.setHours(8, 0, 0, 0);
  if (next.getTime() <= now.getTime()) next.setDate(next.getDate() + 1);
  return Math.max(1, Math.ceil((next.getTime() - now.getTime()) / 60_000));
}

export type TextPart = [key: string, values: { n: number }];

/** The parts of the reminder's text, those above 0 only, singular for 1. */
export function reminderParts(alerts: Pick<PhoneAlerts, 'out' | 'low' | 'expiring'>): TextPart[] {
  const parts: TextPart[] = [];
  const add = (n: number, one: string, many: string) => {
    if (n > 0) parts.push([n === 1 ? one : many, { n }]);
  };
  add(alerts.out.length, 'pset.notice.out1', 'pset.notice.out');
  add(alerts.low.length, 'pset.notice.low1', 'pset.notice.low');
  add(alerts.expiring.length, 'pset.notice.lots1', 'pset.notice.lots');
  return parts;
}

// ---- Cache ---------------------------------------------------------------------------

/** Under 1 MiB in Ko (at least 1), else in Mo with one decimal. */
export function cacheSize(bytes: number): { key: 'pset.cache.ko' | 'pset.cache.mo'; n: number } {
  const b = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (b < 1024 * 1024) return { key: 'pset.cache.ko', n: Math.max(1, Math.round(b / 1024)) };
  return { key: 'pset.cache.mo', n: Math.round((b / (1024 * 1024)) * 10) / 10 };
}

// ---- Accounts ------------------------------------------------------------------------

const collator = new Intl.Collator('fr', { sensitivity: 'base', numeric: true });
const isActive = (a: Account) => a.active !== false;

/** Active accounts first, then managers before cashiers, then by name. */
export function sortAccounts(accounts: readonly Account[]): Account[] {
  return [...accounts].sort(
    (a, b) =>
      Number(isActive(b)) - Number(isActive(a)) ||
      Number(b.role === 'manager') - Number(a.role === 'manager') ||
      collator.compare(a.name, b.name),
  );
}

export interface AccountSheet {
  id: string | null;
  name: string;
  role: 'manager' | 'cashier';
  code: string;
  active: boolean;
}

export type SheetProblem = 'name' | 'code' | 'shortCode' | 'lastManager';

/**
 * Why the sheet cannot be saved: no name, no code for a new account, a code
 * outside 4 to 64 characters, or the last active manager losing the role or
 * being deactivated.
 */
export function sheetProblem(sheet: AccountSheet, accounts: readonly Account[]): SheetProblem | undefined {
  if (sheet.name.trim() === '') return 'name';
  const code = sheet.code.trim();
  if (sheet.id === null && code === '') return 'code';
  if (code !== '' && (code.length < 4 || code.length > 64)) return 'shortCode';
  if (sheet.id !== null) {
    const before = accounts.find((a) => a.id === sheet.id);
    const wasManager = !!before && before.role === 'manager' && isActive(before);
    const staysManager = sheet.role === 'manager' && sheet.active;
    const others = accounts.filter((a) => a.id !== sheet.id && a.role === 'manager' && isActive(a)).length;
    if (wasManager && !staysManager && others === 0) return 'lastManager';
  }
  return undefined;
}

/** The body of POST /users or the user store's new account. */
export function newAccountBody(sheet: AccountSheet) {
  return { name: sheet.name.trim(), role: sheet.role, passkey: sheet.code.trim() };
}

/** The body of PATCH /users/<id>: the code only when a new one was typed. */
export function accountChange(sheet: AccountSheet): Record<string, unknown> {
  const patch: Record<string, unknown> = { name: sheet.name.trim(), role: sheet.role, active: sheet.active };
  if (sheet.code.trim() !== '') patch.passkey = sheet.code.trim();
  return patch;
}

export type AccountFailure = 'pset.users.unreachable' | 'pset.managerOnly' | 'pset.users.codeTaken' | 'pset.saveFailed';

/** How a refused account change is told, from the PC's status (0 when it did not answer) and message. */
export function accountFailure(status: number | undefined, message: string): AccountFailure {
  if (status === 0) return 'pset.users.unreachable';
  if (status === 403) return 'pset.managerOnly';
  if (/passkey|already|déjà|utilis/i.test(message)) return 'pset.users.codeTaken';
  if (/manager|responsable|gérant/i.test(message) && status === undefined) return 'pset.managerOnly';
  return 'pset.saveFailed';
}

// ---- Legal identity --------------------------------------------------------------------

export const IDENTITY_REQUIRED = ['legalName', 'activity', 'legalForm', 'address', 'city', 'wilaya', 'rc', 'nif', 'nis', 'ai'] as const;
const DIGITS: [field: string, count: number, always: boolean][] = [
  ['nif', 15, true],
  ['nis', 15, true],
  ['ai', 11, true],
  ['postalCode', 5, false],
  ['rib', 20, false],
];

export type IdentityError = { kind: 'required' } | { kind: 'digits'; count: number };

/** The identity's errors by field; the identity is complete when there is none. */
export function identityErrors(i: Record<string, string | undefined>): Record<string, IdentityError> {
  const errors: Record<string, IdentityError> = {};
  const filled = (k: string) => (i[k] ?? '').trim() !== '';
  const required: string[] = [...IDENTITY_REQUIRED];
  if (capitalRequired(i.legalForm)) required.push('shareCapital');
  if (i.taxRegime === 'exempt') required.push('exemptionReason');
  for (const k of required) if (!filled(k)) errors[k] = { kind: 'required' };
  for (const [k, count] of DIGITS) {
    if (!filled(k) || errors[k]) continue;
    if ((i[k] ?? '').replace(/\D/g, '').length !== count) errors[k] = { kind: 'digits', count };
  }
  return errors;
}

/** Which refusal of a legal identity save is told: the manager one or the general one. */
export const identityFailure = (message: string): 'pset.managerOnly' | 'pset.saveFailed' =>
  /responsable|manager|gérant/i.test(message) ? 'pset.managerOnly' : 'pset.saveFailed';

// ---- Files the phone writes ---------------------------------------------------------------

/**
 * A CSV file as the phone shares it: a byte-order mark, ";" between fields,
 * CR LF after each line, a field holding a quote, ";" or a line break
 * quoted, and a text a spreadsheet would run as a formula behind a "'".
 */
export function phoneCsv(rows: readonly (readonly string[])[]): string {
  return '\uFEFF' + rows.map((r) => csvLine(r.map(guardFormula), ';') + '\r\n').join('');
}

export const csvBytes = (text: string): number[] => Array.from(new TextEncoder().encode(text));
