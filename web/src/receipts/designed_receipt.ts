// Output of the character-laid designed receipts: ESC/POS text when every
// row is printable ASCII and the only picture is the barcode (design
// "complete"), else a raster picture of 12 dots per column.
import type { CharLayout, CharRow } from './char_layout';
import { code128Modules, qrModules } from './codes';
import { ByteWriter, INIT, LF, align, printMode, rasterImageBytes, receiptBarcodeBytes } from './escpos';
import { ditherImage, fitSize, scaleImage, type RgbaImage } from './raster_image';
import type { PictureSize } from './receipt_settings';
import { MONO_FAMILY, SANS_FAMILY, hasArabic, type FontSpec, type Rasteriser, type SceneOp } from './scene';

const PRINTABLE = /^[\x20-\x7e]*$/;

/** True when the layout can go out as plain ESC/POS text. */
export function canSendAsText(layout: CharLayout): boolean {
  return layout.rows.every((r) =>
    r.kind === 'text' ? PRINTABLE.test(r.text) : r.picture === 'barcode',
  );
}

/** ESC @; per row ESC a, ESC ! and the characters as single bytes; the barcode centred. */
export function charTextBytes(layout: CharLayout): Uint8Array {
  const out = new ByteWriter().push(...INIT);
  for (const row of layout.rows) {
    if (row.kind === 'text') {
      out.push(...align(row.align === 'center' ? 1 : 0), ...printMode(row.bold, row.tall, row.wide)).ascii(row.text).push(LF);
    } else if (row.picture === 'barcode') {
      out.push(...printMode(false, false, false), ...align(1)).bytes(receiptBarcodeBytes(row.code));
    }
  }
  return out.push(...printMode(false, false, false), ...align(1)).toBytes();
}

const CELL_W = 12;
const CELL_H = 24;
const LOGO_HEIGHT: Record<PictureSize, number> = { s: 80, m: 120, l: 170 };
const IMAGE_HEIGHT: Record<PictureSize, number> = { s: 100, m: 160, l: 240 };
const PICTURE_WIDTH: Record<PictureSize, number> = { s: 0.5, m: 0.7, l: 0.95 };
const QR_MODULE: Record<58 | 80, Record<PictureSize, number>> = { 58: { s: 2, m: 3, l: 4 }, 80: { s: 3, m: 4, l: 6 } };

function textOps(row: Extract<CharRow, { kind: 'text' }>, columns: number, y: number, ops: SceneOp[]) {
  const cw = row.wide ? CELL_W * 2 : CELL_W;
  const ch = row.tall ? CELL_H * 2 : CELL_H;
  const chars = Array.from(row.text);
  const used = chars.length * cw;
  const x0 = row.align === 'center' ? Math.max(0, Math.floor((columns * CELL_W - used) / 2)) : 0;
  const size = row.tall && row.wide ? 40 : row.tall ? 30 : 20;
  const mono: FontSpec = { family: MONO_FAMILY, size, weight: row.bold ? 700 : 600 };
  const sans: FontSpec = { family: SANS_FAMILY, size, weight: row.bold ? 700 : 600 };
  const top = y + Math.floor((ch - size) / 2);
  let i = 0;
  while (i < chars.length) {
    if (hasArabic(chars[i])) {
      // An Arabic run (with the spaces inside it) is drawn whole, right to left.
      let j = i;
      while (j < chars.length && (hasArabic(chars[j]) || (chars[j] === ' ' && j + 1 < chars.length && hasArabic(chars[j + 1])))) j++;
      ops.push({ kind: 'text', text: chars.slice(i, j).join(''), x: x0 + j * cw, y: top, font: sans, align: 'right', rtl: true });
      i = j;
    } else {
      if (chars[i] !== ' ') ops.push({ kind: 'text', text: chars[i], x: x0 + i * cw + cw / 2, y: top, font: mono, align: 'center' });
      i++;
    }
  }
  return ch;
}

