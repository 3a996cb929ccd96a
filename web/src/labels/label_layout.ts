// The label editor's layout: its stored form with defaults, the presets, the
// geometry of each element in printer dots, the bars of a code, and the TSPL
// of a designed label (bars always sent as a bitmap so that any module width
// prints, the QR code as the printer's own command).
import { code128Modules } from '../receipts/codes';
import { ByteWriter } from '../receipts/escpos';
import { DEFAULT_LABEL_LAYOUT, type BarFormat, type Font, type LabelLayout, type Preset } from './label_defaults';
import { clampCopies, tsplText, type TextRenderer } from './price_tickets';

export type { BarFormat, Font, LabelLayout, Preset };
export const PRESETS: readonly Preset[] = ['standard', 'stacked', 'diagonal', 'barcode-first', 'side-by-side', 'price-focus', 'promotion'];

// The defaults are those the settings document starts with (it holds the stored layout).
export const DEFAULT_LAYOUT: Readonly<LabelLayout> = DEFAULT_LABEL_LAYOUT;

/** Bar widths offered, in dots per module. */
export const BAR_WIDTHS: readonly [string, number][] = [
  ['Ultra fin', 0.75], ['Très fin', 0.9], ['Fin', 1.1], ['Fin +', 1.35], ['Compact', 1.6],
  ['Normal', 2], ['Moyen', 2.5], ['Large', 3.2], ['XL', 4], ['XXL', 5],
];

export const FONT_DOTS: Record<Font, [number, number]> = { '1': [8, 12], '2': [12, 16], '3': [16, 24], '4': [24, 32], '5': [32, 48] };
const FONTS = Object.keys(FONT_DOTS) as Font[];

const rec = (v: unknown): Record<string, unknown> => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const keep = (v: unknown, lo: number, hi: number, d: number) => (typeof v === 'number' && Number.isFinite(v) ? Math.min(hi, Math.max(lo, v)) : d);
const pick = <T extends string>(v: unknown, all: readonly T[], d: T): T => (all.includes(v as T) ? (v as T) : d);
const flag = (v: unknown, d: boolean) => (typeof v === 'boolean' ? v : d);

/** The stored layout with every value checked, unknown or out-of-range ones at their default. */
export function readLabelLayout(raw: unknown): LabelLayout {
  const o = rec(raw);
  const d = DEFAULT_LAYOUT;
  return {
    editorMode: o.editorMode === 'advanced' ? 'advanced' : 'simple',
    preset: pick(o.preset, [...PRESETS, 'custom'] as Preset[], d.preset),
    width: keep(o.width, 20, 104, d.width),
    height: keep(o.height, 10, 150, d.height),
    gap: keep(o.gap, 0, 20, d.gap),
    nameFont: pick(o.nameFont, FONTS, d.nameFont),
    nameY: keep(o.nameY, 0, 1200, d.nameY),
    showName: flag(o.showName, d.showName),
    showBarcode: flag(o.showBarcode, d.showBarcode),
    barcodeHeight: keep(o.barcodeHeight, 12, 160, d.barcodeHeight),
    barcodeY: keep(o.barcodeY, 0, 1200, d.barcodeY),
    barcodeScale: Math.round(keep(o.barcodeScale, 0.75, 5, d.barcodeScale) * 20) / 20,
    barcodeFormat: pick(o.barcodeFormat, ['AUTO', 'EAN13', 'EAN8', 'CODE128'] as BarFormat[], d.barcodeFormat),
    fitBarcode: flag(o.fitBarcode, d.fitBarcode),
    showBarcodeText: flag(o.showBarcodeText, d.showBarcodeText),
    showQr: flag(o.showQr, d.showQr),
    qrSize: keep(o.qrSize, 24, 400, d.qrSize),
    qrY: keep(o.qrY, 0, 1200, d.qrY),
    numberFont: pick(o.numberFont, FONTS, d.numberFont),
    priceFont: pick(o.priceFont, FONTS, d.priceFont),
    priceY: keep(o.priceY, 0, 1200, d.priceY),
    showPrice: flag(o.showPrice, d.showPrice),
    copies: Math.max(1, clampCopies(keep(o.copies, 1, 99, d.copies))),
  };
}

