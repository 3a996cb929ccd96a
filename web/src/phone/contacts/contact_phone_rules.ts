// What the phone's customers and suppliers screens decide on their own: who
// is listed, found and first; the form's checks and the record it saves; the
// amount a customer pays against a debt and what a supplier is paid.
import { blankContact, debtOf, type Contact } from '../../contacts/contact_rules';
import { amountWithin, cents, newContactId, readAmount } from '../../purchases/purchase_rules';

export type ContactKind = 'customers' | 'suppliers';

/** Where each kind's pages live. */
export const KIND_PATH: Record<ContactKind, string> = { customers: '/m/plus/clients', suppliers: '/m/plus/fournisseurs' };

export const isCustomer = (c: Pick<Contact, 'type'>) => c.type === 'client' || c.type === 'reseller';
export const ofKind = (c: Pick<Contact, 'type'>, kind: ContactKind) => (kind === 'customers' ? isCustomer(c) : c.type === 'supplier');

/** What the contact owes (a customer) or is owed (a supplier): max(0, −balance). */
export const owedOf = debtOf;

const digits = (text: string) => text.replace(/\D/g, '');

/** The name holds the text; a text of 3 digits or more also finds the phone's digits. */
export function searchMatches(c: Pick<Contact, 'name' | 'phone'>, search: string): boolean {
  const q = search.trim();
  if (q === '') return true;
  if (c.name.toLowerCase().includes(q.toLowerCase())) return true;
  const d = digits(q);
  return d.length >= 3 && digits(c.phone ?? '').includes(d);
}

export type ListChip = 'all' | 'owing';

/** The kind's contacts the chip and search keep, the largest amount owed first, then by name. */
export function contactList(contacts: readonly Contact[], kind: ContactKind, chip: ListChip, search: string): Contact[] {
  return contacts
    .filter((c) => ofKind(c, kind) && (chip === 'all' || owedOf(c) > 0) && searchMatches(c, search))
    .sort((a, b) => owedOf(b) - owedOf(a) || a.name.localeCompare(b.name, 'fr', { sensitivity: 'base' }));
}

export function totalOwed(contacts: readonly Contact[], kind: ContactKind): number {
  return cents(contacts.filter((c) => ofKind(c, kind)).reduce((s, c) => s + owedOf(c), 0)) / 100;
}

export const owingCount = (contacts: readonly Contact[], kind: ContactKind) => contacts.filter((c) => ofKind(c, kind) && owedOf(c) > 0).length;

// ---- The form -------------------------------------------------------------------------

export interface ContactForm {
  name: string;
  phone: string;
  address: string;
  email: string;
  notes: string;
  reseller: boolean;
  creditLimit: string;
  paymentTermsDays: string;
  openingDebt: string;
}

export type FormField = 'name' | 'phone' | 'email' | 'creditLimit' | 'paymentTermsDays' | 'openingDebt';
export type FormProblem = 'required' | 'taken' | 'shortPhone' | 'badEmail' | 'notAmount' | 'notWhole';

export function formOf(c: Contact | undefined): ContactForm {
  return {
    name: c?.name ?? '',
    phone: c?.phone ?? '',
    address: c?.address ?? '',
    email: c?.email ?? '',
    notes: c?.notes ?? '',
    reseller: c?.type === 'reseller',
    creditLimit: c && c.creditLimit ? String(c.creditLimit) : '',
    paymentTermsDays: c && c.paymentTermsDays ? String(c.paymentTermsDays) : '',
    openingDebt: '',
  };
}

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** An empty number counts as 0; anything else must read as a number of at least 0. */
function numberOf(text: string): number | undefined {
  if (text.trim() === '') return 0;
  const n = readAmount(text.replace(/\s/g, ''));
  return Number.isFinite(n) && n >= 0 ? n : undefined;
}

/** The problems of the form, by field (none: it can be saved). */
export function formProblems(
  f: ContactForm,
  kind: ContactKind,
  others: readonly Contact[],
  selfId: string | undefined,
): Partial<Record<FormField, FormProblem>> {
  const out: Partial<Record<FormField, FormProblem>> = {};
  if (f.name.trim() === '') out.name = 'required';
  else if (others.some((c) => c.id !== selfId && ofKind(c, kind) && sameName(c.name, f.name))) out.name = 'taken';
  if (f.phone.trim() !== '' && digits(f.phone).length < 6) out.phone = 'shortPhone';
  if (f.email.trim() !== '' && !EMAIL.test(f.email.trim())) out.email = 'badEmail';
  if (kind === 'customers') {
    if (numberOf(f.creditLimit) === undefined) out.creditLimit = 'notAmount';
    const terms = numberOf(f.paymentTermsDays);
    if (terms === undefined || !Number.isInteger(terms)) out.paymentTermsDays = 'notWhole';
    if (!selfId && numberOf(f.openingDebt) === undefined) out.openingDebt = 'notAmount';
  }
  return out;
}

/**
 * The record saved: a new contact with its opening debt as a negative balance
 * and no VAT rate of its own; a known one keeps every field the form does not
 * show (its balance first of all), and a supplier keeps its credit limit.
 */
export function contactOf(f: ContactForm, kind: ContactKind, existing: Contact | undefined, newId: () => string = newContactId): Contact {
  const base = existing ?? { ...blankContact(kind === 'customers' ? 'client' : 'supplier'), id: newId() };
  const debt = numberOf(f.openingDebt) ?? 0;
  return {
    ...base,
    type: kind === 'suppliers' ? 'supplier' : f.reseller ? 'reseller' : 'client',
    name: f.name.trim(),
    phone: f.phone.trim(),
    address: f.address.trim(),
    email: f.email.trim(),
    notes: f.notes.trim(),
    creditLimit: kind === 'customers' ? (numberOf(f.creditLimit) ?? 0) : base.creditLimit,
    paymentTermsDays: numberOf(f.paymentTermsDays) ?? 0,
    ...(existing ? {} : { balance: debt > 0 ? -debt : 0, vatRate: null }),
  };
}

// ---- Money -------------------------------------------------------------------------------

/** A customer's payment: above 0 and at most the debt plus one cent. */
export function collectAmount(text: string, debt: number): { ok: true; amount: number } | { ok: false; tooMuch: boolean } {
  const amount = readAmount(text.replace(/\s/g, ''));
  if (amountWithin(amount, debt)) return { ok: true, amount };
  return { ok: false, tooMuch: Number.isFinite(amount) && amount > 0 };
}

/** What is left owed after a payment (never below 0). */
export const leftAfter = (debt: number, paid: number) => Math.max(0, cents(debt - paid) / 100);

/** The credit a customer still has under their limit (at least 0), or undefined without a limit. */
export function creditLeft(c: Pick<Contact, 'creditLimit' | 'balance'>): number | undefined {
  return c.creditLimit > 0 ? Math.max(0, cents(c.creditLimit - owedOf(c)) / 100) : undefined;
}

/** A WhatsApp link to the contact's phone (digits only) with the message, both URL-encoded. */
export function whatsappLink(phone: string, message: string): string {
  const to = digits(phone);
  return `https://wa.me/${encodeURIComponent(to)}?text=${encodeURIComponent(message)}`;
}

export const telLink = (phone: string) => `tel:${encodeURIComponent(phone.replace(/[^\d+]/g, ''))}`;

/** A purchase as the supplier's card marks it: paid, partly paid or not paid. */
export function paidState(p: { total: number }, owed: number): 'paid' | 'partial' | 'unpaid' {
  if (owed < 0.005) return 'paid';
  return owed < p.total - 0.005 ? 'partial' : 'unpaid';
}
