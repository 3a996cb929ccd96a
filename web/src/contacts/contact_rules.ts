// The contacts screen's pure rules: the settlement check, the customers' CSV
// export (cells that a spreadsheet would read as a formula are defused) and
// the import with its matching by phone, then email, then a single name.
import { amountWithin, newContactId, readAmount } from '../purchases/purchase_rules';
import { notUtf8 } from '../data/text_file';

export interface Contact {
  id: string;
  type: 'client' | 'reseller' | 'supplier';
  name: string;
  phone: string;
  email: string;
  address: string;
  notes: string;
  balance: number;
  creditLimit: number;
  paymentTermsDays: number;
  vatRate: number | null;
  lifetimePurchased: number;
  lifetimePaid: number;
  [extra: string]: unknown;
}

export function blankContact(type: Contact['type']): Contact {
  return {
    id: '',
    type,
    name: '',
    phone: '',
    email: '',
    address: '',
    notes: '',
    balance: 0,
    creditLimit: 0,
    paymentTermsDays: 0,
    vatRate: null,
    lifetimePurchased: 0,
    lifetimePaid: 0,
  };
}

/**
 * A contact the person is about to create: its id is given as the form
 * opens, so that saving again after a reply that never came finds the
 * contact the first save made, with its opening balance, instead of a twin.
 */
export function newContact(type: Contact['type'], newId: () => string = newContactId): Contact {
  return { ...blankContact(type), id: newId() };
}

/** Credit left under the limit; undefined when the contact has none. */
export function availableCredit(c: Pick<Contact, 'creditLimit' | 'balance'>): number | undefined {
  return c.creditLimit > 0 ? Math.max(0, c.creditLimit - Math.max(0, -c.balance)) : undefined;
}

export const debtOf = (c: Pick<Contact, 'balance'>) => Math.abs(Math.min(0, c.balance));
export const creditOf = (c: Pick<Contact, 'balance'>) => Math.max(0, c.balance);

/** The settlement amount typed, or undefined when it is not above 0 and within the shown amount (+0.01). */
export function settlementAmount(text: string, shown: number): number | undefined {
  const amount = readAmount(text);
  return amountWithin(amount, shown) ? amount : undefined;
}

/** Search: name or email without case, phone as typed. */
export function contactMatches(c: Contact, search: string): boolean {
  if (!search) return true;
  const n = search.toLowerCase();
  return c.name.toLowerCase().includes(n) || (c.email ?? '').toLowerCase().includes(n) || (c.phone ?? '').includes(search);
}

/**
 * Merges the fields edited in the form into the contact as stored now (read
 * again at save time), so that another till's change to other fields
 * survives. The balance is never sent from a form for a known contact.
 */
export function mergeEdit(stored: Contact | undefined, original: Contact, edited: Contact): Contact {
  if (!stored) return edited;
  const out: Contact = { ...stored };
  for (const key of Object.keys(edited) as (keyof Contact)[]) {
    if (key === 'balance') continue;
    if (edited[key] !== original[key]) (out as Record<string, unknown>)[key] = edited[key];
  }
  return out;
}

// ---- CSV ------------------------------------------------------------------

const RISKY_START = /^[=+\-@\t\r]/;

function csvCell(value: unknown): string {
  let text = value === null || value === undefined ? '' : String(value);
  if (typeof value === 'string' && RISKY_START.test(text)) text = `'${text}`;
  return `"${text.replace(/"/g, '""')}"`;
}

export const CSV_HEADERS = ['Nom', 'Téléphone', 'Email', 'Adresse', 'Notes', 'Solde'];

export function exportFileName(today: string): string {
  return `clients_${today}.csv`;
}

/** UTF-8 with a byte-order mark, ";" separators, CR LF, every cell quoted. */
export function contactsCsv(contacts: readonly Contact[]): string {
  const rows = [CSV_HEADERS, ...contacts.map((c) => [c.name, c.phone, c.email, c.address, c.notes, c.balance])];
  return '\ufeff' + rows.map((r) => r.map(csvCell).join(';')).join('\r\n') + '\r\n';
}

/** Splits CSV text into rows of cells (quotes doubled inside quoted cells). */
export function parseCsv(text: string): string[][] {
  const body = text.replace(/^\ufeff/, '').replace(/\r/g, '');
  const firstLine = body.split('\n', 1)[0] ?? '';
  const sep = (firstLine.match(/;/g)?.length ?? 0) >= (firstLine.match(/,/g)?.length ?? 0) ? ';' : ',';
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < body.length; i++) {
    const ch = body[i];
    if (quoted) {
      if (ch === '"' && body[i + 1] === '"') {
        cell += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else cell += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === sep) {
      row.push(cell);
      cell = '';
    } else if (ch === '\n') {
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
    } else cell += ch;
  }
  if (cell !== '' || row.length > 0) {
    row.push(cell);
    rows.push(row);
  }
  return rows.filter((r) => r.some((c) => c.trim() !== ''));
}

