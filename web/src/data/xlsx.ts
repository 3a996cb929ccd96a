// The spreadsheet workbook (.xlsx) writer shared by the screens that export
// tables: one sheet per table under a title band, the table itself from row
// 4 with its filter buttons, striped style and optional totals row, ready
// to print. The file is an Office Open XML package, zipped here: entries are
// deflated when the page can compress, else stored.
import { currentLanguage } from '../i18n/current_language';
import { currencyLabel } from '../i18n/formats';
import { saveFile, type SaveResult } from './file_save';
import { bookCents } from './book_cents';

export const XLSX_MIME = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';

export type ColumnKind = 'text' | 'integer' | 'number' | 'currency' | 'percentage' | 'date' | 'datetime';
export type TotalKind = 'sum' | 'average' | 'count';

export interface WorkbookColumn {
  key: string;
  header: string;
  kind?: ColumnKind;
  width?: number;
  total?: TotalKind;
}

export interface WorkbookSheet {
  name: string;
  title: string;
  subtitle?: string;
  columns: WorkbookColumn[];
  rows: Record<string, unknown>[];
}

export interface Workbook {
  title: string;
  company?: string;
  createdAt?: Date | string;
  sheets: WorkbookSheet[];
}

export interface XlsxOptions {
  /** The currency text of amounts ("DA" by default). */
  currency?: string;
  /** Whether entries may be deflated (they are stored otherwise). */
  compress?: boolean;
}

// ---- Names --------------------------------------------------------------------

const SHEET_NAME_MAX = 31;

/**
 * Sheet names as a workbook accepts them: forbidden characters blanked, 31
 * characters, no apostrophe at either end (a name cut after "l'" makes a file
 * a spreadsheet calls damaged), unique ignoring case.
 */
export function sheetNames(names: readonly string[]): string[] {
  const used = new Set<string>();
  return names.map((raw) => {
    const cut = raw.replace(/[\\/?*[\]:]/g, ' ').trim().slice(0, SHEET_NAME_MAX);
    const base = cut.replace(/^[\s']+|[\s']+$/g, '') || 'Rapport';
    let name = base;
    for (let n = 2; used.has(name.toLowerCase()); n += 1) {
      const tail = ` ${n}`;
      name = base.slice(0, SHEET_NAME_MAX - tail.length).trimEnd() + tail;
    }
    used.add(name.toLowerCase());
    return name;
  });
}

/** The table's name: letters, digits and "_" only, a letter or "_" first, then "_" and the sheet's position. */
export function tableName(sheetName: string, position: number): string {
  let base = sheetName
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[^A-Za-z0-9_]/g, '_');
  if (base === '') base = 'Rapport';
  else if (!/^[A-Za-z_]/.test(base)) base = `T_${base}`;
  return `${base}_${position}`.slice(0, 240);
}

// ---- Values ---------------------------------------------------------------------

const isDateKind = (k: ColumnKind) => k === 'date' || k === 'datetime';
const isNumberKind = (k: ColumnKind) => k === 'integer' || k === 'number' || k === 'currency' || k === 'percentage';

/** Days since 1899-12-30 as the workbook counts them, from the local clock reading. */
export function serialDate(d: Date): number {
  const local = Date.UTC(d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds());
  return (local - Date.UTC(1899, 11, 30)) / 86_400_000;
}

/**
 * An amount to the cent as the books round it (a half cent away from zero),
 * without the binary noise of sums ("655.0000000000001").
 */
const toCent = (n: number) => bookCents(n) || 0;

type Cell = { t: 'empty' } | { t: 'n'; v: number } | { t: 's'; v: string } | { t: 'b'; v: boolean };

