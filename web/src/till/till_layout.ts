// Small rules of the till screen around its layout and navigation: which
// pieces the user's layout holds, the language switch, and the lines of the
// delivery note that replaces the receipt on a catalogue-pane layout.
import type { Language } from '../i18n/texts';

/** The till's layout as the appearance document gives it (its `layout` member). */
export interface TillLayout {
  /** Piece names of `arrangement`: rows (lists) of names, or a flat list. */
  pieces: Set<string>;
  searchResults: 'list' | 'cards';
  /** Quick-key columns, 1 to 3; the quick keys' own default when absent. */
  quickKeyColumns: number | undefined;
  quickKeyPictures: boolean;
  hiddenSummaryTiles: Set<string>;
  hiddenFooterItems: Set<string>;
  /** The stock left after the cart, in the cart's stock column (shown unless switched off). */
  basketStock: boolean;
}

/** The names found in an arrangement: strings, lists of them, or {pieces}/{piece} objects. */
function arrangementPieces(arrangement: unknown): Set<string> {
  const out = new Set<string>();
  const walk = (v: unknown, depth: number) => {
    if (typeof v === 'string') out.add(v);
    else if (Array.isArray(v) && depth < 4) for (const x of v) walk(x, depth + 1);
    else if (v && typeof v === 'object' && depth < 4) {
      const o = v as { pieces?: unknown; piece?: unknown };
      walk(o.pieces, depth + 1);
      walk(o.piece, depth + 1);
    }
  };
  walk(arrangement, 0);
  return out;
}

const names = (v: unknown): Set<string> => new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

/**
 * Reads the till's layout from an appearance document (the account's own,
 * else the till's in the settings document). No arrangement means the
 * default one, without a catalogue pane.
 */
export function readTillLayout(appearance: unknown): TillLayout {
  const a = appearance && typeof appearance === 'object' && !Array.isArray(appearance) ? (appearance as Record<string, unknown>) : {};
  const l = a.layout && typeof a.layout === 'object' && !Array.isArray(a.layout) ? (a.layout as Record<string, unknown>) : {};
  const columns = typeof l.quickKeyColumns === 'number' && Number.isInteger(l.quickKeyColumns) ? l.quickKeyColumns : undefined;
  return {
    pieces: arrangementPieces(l.arrangement),
    searchResults: l.searchResults === 'cards' ? 'cards' : 'list',
    quickKeyColumns: columns !== undefined && columns >= 1 && columns <= 3 ? columns : undefined,
    quickKeyPictures: l.quickKeyPictures === true,
    hiddenSummaryTiles: names(l.hiddenSummaryTiles),
    hiddenFooterItems: names(l.hiddenFooterItems),
    basketStock: l.basketStock !== false,
  };
}

/** The appearance that applies: the account's own ("kr-appearance:" + id) when it is a document, else the till's. */
export function tillAppearance(shared: unknown, own: unknown): unknown {
  return own && typeof own === 'object' && !Array.isArray(own) ? own : shared;
}

/** The till's language switch: French → Arabic → English → French. */
export function nextLanguage(language: Language): Language {
  return language === 'fr' ? 'ar' : language === 'ar' ? 'en' : 'fr';
}

/** The delivery note of a sale: one line per item of quantity above 0, by its position from 1. */
export function deliveryNoteLines(items: readonly { quantity: number }[]): { sourceLineNo: number; quantity: number }[] {
  const out: { sourceLineNo: number; quantity: number }[] = [];
  items.forEach((item, i) => {
    if (Number.isFinite(item.quantity) && item.quantity > 0) out.push({ sourceLineNo: i + 1, quantity: item.quantity });
  });
  return out;
}

/**
 * The stock a cart line leaves: the product's stock on hand less what the
 * cart's lines of that product take (a pack line takes its pack size per
 * unit). Services have none. For a bundle the stock is the number of
 * bundles its components allow, so the same rule gives the bundles left.
 */
export function stockAfterCart(
  lines: readonly { id: string; quantity: number; packSize?: number | null }[],
  productId: string,
  onHand: number,
  productOf: (lineId: string) => string,
): { left: number; onHand: number; short: boolean } {
  let taken = 0;
  for (const l of lines) {
    if (productOf(l.id) !== productId) continue;
    const pack = typeof l.packSize === 'number' && l.packSize > 0 ? l.packSize : 1;
    taken += l.quantity * pack;
  }
  const left = Math.round((onHand - taken) * 1000) / 1000;
  return { left, onHand, short: left < 0 };
}
