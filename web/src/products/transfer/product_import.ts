// Reading an import file into a table of texts, checking its rows, leaving
// out duplicates and turning the rest into article records.
import type { Product } from '../../data/catalog_types';
import { readNumber } from '../../components/number_field';
import { emptyProduct, randomSuffix } from '../form/product_rules';
import { guessSeparator, parseDelimited, unguardFormula } from './csv';
import { notUtf8 } from '../../data/text_file';
import { isTruthy, type ColumnKey } from './product_columns';

export interface FileTable {
  headers: string[];
  /** Every row of the file, the header row included when `headerRow` is on. */
  rows: string[][];
  headerRow: boolean;
}

export type ReadResult = { ok: true; table: FileTable } | { ok: false; error: 'invalidJson' | 'empty' | 'wrongKind' | 'notUtf8' } | { ok: false; error: 'ignored' };

/** The kinds of file the import reads; the wizard's picker offers the same. */
export const IMPORT_EXTENSIONS = ['.csv', '.tsv', '.txt', '.json'] as const;

/**
 * Whether a file is one the import can read, from its name and its first
 * bytes: a workbook or any other binary file renamed .csv would otherwise be
 * read as text, its bytes becoming columns.
 */
export function importableFile(fileName: string, head: Uint8Array): boolean {
  const name = fileName.toLowerCase();
  if (!IMPORT_EXTENSIONS.some((e) => name.endsWith(e))) return false;
  const zip = head.length >= 4 && head[0] === 0x50 && head[1] === 0x4b && head[2] === 0x03 && head[3] === 0x04;
  const oldWorkbook = head.length >= 4 && head[0] === 0xd0 && head[1] === 0xcf && head[2] === 0x11 && head[3] === 0xe0;
  return !zip && !oldWorkbook && !head.includes(0);
}

function cellText(v: unknown): string {
  if (v === null || v === undefined) return '';
  if (typeof v === 'string') return v;
  if (Array.isArray(v)) return v.map(cellText).join('|');
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

/**
 * The table of a file. JSON: a non-empty array of objects whose first
 * object names the headers (no header row); anything else is ignored.
 * Other files: delimited text with a guessed separator, at least two rows,
 * the first one the headers.
 */
export function readImportFile(fileName: string, text: string): ReadResult {
  if (notUtf8(text)) return { ok: false, error: 'notUtf8' };
  if (fileName.toLowerCase().endsWith('.json')) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text.startsWith('\uFEFF') ? text.slice(1) : text);
    } catch {
      return { ok: false, error: 'invalidJson' };
    }
    if (!Array.isArray(parsed) || parsed.length === 0) return { ok: false, error: 'ignored' };
    const first = parsed[0];
    if (!first || typeof first !== 'object' || Array.isArray(first)) return { ok: false, error: 'ignored' };
    const headers = Object.keys(first as object);
    const rows = parsed.map((item) => {
      const o = item && typeof item === 'object' ? (item as Record<string, unknown>) : {};
      return headers.map((h) => cellText(o[h]).trim());
    });
    return { ok: true, table: { headers, rows, headerRow: false } };
  }
  const body = text.startsWith('\uFEFF') ? text.slice(1) : text;
  const rows = parseDelimited(body, guessSeparator(body)).map((r) => r.map(unguardFormula));
  if (rows.length < 2) return { ok: false, error: 'empty' };
  const width = Math.max(...rows.map((r) => r.length));
  const padded = rows.map((r) => (r.length < width ? [...r, ...Array<string>(width - r.length).fill('')] : r));
  return { ok: true, table: { headers: padded[0], rows: padded, headerRow: true } };
}

/** The data rows with their numbers as in the file (from 2 under a header row, else from 1). */
export function dataRows(table: FileTable, headerRow: boolean): { line: number; cells: string[] }[] {
  const start = headerRow ? 1 : 0;
  return table.rows.slice(start).map((cells, i) => ({ line: i + start + 1, cells }));
}

export type Mapping = (ColumnKey | null)[];

export type RowValues = Partial<Record<ColumnKey, string>>;

export function rowValues(cells: readonly string[], mapping: Mapping): RowValues {
  const out: RowValues = {};
  mapping.forEach((key, i) => {
    if (key) out[key] = cells[i] ?? '';
  });
  return out;
}

export type RowError = { column: 'name' | 'price' | 'cost' | 'stock'; message: 'nameRequired' | 'priceNaN' | 'costNaN' | 'stockNaN' };

const isNumberText = (t: string) => readCellNumber(t) !== undefined;

/** A number from a cell: blanks removed, a comma read as a point; anything else is none. */
export function readCellNumber(text: string | undefined): number | undefined {
  return readNumber(text ?? '');
}

