// What a raster receipt is drawn from: a page of positioned texts, boxes and
// pictures. Layouts are computed in plain code against a `Rasteriser`, which
// measures texts and turns a scene into pixels: a canvas in the web view, a
// simple stand-in in tests.
import type { RgbaImage } from './raster_image';

export interface FontSpec {
  family: string;
  /** Pixels. */
  size: number;
  weight: number;
}

export type Ink = 'black' | 'white';

export type SceneOp =
  | {
      kind: 'text';
      text: string;
      /** The anchor: the left edge, the centre or the right edge, as `align` says. */
      x: number;
      /** Top of the text's line box. */
      y: number;
      font: FontSpec;
      align: 'left' | 'center' | 'right';
      rtl?: boolean;
      ink?: Ink;
    }
  | { kind: 'rect'; x: number; y: number; w: number; h: number; ink: Ink }
  | { kind: 'image'; x: number; y: number; image: RgbaImage };

export interface Scene {
  width: number;
  height: number;
  ops: SceneOp[];
}

export interface Rasteriser {
  /** Width in pixels of the text in the font. */
  measure(text: string, font: FontSpec): number;
  /** The scene on a white page. */
  render(scene: Scene): RgbaImage;
}

export const MONO_FAMILY = 'Consolas, "Lucida Console", "DejaVu Sans Mono", "Courier New", monospace';
export const SANS_FAMILY = '"Segoe UI", Tahoma, Arial, sans-serif';

const ARABIC = /[\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/;
export function hasArabic(text: string): boolean {
  return ARABIC.test(text);
}
/** True when the first letter of the text is Arabic (the line is written right to left). */
export function startsArabic(text: string): boolean {
  const m = /[A-Za-z\u00C0-\u024F\u0600-\u06FF\u0750-\u077F\u08A0-\u08FF\uFB50-\uFDFF\uFE70-\uFEFF]/.exec(text);
  return m !== null && hasArabic(m[0]);
}
