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
