// The measuring ruler of a roll printer: a 40 mm strip with a tick every
// millimetre on both edges and its number, then the cuts. Where the cutter
// falls on it tells the distance from the print head to the blade.
import { ByteWriter, GS, INIT, rasterImageBytes } from '../receipts/escpos';
import { blankImage, type RgbaImage } from '../receipts/raster_image';
import { PARTIAL_CUT } from './price_tickets';

// Digits 0–9, 5 × 7 dots, one row a string.
const DIGITS = [
  '01110 10001 10011 10101 11001 10001 01110', '00100 01100 00100 00100 00100 00100 01110',
  '01110 10001 00001 00010 00100 01000 11111', '11110 00001 00001 01110 00001 00001 11110',
  '00010 00110 01010 10010 11111 00010 00010', '11111 10000 11110 00001 00001 10001 01110',
  '00110 01000 10000 11110 10001 10001 01110', '11111 00001 00010 00100 01000 01000 01000',
  '01110 10001 10001 01110 10001 10001 01110', '01110 10001 10001 01111 00001 00010 01100',
].map((d) => d.split(' '));

export const RULER_MM = 40;
const FULL_CUT = [GS, 0x56, 0];

function dot(img: RgbaImage, x: number, y: number) {
  if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
  const i = (y * img.width + x) * 4;
  img.data[i] = img.data[i + 1] = img.data[i + 2] = 0;
  img.data[i + 3] = 255;
}

function number(img: RgbaImage, text: string, x: number, y: number) {
  [...text].forEach((c, k) => {
    DIGITS[Number(c)].forEach((row, dy) => [...row].forEach((b, dx) => b === '1' && dot(img, x + k * 6 + dx, y + dy)));
  });
}

/** The ruler as a picture: max(160, width) dots wide, 40 mm long. */
export function rulerImage(widthMm: number): RgbaImage {
  const W = Math.max(160, Math.round(widthMm * 8));
  const img = blankImage(W, RULER_MM * 8);
  for (let mm = 0; mm < RULER_MM; mm++) {
    const y = mm * 8;
    const len = mm % 5 === 0 ? 28 : 12;
    for (let t = 0; t < 2; t++)
      for (let x = 0; x < len; x++) {
        dot(img, x, y + t);
        dot(img, W - 1 - x, y + t);
      }
    // Beside its tick, so the blade's edge shows which millimetre it cut.
    number(img, String(mm), 32, Math.max(0, y - 3));
    number(img, String(mm), W - 32 - 6 * String(mm).length, Math.max(0, y - 3));
  }
  return img;
}

/** Initialise, the ruler, a full cut and a partial cut. */
export function rulerBytes(widthMm: number): Uint8Array {
  return new ByteWriter().push(...INIT).bytes(rasterImageBytes(rulerImage(widthMm))).push(...FULL_CUT).push(...PARTIAL_CUT).toBytes();
}
