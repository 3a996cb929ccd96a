// Delimited text as the catalogue files use it: reading with a guessed
// separator and writing with quotes only where the chosen separator needs
// them. Text that a spreadsheet would run as a formula is written behind a
// "'" and read back without it.

export type Separator = ',' | ';' | '\t';

const count = (text: string, ch: string) => text.split(ch).length - 1;

/** The separator of a file, from every character of its first line (quoted parts included). */
export function guessSeparator(text: string): Separator {
  const end = text.indexOf('\n');
  const line = end === -1 ? text : text.slice(0, end);
  const tabs = count(line, '\t');
  const semis = count(line, ';');
  const commas = count(line, ',');
  if (tabs > semis && tabs > commas) return '\t';
  if (semis > commas) return ';';
  return ',';
}

/**
 * The rows of a delimited text: a double quote opens or closes a quoted
 * part, two inside one give one; the separator outside quotes ends a cell;
 * LF or CR LF ends a row. Cells are trimmed; rows of empty cells are dropped.
 */
export function parseDelimited(input: string, separator: Separator): string[][] {
  const text = input.startsWith('\uFEFF') ? input.slice(1) : input;
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = '';
  let quoted = false;
  const endCell = () => {
    row.push(cell.trim());
    cell = '';
  };
  const endRow = () => {
    endCell();
    if (row.some((c) => c !== '')) rows.push(row);
    row = [];
  };
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === '"') {
      if (quoted && text[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else quoted = !quoted;
    } else if (quoted) cell += ch;
    else if (ch === separator) endCell();
    else if (ch === '\n') endRow();
    else if (ch === '\r' && text[i + 1] === '\n') {
      endRow();
      i += 1;
    } else cell += ch;
  }
  if (cell !== '' || row.length > 0) endRow();
  return rows;
}

// A formula character first, or behind quotes already there (so that a text
// that itself starts with "'=" comes back whole).
const FORMULA_START = /^'*[=+\-@\t\r]/;

/** A text cell that a spreadsheet would take for a formula, made plain text. */
export function guardFormula(text: string): string {
  return FORMULA_START.test(text) ? `'${text}` : text;
}

/** One "'" dropped before a formula character, as written by `guardFormula`. */
export function unguardFormula(text: string): string {
  return text[0] === "'" && FORMULA_START.test(text.slice(1)) ? text.slice(1) : text;
}

/** A cell quoted when it holds the separator, a double quote or a line break. */
export function csvCell(text: string, separator: Separator): string {
  if (text.includes(separator) || text.includes('"') || text.includes('\n') || text.includes('\r'))
    return `"${text.replace(/"/g, '""')}"`;
  return text;
}

export function csvLine(cells: readonly string[], separator: Separator): string {
  return cells.map((c) => csvCell(c, separator)).join(separator);
}