/** A value of a row as it goes into a cell of its column's kind. */
export function cellOf(value: unknown, kind: ColumnKind): Cell {
  if (value === null || value === undefined || value === '') return { t: 'empty' };
  if (isDateKind(kind)) {
    let d: Date | undefined;
    if (value instanceof Date) d = value;
    else if (typeof value === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(value)) d = new Date(`${value}T12:00:00`);
    else if (typeof value === 'string' || typeof value === 'number') d = new Date(value);
    // A date column holds whole days: a spreadsheet that shows the cell's
    // time would read the noon used to read a bare date as a time of the row.
    if (d && Number.isFinite(d.getTime())) return { t: 'n', v: kind === 'date' ? Math.floor(serialDate(d)) : serialDate(d) };
    return { t: 's', v: String(value) };
  }
  if (isNumberKind(kind)) {
    const n = typeof value === 'number' ? value : Number(value);
    if (!Number.isFinite(n)) return { t: 'empty' };
    return { t: 'n', v: kind === 'currency' ? toCent(n) : n };
  }
  if (typeof value === 'number') return Number.isFinite(value) ? { t: 'n', v: value } : { t: 'empty' };
  if (typeof value === 'boolean') return { t: 'b', v: value };
  return { t: 's', v: String(value) };
}

// ---- XML --------------------------------------------------------------------------

