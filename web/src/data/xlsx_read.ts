// Reading a workbook (.xlsx) that a person chose: the first sheet's rows as
// texts, the way an import reads a CSV file. Shared strings and rich text
// come back as their plain text, cells formatted as dates as "YYYY-MM-DD",
// formulas as the result the spreadsheet saved, empty rows left out. The
// archive is read through its central directory, each part inflated by the
// browser's own decompression.

export class WorkbookUnreadable extends Error {
  constructor(why: string) {
    super(`workbook unreadable: ${why}`);
    this.name = 'WorkbookUnreadable';
  }
}

const fail = (why: string): never => {
  throw new WorkbookUnreadable(why);
};

async function inflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  if (typeof DecompressionStream === 'undefined') fail('no decompression here');
  const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

/** The entries of a zip archive by name, read lazily. */
export function zipEntries(bytes: Uint8Array): Map<string, () => Promise<Uint8Array>> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65_535); i -= 1) {
    if (view.getUint32(i, true) === 0x06054b50) {
      end = i;
      break;
    }
  }
  if (end < 0) fail('not a zip archive');
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const decoder = new TextDecoder();
  const out = new Map<string, () => Promise<Uint8Array>>();
  for (let n = 0; n < count; n += 1) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== 0x02014b50) fail('broken directory');
    const method = view.getUint16(at + 10, true);
    const packed = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const extra = view.getUint16(at + 30, true);
    const comment = view.getUint16(at + 32, true);
    const local = view.getUint32(at + 42, true);
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    at += 46 + nameLength + extra + comment;
    out.set(name, async () => {
      if (local + 30 > bytes.length || view.getUint32(local, true) !== 0x04034b50) fail('broken entry');
      const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      const body = bytes.subarray(start, start + packed);
      if (body.length !== packed) fail('cut entry');
      if (method === 0) return body;
      if (method === 8) return inflateRaw(body);
      return fail(`packing ${method}`);
    });
  }
  return out;
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

