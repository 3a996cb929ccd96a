// Price tickets as printer bytes: the ticket lines, the TSPL commands of a
// ticket, and the ESC/POS raster stream of drawn tickets with the paper's
// finish (cut, strip, tear or die-cut labels).
import { bookCents } from '../data/book_cents';
import { ByteWriter, GS, INIT, rasterImageBytes } from '../receipts/escpos';
import type { RgbaImage } from '../receipts/raster_image';

export type TicketContent = 'price' | 'barcode-price' | 'barcode';
export type Finish = 'cut' | 'strip' | 'tear' | 'labels';

export interface TicketLine {
  id: string;
  name: string;
  price: number;
  /** The currency, with "/" and the unit for an article not sold by the piece. */
  priceUnit: string;
  barcode?: string | null;
  copies: number;
}

export interface LabelPrinter {
  port: string;
  language: 'tspl' | 'escpos';
  finish: Finish;
  cutterMm: number;
}

export const MAX_COPIES = 99;
export const clampCopies = (n: number) => (Number.isFinite(n) ? Math.min(MAX_COPIES, Math.max(0, Math.round(n))) : 0);

/** Copies of a till line: weighed articles one ticket, others the rounded quantity (1 to 99). */
export function basketCopies(quantity: number, weighed: boolean): number {
  if (weighed) return 1;
  return Math.min(MAX_COPIES, Math.max(1, Math.round(Math.abs(quantity))));
}

/** The ticket's size in mm: the setting, else the label layout's, else 40 × 20; kept to 20–104 × 10–150. */
export function ticketSize(size: { width: number; height: number } | null | undefined, layout?: { width?: number; height?: number }): { width: number; height: number } {
  const w = size?.width ?? layout?.width ?? 40;
  const h = size?.height ?? layout?.height ?? 20;
  const keep = (v: number, lo: number, hi: number, d: number) => (Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : d);
  return { width: keep(w, 20, 104, 40), height: keep(h, 10, 150, 20) };
}

/** The cutter distance in use: the measured one, else 10 mm on the one roll printer known to need it. */
export function cutterDistance(printer: Pick<LabelPrinter, 'cutterMm' | 'port'>): number {
  if (printer.cutterMm > 0) return printer.cutterMm;
  return printer.port.toUpperCase().includes('VID_0471&PID_0055') ? 10 : 0;
}

/**
 * The price rounded to the cent as the till charges it (a half cent away
 * from zero, as the books), thousands separated by blanks, then a blank and
 * the unit; a whole amount without decimals.
 */
export function priceText(price: number, unit: string): string {
  const cents = Math.round(Math.abs(bookCents(Number.isFinite(price) ? price : 0)) * 100);
  const int = Math.floor(cents / 100).toString();
  const dec = cents % 100 === 0 ? '' : String(cents % 100).padStart(2, '0');
  const grouped = int.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
  return `${price < 0 && cents > 0 ? '-' : ''}${grouped}${dec ? `,${dec}` : ''} ${unit}`.trim();
}

// ---- TSPL ------------------------------------------------------------------------------------

const CRLF = '\r\n';
const FONTS: Record<string, [number, number]> = { '1': [8, 12], '2': [12, 16], '3': [16, 24], '4': [24, 32], '5': [32, 48] };

/**
 * A text as it may stand between quotes in a command: control characters
 * (line breaks included) become blanks and `"` becomes `'`, so no text can
 * end its command or start another.
 */
export function tsplText(s: string): string {
  return Array.from(s, (c) => {
    const code = c.codePointAt(0) ?? 0;
    if (code < 32 || code === 127) return ' ';
    return c === '"' ? "'" : c;
  }).join('');
}

export type Symbology = 'EAN13' | 'EAN8' | '128';

/** The symbology of a code, or null when it must not be printed as bars (a quote, a control or non-ASCII character). */
export function symbologyOf(code: string): Symbology | null {
  if (code === '' || !/^[\x20-\x7e]+$/.test(code) || code.includes('"')) return null;
  if (/^\d{13}$/.test(code)) return 'EAN13';
  if (/^\d{8}$/.test(code)) return 'EAN8';
  return '128';
}

