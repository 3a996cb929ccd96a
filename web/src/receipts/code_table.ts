// Text for a thermal printer in its own character table: one byte a
// character, the table chosen with ESC t n. Printers read bytes, not UTF-8:
// "é" sent as UTF-8 prints as two wrong signs. CP858 (CP850 with the euro
// sign) covers French; a printer's profile may name another table. A
// character the table lacks is spelled out in plain letters ("œ" as "oe",
// "ő" as "o", "€" as "EUR"); one that has no such spelling makes the receipt
// a picture (see `writableInTable`), as Arabic always does. "?" is written
// only where nothing can draw the picture.
import { ESC } from './escpos';

export type CodeTable = 'cp858' | 'cp850' | 'cp437' | 'cp1252';
export const DEFAULT_CODE_TABLE: CodeTable = 'cp858';

// The characters of bytes 0x80 to 0xFF, in order ("\ufffd" where a byte has none).
const HIGH: Record<CodeTable, string> = {
  cp858: '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00f8\u00a3\u00d8\u00d7\u0192\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u00ae\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb\u2591\u2592\u2593\u2502\u2524\u00c1\u00c2\u00c0\u00a9\u2563\u2551\u2557\u255d\u00a2\u00a5\u2510\u2514\u2534\u252c\u251c\u2500\u253c\u00e3\u00c3\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u00a4\u00f0\u00d0\u00ca\u00cb\u00c8\u20ac\u00cd\u00ce\u00cf\u2518\u250c\u2588\u2584\u00a6\u00cc\u2580\u00d3\u00df\u00d4\u00d2\u00f5\u00d5\u00b5\u00fe\u00de\u00da\u00db\u00d9\u00fd\u00dd\u00af\u00b4\u00ad\u00b1\u2017\u00be\u00b6\u00a7\u00f7\u00b8\u00b0\u00a8\u00b7\u00b9\u00b3\u00b2\u25a0\u00a0',
  cp850: '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00f8\u00a3\u00d8\u00d7\u0192\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u00ae\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb\u2591\u2592\u2593\u2502\u2524\u00c1\u00c2\u00c0\u00a9\u2563\u2551\u2557\u255d\u00a2\u00a5\u2510\u2514\u2534\u252c\u251c\u2500\u253c\u00e3\u00c3\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u00a4\u00f0\u00d0\u00ca\u00cb\u00c8\u0131\u00cd\u00ce\u00cf\u2518\u250c\u2588\u2584\u00a6\u00cc\u2580\u00d3\u00df\u00d4\u00d2\u00f5\u00d5\u00b5\u00fe\u00de\u00da\u00db\u00d9\u00fd\u00dd\u00af\u00b4\u00ad\u00b1\u2017\u00be\u00b6\u00a7\u00f7\u00b8\u00b0\u00a8\u00b7\u00b9\u00b3\u00b2\u25a0\u00a0',
  cp437: '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0',
  cp1252: '\u20ac\ufffd\u201a\u0192\u201e\u2026\u2020\u2021\u02c6\u2030\u0160\u2039\u0152\ufffd\u017d\ufffd\ufffd\u2018\u2019\u201c\u201d\u2022\u2013\u2014\u02dc\u2122\u0161\u203a\u0153\ufffd\u017e\u0178\u00a0\u00a1\u00a2\u00a3\u00a4\u00a5\u00a6\u00a7\u00a8\u00a9\u00aa\u00ab\u00ac\u00ad\u00ae\u00af\u00b0\u00b1\u00b2\u00b3\u00b4\u00b5\u00b6\u00b7\u00b8\u00b9\u00ba\u00bb\u00bc\u00bd\u00be\u00bf\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c6\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf\u00d0\u00d1\u00d2\u00d3\u00d4\u00d5\u00d6\u00d7\u00d8\u00d9\u00da\u00db\u00dc\u00dd\u00de\u00df\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e6\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef\u00f0\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f7\u00f8\u00f9\u00fa\u00fb\u00fc\u00fd\u00fe\u00ff',
};

// ESC t n as the common ESC/POS printers number their tables.
const SELECT: Record<CodeTable, number> = { cp437: 0, cp850: 2, cp1252: 16, cp858: 19 };

const REVERSE = new Map<CodeTable, Map<string, number>>();
function reverse(table: CodeTable): Map<string, number> {
  let map = REVERSE.get(table);
  if (!map) {
    map = new Map();
    const high = HIGH[table];
    for (let i = 0; i < high.length; i += 1) if (high[i] !== '\ufffd' && !map.has(high[i])) map.set(high[i], 0x80 + i);
    REVERSE.set(table, map);
  }
  return map;
}

export function readCodeTable(v: unknown): CodeTable {
  const name = typeof v === 'string' ? v.trim().toLowerCase().replace(/[^a-z0-9]/g, '') : '';
  return name in SELECT ? (name as CodeTable) : DEFAULT_CODE_TABLE;
}

