// ESC/POS building blocks shared by every receipt: the commands, the receipt
// barcode, raster images in bands, and the end of a stream (feed, cut,
// copies).
import type { RgbaImage } from './raster_image';

export const ESC = 0x1b;
export const GS = 0x1d;
export const LF = 0x0a;

export const INIT = [ESC, 0x40]; // ESC @
export const CUT = [GS, 0x56, 66, 0]; // GS V 66 0: feed and cut

export function align(n: 0 | 1 | 2): number[] {
  return [ESC, 0x61, n];
}

/** ESC ! with bold 8, tall 16 and wide 32. */
export function printMode(bold: boolean, tall: boolean, wide: boolean): number[] {
  return [ESC, 0x21, (bold ? 8 : 0) | (tall ? 16 : 0) | (wide ? 32 : 0)];
}

/** A growing byte stream. */
export class ByteWriter {
  private chunks: number[] = [];
  push(...bytes: number[]): this {
    for (const b of bytes) this.chunks.push(b & 0xff);
    return this;
  }
  bytes(data: ArrayLike<number>): this {
    for (let i = 0; i < data.length; i++) this.chunks.push(data[i] & 0xff);
    return this;
  }
  utf8(text: string): this {
    return this.bytes(new TextEncoder().encode(text));
  }
  /** Characters as single bytes (only called on printable ASCII). */
  ascii(text: string): this {
    for (let i = 0; i < text.length; i++) this.chunks.push(text.charCodeAt(i) & 0xff);
    return this;
  }
  get length(): number {
    return this.chunks.length;
  }
  toBytes(): Uint8Array {
    return Uint8Array.from(this.chunks);
  }
}

export const BARCODE_TOO_LONG = 'Receipt barcode payload is too long';

/**
 * The receipt barcode: GS H 2 (text below), GS h 56 (height), GS w 2
 * (module width), GS k 73 n "{B" + code (CODE128, set B), then LF. A payload
 * over 255 bytes cannot be said in one length byte.
 */
export function receiptBarcodeBytes(code: string): Uint8Array {
  const payload = new TextEncoder().encode('{B' + code);
  if (payload.length > 255) throw new Error(BARCODE_TOO_LONG);
  return new ByteWriter()
    .push(GS, 0x48, 2)
    .push(GS, 0x68, 56)
    .push(GS, 0x77, 2)
    .push(GS, 0x6b, 73, payload.length)
    .bytes(payload)
    .push(LF)
    .toBytes();
}

export const MAX_BAND_ROWS = 96;

/** True for a pixel printed black: opaque enough and dark enough. */
export function isBlack(r: number, g: number, b: number, a: number): boolean {
  return a >= 128 && 0.299 * r + 0.587 * g + 0.114 * b < 128;
}

/**
 * A picture as GS v 0 bands of at most 96 rows: 8 pixels a byte, most
 * significant bit first, ceil(width / 8) bytes a row; each band is
 * 29 118 48 0, width in bytes (low, high), rows (low, high), then its bytes.
 * Printers with small buffers drop larger bands.
 */
export function rasterImageBytes(image: RgbaImage): Uint8Array {
  const rowBytes = Math.ceil(image.width / 8);
  const out = new ByteWriter();
  for (let top = 0; top < image.height; top += MAX_BAND_ROWS) {
    const rows = Math.min(MAX_BAND_ROWS, image.height - top);
    out.push(GS, 0x76, 0x30, 0, rowBytes & 0xff, rowBytes >> 8, rows & 0xff, rows >> 8);
    for (let y = top; y < top + rows; y++) {
      for (let xb = 0; xb < rowBytes; xb++) {
        let byte = 0;
        for (let bit = 0; bit < 8; bit++) {
          const x = xb * 8 + bit;
          if (x >= image.width) continue;
          const i = (y * image.width + x) * 4;
          if (isBlack(image.data[i], image.data[i + 1], image.data[i + 2], image.data[i + 3])) byte |= 0x80 >> bit;
        }
        out.push(byte);
      }
    }
  }
  return out.toBytes();
}

/** `feed` blank lines (0 to 10) then the cut, the whole stream `copies` times (1 to 3). */
export function finishStream(body: Uint8Array, feed: number, copies: number): Uint8Array {
  const lines = Math.min(10, Math.max(0, Math.trunc(feed) || 0));
  const times = Math.min(3, Math.max(1, Math.trunc(copies) || 1));
  const one = new ByteWriter().bytes(body);
  for (let i = 0; i < lines; i++) one.push(LF);
  one.push(...CUT);
  const single = one.toBytes();
  const out = new Uint8Array(single.length * times);
  for (let i = 0; i < times; i++) out.set(single, i * single.length);
  return out;
}