/** A preset shows name and price; all but two show the bars and digits too, each with its fonts. */
export function applyPreset(layout: LabelLayout, preset: Preset): LabelLayout {
  if (preset === 'custom') return { ...layout, preset };
  const base = { ...layout, preset, showName: true, showPrice: true };
  if (preset === 'price-focus') return { ...base, showBarcode: false, showBarcodeText: false, nameFont: '3', priceFont: '5' };
  if (preset === 'promotion') return { ...base, showBarcode: true, showBarcodeText: false, nameFont: '2', priceFont: '4' };
  return { ...base, showBarcode: true, showBarcodeText: true, nameFont: '2', numberFont: '2', priceFont: '3' };
}

// ---- Bars -------------------------------------------------------------------------------------

const L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const G = L.map((p) => [...p].reverse().map((b) => (b === '0' ? '1' : '0')).join(''));
const R = L.map((p) => [...p].map((b) => (b === '0' ? '1' : '0')).join(''));
const PARITY = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG', 'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];

/** EAN-13 (13 digits) or EAN-8 (8 digits) modules, guards included; null for anything else. */
export function eanModules(code: string): boolean[] | null {
  let bits: string;
  if (/^\d{13}$/.test(code)) {
    const d = [...code].map(Number);
    const parity = PARITY[d[0]];
    bits = '101' + d.slice(1, 7).map((n, i) => (parity[i] === 'L' ? L[n] : G[n])).join('') + '01010' + d.slice(7).map((n) => R[n]).join('') + '101';
  } else if (/^\d{8}$/.test(code)) {
    const d = [...code].map(Number);
    bits = '101' + d.slice(0, 4).map((n) => L[n]).join('') + '01010' + d.slice(4).map((n) => R[n]).join('') + '101';
  } else return null;
  return [...bits].map((b) => b === '1');
}

/** The symbology a format gives a code: AUTO by its digits; one that cannot encode it falls back to CODE128. */
export function barsOf(code: string, format: BarFormat): { symbology: 'EAN13' | 'EAN8' | 'CODE128'; modules: boolean[] } | null {
  const want = format === 'AUTO' ? (/^\d{13}$/.test(code) ? 'EAN13' : /^\d{8}$/.test(code) ? 'EAN8' : 'CODE128') : format;
  if (want === 'EAN13' && /^\d{13}$/.test(code)) return { symbology: 'EAN13', modules: eanModules(code) as boolean[] };
  if (want === 'EAN8' && /^\d{8}$/.test(code)) return { symbology: 'EAN8', modules: eanModules(code) as boolean[] };
  const modules = code128Modules(code);
  return modules && code !== '' ? { symbology: 'CODE128', modules } : null;
}

/** One row of bars, `width` dots wide, each module `module` dots (fractions spread evenly); set = black. */
export function barRow(modules: readonly boolean[], module: number, width: number): boolean[] {
  const row = new Array<boolean>(width).fill(false);
  const total = modules.length * module;
  const x0 = Math.max(0, Math.floor((width - total) / 2));
  modules.forEach((bar, i) => {
    if (!bar) return;
    const from = x0 + Math.round(i * module);
    const to = x0 + Math.round((i + 1) * module);
    for (let x = from; x < Math.min(width, Math.max(to, from + 1)); x++) row[x] = true;
  });
  return row;
}

/** The module width used: the chosen one, squeezed to the box when "fit" is on. */
export function moduleWidth(count: number, chosen: number, box: number, fit: boolean): number {
  return fit && count * chosen > box ? box / count : chosen;
}

