// The web view's rasteriser: scenes drawn on an offscreen canvas.
import type { RgbaImage } from './raster_image';
import type { FontSpec, Rasteriser, Scene } from './scene';

function cssFont(font: FontSpec): string {
  return `${font.weight} ${font.size}px ${font.family}`;
}

function makeCanvas(width: number, height: number): HTMLCanvasElement | OffscreenCanvas | null {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  if (typeof document === 'undefined') return null;
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

type Ctx2d = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

/** A canvas rasteriser, or null where the page has no canvas (then receipts fall back to text). */
export function canvasRasteriser(): Rasteriser | null {
  const probe = makeCanvas(1, 1);
  const probeCtx = probe?.getContext('2d') as Ctx2d | null | undefined;
  if (!probe || !probeCtx) return null;
  return {
    measure(text, font) {
      probeCtx.font = cssFont(font);
      return probeCtx.measureText(text).width;
    },
    render(scene: Scene): RgbaImage {
      const width = Math.max(1, Math.ceil(scene.width));
      const height = Math.max(1, Math.ceil(scene.height));
      const canvas = makeCanvas(width, height);
      const ctx = canvas?.getContext('2d') as Ctx2d | null | undefined;
      if (!canvas || !ctx) throw new Error('canvas unavailable');
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, width, height);
      ctx.textBaseline = 'top';
      for (const op of scene.ops) {
        if (op.kind === 'rect') {
          ctx.fillStyle = op.ink === 'white' ? '#fff' : '#000';
          ctx.fillRect(op.x, op.y, op.w, op.h);
        } else if (op.kind === 'image') {
          const data = ctx.createImageData(op.image.width, op.image.height);
          data.data.set(op.image.data);
          // putImageData ignores compositing, so draw through a second canvas.
          const tmp = makeCanvas(op.image.width, op.image.height);
          const tctx = tmp?.getContext('2d') as Ctx2d | null | undefined;
          if (!tmp || !tctx) continue;
          tctx.putImageData(data, 0, 0);
          ctx.drawImage(tmp as CanvasImageSource, op.x, op.y);
        } else {
          ctx.font = cssFont(op.font);
          ctx.fillStyle = op.ink === 'white' ? '#fff' : '#000';
          ctx.textAlign = op.align;
          ctx.direction = op.rtl ? 'rtl' : 'ltr';
          ctx.fillText(op.text, op.x, op.y);
        }
      }
      const pixels = ctx.getImageData(0, 0, width, height);
      return { width, height, data: new Uint8ClampedArray(pixels.data) };
    },
  };
}

/** A picture from a data URL, decoded through the page's image loader. */
export async function decodePicture(url: string): Promise<RgbaImage> {
  if (typeof Image === 'undefined') throw new Error('images unavailable');
  const img = new Image();
  img.src = url;
  await img.decode();
  const canvas = makeCanvas(img.naturalWidth, img.naturalHeight);
  const ctx = canvas?.getContext('2d') as Ctx2d | null | undefined;
  if (!canvas || !ctx) throw new Error('canvas unavailable');
  ctx.drawImage(img, 0, 0);
  const pixels = ctx.getImageData(0, 0, img.naturalWidth, img.naturalHeight);
  return { width: pixels.width, height: pixels.height, data: new Uint8ClampedArray(pixels.data) };
}

/**
 * An uploaded picture made fit for receipts: shrunk (never enlarged) to at
 * most `maxWidth` × `maxHeight` on a white background, as a PNG data URL.
 */
export async function shrinkPicture(sourceUrl: string, maxWidth = 384, maxHeight = 160): Promise<string> {
  if (typeof Image === 'undefined' || typeof document === 'undefined') throw new Error('images unavailable');
  const img = new Image();
  img.src = sourceUrl;
  await img.decode();
  const k = Math.min(1, maxWidth / img.naturalWidth, maxHeight / img.naturalHeight);
  const width = Math.max(1, Math.round(img.naturalWidth * k));
  const height = Math.max(1, Math.round(img.naturalHeight * k));
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, width, height);
  ctx.drawImage(img, 0, 0, width, height);
  return canvas.toDataURL('image/png');
}
