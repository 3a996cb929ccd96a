// The columns of the article list: header text, width, default visibility,
// alignment, and the reading of a stored layout.
import { mergeLayout, readStoredLayout, type DeclaredColumn, type LayoutEntry } from './list_columns';

export interface ProductColumn extends DeclaredColumn {
  /** Default width in pixels; 0 for the flexible name column. */
  width: number;
  right: boolean;
  sortable: boolean;
}

const col = (id: string, width: number, visible: boolean, right = false, required = false): ProductColumn => ({
  id,
  labelKey: `products.col.${id}`,
  width,
  visible,
  right,
  required,
  sortable: true,
});

export const PRODUCT_COLUMNS: readonly ProductColumn[] = [
  col('state', 32, true, false, true),
  col('barcode', 130, true),
  col('name', 0, true, false, true),
  col('category', 110, true),
  col('stock', 66, true, true),
  col('cost', 84, true, true),
  col('price', 86, true, true),
  col('margin', 64, true, true),
  col('unit', 58, false),
  col('plu', 58, false, true),
  col('buyValue', 96, false, true),
  col('sellValue', 96, false, true),
  col('brand', 100, false),
  col('supplier', 110, false),
  col('minStock', 72, false, true),
  col('sku', 100, false),
];

export const COLUMN_BY_ID = new Map(PRODUCT_COLUMNS.map((c) => [c.id, c]));

/** Smallest width a column may be dragged to. */
export function minWidth(id: string): number {
  if (id === 'state') return 28;
  if (id === 'plu') return 50;
  if (id === 'name') return 180;
  return 64;
}

export const MIN_STORED_WIDTH = 36;

/**
 * A stored layout of {id, width, visible}: unknown ids dropped, repeats
 * ignored, `name` flexible, required columns visible, a missing width the
 * default, and declared columns it lacks placed where they are declared.
 */
export function readProductLayout(raw: unknown): LayoutEntry[] {
  return mergeLayout(PRODUCT_COLUMNS, readStoredLayout(raw)).map((e) => {
    const d = COLUMN_BY_ID.get(e.id)!;
    const width = e.id === 'name' ? 0 : Math.max(MIN_STORED_WIDTH, e.width ?? d.width);
    return { id: e.id, visible: e.visible, width };
  });
}

export function isSortColumn(id: unknown): id is string {
  return typeof id === 'string' && COLUMN_BY_ID.has(id);
}

/**
 * Drags the separator after `id` by `delta` pixels: the column and its
 * visible right neighbour trade pixels, each kept above its minimum (the
 * flexible name column simply takes what is left).
 */
export function resizeColumn(layout: readonly LayoutEntry[], id: string, delta: number): LayoutEntry[] {
  const visible = layout.filter((e) => e.visible);
  const i = visible.findIndex((e) => e.id === id);
  if (i === -1 || id === 'name') return [...layout];
  const width = (e: LayoutEntry) => e.width ?? COLUMN_BY_ID.get(e.id)?.width ?? 80;
  const me = visible[i];
  const next = visible[i + 1];
  let d = Math.max(delta, minWidth(me.id) - width(me));
  if (next && next.id !== 'name') d = Math.min(d, width(next) - minWidth(next.id));
  if (d === 0) return [...layout];
  return layout.map((e) => {
    if (e.id === me.id) return { ...e, width: Math.max(MIN_STORED_WIDTH, width(e) + d) };
    if (next && e.id === next.id && next.id !== 'name') return { ...e, width: Math.max(MIN_STORED_WIDTH, width(e) - d) };
    return e;
  });
}