/** Rows of set-is-black bits packed eight dots to a byte, the first dot in the high bit. */
export function packRows(row: readonly boolean[], height: number): { widthBytes: number; rows: Uint8Array } {
  const widthBytes = Math.ceil(row.length / 8);
  const one = new Uint8Array(widthBytes);
  row.forEach((on, x) => {
    if (on) one[x >> 3] |= 0x80 >> (x & 7);
  });
  const rows = new Uint8Array(widthBytes * height);
  for (let y = 0; y < height; y++) rows.set(one, y * widthBytes);
  return { widthBytes, rows };
}

// ---- Geometry ---------------------------------------------------------------------------------

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
  align: 0 | 1 | 2;
}
export interface Geometry {
  W: number;
  H: number;
  band: number;
  name: Box | null;
  bars: Box | null;
  digits: Box | null;
  price: Box | null;
}

const DIGITS_H = 30;
const PRICE_H = 40;

/**
 * Where each element stands, in dots. `k` scales the fixed parts for raster
 * printers (fonts and margins grow with the label); custom positions are
 * taken as they are.
 */
export function geometry(l: LabelLayout, k = 1): Geometry {
  const W = Math.round(l.width * 8);
  const H = Math.round(l.height * 8);
  const u = Math.round(8 * k);
  const fh = (f: Font) => Math.round(FONT_DOTS[f][1] * k);
  const nh = fh(l.nameFont) + 4;
  // A price block never smaller than its font, lest the printer drop it.
  const ph = Math.max(Math.round(PRICE_H * k), fh(l.priceFont));
  const dh = l.showBarcodeText ? Math.round(DIGITS_H * k) : 0;
  const inner = W - 2 * u;
  const box = (x: number, y: number, w: number, h: number, align: 0 | 1 | 2 = 1): Box => ({ x: Math.round(x), y: Math.round(y), w: Math.max(8, Math.round(w)), h: Math.max(8, Math.round(h)), align });
  let name: Box | null = null;
  let bars: Box | null = null;
  let price: Box | null = null;
  let band = 0;
  const barsBetween = (x: number, w: number, top: number, bottom: number) => box(x, top, w, Math.max(16, bottom - top - dh));
  switch (l.preset) {
    case 'custom':
      name = box(u, l.nameY, inner, nh);
      bars = box(u, l.barcodeY, inner, l.barcodeHeight);
      price = box(u, l.priceY, inner, ph);
      break;
    case 'price-focus':
      name = box(u, u, inner, nh);
      price = box(u, Math.max(u + nh, Math.round(H / 2 - ph / 2 + nh / 2)), inner, ph);
      break;
    case 'promotion':
      band = Math.min(24, Math.max(16, Math.round(H * 0.14)));
      name = box(u, band + 2, inner, nh);
      price = box(u, band + 2 + nh, inner, ph);
      bars = barsBetween(u, inner, band + 2 + nh + ph, H - u);
      break;
    case 'stacked':
      name = box(u, u, inner, nh);
      price = box(u, u + nh, inner, ph);
      bars = barsBetween(u, inner, u + nh + ph, H - u);
      break;
    case 'diagonal': {
      const split = Math.round(W * 0.55);
      name = box(u, u, split - u, nh, 0);
      price = box(split, u, W - split - u, ph, 2);
      const bw = Math.round(W * 0.68);
      bars = barsBetween(W - u - bw, bw, u + Math.max(nh, ph), H - u);
      break;
    }
    case 'barcode-first':
      price = box(u, H - u - ph, inner, ph);
      name = box(u, H - u - ph - nh, inner, nh);
      bars = barsBetween(u, inner, u, H - u - ph - nh);
      break;
    case 'side-by-side': {
      const right = Math.round(W * 0.56);
      bars = barsBetween(u, Math.round(W * 0.54) - u, u, H - u);
      name = box(right, u, W - right - u, nh, 0);
      price = box(right, H - u - ph, W - right - u, ph, 0);
      break;
    }
    default:
      name = box(u, u, inner, nh);
      price = box(u, H - u - ph, inner, ph);
      bars = barsBetween(u, inner, u + nh, H - u - ph);
  }
  if (!l.showName) name = null;
  if (!l.showPrice) price = null;
  if (!l.showBarcode) bars = null;
  // The QR code stands at the right edge: the bars keep clear of it.
  const qrX = Math.max(4, W - l.qrSize - 8);
  if (bars && l.showQr && bars.x < qrX) bars = { ...bars, w: Math.max(16, Math.min(bars.w, qrX - 4 - bars.x)) };
  const digits = bars && l.showBarcodeText ? box(bars.x, bars.y + bars.h, bars.w, dh) : null;
  return { W, H, band, name, bars, digits, price };
}

