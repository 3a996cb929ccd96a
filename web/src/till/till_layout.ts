// Small rules of the till screen around its layout and navigation: which
// pieces the user's layout holds, the language switch, and the lines of the
// delivery note that replaces the receipt on a catalogue-pane layout.
import type { Language } from '../i18n/texts';

/**
 * The layout pieces named in the settings document's `appearance.layout`:
 * rows (lists) of piece names, or a flat list of names. Names other than
 * strings are ignored; no layout means the default one, without a
 * catalogue pane.
 */
export function layoutPieces(appearance: unknown): Set<string> {
  const out = new Set<string>();
  const layout = appearance && typeof appearance === 'object' ? (appearance as { layout?: unknown }).layout : undefined;
  const walk = (v: unknown, depth: number) => {
    if (typeof v === 'string') out.add(v);
    else if (Array.isArray(v) && depth < 3) for (const x of v) walk(x, depth + 1);
    else if (v && typeof v === 'object' && depth < 3) {
      // A row or column may be written as {pieces: [...]} or {piece: "name"}.
      const o = v as { pieces?: unknown; piece?: unknown };
      walk(o.pieces, depth + 1);
      walk(o.piece, depth + 1);
    }
  };
  walk(layout, 0);
  return out;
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