function modulesOf(sym: Symbology, code: string): number {
  return sym === 'EAN13' ? 95 : sym === 'EAN8' ? 67 : 11 * (code.length + 3) + 2;
}

const hasArabic = (s: string) => /[\u0600-\u06ff\u0750-\u077f\ufb50-\ufdff\ufe70-\ufeff]/.test(s);

/** A rendered text for printers that lack the script: bytes per row, rows, and the packed rows (set bit = black). */
export interface TextBitmap {
  widthBytes: number;
  height: number;
  rows: Uint8Array;
}
export type TextRenderer = (text: string, width: number, height: number) => TextBitmap;

/** The largest built-in font and scale whose single line fits the box. */
function fittedFont(text: string, width: number, height: number): [string, number] {
  const n = Math.max(1, Array.from(text).length);
  for (const font of ['5', '4', '3', '2']) {
    const [cw, ch] = FONTS[font];
    for (let s = 4; s >= 1; s--) if (n * cw * s <= width && ch * s <= height) return [font, s];
  }
  return ['2', 1];
}

function blockOrBitmap(parts: string[], bitmaps: Uint8Array[], x: number, y: number, w: number, h: number, font: string, scale: number, text: string, render?: TextRenderer) {
  if (hasArabic(text) && render) {
    const bmp = render(text, w, h);
    parts.push(`BITMAP ${x},${y},${bmp.widthBytes},${bmp.height},0,`);
    bitmaps.push(bmp.rows);
    return;
  }
  parts.push(`BLOCK ${x},${y},${w},${h},"${font}",0,${scale},${scale},0,1,"${tsplText(text)}"`);
}

/**
 * The TSPL of one ticket line (all its copies in one PRINT). A line whose
 * code cannot be a barcode prints price-only, whatever the content chosen.
 */
export function tsplTicket(line: TicketLine, content: TicketContent, size: { width: number; height: number }, gapMm: number, render?: TextRenderer): Uint8Array {
  const W = Math.round(size.width * 8);
  const H = Math.round(size.height * 8);
  const a = Math.max(8, Math.round(Math.min(W, H) * 0.05));
  const o = W - 2 * a;
  const inner = H - 2 * a;
  const code = (line.barcode ?? '').trim();
  const sym = symbologyOf(code);
  const effective: TicketContent = sym ? content : 'price';
  const price = priceText(line.price, line.priceUnit);
  const name = line.name.toUpperCase();
  const lines = [`SIZE ${size.width} mm, ${size.height} mm`, `GAP ${gapMm} mm, 0 mm`, 'DIRECTION 1', 'REFERENCE 0,0', 'SET TEAR ON', 'CLS'];
  const bitmaps: Uint8Array[] = [];
  // Each BITMAP line is followed by its raw rows before the next command.
  const body: string[] = [];
  const bandFont = (h: number) => (h >= 56 ? '3' : '2');
  if (effective === 'price') {
    const ph = Math.round(inner * 0.64);
    const [font, scale] = fittedFont(price, o, ph);
    blockOrBitmap(body, bitmaps, a, a, o, ph, font, scale, price, render);
    blockOrBitmap(body, bitmaps, a, a + ph, o, inner - ph, bandFont(inner - ph), 1, name, render);
  } else {
    const band = Math.round(inner * (effective === 'barcode' ? 0.24 : 0.2));
    const priceBand = effective === 'barcode-price' ? Math.round(inner * 0.3) : 0;
    blockOrBitmap(body, bitmaps, a, a, o, band, bandFont(band), 1, name, render);
    const y = a + band + 4;
    const height = Math.max(16, H - y - 26 - priceBand - a);
    const modules = modulesOf(sym as Symbology, code);
    let m = 1;
    for (let k = 4; k >= 1; k--) if (modules * k <= o) { m = k; break; }
    const x = a + Math.max(0, Math.round((o - modules * m) / 2));
    body.push(`BARCODE ${x},${y},"${sym}",${height},1,0,${m},${m},"${code}"`);
    if (priceBand > 0) {
      const [font, scale] = fittedFont(price, o, priceBand);
      blockOrBitmap(body, bitmaps, a, H - a - priceBand, o, priceBand, font, scale, price, render);
    }
  }
  const copies = clampCopies(line.copies);
  const enc = new TextEncoder();
  const out = new ByteWriter().bytes(enc.encode(lines.join(CRLF) + CRLF));
  let bmp = 0;
  for (const cmd of body) {
    if (cmd.startsWith('BITMAP ')) {
      out.bytes(enc.encode(cmd)).bytes(bitmaps[bmp++]).bytes(enc.encode(CRLF));
    } else out.bytes(enc.encode(cmd + CRLF));
  }
  out.bytes(enc.encode(`PRINT ${copies},1${CRLF}`));
  return out.toBytes();
}

