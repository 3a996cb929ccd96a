// Reading a bank statement exported by the bank as CSV: its columns found
// by their header (French or English, with or without accents), its dates
// in the forms banks write them, and its amounts in any usual number form.
import { cents } from '../books/amounts';
import { notUtf8 } from '../data/text_file';

export const CSV_MAX_BYTES = 4 * 1024 * 1024;

export const NO_LINES = 'Le CSV ne contient aucune opération';
export const NO_COLUMNS = 'Colonnes requises: date et montant, ou débit/crédit';
export const NOT_UTF8 = 'Le CSV n’est pas enregistré en UTF-8 : ses libellés seraient illisibles. Exportez le relevé en UTF-8 ou enregistrez-le au format « CSV UTF-8 ».';

export interface ParsedLine {
  /** The data line's number, from 1, counting only non-blank lines after the header. */
  row: number;
  rawDate: string;
  /** "YYYY-MM-DD", or empty when the date cannot be read. */
  transactionDate: string;
  reference: string;
  description: string;
  /** Money in positive, money out negative, to the cent. */
  amount: number;
  readable: boolean;
}

/** A file the reader refuses, with the text shown to the user. */
export class CsvRefused extends Error {}

const NAMES = {
  date: ['date'],
  reference: ['reference', 'ref'],
  description: ['description', 'libelle'],
  amount: ['amount', 'montant'],
  debit: ['debit'],
  credit: ['credit'],
} as const;
type Column = keyof typeof NAMES;

const plainHeader = (cell: string) =>
  cell
    .toLowerCase()
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '');

/** The cells of one line: split at `sep` outside double quotes, "" inside quotes being one quote. */
export function splitCells(line: string, sep: string): string[] {
  if (!line.includes('"')) {
    const cells = line.split(sep);
    for (let i = 0; i < cells.length; i += 1) cells[i] = cells[i].trim();
    return cells;
  }
  const cells: string[] = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < line.length; i += 1) {
    const ch = line[i];
    if (ch === '"') {
      if (quoted && line[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else quoted = !quoted;
    } else if (ch === sep && !quoted) {
      cells.push(cell.trim());
      cell = '';
    } else cell += ch;
  }
  cells.push(cell.trim());
  return cells;
}

const DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const leap = (y: number) => (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;

function dateOf(year: number, month: number, day: number): string {
  if (month < 1 || month > 12 || day < 1 || day > (month === 2 && leap(year) ? 29 : DAYS[month - 1])) return '';
  return `${String(year).padStart(4, '0')}-${month < 10 ? '0' : ''}${month}-${day < 10 ? '0' : ''}${day}`;
}

/** The digits of `text` from `at`, one to `max` of them: [value, end], or none. */
function digits(text: string, at: number, max: number): [number, number] | undefined {
  let n = 0;
  let i = at;
  while (i < text.length && i - at < max) {
    const c = text.charCodeAt(i) - 48;
    if (c < 0 || c > 9) break;
    n = n * 10 + c;
    i += 1;
  }
  return i === at ? undefined : [n, i];
}

/** A date cell as "YYYY-MM-DD": year first with "-", or day first with "/", "." or "-"; else empty. */
export function readDate(cell: string): string {
  const text = cell.trim();
  const first = digits(text, 0, 4);
  if (!first) return '';
  const [a, afterA] = first;
  const sep = text[afterA];
  if (afterA === 4) {
    // Year first: "-" only, then anything after a "T" or a blank.
    if (sep !== '-') return '';
    const m = digits(text, 5, 2);
    if (!m || text[m[1]] !== '-') return '';
    const d = digits(text, m[1] + 1, 2);
    if (!d) return '';
    const rest = text[d[1]];
    if (rest !== undefined && rest !== 'T' && rest !== ' ') return '';
    return dateOf(a, m[0], d[0]);
  }
  if (afterA > 2 || (sep !== '/' && sep !== '.' && sep !== '-')) return '';
  const m = digits(text, afterA + 1, 2);
  if (!m || text[m[1]] !== sep) return '';
  const y = digits(text, m[1] + 1, 4);
  if (!y || y[1] !== text.length || (y[1] - m[1] - 1 !== 4 && y[1] - m[1] - 1 !== 2)) return '';
  return dateOf(y[1] - m[1] - 1 === 2 ? 2000 + y[0] : y[0], m[0], a);
}

/**
 * An amount cell: blanks and apostrophes out, then everything but digits and
 * ",.+-"; with both "," and "." the last one is the decimal mark, else the
 * first "," is. What cannot be read is 0.
 */
export function readCellAmount(cell: string): number {
  // One pass keeps the characters that count and notes the last marks.
  let t = '';
  let comma = -1;
  let dot = -1;
  for (let i = 0; i < cell.length; i += 1) {
    const c = cell.charCodeAt(i);
    if ((c >= 48 && c <= 57) || c === 43 || c === 45) t += cell[i];
    else if (c === 44) {
      comma = t.length;
      t += ',';
    } else if (c === 46) {
      dot = t.length;
      t += '.';
    }
  }
  if (comma >= 0 && dot >= 0) t = comma > dot ? t.replace(/\./g, '').replace(',', '.') : t.replace(/,/g, '');
  else if (comma >= 0) t = t.replace(',', '.');
  if (t === '') return 0;
  const n = Number(t);
  return Number.isFinite(n) ? cents(n) : 0;
}

/** The lines of a statement file's text; a refusal throws `CsvRefused` with its text. */
export function parseStatement(text: string): ParsedLine[] {
  if (notUtf8(text)) throw new CsvRefused(NOT_UTF8);
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  const lines: string[] = [];
  for (const raw of body.split('\n')) {
    const line = raw.endsWith('\r') ? raw.slice(0, -1) : raw;
    if (/\S/.test(line)) lines.push(line);
  }
  if (lines.length < 2) throw new CsvRefused(NO_LINES);
  const first = lines[0];
  const count = (ch: string) => first.split(ch).length - 1;
  const sep = count(';') >= count(',') ? ';' : ',';
  const headers = splitCells(first, sep).map(plainHeader);
  const column = (c: Column) => headers.findIndex((h) => NAMES[c].some((n) => h === n || h.includes(n)));
  const at = { date: column('date'), reference: column('reference'), description: column('description'), amount: column('amount'), debit: column('debit'), credit: column('credit') };
  if (at.date < 0 || (at.amount < 0 && at.debit < 0 && at.credit < 0)) throw new CsvRefused(NO_COLUMNS);
  const out: ParsedLine[] = new Array(lines.length - 1);
  for (let i = 1; i < lines.length; i += 1) {
    const cells = splitCells(lines[i], sep);
    const cell = (k: number) => (k >= 0 && k < cells.length ? cells[k] : '');
    const row = i;
    const rawDate = cell(at.date);
    const transactionDate = readDate(rawDate);
    const amount = at.amount >= 0 ? readCellAmount(cell(at.amount)) : cents(readCellAmount(cell(at.credit)) - Math.abs(readCellAmount(cell(at.debit))));
    out[i - 1] = {
      row,
      rawDate,
      transactionDate,
      reference: cell(at.reference) || `L${row}`,
      description: cell(at.description) || 'Opération bancaire',
      amount,
      readable: transactionDate !== '' && Math.abs(amount) >= 0.005,
    };
  }
  return out;
}
