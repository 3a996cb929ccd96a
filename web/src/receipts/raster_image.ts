// Pictures as the receipt code handles them: RGBA pixels, row by row, as a
// canvas hands them out. Dithering and scaling stay in plain code so they
// behave the same in tests and in the web view.

export interface RgbaImage {
  width: number;
  height: number;
  /** width × height × 4 bytes: R, G, B, A. */
  data: Uint8ClampedArray;
}

export function blankImage(width: number, height: number): RgbaImage {
  const data = new Uint8ClampedArray(width * height * 4);
  data.fill(255);
  return { width, height, data };
}

/**
 * Floyd–Steinberg error diffusion to pure black and white (transparent
 * pixels count as white), so photos and shaded logos print as dot patterns.
 */
export function ditherImage(image: RgbaImage): RgbaImage {
  const { width, height } = image;
  const lum = new Float32Array(width * height);
  for (let i = 0; i < width * height; i++) {
    const a = image.data[i * 4 + 3] / 255;
    const l = 0.299 * image.data[i * 4] + 0.587 * image.data[i * 4 + 1] + 0.114 * image.data[i * 4 + 2];
    lum[i] = l * a + 255 * (1 - a);
  }
  const out = blankImage(width, height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      const old = lum[i];
      const value = old < 128 ? 0 : 255;
      const err = old - value;
      if (x + 1 < width) lum[i + 1] += (err * 7) / 16;
      if (y + 1 < height) {
        if (x > 0) lum[i + width - 1] += (err * 3) / 16;
        lum[i + width] += (err * 5) / 16;
        if (x + 1 < width) lum[i + width + 1] += err / 16;
      }
      out.data[i * 4] = out.data[i * 4 + 1] = out.data[i * 4 + 2] = value;
    }
  }
  return out;
}

/** Nearest-neighbour scaling, enough for pictures already dithered or about to be. */
export function scaleImage(image: RgbaImage, width: number, height: number): RgbaImage {
  const w = Math.max(1, Math.round(width));
  const h = Math.max(1, Math.round(height));
  const out = blankImage(w, h);
  for (let y = 0; y < h; y++) {
    const sy = Math.min(image.height - 1, Math.floor((y * image.height) / h));
    for (let x = 0; x < w; x++) {
      const sx = Math.min(image.width - 1, Math.floor((x * image.width) / w));
      const s = (sy * image.width + sx) * 4;
      const d = (y * w + x) * 4;
      for (let k = 0; k < 4; k++) out.data[d + k] = image.data[s + k];
    }
  }
  return out;
}

/** Size of a picture fitted in a box, never enlarged more than `maxGrow` times. */
export function fitSize(width: number, height: number, maxW: number, maxH: number, maxGrow = 2): { width: number; height: number } {
  if (width <= 0 || height <= 0) return { width: 0, height: 0 };
  const k = Math.min(maxW / width, maxH / height, maxGrow);
  return { width: Math.max(1, Math.floor(width * k)), height: Math.max(1, Math.floor(height * k)) };
}