export function xmlText(raw: string): string {
  return raw.replace(/&(#x[0-9a-fA-F]+|#\d+|[a-z]+);/g, (whole, e: string) => {
    if (e[0] === '#') {
      const code = e[1] === 'x' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[e] ?? whole;
  });
}

function attr(tag: string, name: string): string | undefined {
  const m = new RegExp(`(?:^|\\s)(?:\\w+:)?${name}\\s*=\\s*("([^"]*)"|'([^']*)')`).exec(tag);
  return m ? xmlText(m[2] ?? m[3] ?? '') : undefined;
}

// An element's name with any namespace prefix ("x:c" or "c").
const el = (name: string) => `(?:\\w+:)?${name}`;

/** The text of an <si> or <is>: its <t> parts, runs joined, phonetic guides left out. */
export function richText(xml: string): string {
  const bare = xml.replace(new RegExp(`<${el('rPh')}\\b[\\s\\S]*?</${el('rPh')}>`, 'g'), '');
  let out = '';
  const t = new RegExp(`<${el('t')}(?:\\s[^>]*)?(?:/>|>([\\s\\S]*?)</${el('t')}>)`, 'g');
  for (let m = t.exec(bare); m; m = t.exec(bare)) out += xmlText(m[1] ?? '');
  return out;
}

export function sharedStrings(xml: string): string[] {
  const out: string[] = [];
  const si = new RegExp(`<${el('si')}(?:\\s[^>]*)?(?:/>|>([\\s\\S]*?)</${el('si')}>)`, 'g');
  for (let m = si.exec(xml); m; m = si.exec(xml)) out.push(richText(m[1] ?? ''));
  return out;
}

const BUILT_IN_DATES = new Set([14, 15, 16, 17, 18, 19, 20, 21, 22, 27, 30, 36, 45, 46, 47, 50, 57]);

/** Whether a number format shows a date: a day, month or year outside quotes, escapes and [colour] parts. */
export function isDateFormat(code: string): boolean {
  const bare = code.replace(/"[^"]*"/g, '').replace(/\\./g, '').replace(/\[[^\]]*\]/g, '');
  return /[dmy]/i.test(bare) && !/^general$/i.test(bare.trim());
}

/** For each cell style, whether it shows a date. */
export function dateStyles(xml: string): boolean[] {
  const custom = new Map<number, string>();
  const nf = new RegExp(`<${el('numFmt')}\\b([^>]*)/?>`, 'g');
  for (let m = nf.exec(xml); m; m = nf.exec(xml)) custom.set(Number(attr(m[1], 'numFmtId')), attr(m[1], 'formatCode') ?? '');
  const xfs = new RegExp(`<${el('cellXfs')}\\b[^>]*>([\\s\\S]*?)</${el('cellXfs')}>`).exec(xml)?.[1] ?? '';
  const out: boolean[] = [];
  const xf = new RegExp(`<${el('xf')}\\b([^>]*?)/?>`, 'g');
  for (let m = xf.exec(xfs); m; m = xf.exec(xfs)) {
    const id = Number(attr(m[1], 'numFmtId') ?? 0);
    out.push(custom.has(id) ? isDateFormat(custom.get(id)!) : BUILT_IN_DATES.has(id));
  }
  return out;
}

/** A date serial as "YYYY-MM-DD" (1900 system, or 1904 when the workbook says so). */
export function serialDay(serial: number, date1904 = false): string {
  const days = Math.floor(serial) + (date1904 ? 1462 : 0);
  const d = new Date(Date.UTC(1899, 11, 30) + days * 86_400_000);
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getUTCFullYear()}-${p(d.getUTCMonth() + 1)}-${p(d.getUTCDate())}`;
}

/** The last column of a sheet, XFD, from 0. */
const LAST_COLUMN = 16_383;

/** A cell reference's column, from 0 ("B7" → 1). */
export function columnIndex(ref: string): number {
  const letters = /^[A-Z]+/i.exec(ref)?.[0].toUpperCase() ?? '';
  let n = 0;
  for (const ch of letters) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n - 1;
}

function numberText(v: string): string {
  const n = Number(v);
  if (!Number.isFinite(n)) return v;
  // What the spreadsheet shows, not the float's long tail (0.1 + 0.2).
  return String(Number(n.toPrecision(15)));
}

export interface SheetParts {
  strings: readonly string[];
  dates: readonly boolean[];
  date1904: boolean;
}

/** A sheet's rows as texts, empty rows left out, cells placed by their reference. */
export function sheetRows(xml: string, parts: SheetParts): string[][] {
  const rows: string[][] = [];
  const row = new RegExp(`<${el('row')}\\b[^>]*?(?:/>|>([\\s\\S]*?)</${el('row')}>)`, 'g');
  const cell = new RegExp(`<${el('c')}\\b([^>]*?)(?:/>|>([\\s\\S]*?)</${el('c')}>)`, 'g');
  const value = new RegExp(`<${el('v')}(?:\\s[^>]*)?>([\\s\\S]*?)</${el('v')}>`);
  const inline = new RegExp(`<${el('is')}(?:\\s[^>]*)?>([\\s\\S]*?)</${el('is')}>`);
  for (let r = row.exec(xml); r; r = row.exec(xml)) {
    const cells: string[] = [];
    let next = 0;
    const body = r[1] ?? '';
    for (let c = cell.exec(body); c; c = cell.exec(body)) {
      const head = c[1];
      const inner = c[2] ?? '';
      const ref = attr(head, 'r');
      const at = ref ? columnIndex(ref) : next;
      // Past the last column a spreadsheet has (XFD): a damaged or made-up
      // reference would have the row padded with billions of empty cells.
      if (at > LAST_COLUMN) fail(`cell ${ref ?? ''} beyond the last column`);
      next = at + 1;
      const type = attr(head, 't') ?? 'n';
      const v = value.exec(inner)?.[1];
      let text = '';
      if (type === 'inlineStr') text = richText(inline.exec(inner)?.[1] ?? '');
      else if (v === undefined) text = '';
      else if (type === 's') text = parts.strings[Number(v)] ?? '';
      else if (type === 'str' || type === 'e') text = xmlText(v);
      else if (type === 'b') text = v.trim() === '1' ? 'TRUE' : 'FALSE';
      else if (type === 'd') text = xmlText(v).slice(0, 10);
      else {
        const style = Number(attr(head, 's') ?? 0);
        const n = Number(v);
        text = parts.dates[style] && Number.isFinite(n) ? serialDay(n, parts.date1904) : numberText(xmlText(v).trim());
      }
      while (cells.length < at) cells.push('');
      cells[at] = text.trim();
    }
    if (cells.some((t) => t !== '')) rows.push(cells);
  }
  return rows;
}

/** The path of the workbook's first sheet, from its relationships; the usual name when they say nothing. */
function firstSheetPath(workbook: string, rels: string): string {
  const sheet = new RegExp(`<${el('sheet')}\\b([^>]*)/?>`).exec(workbook);
  const rid = sheet ? (attr(sheet[1], 'r:id') ?? attr(sheet[1], 'id')) : undefined;
  if (rid) {
    const rel = new RegExp(`<${el('Relationship')}\\b([^>]*)/?>`, 'g');
    for (let m = rel.exec(rels); m; m = rel.exec(rels)) {
      if (attr(m[1], 'Id') !== rid) continue;
      const target = attr(m[1], 'Target') ?? '';
      return target.startsWith('/') ? target.slice(1) : `xl/${target.replace(/^\.\//, '')}`;
    }
  }
  return 'xl/worksheets/sheet1.xml';
}

/** The first sheet's rows; throws `WorkbookUnreadable` for a file that is no workbook. */
export async function readXlsxRows(bytes: Uint8Array): Promise<string[][]> {
  const entries = zipEntries(bytes);
  const decoder = new TextDecoder();
  const text = async (path: string): Promise<string | undefined> => {
    const get = entries.get(path);
    return get ? decoder.decode(await get()) : undefined;
  };
  const workbook = await text('xl/workbook.xml');
  if (workbook === undefined) fail('no workbook part');
  const sheetPath = firstSheetPath(workbook!, (await text('xl/_rels/workbook.xml.rels')) ?? '');
  const sheet = await text(sheetPath);
  if (sheet === undefined) fail('no first sheet');
  const date1904 = /<(?:\w+:)?workbookPr\b[^>]*date1904\s*=\s*["'](?:1|true)["']/.test(workbook!);
  return sheetRows(sheet!, {
    strings: sharedStrings((await text('xl/sharedStrings.xml')) ?? ''),
    dates: dateStyles((await text('xl/styles.xml')) ?? ''),
    date1904,
  });
}