const esc = (s: string) =>
  s
    .replace(/[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g, '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');

const XML_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const NS_MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const NS_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const NS_PKG_REL = 'http://schemas.openxmlformats.org/package/2006/relationships';

export function columnLetter(index: number): string {
  let n = index + 1;
  let out = '';
  while (n > 0) {
    const r = (n - 1) % 26;
    out = String.fromCharCode(65 + r) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
}

const quoteSheet = (name: string) => `'${name.replace(/'/g, "''")}'`;

// Style ids in styles.xml, in cellXfs order.
const KINDS: ColumnKind[] = ['text', 'integer', 'number', 'currency', 'percentage', 'date', 'datetime'];
const XF_TITLE = 1;
const XF_SUBTITLE = 2;
const XF_HEADER = 3;
const XF_DATA = 4; // + kind index
const XF_TOTAL = 11; // + kind index
const XF_EMPTY_NOTE = 18;

function stylesXml(currency: string): string {
  const cur = `"${currency.replace(/"/g, '')}"`;
  const currencyFormat = `#,##0.00 ${cur};[Red]-#,##0.00 ${cur}`;
  const numFmt: Record<ColumnKind, number> = { text: 0, integer: 3, number: 4, currency: 164, percentage: 10, date: 165, datetime: 166 };
  const align = (k: ColumnKind) => (k === 'text' ? 'left' : 'right');
  const xf = (font: number, fill: number, border: number, fmt: number, alignment: string) =>
    `<xf numFmtId="${fmt}" fontId="${font}" fillId="${fill}" borderId="${border}" applyFont="1"${fill ? ' applyFill="1"' : ''}${border ? ' applyBorder="1"' : ''}${fmt ? ' applyNumberFormat="1"' : ''} applyAlignment="1"><alignment ${alignment}/></xf>`;
  const xfs = [
    '<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>',
    xf(1, 0, 0, 0, 'vertical="center"'),
    xf(2, 0, 0, 0, 'vertical="center"'),
    xf(3, 2, 0, 0, 'horizontal="center" vertical="center" wrapText="1"'),
    ...KINDS.map((k) => xf(0, 0, 1, numFmt[k], `horizontal="${align(k)}" vertical="center"`)),
    ...KINDS.map((k) => xf(4, 3, 1, numFmt[k], `horizontal="${align(k)}" vertical="center"`)),
    xf(2, 0, 0, 0, 'horizontal="left" vertical="center"'),
  ];
  return (
    XML_HEAD +
    `<styleSheet xmlns="${NS_MAIN}">` +
    `<numFmts count="3"><numFmt numFmtId="164" formatCode="${esc(currencyFormat)}"/>` +
    '<numFmt numFmtId="165" formatCode="dd/mm/yyyy"/><numFmt numFmtId="166" formatCode="dd/mm/yyyy hh:mm"/></numFmts>' +
    '<fonts count="5">' +
    '<font><sz val="10"/><color rgb="FF172033"/><name val="Arial"/></font>' +
    '<font><b/><sz val="15"/><color rgb="FF172033"/><name val="Arial"/></font>' +
    '<font><i/><sz val="9"/><color rgb="FF687386"/><name val="Arial"/></font>' +
    '<font><b/><sz val="10"/><color rgb="FFFFFFFF"/><name val="Arial"/></font>' +
    '<font><b/><sz val="10"/><color rgb="FF172033"/><name val="Arial"/></font>' +
    '</fonts>' +
    '<fills count="4"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>' +
    '<fill><patternFill patternType="solid"><fgColor rgb="FF183153"/><bgColor indexed="64"/></patternFill></fill>' +
    '<fill><patternFill patternType="solid"><fgColor rgb="FFDCE6F1"/><bgColor indexed="64"/></patternFill></fill></fills>' +
    '<borders count="2"><border><left/><right/><top/><bottom/><diagonal/></border>' +
    '<border><left/><right/><top/><bottom style="hair"><color rgb="FFD5DBE5"/></bottom><diagonal/></border></borders>' +
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>' +
    `<cellXfs count="${xfs.length}">${xfs.join('')}</cellXfs>` +
    '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>' +
    '</styleSheet>'
  );
}

function cellXml(ref: string, cell: Cell, style: number, formula?: string): string {
  const f = formula ? `<f>${esc(formula)}</f>` : '';
  switch (cell.t) {
    case 'empty':
      return formula ? `<c r="${ref}" s="${style}">${f}</c>` : `<c r="${ref}" s="${style}"/>`;
    case 'n':
      return `<c r="${ref}" s="${style}">${f}<v>${cell.v}</v></c>`;
    case 'b':
      return `<c r="${ref}" s="${style}" t="b">${f}<v>${cell.v ? 1 : 0}</v></c>`;
    case 's':
      return `<c r="${ref}" s="${style}" t="inlineStr"><is><t xml:space="preserve">${esc(cell.v)}</t></is></c>`;
  }
}

/** Header texts unique within the table (a table's column names must differ), none empty. */
function tableHeaders(columns: readonly WorkbookColumn[]): string[] {
  const used = new Set<string>();
  return columns.map((c, i) => {
    const base = c.header.replace(/[\r\n]+/g, ' ').trim() || `Colonne ${i + 1}`;
    let name = base;
    for (let n = 2; used.has(name.toLowerCase()); n += 1) name = `${base} ${n}`;
    used.add(name.toLowerCase());
    return name;
  });
}

// In structured references these characters are written behind a "'".
const refColumn = (name: string) => name.replace(/(['#[\]@])/g, "'$1");

const SUBTOTAL: Record<TotalKind, number> = { sum: 109, average: 101, count: 103 };

function totalValue(kind: TotalKind, cells: Cell[], column: ColumnKind): Cell {
  const numbers = cells.filter((c): c is { t: 'n'; v: number } => c.t === 'n').map((c) => c.v);
  if (kind === 'count') return { t: 'n', v: cells.filter((c) => c.t !== 'empty').length };
  if (numbers.length === 0) return kind === 'sum' ? { t: 'n', v: 0 } : { t: 'empty' };
  const sum = numbers.reduce((a, b) => a + b, 0);
  const v = kind === 'sum' ? sum : sum / numbers.length;
  return { t: 'n', v: column === 'currency' ? toCent(v) : v };
}

interface BuiltSheet {
  xml: string;
  table?: string;
  lastRef: string;
}

function sheetXml(sheet: WorkbookSheet, name: string, position: number, workbookTitle: string, footerDate: string, selected: boolean): BuiltSheet {
  const cols = sheet.columns.length ? sheet.columns : [{ key: '', header: '' }];
  const kinds = cols.map((c) => c.kind ?? 'text');
  const last = columnLetter(cols.length - 1);
  const headers = tableHeaders(cols);
  const hasRows = sheet.rows.length > 0;
  const hasTotals = hasRows && cols.some((c) => c.total);
  const tname = tableName(name, position);
  const rows: string[] = [];
  rows.push(`<row r="1" ht="23" customHeight="1">${cellXml('A1', { t: 's', v: sheet.title }, XF_TITLE)}</row>`);
  rows.push(
    `<row r="2">${cellXml('A2', { t: 's', v: sheet.subtitle && sheet.subtitle !== '' ? sheet.subtitle : workbookTitle }, XF_SUBTITLE)}</row>`,
  );
  rows.push(
    `<row r="4" ht="25" customHeight="1">${headers.map((h, i) => cellXml(`${columnLetter(i)}4`, { t: 's', v: h }, XF_HEADER)).join('')}</row>`,
  );
  const cells = sheet.rows.map((row) => cols.map((c, i) => cellOf(row[c.key], kinds[i])));
  cells.forEach((line, r) => {
    const n = r + 5;
    rows.push(
      `<row r="${n}" ht="20" customHeight="1">${line.map((cell, i) => cellXml(`${columnLetter(i)}${n}`, cell, XF_DATA + KINDS.indexOf(kinds[i]))).join('')}</row>`,
    );
  });
  let lastRow = hasRows ? 4 + sheet.rows.length : 5;
  if (hasTotals) {
    lastRow += 1;
    const line = cols.map((c, i) => {
      const ref = `${columnLetter(i)}${lastRow}`;
      const style = XF_TOTAL + KINDS.indexOf(kinds[i]);
      if (c.total) {
        const formula = `SUBTOTAL(${SUBTOTAL[c.total]},${tname}[${refColumn(headers[i])}])`;
        return cellXml(ref, totalValue(c.total, cells.map((l) => l[i]), kinds[i]), style, formula);
      }
      return cellXml(ref, i === 0 ? { t: 's', v: 'Total' } : { t: 'empty' }, style);
    });
    rows.push(`<row r="${lastRow}" ht="20" customHeight="1">${line.join('')}</row>`);
  }
  if (!hasRows) rows.push(`<row r="5">${cellXml('A5', { t: 's', v: 'Aucune donnée' }, XF_EMPTY_NOTE)}</row>`);
  const lastRef = `${last}${lastRow}`;
  const widths = cols
    .map((c, i) => {
      const w = Math.min(60, Math.max(10, c.width ?? 16));
      return `<col min="${i + 1}" max="${i + 1}" width="${w}" customWidth="1"/>`;
    })
    .join('');
  const xml =
    XML_HEAD +
    `<worksheet xmlns="${NS_MAIN}" xmlns:r="${NS_REL}">` +
    '<sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>' +
    `<dimension ref="A1:${lastRef}"/>` +
    `<sheetViews><sheetView showGridLines="0"${selected ? ' tabSelected="1"' : ''} workbookViewId="0">` +
    '<pane ySplit="4" topLeftCell="A5" activePane="bottomLeft" state="frozen"/>' +
    '<selection pane="bottomLeft" activeCell="A5" sqref="A5"/></sheetView></sheetViews>' +
    '<sheetFormatPr defaultRowHeight="18" customHeight="1"/>' +
    `<cols>${widths}</cols>` +
    `<sheetData>${rows.join('')}</sheetData>` +
    (hasRows ? '' : `<autoFilter ref="A4:${last}4"/>`) +
    '<pageMargins left="0.35" right="0.35" top="0.55" bottom="0.55" header="0.2" footer="0.2"/>' +
    `<pageSetup orientation="${cols.length > 7 ? 'landscape' : 'portrait'}" fitToWidth="1" fitToHeight="0"/>` +
    `<headerFooter><oddFooter>${esc(`&LKavrelo&CPage &P / &N&R${footerDate}`)}</oddFooter></headerFooter>` +
    (hasRows ? '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>' : '') +
    '</worksheet>';
  if (!hasRows) return { xml, lastRef };
  const dataEnd = 4 + sheet.rows.length;
  const table =
    XML_HEAD +
    `<table xmlns="${NS_MAIN}" id="${position}" name="${esc(tname)}" displayName="${esc(tname)}" ref="A4:${lastRef}"` +
    ` headerRowCount="1"${hasTotals ? ' totalsRowCount="1"' : ' totalsRowShown="0"'}>` +
    `<autoFilter ref="A4:${last}${dataEnd}"/>` +
    `<tableColumns count="${cols.length}">` +
    cols
      .map((c, i) => {
        const extra = !hasTotals
          ? ''
          : c.total
            ? ` totalsRowFunction="${c.total}"`
            : i === 0
              ? ' totalsRowLabel="Total"'
              : '';
        return `<tableColumn id="${i + 1}" name="${esc(headers[i])}"${extra}/>`;
      })
      .join('') +
    '</tableColumns>' +
    '<tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="1" showColumnStripes="0"/>' +
    '</table>';
  return { xml, table, lastRef };
}

function isoSeconds(d: Date): string {
  return d.toISOString().replace(/\.\d{3}Z$/, 'Z');
}

/** The files of the workbook package, by path. */
export function workbookParts(wb: Workbook, options: XlsxOptions = {}): Map<string, string> {
  const created = wb.createdAt ? new Date(wb.createdAt) : new Date();
  const when = Number.isFinite(created.getTime()) ? created : new Date();
  const company = wb.company && wb.company.trim() !== '' ? wb.company : 'Kavrelo';
  const sheets = wb.sheets.length ? wb.sheets : [{ name: 'Rapport', title: wb.title, columns: [], rows: [] }];
  const names = sheetNames(sheets.map((s) => s.name));
  const footerDate = new Intl.DateTimeFormat('fr-DZ', { day: '2-digit', month: '2-digit', year: 'numeric' }).format(when);
  const parts = new Map<string, string>();
  const built = sheets.map((s, i) => sheetXml(s, names[i], i + 1, wb.title, footerDate, i === 0));

  const overrides: string[] = [];
  built.forEach((b, i) => {
    parts.set(`xl/worksheets/sheet${i + 1}.xml`, b.xml);
    overrides.push(
      `<Override PartName="/xl/worksheets/sheet${i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`,
    );
    if (b.table) {
      parts.set(`xl/tables/table${i + 1}.xml`, b.table);
      parts.set(
        `xl/worksheets/_rels/sheet${i + 1}.xml.rels`,
        XML_HEAD +
          `<Relationships xmlns="${NS_PKG_REL}"><Relationship Id="rId1" Type="${NS_REL}/table" Target="../tables/table${i + 1}.xml"/></Relationships>`,
      );
      overrides.push(
        `<Override PartName="/xl/tables/table${i + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/>`,
      );
    }
  });

  parts.set(
    '[Content_Types].xml',
    XML_HEAD +
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>' +
      '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>' +
      '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>' +
      overrides.join('') +
      '</Types>',
  );
  parts.set(
    '_rels/.rels',
    XML_HEAD +
      `<Relationships xmlns="${NS_PKG_REL}">` +
      `<Relationship Id="rId1" Type="${NS_REL}/officeDocument" Target="xl/workbook.xml"/>` +
      '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>' +
      `<Relationship Id="rId3" Type="${NS_REL}/extended-properties" Target="docProps/app.xml"/>` +
      '</Relationships>',
  );
  parts.set(
    'docProps/core.xml',
    XML_HEAD +
      '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">' +
      `<dc:title>${esc(wb.title)}</dc:title><dc:subject>Rapport de gestion KR</dc:subject>` +
      `<dc:creator>${esc(company)}</dc:creator><cp:lastModifiedBy>${esc(company)}</cp:lastModifiedBy>` +
      `<dcterms:created xsi:type="dcterms:W3CDTF">${isoSeconds(when)}</dcterms:created>` +
      `<dcterms:modified xsi:type="dcterms:W3CDTF">${isoSeconds(when)}</dcterms:modified>` +
      '</cp:coreProperties>',
  );
  parts.set(
    'docProps/app.xml',
    XML_HEAD +
      '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">' +
      `<Application>Kavrelo</Application><Company>${esc(company)}</Company></Properties>`,
  );
  const defined: string[] = [];
  names.forEach((n, i) => {
    const b = built[i];
    defined.push(`<definedName name="_xlnm.Print_Titles" localSheetId="${i}">${esc(quoteSheet(n))}!$4:$4</definedName>`);
    const [, col, row] = /^([A-Z]+)(\d+)$/.exec(b.lastRef)!;
    defined.push(`<definedName name="_xlnm.Print_Area" localSheetId="${i}">${esc(quoteSheet(n))}!$A$1:$${col}$${row}</definedName>`);
  });
  parts.set(
    'xl/workbook.xml',
    XML_HEAD +
      `<workbook xmlns="${NS_MAIN}" xmlns:r="${NS_REL}">` +
      '<bookViews><workbookView activeTab="0"/></bookViews>' +
      `<sheets>${names.map((n, i) => `<sheet name="${esc(n)}" sheetId="${i + 1}" r:id="rId${i + 1}"/>`).join('')}</sheets>` +
      `<definedNames>${defined.join('')}</definedNames>` +
      '</workbook>',
  );
  parts.set(
    'xl/_rels/workbook.xml.rels',
    XML_HEAD +
      `<Relationships xmlns="${NS_PKG_REL}">` +
      names.map((_, i) => `<Relationship Id="rId${i + 1}" Type="${NS_REL}/worksheet" Target="worksheets/sheet${i + 1}.xml"/>`).join('') +
      `<Relationship Id="rId${names.length + 1}" Type="${NS_REL}/styles" Target="styles.xml"/>` +
      '</Relationships>',
  );
  parts.set('xl/styles.xml', stylesXml(options.currency ?? currencyLabel(undefined, currentLanguage())));
  return parts;
}

// ---- Zip ---------------------------------------------------------------------------

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

async function deflateRaw(bytes: Uint8Array): Promise<Uint8Array | undefined> {
  if (typeof CompressionStream === 'undefined') return undefined;
  try {
    const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new CompressionStream('deflate-raw'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  } catch {
    return undefined;
  }
}

function dosTime(d: Date): { time: number; date: number } {
  return {
    time: (d.getHours() << 11) | (d.getMinutes() << 5) | Math.floor(d.getSeconds() / 2),
    date: ((Math.max(1980, d.getFullYear()) - 1980) << 9) | ((d.getMonth() + 1) << 5) | d.getDate(),
  };
}

/** A zip archive of the entries, in order; each deflated when that is smaller, else stored. */
export async function zip(entries: Map<string, string | Uint8Array>, compress = true, now = new Date()): Promise<Uint8Array> {
  const encoder = new TextEncoder();
  const { time, date } = dosTime(now);
  const chunks: Uint8Array[] = [];
  const central: Uint8Array[] = [];
  let offset = 0;
  for (const [path, content] of entries) {
    const name = encoder.encode(path);
    const data = typeof content === 'string' ? encoder.encode(content) : content;
    const crc = crc32(data);
    const packed = compress ? await deflateRaw(data) : undefined;
    const deflated = !!packed && packed.length < data.length;
    const body = deflated ? packed! : data;
    const method = deflated ? 8 : 0;
    const local = new Uint8Array(30 + name.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 20, true);
    lv.setUint16(6, 0x0800, true); // names in UTF-8
    lv.setUint16(8, method, true);
    lv.setUint16(10, time, true);
    lv.setUint16(12, date, true);
    lv.setUint32(14, crc, true);
    lv.setUint32(18, body.length, true);
    lv.setUint32(22, data.length, true);
    lv.setUint16(26, name.length, true);
    local.set(name, 30);
    const entry = new Uint8Array(46 + name.length);
    const cv = new DataView(entry.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(4, 20, true);
    cv.setUint16(6, 20, true);
    cv.setUint16(8, 0x0800, true);
    cv.setUint16(10, method, true);
    cv.setUint16(12, time, true);
    cv.setUint16(14, date, true);
    cv.setUint32(16, crc, true);
    cv.setUint32(20, body.length, true);
    cv.setUint32(24, data.length, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(42, offset, true);
    entry.set(name, 46);
    chunks.push(local, body);
    central.push(entry);
    offset += local.length + body.length;
  }
  const centralSize = central.reduce((n, c) => n + c.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, entries.size, true);
  ev.setUint16(10, entries.size, true);
  ev.setUint32(12, centralSize, true);
  ev.setUint32(16, offset, true);
  const all = [...chunks, ...central, end];
  const out = new Uint8Array(all.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of all) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** The .xlsx file of a workbook description. */
export async function buildXlsx(wb: Workbook, options: XlsxOptions = {}): Promise<Uint8Array> {
  return zip(workbookParts(wb, options), options.compress ?? true);
}

/** Builds the workbook and saves it under `fileName` (dialog in the desktop program, download elsewhere). */
export async function saveWorkbook(fileName: string, wb: Workbook, options: XlsxOptions = {}): Promise<SaveResult> {
  return saveFile(fileName, await buildXlsx(wb, options));
}
