// The phone's import of products, customers or suppliers from a file: the
// file read into rows (a workbook's first sheet, or delimited text), its
// titles matched to fields, each row checked, what the shop already knows
// told apart, and the records to write. The desktop's import rules and the
// contacts' matching are used as they are.
import type { Product } from '../../data/catalog_types';
import { readXlsxRows } from '../../data/xlsx_read';
import { blankContact, matchRow, type Contact, type ImportRow } from '../../contacts/contact_rules';
import { newContactId, readAmount } from '../../purchases/purchase_rules';
import { guessSeparator, parseDelimited, unguardFormula } from '../../products/transfer/csv';
import { PRODUCT_COLUMNS, aliasTable, presetMapping, type ColumnKey, type ProductColumn } from '../../products/transfer/product_columns';
import { rowErrors, rowToProduct, rowValues, splitCodes, type ImportContext, type RowValues } from '../../products/transfer/product_import';
import { codesOf } from '../catalogue/catalogue_rules';

export type ImportKind = 'products' | 'customers' | 'suppliers';

export type FileRead = { ok: true; rows: string[][] } | { ok: false; error: 'empty' | 'unreadable' };

const isZip = (b: Uint8Array) => b.length >= 4 && b[0] === 0x50 && b[1] === 0x4b && b[2] === 0x03 && b[3] === 0x04;

/**
 * The rows of a chosen file: an .xlsx file's first sheet, else UTF-8 text
 * (byte-order mark removed) split on its guessed separator. Fewer than two
 * rows is "empty"; a workbook that does not open, or text that is no text,
 * "unreadable".
 */
export async function readChosenFile(name: string, bytes: Uint8Array): Promise<FileRead> {
  let rows: string[][];
  if (name.toLowerCase().endsWith('.xlsx') || isZip(bytes)) {
    try {
      rows = await readXlsxRows(bytes);
    } catch {
      return { ok: false, error: 'unreadable' };
    }
  } else {
    let text: string;
    try {
      text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    } catch {
      return { ok: false, error: 'unreadable' };
    }
    if (text.includes('\u0000')) return { ok: false, error: 'unreadable' };
    const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
    rows = parseDelimited(body, guessSeparator(body)).map((r) => r.map(unguardFormula));
  }
  if (rows.length < 2) return { ok: false, error: 'empty' };
  return { ok: true, rows };
}

export interface Refused {
  line: number;
  /** The column's field: a product column key, or a contact field. */
  column: string;
  /** A text key of the problem. */
  problem: string;
}

interface Titles {
  recognised: string[];
  ignored: string[];
}

function titlesOf(headers: readonly string[], fields: readonly (string | null)[]): Titles {
  const recognised: string[] = [];
  const ignored: string[] = [];
  headers.forEach((h, i) => {
    if (h.trim() === '') return;
    (fields[i] ? recognised : ignored).push(h.trim());
  });
  return { recognised, ignored };
}

// ---- Products -----------------------------------------------------------------------

export interface ProductPlan extends Titles {
  /** Data rows in the file. */
  rowCount: number;
  products: Product[];
  /** Rows skipped because the catalogue (or an earlier row) already has them. */
  known: number;
  refused: Refused[];
  /** No column of the file gives the name. */
  noName: boolean;
}

const NUMBER_FIELDS: ColumnKey[] = ['price', 'cost', 'stock', 'minStock', 'wholesalePrice', 'wholesaleMinQty', 'vatRate'];

/** Number cells without their spaces, a decimal comma made a point. */
function cleanNumbers(v: RowValues): RowValues {
  const out = { ...v };
  for (const k of NUMBER_FIELDS) if (out[k] !== undefined) out[k] = out[k]!.replace(/\s/g, '').replace(',', '.');
  return out;
}

const nameKey = (s: string) => s.trim().toLowerCase();

export function planProducts(
  rows: readonly string[][],
  catalogue: readonly Product[],
  ctx: ImportContext,
  labelOf: (c: ProductColumn) => string = (c) => c.label,
  columns: readonly ProductColumn[] = PRODUCT_COLUMNS,
): ProductPlan {
  const headers = rows[0] ?? [];
  const mapping = presetMapping(headers, aliasTable(columns, labelOf));
  const plan: ProductPlan = { ...titlesOf(headers, mapping), rowCount: rows.length - 1, products: [], known: 0, refused: [], noName: !mapping.includes('name') };
  if (plan.noName) return plan;
  const codes = new Set<string>();
  const names = new Set<string>();
  for (const p of catalogue) {
    for (const c of codesOf(p)) codes.add(c);
    names.add(nameKey(p.name));
  }
  rows.slice(1).forEach((cells, i) => {
    const line = i + 2;
    const v = cleanNumbers(rowValues(cells, mapping));
    const errors = rowErrors(v);
    if (errors.length > 0) {
      for (const e of errors) plan.refused.push({ line, column: e.column, problem: `productTransfer.row.${e.message}` });
      return;
    }
    const own = splitCodes(v.barcodes);
    const known = own.length > 0 ? own.some((c) => codes.has(c)) : names.has(nameKey(v.name ?? ''));
    if (known) {
      plan.known += 1;
      return;
    }
    for (const c of own) codes.add(c);
    names.add(nameKey(v.name ?? ''));
    plan.products.push(rowToProduct(v, ctx));
  });
  return plan;
}

// ---- Customers and suppliers ------------------------------------------------------------

export type ContactField = 'name' | 'phone' | 'email' | 'address' | 'notes' | 'debt' | 'balance';

/** A title as compared: lower case, accents removed, blanks single. */
export function foldTitle(s: string): string {
  return s
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .trim();
}

