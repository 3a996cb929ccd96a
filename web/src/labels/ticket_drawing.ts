// Drawing a price ticket on a canvas for ESC/POS printers and the preview:
// the price large and the name in capitals, or the name, the bars and the
// digits (and the price) for the barcode contents.
import { code128Modules } from '../receipts/codes';
import type { RgbaImage } from '../receipts/raster_image';
import { priceText, symbologyOf, type TicketContent, type TicketLine } from './price_tickets';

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

export function drawTicket(canvas: HTMLCanvasElement, line: TicketLine, content: TicketContent, size: { width: number; height: number }): RgbaImage | null {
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
    const ps = fitFont(ctx, price, inner * 0.9, Math.max(14, Math.round(H * 0.47)), 14);
    const ns = Math.max(10, Math.round(H * 0.136));
    const block = ps + ns + 4;
    const top = (H - block) / 2;
    ctx.font = `bold ${ps}px ${FAMILY}`;
    ctx.fillText(price, W / 2, top + ps / 2);
    fitFont(ctx, name, inner + 0.6 * m, ns, 10);
    ctx.fillText(name, W / 2, top + ps + 4 + ns / 2);
  } else {
    const innerH = H - 2 * m;
    const band = Math.round(innerH * (effective === 'barcode' ? 0.24 : 0.2));
    const priceBand = effective === 'barcode-price' ? Math.round(innerH * 0.3) : 0;
    fitFont(ctx, name, inner, band, 8);
    ctx.fillText(name, W / 2, m + band / 2);
    const modules = code128Modules(code) ?? [];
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