function pictureOp(image: RgbaImage, maxW: number, maxH: number, pageW: number, y: number, ops: SceneOp[]): number {
  const size = fitSize(image.width, image.height, maxW, maxH, 2);
  if (size.width === 0) return 0;
  const printed = ditherImage(scaleImage(image, size.width, size.height));
  ops.push({ kind: 'image', x: Math.floor((pageW - printed.width) / 2), y, image: printed });
  return printed.height;
}

function modulesImage(rows: boolean[][], scale: number): RgbaImage {
  const quiet = 2;
  const n = rows.length + 2 * quiet;
  const w = n * scale;
  const data = new Uint8ClampedArray(w * w * 4).fill(255);
  rows.forEach((row, r) =>
    row.forEach((dark, c) => {
      if (!dark) return;
      for (let dy = 0; dy < scale; dy++)
        for (let dx = 0; dx < scale; dx++) {
          const p = (((r + quiet) * scale + dy) * w + (c + quiet) * scale + dx) * 4;
          data[p] = data[p + 1] = data[p + 2] = 0;
        }
    }),
  );
  return { width: w, height: w, data };
}

/** Bars of the receipt code: 56 dots high, 2 dots a module when it fits, else 1. */
export function barcodeImage(code: string, pageWidth: number): RgbaImage | null {
  const modules = code128Modules(code);
  if (!modules) return null;
  const unit = modules.length * 2 + 20 <= pageWidth ? 2 : 1;
  const w = modules.length * unit;
  const h = 56;
  const data = new Uint8ClampedArray(w * h * 4).fill(255);
  modules.forEach((bar, i) => {
    if (!bar) return;
    for (let y = 0; y < h; y++)
      for (let dx = 0; dx < unit; dx++) {
        const p = (y * w + i * unit + dx) * 4;
        data[p] = data[p + 1] = data[p + 2] = 0;
      }
  });
  return { width: w, height: h, data };
}

export interface DrawOptions {
  paper: 58 | 80;
  pictures: Map<string, RgbaImage>;
}

/** The layout drawn on a page 384 or 576 dots wide; pictures that cannot be made are left out. */
export function drawCharLayout(layout: CharLayout, rasteriser: Rasteriser, options: DrawOptions): RgbaImage {
  const width = layout.columns * CELL_W;
  const ops: SceneOp[] = [];
  let y = 0;
  for (const row of layout.rows) {
    if (row.kind === 'text') {
      y += textOps(row, layout.columns, y, ops);
      continue;
    }
    if (row.picture === 'logo' || row.picture === 'image') {
      const image = options.pictures.get(row.url);
      if (!image) continue;
      const maxH = (row.picture === 'logo' ? LOGO_HEIGHT : IMAGE_HEIGHT)[row.size];
      y += pictureOp(image, width * PICTURE_WIDTH[row.size], maxH, width, y, ops);
      continue;
    }
    if (row.picture === 'qr') {
      const modules = qrModules(row.text);
      if (!modules) continue;
      const image = modulesImage(modules, QR_MODULE[options.paper][row.size]);
      ops.push({ kind: 'image', x: Math.floor((width - image.width) / 2), y, image });
      y += image.height;
      if (row.caption !== '') {
        ops.push({ kind: 'text', text: row.caption, x: width / 2, y: y + 2, font: { family: SANS_FAMILY, size: 18, weight: 400 }, align: 'center' });
        y += 24;
      }
      continue;
    }
    if (row.picture !== 'barcode') continue;
    const bars = barcodeImage(row.code, width);
    if (!bars) continue;
    ops.push({ kind: 'image', x: Math.floor((width - bars.width) / 2), y: y + 4, image: bars });
    y += bars.height + 6;
    ops.push({ kind: 'text', text: row.code, x: width / 2, y, font: { family: MONO_FAMILY, size: 20, weight: 400 }, align: 'center' });
    y += 26;
  }
  return rasteriser.render({ width, height: Math.max(1, y), ops });
}

/** ESC @, ESC a 1 and the drawn picture in bands. */
export function rasterStream(image: RgbaImage): Uint8Array {
  return new ByteWriter().push(...INIT, ...align(1)).bytes(rasterImageBytes(image)).toBytes();
}