/** Every ticked line's TSPL, one after the other; lines with no copies print nothing. */
export function tsplTickets(lines: readonly TicketLine[], content: TicketContent, size: { width: number; height: number }, gapMm: number, render?: TextRenderer): Uint8Array {
  const w = new ByteWriter();
  for (const l of lines) if (clampCopies(l.copies) > 0) w.bytes(tsplTicket(l, content, size, gapMm, render));
  return w.toBytes();
}

// ---- ESC/POS -----------------------------------------------------------------------------------

export const PARTIAL_CUT = [GS, 0x56, 0x41, 0];

/** A paper feed of `dots` as ESC J commands of at most 255 dots each. */
function feed(w: ByteWriter, dots: number) {
  let left = Math.max(0, Math.round(dots));
  while (left > 0) {
    const n = Math.min(255, left);
    w.push(0x1b, 0x4a, n);
    left -= n;
  }
}

function rowsFrom(img: RgbaImage, skip: number): RgbaImage {
  return { width: img.width, height: img.height - skip, data: img.data.subarray(skip * img.width * 4) };
}

/** The first two rows dotted (8 on, 8 off): where a strip's tickets are to be cut apart. */
function dotted(img: RgbaImage): RgbaImage {
  const data = new Uint8ClampedArray(img.data);
  for (let y = 0; y < Math.min(2, img.height); y++)
    for (let x = 0; x < img.width; x++) {
      if (Math.floor(x / 8) % 2 !== 0) continue;
      const i = (y * img.width + x) * 4;
      data[i] = data[i + 1] = data[i + 2] = 0;
      data[i + 3] = 255;
    }
  return { ...img, data };
}

/**
 * The ESC/POS stream of drawn tickets (each with its copies): initialise,
 * then the raster bands, with the paper handled by its finish.
 */
export function escposTickets(tickets: readonly { image: RgbaImage; copies: number }[], finish: Finish, cutterMm: number, gapMm: number): Uint8Array {
  const w = new ByteWriter().push(...INIT);
  const cutterRows = Math.round(cutterMm * 8);
  const skipOf = (img: RgbaImage) => (cutterRows > 0 && cutterRows < img.height ? cutterRows : 0);
  let first = true;
  for (const t of tickets) {
    for (let c = 0; c < clampCopies(t.copies); c++) {
      if (finish === 'labels') {
        w.bytes(rasterImageBytes(t.image));
        feed(w, gapMm * 8);
      } else if (finish === 'tear') {
        w.bytes(rasterImageBytes(t.image));
      } else if (finish === 'cut') {
        w.bytes(rasterImageBytes(rowsFrom(t.image, skipOf(t.image))));
        w.push(...PARTIAL_CUT);
      } else {
        const img = first ? rowsFrom(t.image, skipOf(t.image)) : dotted(t.image);
        w.bytes(rasterImageBytes(img));
      }
      first = false;
    }
  }
  if (finish === 'tear') feed(w, (cutterMm > 0 ? cutterMm : 12) * 8);
  if (finish === 'strip') w.push(...PARTIAL_CUT);
  return w.toBytes();
}
