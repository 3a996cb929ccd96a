// A stand-in for the canvas in tests: texts measure 0.6 em a character and
// are drawn as solid boxes, so layouts and bands can be checked without a
// browser.
import { blankImage, type RgbaImage } from '../raster_image';
import type { Rasteriser, Scene } from '../scene';

export function fakeRasteriser(): Rasteriser & { scenes: Scene[] } {
  const scenes: Scene[] = [];
  const measure = (text: string, font: { size: number }) => Array.from(text).length * font.size * 0.6;
  return {
    scenes,
    measure,
    render(scene: Scene): RgbaImage {
      scenes.push(scene);
      const img = blankImage(Math.ceil(scene.width), Math.ceil(scene.height));
      const fill = (x: number, y: number, w: number, h: number, v: number) => {
        for (let yy = Math.max(0, Math.floor(y)); yy < Math.min(img.height, y + h); yy++)
          for (let xx = Math.max(0, Math.floor(x)); xx < Math.min(img.width, x + w); xx++) {
            const p = (yy * img.width + xx) * 4;
            img.data[p] = img.data[p + 1] = img.data[p + 2] = v;
          }
      };
      for (const op of scene.ops) {
        if (op.kind === 'rect') fill(op.x, op.y, op.w, op.h, op.ink === 'white' ? 255 : 0);
        else if (op.kind === 'image') fill(op.x, op.y, op.image.width, op.image.height, 0);
        else {
          const w = measure(op.text, op.font);
          const x = op.align === 'left' ? op.x : op.align === 'right' ? op.x - w : op.x - w / 2;
          fill(x, op.y, w, op.font.size, op.ink === 'white' ? 255 : 0);
        }
      }
      return img;
    },
  };
}
