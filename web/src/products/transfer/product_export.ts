// The catalogue written as a CSV or JSON file.
import type { Product } from '../../data/catalog_types';
import { csvLine, guardFormula, type Separator } from './csv';
import type { ColumnKey, ProductColumn } from './product_columns';

export type ExportFormat = 'csv' | 'json';

export interface ExportFile {
  name: string;
  contents: string;
  mime: string;
}

/** The articles exported: all, or only the active ones. */
export function exportedProducts(products: readonly Product[], includeInactive: boolean): Product[] {
  return includeInactive ? [...products] : products.filter((p) => p.isActive);
}

function valueOf(p: Product, key: ColumnKey): unknown {
  return (p as unknown as Record<string, unknown>)[key];
}

function codesOf(p: Product): string[] {
  return (p.barcodes ?? []).map((c) => c.trim()).filter((c) => c !== '');
}

/** A CSV cell's text: codes joined by "|", Oui/Non, plain decimals, guarded text. */
export function csvValue(p: Product, column: ProductColumn): string {
  if (column.key === 'barcodes') return guardFormula(codesOf(p).join('|'));
  const v = valueOf(p, column.key);
  if (v === null || v === undefined) return '';
  if (typeof v === 'boolean') return v ? 'Oui' : 'Non';
  if (typeof v === 'number') return Number.isFinite(v) ? String(v) : '';
  return guardFormula(String(v));
}

export function productsCsv(
  products: readonly Product[],
  columns: readonly ProductColumn[],
  separator: Separator,
  labelOf: (c: ProductColumn) => string,
): string {
  const lines = [csvLine(columns.map(labelOf), separator)];
  for (const p of products) lines.push(csvLine(columns.map((c) => csvValue(p, c)), separator));
  return '\uFEFF' + lines.join('\n');
}

export function productsJson(products: readonly Product[], columns: readonly ProductColumn[]): string {
  const rows = products.map((p) => {
    const row: Record<string, unknown> = {};
    for (const c of columns) {
      const v = c.key === 'barcodes' ? codesOf(p) : valueOf(p, c.key);
      row[c.key] = v === undefined ? null : v;
    }
    return row;
  });
  return JSON.stringify(rows, null, 2);
}

/** The local date as YYYY-MM-DD. */
export function isoDay(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function exportFile(
  products: readonly Product[],
  columns: readonly ProductColumn[],
  options: { format: ExportFormat; separator: Separator; stem: string; today: Date; labelOf: (c: ProductColumn) => string },
): ExportFile {
  const name = `${options.stem}_${isoDay(options.today)}.${options.format}`;
  if (options.format === 'json')
    return { name, contents: productsJson(products, columns), mime: 'application/json;charset=utf-8;' };
  return {
    name,
    contents: productsCsv(products, columns, options.separator, options.labelOf),
    mime: 'text/csv;charset=utf-8;',
  };
}