export function rowErrors(v: RowValues): RowError[] {
  const errors: RowError[] = [];
  if (!(v.name ?? '').trim()) errors.push({ column: 'name', message: 'nameRequired' });
  const checks: [ColumnKey & RowError['column'], RowError['message']][] = [
    ['price', 'priceNaN'],
    ['cost', 'costNaN'],
    ['stock', 'stockNaN'],
  ];
  for (const [key, message] of checks) {
    const t = (v[key] ?? '').trim();
    if (t !== '' && !isNumberText(t)) errors.push({ column: key, message });
  }
  return errors;
}

export const splitCodes = (cell: string | undefined) =>
  (cell ?? '')
    .split('|')
    .map((c) => c.trim())
    .filter((c) => c !== '');

export type DuplicateRule = 'barcode' | 'name';

/** Whether a row repeats an existing article, by any of its codes or by its name (any case). */
export function isDuplicate(v: RowValues, existing: readonly Product[], rule: DuplicateRule): boolean {
  if (rule === 'name') {
    const name = (v.name ?? '').trim().toLowerCase();
    return name !== '' && existing.some((p) => p.name.trim().toLowerCase() === name);
  }
  const codes = splitCodes(v.barcodes);
  if (codes.length === 0) return false;
  const known = new Set<string>();
  for (const p of existing) for (const c of [...(p.barcodes ?? []), p.barcode ?? '']) if (c.trim()) known.add(c.trim());
  return codes.some((c) => known.has(c));
}

export interface ImportContext {
  families: readonly { id: string; name: string }[];
  /** The store profile's first category, used when no family exists. */
  firstCategory: string;
  defaultUnit: string;
}

/** The store profile's first category as a name ("" when it has none). */
export function firstCategoryOf(categories: readonly unknown[] | undefined): string {
  const c = categories?.[0];
  if (typeof c === 'string') return c;
  if (c && typeof c === 'object' && 'name' in c) return String((c as { name: unknown }).name);
  return '';
}

const num = (t: string | undefined) => readCellNumber(t) ?? 0;

/** One article record from a checked row (its id is given when it is sent). */
export function rowToProduct(v: RowValues, ctx: ImportContext): Product {
  const defaultCategory = ctx.families[0]?.name ?? ctx.firstCategory;
  const category = (v.category ?? '').trim() || defaultCategory;
  const family = ctx.families.find((f) => f.name.toLowerCase() === category.toLowerCase());
  const minStock = num(v.minStock);
  const active = (v.isActive ?? '').trim();
  return {
    ...emptyProduct(),
    name: (v.name ?? '').trim(),
    barcodes: splitCodes(v.barcodes),
    category,
    familyId: family ? family.id : null,
    brand: v.brand ?? '',
    plu: v.plu ?? '',
    sku: v.sku ?? '',
    supplier: v.supplier ?? '',
    price: num(v.price),
    cost: num(v.cost),
    stock: num(v.stock),
    vatRate: num(v.vatRate),
    wholesalePrice: num(v.wholesalePrice),
    wholesaleMinQty: num(v.wholesaleMinQty),
    minStock: minStock === 0 ? 10 : minStock,
    unit: (v.unit ?? '').trim() || ctx.defaultUnit,
    scaleEnabled: isTruthy(v.scaleEnabled ?? ''),
    wholesaleEnabled: isTruthy(v.wholesaleEnabled ?? ''),
    isActive: active === '' ? true : isTruthy(active),
    packSize: 1,
    tareWeight: 0,
    labelFormat: 'standard',
    allowPriceOverride: false,
  };
}

export interface ImportPlan {
  products: Product[];
  errors: { line: number; errors: RowError[] }[];
  duplicates: number;
  rowCount: number;
}

/** The rows checked, duplicates left out when asked, the rest converted in file order. */
export function planImport(
  table: FileTable,
  headerRow: boolean,
  mapping: Mapping,
  existing: readonly Product[],
  skipDuplicates: DuplicateRule | null,
  ctx: ImportContext,
): ImportPlan {
  const plan: ImportPlan = { products: [], errors: [], duplicates: 0, rowCount: 0 };
  for (const { line, cells } of dataRows(table, headerRow)) {
    plan.rowCount += 1;
    const v = rowValues(cells, mapping);
    const errors = rowErrors(v);
    if (errors.length) {
      plan.errors.push({ line, errors });
      continue;
    }
    if (skipDuplicates && isDuplicate(v, existing, skipDuplicates)) {
      plan.duplicates += 1;
      continue;
    }
    plan.products.push(rowToProduct(v, ctx));
  }
  return plan;
}

/** Ids of imported articles: time, position and a random tail so two tills never collide. */
export function withImportIds(products: readonly Product[], nowMs: number, random: () => number = Math.random): Product[] {
  return products.map((p, i) => ({ ...p, id: `prod-import-${nowMs}-${i}-${randomSuffix(random)}` }));
}
