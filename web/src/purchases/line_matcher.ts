// Matching the lines of a supplier's delivery note to catalogue articles:
// codes and remembered choices are sure, the rest is proposed by name. The
// character pairs of every article are built once per catalogue change, not
// once per line.

export interface MatchArticle {
  id: string;
  name: string;
  barcodes: readonly string[];
  packCodes?: readonly { code: string; size: number }[];
  sku?: string | null;
  supplierRefs?: readonly string[];
  service?: boolean;
}

export interface DocumentLine {
  code?: string | null;
  barcode?: string | null;
  name: string;
}

export type Match =
  | { sure: true; articleId: string; packSize?: number }
  | { sure: false; proposals: { articleId: string; score: number }[] };

export function normaliseName(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9\u0600-\u06ff]+/g, ' ')
    .trim();
}

/** The multiset of two-character pieces of a text padded with a blank on both sides. */
export function pairsOf(text: string): Map<string, number> {
  const padded = ` ${text} `;
  const out = new Map<string, number>();
  for (let i = 0; i + 1 < padded.length; i++) {
    const p = padded.slice(i, i + 2);
    out.set(p, (out.get(p) ?? 0) + 1);
  }
  return out;
}

function sizeOf(m: Map<string, number>): number {
  let n = 0;
  for (const v of m.values()) n += v;
  return n;
}

export function dice(a: Map<string, number>, b: Map<string, number>, sizeA = sizeOf(a), sizeB = sizeOf(b)): number {
  if (sizeA + sizeB === 0) return 0;
  let common = 0;
  for (const [k, v] of a) {
    const w = b.get(k);
    if (w) common += Math.min(v, w);
  }
  return (2 * common) / (sizeA + sizeB);
}

const wordsOf = (name: string) => name.split(' ').filter((w) => w.length >= 2);
const numbersOf = (name: string) => name.match(/\d+(?:[.,]\d+)?/g) ?? [];

// Catalogues repeat the same few hundred words: each pair of words is
// compared once and remembered (bounded, dropped whole when full).
const wordMatches = new Map<string, boolean>();
const WORD_MEMO_LIMIT = 200_000;

function wordsMatch(a: string, b: string): boolean {
  if (a === b) return true;
  const [short, long] = a.length <= b.length ? [a, b] : [b, a];
  if (short.length >= 3 && long.startsWith(short)) return true;
  if (a.length < 4 || b.length < 4) return false;
  const key = `${short}\u0000${long}`;
  let hit = wordMatches.get(key);
  if (hit === undefined) {
    if (wordMatches.size >= WORD_MEMO_LIMIT) wordMatches.clear();
    hit = dice(pairsOf(a), pairsOf(b)) >= 0.7;
    wordMatches.set(key, hit);
  }
  return hit;
}

function matchedWords(from: readonly string[], into: readonly string[]): number {
  return from.filter((w) => into.some((o) => wordsMatch(w, o))).length;
}

export interface Prepared {
  name: string;
  pairs: Map<string, number>;
  size: number;
  words: string[];
  numbers: string[];
}

export function prepare(text: string): Prepared {
  const name = normaliseName(text);
  const pairs = pairsOf(name);
  return { name, pairs, size: sizeOf(pairs), words: wordsOf(name), numbers: numbersOf(name) };
}

function similarityOf(a: Prepared, b: Prepared, shortMatched?: number): number {
  if (a.name === b.name) return 1;
  let score = dice(a.pairs, b.pairs, a.size, b.size);
  // Chosen without a pair array: this runs once per article of the catalogue.
  const aShorter = a.words.length <= b.words.length;
  const short = aShorter ? a : b;
  const long = aShorter ? b : a;
  if (short.words.length > 0) {
    const matched = shortMatched ?? matchedWords(short.words, long.words);
    const byWords = (matched / short.words.length) * 0.9 * (0.6 + (0.4 * short.words.length) / long.words.length);
    score = Math.max(score, byWords);
  }
  if (a.numbers.length > 0 && b.numbers.length > 0 && !shareNumber(a.numbers, b.numbers)) score *= 0.45;
  return Math.min(1, score);
}