/** ESC t n: selects `table` on the printer. */
export function selectCodeTable(table: CodeTable): number[] {
  return [ESC, 0x74, SELECT[table]];
}

// Typographic signs that no table holds, written as the nearest plain ones.
const PLAIN: Record<string, string> = {
  '\u2018': "'",
  '\u2019': "'",
  '\u201c': '"',
  '\u201d': '"',
  '\u2013': '-',
  '\u2014': '-',
  '\u2212': '-',
  '\u2026': '...',
  '\u00a0': ' ',
  '\u202f': ' ',
  '\u200e': '',
  '\u200f': '',
};

// Letters and signs written as two or more plain ones when the table lacks
// them (decomposition gives none of these).
const SPELLED: Record<string, string> = {
  '\u0152': 'OE',
  '\u0153': 'oe',
  '\u00c6': 'AE',
  '\u00e6': 'ae',
  '\u00df': 'ss',
  '\u1e9e': 'SS',
  '\u00d8': 'O',
  '\u00f8': 'o',
  '\u0141': 'L',
  '\u0142': 'l',
  '\u0110': 'D',
  '\u0111': 'd',
  '\u00d0': 'D',
  '\u00f0': 'd',
  '\u00de': 'Th',
  '\u00fe': 'th',
  '\u0131': 'i',
  '\u20ac': 'EUR',
  '\u00a3': 'GBP',
  '\u2022': '*',
  '\u00b7': '.',
  '\u2044': '/',
  '\u2030': 'o/oo',
  '\u00d7': 'x',
  '\u00f7': ':',
  '\u00ab': '"',
  '\u00bb': '"',
  '\u2039': '<',
  '\u203a': '>',
  '\u201a': ',',
  '\u201e': '"',
  '\u2122': 'TM',
  '\u00a9': '(c)',
  '\u00ae': '(R)',
  '\u00b0': 'o',
};

const COMBINING = /\p{M}/gu;

/** The bytes of one character in `table`, or null when it can be neither printed nor spelled out. */
function characterBytes(ch: string, map: Map<string, number>): number[] | null {
  const code = ch.codePointAt(0)!;
  if (code >= 0x20 && code < 0x7f) return [code];
  if (ch in PLAIN) return [...PLAIN[ch]].map((c) => c.charCodeAt(0));
  const byte = map.get(ch);
  if (byte !== undefined) return [byte];
  // The nearest plain form: the letter without its accent ("ő" → "o", "ŷ"
  // → "y"), a ligature or a fraction in its parts ("ﬁ" → "fi"), a sign in
  // letters. Each part must itself be printable in the table.
  const spelled = SPELLED[ch] ?? ch.normalize('NFKD').replace(COMBINING, '');
  if (spelled === '' || spelled === ch) return null;
  const out: number[] = [];
  for (const part of spelled) {
    const p = part.codePointAt(0)!;
    if (p >= 0x20 && p < 0x7f) out.push(p);
    else if (part in PLAIN) out.push(...[...PLAIN[part]].map((c) => c.charCodeAt(0)));
    else if (map.has(part)) out.push(map.get(part)!);
    else if (part in SPELLED && [...SPELLED[part]].every((c) => c.charCodeAt(0) < 0x7f)) out.push(...[...SPELLED[part]].map((c) => c.charCodeAt(0)));
    else return null;
  }
  return out;
}

/** `text` in `table`, one byte a character; printable ASCII as is, a missing character spelled out, else "?". */
export function encodeInTable(text: string, table: CodeTable): Uint8Array {
  const map = reverse(table);
  const out: number[] = [];
  // Composed forms first: an "e" followed by a combining accent is one "é".
  for (const ch of text.normalize('NFC')) out.push(...(characterBytes(ch, map) ?? [0x3f]));
  return Uint8Array.from(out);
}

/** `text` with each character the table lacks written as its spelling ("œ" as "oe"); others kept. */
export function spelledInTable(text: string, table: CodeTable): string {
  const map = reverse(table);
  let out = '';
  for (const ch of text.normalize('NFC')) {
    const code = ch.codePointAt(0)!;
    if ((code >= 0x20 && code < 0x7f) || map.has(ch)) {
      out += ch;
      continue;
    }
    const bytes = characterBytes(ch, map);
    out += bytes === null ? ch : decodeFromTable(bytes, table);
  }
  return out;
}

/** True when every character of `text` prints in `table` or is spelled out in it. */
export function writableInTable(text: string, table: CodeTable): boolean {
  const map = reverse(table);
  for (const ch of text.normalize('NFC')) if (characterBytes(ch, map) === null) return false;
  return true;
}

/** Bytes of `table` back to text (the tests' printer reads them so). */
export function decodeFromTable(bytes: ArrayLike<number>, table: CodeTable): string {
  let out = '';
  for (let i = 0; i < bytes.length; i += 1) out += bytes[i] < 0x80 ? String.fromCharCode(bytes[i]) : HIGH[table][bytes[i] - 0x80];
  return out;
}