const fold = (s: string) =>
  s
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .trim()
    .toLowerCase();

const HEADER_FIELDS: Record<string, 'name' | 'phone' | 'email' | 'address' | 'notes' | 'balance'> = {
  nom: 'name',
  name: 'name',
  client: 'name',
  telephone: 'phone',
  tel: 'phone',
  phone: 'phone',
  email: 'email',
  courriel: 'email',
  adresse: 'address',
  address: 'address',
  notes: 'notes',
  note: 'notes',
  solde: 'balance',
  balance: 'balance',
};

export interface ImportRow {
  line: number;
  name: string;
  phone: string;
  email: string;
  address: string;
  notes: string;
  balance: number | undefined;
}

export interface ImportPreview {
  valid: ImportRow[];
  skipped: { line: number; reason: 'Nom manquant' | 'Solde invalide' }[];
  /** The file is not UTF-8 text: nothing of it is offered. */
  notUtf8?: true;
}

/** One "'" put before a risky first character at export is taken away again. */
const undefuse = (s: string) => (/^'[=+\-@\t\r]/.test(s) ? s.slice(1) : s);

export function previewImport(text: string): ImportPreview {
  if (notUtf8(text)) return { valid: [], skipped: [], notUtf8: true };
  const rows = parseCsv(text);
  if (rows.length < 2) return { valid: [], skipped: [] };
  const fields = rows[0].map((h) => HEADER_FIELDS[fold(h)]);
  const valid: ImportRow[] = [];
  const skipped: ImportPreview['skipped'] = [];
  rows.slice(1).forEach((cells, i) => {
    const line = i + 2;
    const get = (f: string) => {
      const at = fields.indexOf(f as never);
      return at < 0 ? '' : undefuse((cells[at] ?? '').trim());
    };
    const name = get('name');
    if (!name) return skipped.push({ line, reason: 'Nom manquant' });
    const balanceText = get('balance');
    const balance = balanceText === '' ? undefined : readAmount(balanceText);
    if (balance !== undefined && !Number.isFinite(balance)) return skipped.push({ line, reason: 'Solde invalide' });
    valid.push({ line, name, phone: get('phone'), email: get('email'), address: get('address'), notes: get('notes'), balance });
  });
  return { valid, skipped };
}

/** The existing contact a row updates: same phone, else same email, else — without either — the only one of that name. */
export function matchRow(row: ImportRow, contacts: readonly Contact[]): Contact | undefined {
  if (row.phone) {
    const byPhone = contacts.find((c) => fold(c.phone ?? '') === fold(row.phone));
    if (byPhone) return byPhone;
  }
  if (row.email) {
    const byEmail = contacts.find((c) => fold(c.email ?? '') === fold(row.email));
    if (byEmail) return byEmail;
  }
  if (row.phone || row.email) return undefined;
  const named = contacts.filter((c) => fold(c.name) === fold(row.name));
  return named.length === 1 ? named[0] : undefined;
}

/** The contact saved for a row: the match keeps its id, balance, VAT and totals. */
export function importedContact(row: ImportRow, match: Contact | undefined): Contact {
  const base = match ?? { ...blankContact('client'), id: newContactId(), balance: row.balance ?? 0 };
  return {
    ...base,
    type: 'client',
    name: row.name.trim(),
    phone: row.phone,
    email: row.email,
    address: row.address,
    notes: row.notes,
  };
}

/**
 * What an import writes, each row matched against the listed contacts and
 * the rows before it. An update is the row's fields laid over the contact as
 * the core holds it now (`stored`): a credit limit, terms or a type changed
 * on another till since the list was read stay as they are.
 */
export function importWrites(
  rows: readonly ImportRow[],
  listed: readonly Contact[],
  stored: ReadonlyMap<string, Contact>,
): { contact: Contact; created: boolean }[] {
  let known = [...listed];
  const now = new Map(stored);
  const out: { contact: Contact; created: boolean }[] = [];
  for (const row of rows) {
    const match = matchRow(row, known);
    const imported = importedContact(row, match);
    const contact = match ? mergeEdit(now.get(match.id), match, imported) : imported;
    known = match ? known.map((c) => (c.id === contact.id ? contact : c)) : [...known, contact];
    now.set(contact.id, contact);
    out.push({ contact, created: !match });
  }
  return out;
}