function shareNumber(a: readonly string[], b: readonly string[]): boolean {
  for (const n of a) if (b.includes(n)) return true;
  return false;
}

/** Similarity of two names, 0 to 1. */
export function similarity(a: string, b: string): number {
  return similarityOf(prepare(a), prepare(b));
}

function bitCount(m: number): number {
  let n = 0;
  for (let x = m; x !== 0; x &= x - 1) n += 1;
  return n;
}

export class LineMatcher {
  private readonly byCode = new Map<string, { id: string; packSize?: number }>();
  private readonly byRef = new Map<string, string>();
  private readonly prepared: { id: string; p: Prepared; wordIds: Int32Array }[] = [];
  /** The catalogue's distinct words, each numbered once: a line's match of a word is then kept by number. */
  private readonly words: string[] = [];

  constructor(articles: readonly MatchArticle[]) {
    const numbers = new Map<string, number>();
    for (const a of articles) {
      for (const code of a.barcodes) this.byCode.set(code, { id: a.id });
      for (const pack of a.packCodes ?? []) this.byCode.set(pack.code, { id: a.id, packSize: pack.size });
      for (const ref of [a.sku, ...(a.supplierRefs ?? [])]) if (ref) this.byRef.set(ref.trim().toLowerCase(), a.id);
      if (a.service) continue;
      const p = prepare(a.name);
      const wordIds = new Int32Array(p.words.length);
      p.words.forEach((w, i) => {
        let n = numbers.get(w);
        if (n === undefined) {
          n = this.words.length;
          numbers.set(w, n);
          this.words.push(w);
        }
        wordIds[i] = n;
      });
      this.prepared.push({ id: a.id, p, wordIds });
    }
  }

  /** `remembered` holds the supplier's earlier choices: "code:<code>" or "name:<normalised name>" → article id. */
  match(line: DocumentLine, remembered: Readonly<Record<string, string>> = {}): Match {
    for (const c of [line.barcode, line.code]) {
      const code = (c ?? '').trim();
      if (/^\d{8,14}$/.test(code)) {
        const hit = this.byCode.get(code);
        if (hit) return hit.packSize ? { sure: true, articleId: hit.id, packSize: hit.packSize } : { sure: true, articleId: hit.id };
      }
    }
    const code = (line.code ?? '').trim().toLowerCase();
    const lineName = prepare(line.name);
    const known = (code && remembered[`code:${code}`]) || remembered[`name:${lineName.name}`];
    if (known) return { sure: true, articleId: known };
    const ref = code ? this.byRef.get(code) : undefined;
    if (ref) return { sure: true, articleId: ref };
    const proposals: { articleId: string; score: number }[] = [];
    // Which of the line's words each catalogue word matches, worked out once
    // per distinct word for this line and kept by the word's number; an
    // article's count is then a few reads and an OR.
    const masks = new Int32Array(this.words.length);
    const worked = new Uint8Array(this.words.length);
    const maskOf = (n: number) => {
      if (worked[n] === 0) {
        let m = 0;
        const w = this.words[n];
        for (let k = 0; k < lineName.words.length; k += 1) if (wordsMatch(lineName.words[k], w)) m |= 1 << k;
        masks[n] = m;
        worked[n] = 1;
      }
      return masks[n];
    };
    const byMask = lineName.words.length <= 30;
    for (const { id, p, wordIds } of this.prepared) {
      let lineMatched: number;
      if (byMask) {
        let m = 0;
        for (let j = 0; j < wordIds.length; j += 1) m |= maskOf(wordIds[j]);
        lineMatched = bitCount(m);
      } else lineMatched = matchedWords(lineName.words, p.words);
      const half = lineName.words.length > 0 && lineMatched * 2 >= lineName.words.length;
      // The line's own count serves as the shorter side's when the line is the shorter (or equal) name.
      const shortMatched = lineName.words.length <= p.words.length ? lineMatched : undefined;
      const score = similarityOf(lineName, p, shortMatched) * (half ? 1 : 0.5);
      if (score >= 0.45) proposals.push({ articleId: id, score });
    }
    proposals.sort((a, b) => b.score - a.score);
    return { sure: false, proposals: proposals.slice(0, 3) };
  }
}