const CONTACT_TITLES: Record<ContactField, string[]> = {
  name: ['nom', 'name', 'client', 'fournisseur', 'raison sociale', 'societe', 'customer', 'supplier', 'الاسم'],
  phone: ['telephone', 'tel', 'tel.', 'phone', 'mobile', 'portable', 'الهاتف'],
  email: ['email', 'e-mail', 'courriel', 'mail', 'البريد'],
  address: ['adresse', 'address', 'العنوان'],
  notes: ['notes', 'note', 'remarque', 'remarques', 'ملاحظات'],
  debt: ['dette', 'debt', 'reste a payer', 'credit', 'الدين'],
  balance: ['solde', 'balance', 'الرصيد'],
};

const TITLE_FIELD = new Map<string, ContactField>(
  (Object.entries(CONTACT_TITLES) as [ContactField, string[]][]).flatMap(([field, titles]) => titles.map((t) => [foldTitle(t), field] as const)),
);

/** The field of each title; a field taken by an earlier title leaves the later ones ignored. */
export function contactFields(headers: readonly string[]): (ContactField | null)[] {
  const taken = new Set<ContactField>();
  return headers.map((h) => {
    const f = TITLE_FIELD.get(foldTitle(h)) ?? null;
    if (!f || taken.has(f)) return null;
    taken.add(f);
    return f;
  });
}

export interface ContactWrite {
  contact: Contact;
  created: boolean;
  /**
   * An update's contact as the phone held it before the import: the PC is
   * sent only the fields the rows changed from it, laid over its own record,
   * so a credit limit or terms changed on the PC since are not put back.
   */
  opened?: Contact;
}

export interface ContactPlan extends Titles {
  rowCount: number;
  writes: ContactWrite[];
  /** Rows that update a contact already known. */
  updated: number;
  refused: Refused[];
  noName: boolean;
}

const CONTACT_TYPE: Record<Exclude<ImportKind, 'products'>, Contact['type']> = { customers: 'client', suppliers: 'supplier' };

/** Whether a contact is of the kind imported (a reseller is a customer). */
const ofKind = (c: Contact, kind: Exclude<ImportKind, 'products'>) => (kind === 'suppliers' ? c.type === 'supplier' : c.type !== 'supplier');

export function planContacts(
  rows: readonly string[][],
  kind: Exclude<ImportKind, 'products'>,
  existing: readonly Contact[],
  newId: () => string = newContactId,
): ContactPlan {
  const headers = rows[0] ?? [];
  const fields = contactFields(headers);
  const plan: ContactPlan = { ...titlesOf(headers, fields), rowCount: rows.length - 1, writes: [], updated: 0, refused: [], noName: !fields.includes('name') };
  if (plan.noName) return plan;
  // Rows match the shop's contacts of the kind and the ones made by earlier rows.
  const pool: Contact[] = existing.filter((c) => ofKind(c, kind));
  const planned = new Map<string, ContactWrite>();
  rows.slice(1).forEach((cells, i) => {
    const line = i + 2;
    const get = (f: ContactField) => {
      const at = fields.indexOf(f);
      return at < 0 ? '' : (cells[at] ?? '').trim();
    };
    const name = get('name');
    const debtText = get('debt');
    const balanceText = get('balance');
    const debt = debtText === '' ? undefined : readAmount(debtText.replace(/\s/g, ''));
    const balance = balanceText === '' ? undefined : readAmount(balanceText.replace(/\s/g, ''));
    const problems: Refused[] = [];
    if (name === '') problems.push({ line, column: 'name', problem: 'pset.import.noName' });
    if (debt !== undefined && !(Number.isFinite(debt) && debt >= 0)) problems.push({ line, column: 'debt', problem: 'pset.import.notAmount' });
    if (balance !== undefined && !Number.isFinite(balance)) problems.push({ line, column: 'balance', problem: 'pset.import.notAmount' });
    if (problems.length > 0) {
      plan.refused.push(...problems);
      return;
    }
    const row: ImportRow = { line, name, phone: get('phone'), email: get('email'), address: get('address'), notes: get('notes'), balance };
    const match = matchRow(row, pool);
    if (match) {
      const given = (k: 'phone' | 'email' | 'address' | 'notes') => (row[k] !== '' ? row[k] : match[k]);
      const contact: Contact = { ...match, name, phone: given('phone'), email: given('email'), address: given('address'), notes: given('notes') };
      pool[pool.indexOf(match)] = contact;
      const earlier = planned.get(match.id);
      if (earlier) earlier.contact = contact;
      else {
        const write = { contact, created: false, opened: existing.find((c) => c.id === match.id) ?? match };
        planned.set(match.id, write);
        plan.writes.push(write);
        plan.updated += 1;
      }
      return;
    }
    const contact: Contact = {
      ...blankContact(CONTACT_TYPE[kind]),
      id: newId(),
      name,
      phone: row.phone,
      email: row.email,
      address: row.address,
      notes: row.notes,
      balance: debt !== undefined && debt > 0 ? -debt : (balance ?? 0),
    };
    pool.push(contact);
    const write = { contact, created: true };
    planned.set(contact.id, write);
    plan.writes.push(write);
  });
  return plan;
}

// ---- Templates ------------------------------------------------------------------------

export const PRODUCT_TEMPLATE_KEYS: ColumnKey[] = ['name', 'barcodes', 'category', 'brand', 'price', 'cost', 'stock', 'minStock', 'unit'];
export const CONTACT_TEMPLATE = ['Nom', 'Téléphone', 'E-mail', 'Adresse', 'Notes', 'Dette'];
export const TEMPLATE_NAMES: Record<ImportKind, string> = {
  products: 'modele-produits.csv',
  customers: 'modele-clients.csv',
  suppliers: 'modele-fournisseurs.csv',
};
export const REFUSED_FILE = 'lignes-refusees.csv';