const startsWithText = (b: Uint8Array, at: number, t: string) => {
  if (at + t.length > b.length) return false;
  for (let k = 0; k < t.length; k++) if (b[at + k] !== t.charCodeAt(k)) return false;
  return true;
};

/**
 * Where each ticket of a TSPL stream of ours begins (its SIZE command), read
 * command by command: a BITMAP's raw rows, which may hold any byte, are
 * stepped over by their size. Null when the stream is not of that form.
 */
function tsplTicketStarts(b: Uint8Array): number[] | null {
  const starts: number[] = [];
  let i = 0;
  while (i < b.length) {
    if (startsWithText(b, i, 'SIZE ')) starts.push(i);
    if (startsWithText(b, i, 'BITMAP ')) {
      // "BITMAP x,y,width in bytes,height,mode," then the rows, then CR LF.
      let j = i + 7;
      const fields: number[] = [];
      let field = '';
      while (j < b.length && fields.length < 5 && j - i < 64) {
        const c = b[j++];
        if (c === 0x2c) {
          fields.push(Number(field));
          field = '';
        } else field += String.fromCharCode(c);
      }
      if (fields.length < 5 || !fields.every(Number.isInteger)) return null;
      i = j + fields[2] * fields[3];
      if (!startsWithText(b, i, '\r\n')) return null;
      i += 2;
      continue;
    }
    const end = b.indexOf(LF, i);
    if (end < 0) return null;
    i = end + 1;
  }
  return starts;
}

/** A TSPL stream of tickets in parts of at most `max` bytes, each part whole tickets (one larger ticket alone). */
function splitTspl(stream: Uint8Array, max: number): Uint8Array[] {
  const starts = tsplTicketStarts(stream);
  if (!starts || starts.length < 2) return [stream];
  const ends = [...starts.slice(1), stream.length];
  const parts: Uint8Array[] = [];
  let start = 0;
  let end = 0;
  for (const cut of ends) {
    if (cut - start > max && end > start) {
      parts.push(stream.slice(start, end));
      start = end;
    }
    end = cut;
  }
  parts.push(stream.slice(start, end));
  return parts;
}

/**
 * A print stream of ours cut into parts of at most `max` bytes, so the parts
 * sent one after the other give the printer the same commands. A TSPL stream
 * (it opens with SIZE) is cut between its tickets, each part whole tickets.
 * An ESC/POS stream (it opens with ESC @) is cut after a paper cut where it
 * can (a copy of a receipt, a cut ticket, each whole on its own), else just
 * before a raster band. A stream within `max`, or in another printer
 * language, is one part.
 */
export function splitPrintStream(stream: Uint8Array, max: number): Uint8Array[] {
  if (stream.length <= max) return [stream];
  if (startsWithText(stream, 0, 'SIZE ')) return splitTspl(stream, max);
  if (stream[0] !== ESC || stream[1] !== 0x40) return [stream];
  const afterCuts: number[] = [];
  const bands: number[] = [];
  for (let i = 0; i < stream.length; ) {
    if (i + 8 <= stream.length && stream[i] === GS && stream[i + 1] === 0x76 && stream[i + 2] === 0x30 && stream[i + 3] === 0) {
      bands.push(i);
      // Past the band's pixels, which may hold any byte.
      i += 8 + (stream[i + 4] | (stream[i + 5] << 8)) * (stream[i + 6] | (stream[i + 7] << 8));
    } else if (i + 4 <= stream.length && stream[i] === GS && stream[i + 1] === 0x56 && (stream[i + 2] === 66 || stream[i + 2] === 0x41)) {
      i += 4;
      afterCuts.push(i);
    } else i += 1;
  }
  if (afterCuts[afterCuts.length - 1] !== stream.length) afterCuts.push(stream.length);
  const parts: Uint8Array[] = [];
  let start = 0;
  let end = 0;
  const flush = () => {
    if (end > start) parts.push(stream.slice(start, end));
    start = end;
  };
  for (const cut of afterCuts) {
    if (cut - start <= max) {
      end = cut;
      continue;
    }
    flush();
    if (cut - start <= max) {
      end = cut;
      continue;
    }
    // One copy or ticket larger than a part: cut before its bands.
    for (const band of bands) {
      if (band <= start || band >= cut) continue;
      if (band - start > max) flush();
      end = band;
    }
    if (cut - start > max) flush();
    end = cut;
  }
  flush();
  return parts;
}
