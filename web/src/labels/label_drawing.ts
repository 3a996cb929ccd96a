// A designed label drawn on a canvas: the editor's preview, and the whole
// label as a bitmap for ESC/POS printers.
import { qrModules } from '../receipts/codes';
import type { RgbaImage } from '../receipts/raster_image';
import { barRow, barsOf, FONT_DOTS, geometry, moduleWidth, type Box, type LabelContent, type LabelLayout } from './label_layout';

const FAMILY = '"Segoe UI", Tahoma, Arial, sans-serif';

/** The scale of the fixed parts on a raster printer: the label grows past 40 × 20 mm. */
export const rasterScale = (l: LabelLayout) => Math.max(1, Math.min((l.width * 8) / 320, (l.height * 8) / 160));

function text(ctx: CanvasRenderingContext2D, s: string, b: Box, size: number, bold = true) {
  let px = Math.max(8, Math.round(size));
  for (; px > 8; px--) {
    ctx.font = `${bold ? 'bold ' : ''}${px}px ${FAMILY}`;
    if (ctx.measureText(s).width <= b.w) break;
  }
  ctx.font = `${bold ? 'bold ' : ''}${px}px ${FAMILY}`;
  ctx.direction = /^[^\p{L}]*[\u0600-\u06ff]/u.test(s) ? 'rtl' : 'ltr';
  ctx.textAlign = b.align === 0 ? 'left' : b.align === 2 ? 'right' : 'center';
  const x = b.align === 0 ? b.x : b.align === 2 ? b.x + b.w : b.x + b.w / 2;
  ctx.fillText(s, x, b.y + b.h / 2);
}

/** Draws the label; `raster` scales it for an ESC/POS printer (custom positions kept as they are). */
export function drawLabel(canvas: HTMLCanvasElement, l: LabelLayout, content: LabelContent, raster = false): RgbaImage | null {
  const k = raster && l.preset !== 'custom' ? rasterScale(l) : 1;
  const g = geometry(l, k);
  canvas.width = g.W;
  canvas.height = g.H;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, g.W, g.H);
  ctx.fillStyle = '#000';
  ctx.textBaseline = 'middle';
  if (l.preset === 'promotion') {
    ctx.fillRect(0, 0, g.W, g.band);
    ctx.fillStyle = '#fff';
    text(ctx, 'PROMOTION', { x: 8, y: 0, w: g.W - 16, h: g.band, align: 1 }, g.band * 0.8);
    ctx.fillStyle = '#000';
  }
  if (g.name) text(ctx, content.name.toUpperCase(), g.name, FONT_DOTS[l.nameFont][1] * k);
  const code = content.code.trim();
  const bars = g.bars ? barsOf(code, l.barcodeFormat) : null;
  if (g.bars && bars) {
    // On a raster printer the bars always fit: a cut bar reads as nothing.
    const m = moduleWidth(bars.modules.length, l.barcodeScale, g.bars.w, l.fitBarcode || raster);
    barRow(bars.modules, m, g.bars.w).forEach((on, x) => on && ctx.fillRect(g.bars!.x + x, g.bars!.y, 1, g.bars!.h));
    if (g.digits) text(ctx, code, g.digits, FONT_DOTS[l.numberFont][1] * k, false);
  }
  if (l.showQr && code !== '') {
    const qr = qrModules(code.replace(/["\r\n]/g, ''));
    if (qr) {
      const cell = Math.max(1, Math.floor(l.qrSize / qr.length));
      const x0 = Math.max(4, g.W - l.qrSize - 8);
      qr.forEach((row, y) => row.forEach((on, x) => on && ctx.fillRect(x0 + x * cell, l.qrY + y * cell, cell, cell)));
    }
  }
  if (g.price) text(ctx, `${content.price} DA`, g.price, FONT_DOTS[l.priceFont][1] * k);
  const data = ctx.getImageData(0, 0, g.W, g.H);
  return { width: g.W, height: g.H, data: data.data };
}
