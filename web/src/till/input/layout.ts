// Sizes of the till's layout pieces: pane widths within their limits,
// action buttons flowing in columns, and cart columns that fit the pane.

export interface PaneLimit {
  min: number;
  max: number;
  initial: number;
}

const LIMITS: Record<string, PaneLimit> = {
  catalogue: { min: 300, max: 720, initial: 360 },
  quickKeys: { min: 160, max: 400, initial: 240 },
  actions: { min: 320, max: 600, initial: 340 },
  total: { min: 280, max: 640, initial: 340 },
  tiles: { min: 220, max: 520, initial: 280 },
  basket: { min: 360, max: 900, initial: 520 },
};
const OTHER: PaneLimit = { min: 160, max: 480, initial: 240 };

export function paneLimit(piece: string): PaneLimit {
  return LIMITS[piece] ?? OTHER;
}

export function clampPaneWidth(piece: string, width: number): number {
  const l = paneLimit(piece);
  return Number.isFinite(width) ? Math.min(l.max, Math.max(l.min, Math.round(width))) : l.initial;
}

/** The local-storage key of a piece's width. */
export function paneWidthKey(piece: string): string {
  switch (piece) {
    case 'catalogue':
      return 'register_catalogue_panel_width';
    case 'actions':
      return 'register_left_panel_width';
    case 'quickKeys':
      return 'register_hotkey_panel_width';
    case 'total':
      return 'register_pane_width_total';
    case 'tiles':
      return 'register_pane_width_tiles';
    case 'basket':
      return 'register_pane_width_basket';
    default:
      return `register_pane_width_${piece}`;
  }
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

/** The account's own width first ("key:userId"), then the shared one, else the initial width. */
export function readPaneWidth(piece: string, userId: string | null | undefined, store: Store = localStorage): number {
  const key = paneWidthKey(piece);
  const raw = (userId ? store.getItem(`${key}:${userId}`) : null) ?? store.getItem(key);
  const n = raw === null ? NaN : Number(raw);
  return Number.isFinite(n) ? clampPaneWidth(piece, n) : paneLimit(piece).initial;
}

export function savePaneWidth(piece: string, userId: string | null | undefined, width: number, store: Store = localStorage): number {
  const w = clampPaneWidth(piece, width);
  store.setItem(userId ? `${paneWidthKey(piece)}:${userId}` : paneWidthKey(piece), String(w));
  return w;
}

/** Columns of action buttons for the panel's width. */
export function actionColumns(width: number): number {
  if (width < 210) return 1;
  if (width < 300) return 2;
  if (width < 550) return 3;
  if (width < 700) return 4;
  if (width < 900) return 5;
  return Math.min(12, Math.floor(width / 120));
}

export function actionButtonScale(columnWidth: number): number {
  return Math.min(1.45, Math.max(0.75, columnWidth / 87));
}

export type CartColumn = 'product' | 'code' | 'quantity' | 'stock' | 'cost' | 'unitPrice' | 'total';
export const CART_COLUMNS: readonly CartColumn[] = ['product', 'code', 'quantity', 'stock', 'cost', 'unitPrice', 'total'];
const WEIGHT: Record<CartColumn, number> = { product: 35, code: 18, quantity: 10, stock: 10, cost: 15, unitPrice: 20, total: 20 };
const MIN_WIDTH: Record<CartColumn, number> = { product: 150, code: 110, quantity: 56, stock: 56, cost: 90, unitPrice: 92, total: 100 };
const DROP_ORDER: readonly CartColumn[] = ['cost', 'code', 'stock', 'unitPrice'];

/**
 * The cart's columns in the user's order (unknown names ignored, missing
 * ones appended), without the hidden ones (never the product), then
 * dropping cost, code, stock and unit price in that order until their
 * minimum widths fit `paneWidth`. Each with its share of the width in %.
 */
export function fitCartColumns(
  order: readonly string[] | null | undefined,
  hidden: readonly string[] | null | undefined,
  paneWidth: number,
): { column: CartColumn; percent: number }[] {
  const known = (order ?? []).filter((c): c is CartColumn => (CART_COLUMNS as readonly string[]).includes(c));
  const ordered = [...new Set([...known, ...CART_COLUMNS])];
  let shown = ordered.filter((c) => c === 'product' || !(hidden ?? []).includes(c));
  const need = (cs: CartColumn[]) => cs.reduce((s, c) => s + MIN_WIDTH[c], 0);
  for (const drop of DROP_ORDER) {
    if (need(shown) <= paneWidth) break;
    shown = shown.filter((c) => c !== drop);
  }
  const total = shown.reduce((s, c) => s + WEIGHT[c], 0);
  return shown.map((column) => ({ column, percent: (WEIGHT[column] / total) * 100 }));
}
