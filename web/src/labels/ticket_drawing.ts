// Drawing a price ticket on a canvas for ESC/POS printers and the preview:
// the price large and the name in capitals, or the name, the bars and the
// digits (and the price) for the barcode contents.
import { isBlack } from '../receipts/escpos';
import type { RgbaImage } from '../receipts/raster_image';
import { priceText, symbologyOf, type TextBitmap, type TicketContent, type TicketLine } from './price_tickets';
import { barsOf } from './label_layout';
import { fitName, placeBlock } from './ticket_fit';

const FAMILY = '"Segoe UI", Tahoma, Arial, sans-serif';

function fitFont(ctx: CanvasRenderingContext2D, text: string, maxWidth: number, start: number, min: number): number {
  let size = start;
  for (; size > min; size -= 1) {
    ctx.font = `bold ${size}px ${FAMILY}`;
    if (ctx.measureText(text).width <= maxWidth) break;
  }
  ctx.font = `bold ${size}px ${FAMILY}`;
  return size;
}

/** A text whose first letter is Arabic is drawn right to left. */
const rtlText = (s: string) => /^[^\p{L}]*[\u0600-\u06ff\u0750-\u077f\ufb50-\ufdff\ufe70-\ufeff]/u.test(s);

/**
 * Draws one ticket; `blank` top rows stay empty for a roll printer whose
 * cutter swallows them (the price-only block is moved or shrunk to clear them).
 */
export function drawTicket(canvas: HTMLCanvasElement, line: TicketLine, content: TicketContent, size: { width: number; height: number }, blank = 0): RgbaImage | null {
  const W = Math.max(64, Math.round(size.width * 8));
  const H = Math.max(48, Math.round(size.height * 8));
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, W, H);
  ctx.fillStyle = '#000';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const m = Math.max(8, Math.round(Math.min(W, H) * 0.13));
  const inner = W - 2 * m;
  const code = (line.barcode ?? '').trim();
  const effective = symbologyOf(code) ? content : 'price';
  const price = priceText(line.price, line.priceUnit);
  const name = line.name.toUpperCase();
  if (effective === 'price') {
    const measure = (text: string, size: number) => {
      ctx.font = `bold ${size}px ${FAMILY}`;
      return ctx.measureText(text).width;
    };
    const ps = fitFont(ctx, price, inner * 0.9, Math.max(14, Math.round(H * 0.47)), 14);
    const name_ = fitName(name, inner + 0.6 * m, Math.max(10, Math.round(H * 0.136)), measure);
    const lineH = Math.round(name_.size * 1.15);
    const block = ps + 4 + lineH * name_.lines.length;
    const place = placeBlock(H, block, blank);
    const k = place.scale;
    let y = place.top;
    ctx.font = `bold ${Math.round(ps * k)}px ${FAMILY}`;
    ctx.direction = rtlText(price) ? 'rtl' : 'ltr';
    ctx.fillText(price, W / 2, y + (ps * k) / 2);
    y += (ps + 4) * k;
    ctx.font = `bold ${Math.round(name_.size * k)}px ${FAMILY}`;
    ctx.direction = rtlText(name) ? 'rtl' : 'ltr';
    for (const l of name_.lines) {
      ctx.fillText(l, W / 2, y + (lineH * k) / 2);
      y += lineH * k;
    }
  } else {
    const innerH = H - 2 * m;
    const band = Math.round(innerH * (effective === 'barcode' ? 0.24 : 0.2));
    const priceBand = effective === 'barcode-price' ? Math.round(innerH * 0.3) : 0;
    fitFont(ctx, name, inner, band, 8);
    ctx.fillText(name, W / 2, m + band / 2);
    // Each code with its own bars: EAN-13 and EAN-8 as such, the rest CODE128.
    const modules = barsOf(code, 'AUTO')?.modules ?? [];
    let mw = 1;
    for (let k = 4; k >= 1; k--) if (modules.length * k <= inner) { mw = k; break; }
    const digits = Math.max(10, Math.round(W * 0.085));
    const barsTop = m + band + 2;
    const barsH = Math.max(16, H - m - priceBand - digits - barsTop - 2);
    const x0 = Math.round((W - modules.length * mw) / 2);
    modules.forEach((bar, i) => bar && ctx.fillRect(x0 + i * mw, barsTop, mw, barsH));
    ctx.font = `${digits}px ${FAMILY}`;
    ctx.fillText(code, W / 2, barsTop + barsH + digits / 2 + 1);
    if (priceBand > 0) {
      const ps = fitFont(ctx, price, inner, priceBand, 10);
      ctx.fillText(price, W / 2, H - m - Math.max(priceBand, ps) / 2);
    }
  }
  const data = ctx.getImageData(0, 0, W, H);
  return { width: W, height: H, data: data.data };
}

/**
 * Renders a text the printer's fonts lack (Arabic) into set-is-black rows
 * for a TSPL BITMAP, fitted to its box and drawn right to left.
 */
export function canvasTextRenderer(): (text: string, width: number, height: number) => TextBitmap {
  const canvas = document.createElement('canvas');
  return (text, width, height) => {
    const w = Math.max(8, Math.round(width));
    const h = Math.max(8, Math.round(height));
    canvas.width = w;
    canvas.height = h;
    const widthBytes = Math.ceil(w / 8);
    const rows = new Uint8Array(widthBytes * h);
    const ctx = canvas.getContext('2d');
    if (!ctx) return { widthBytes, height: h, rows };
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, w, h);
    ctx.fillStyle = '#000';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.direction = rtlText(text) ? 'rtl' : 'ltr';
    fitFont(ctx, text, w - 4, Math.max(10, Math.round(h * 0.8)), 8);
    ctx.fillText(text, w / 2, h / 2);
    const data = ctx.getImageData(0, 0, w, h).data;
    for (let y = 0; y < h; y++)
      for (let x = 0; x < w; x++) {
        const i = (y * w + x) * 4;
        if (isBlack(data[i], data[i + 1], data[i + 2], data[i + 3])) rows[y * widthBytes + (x >> 3)] |= 0x80 >> (x & 7);
      }
    return { widthBytes, height: h, rows };
  };
}