// ---- TSPL -------------------------------------------------------------------------------------

export interface LabelContent {
  name: string;
  code: string;
  /** The price text without currency; " DA" is added. */
  price: string;
}

const hasArabic = (s: string) => /[\u0600-\u06ff\u0750-\u077f\ufb50-\ufdff\ufe70-\ufeff]/.test(s);

/** The TSPL of a designed label with its copies; `render` draws Arabic names as bitmaps. */
export function labelTspl(l: LabelLayout, content: LabelContent, render?: TextRenderer): Uint8Array {
  const g = geometry(l);
  const enc = new TextEncoder();
  const out = new ByteWriter();
  const line = (s: string) => out.bytes(enc.encode(s + '\r\n'));
  const bitmap = (x: number, y: number, widthBytes: number, height: number, rows: Uint8Array) => {
    out.bytes(enc.encode(`BITMAP ${x},${y},${widthBytes},${height},0,`)).bytes(rows).bytes(enc.encode('\r\n'));
  };
  for (const s of [`SIZE ${l.width} mm, ${l.height} mm`, `GAP ${l.gap} mm, 0 mm`, 'DIRECTION 1', 'REFERENCE 0,0', 'SET TEAR ON', 'CLS']) line(s);
  if (l.preset === 'promotion') {
    line(`BLOCK 8,2,${g.W - 16},${g.band},"2",0,1,1,0,1,"PROMOTION"`);
    line(`REVERSE 0,0,${g.W},${g.band}`);
  }
  const name = content.name.toUpperCase();
  if (g.name && name.trim() !== '') {
    if (hasArabic(name) && render) {
      const b = render(name, g.name.w, g.name.h);
      bitmap(g.name.x, g.name.y, b.widthBytes, b.height, b.rows);
    } else line(`BLOCK ${g.name.x},${g.name.y},${g.name.w},${g.name.h},"${l.nameFont}",0,1,1,0,${g.name.align},"${tsplText(name)}"`);
  }
  const code = content.code.trim();
  if (l.showQr && code !== '') {
    const x = Math.max(4, g.W - l.qrSize - 8);
    const cell = Math.min(8, Math.max(2, Math.round(l.qrSize / 25)));
    // Like every text between quotes: no control character, no double quote.
    const qrText = tsplText(code);
    line(`QRCODE ${x},${l.qrY},L,${cell},A,0,M2,S7,"${qrText}"`);
    line(`TEXT ${x},${l.qrY + l.qrSize + 2},"1",0,1,1,"${qrText}"`);
  }
  const bars = g.bars ? barsOf(code, l.barcodeFormat) : null;
  if (g.bars && bars) {
    const m = moduleWidth(bars.modules.length, l.barcodeScale, g.bars.w, l.fitBarcode);
    const packed = packRows(barRow(bars.modules, m, g.bars.w), g.bars.h);
    bitmap(g.bars.x, g.bars.y, packed.widthBytes, g.bars.h, packed.rows);
    if (g.digits) line(`BLOCK ${g.digits.x},${g.digits.y},${g.digits.w},${g.digits.h},"${l.numberFont}",0,1,1,0,1,"${tsplText(code)}"`);
  }
  if (g.price) line(`BLOCK ${g.price.x},${g.price.y},${g.price.w},${g.price.h},"${l.priceFont}",0,1,1,0,${g.price.align},"${tsplText(`${content.price} DA`)}"`);
  line(`PRINT ${Math.max(1, clampCopies(l.copies))},1`);
  return out.toBytes();
}
