// Pictures of the receipts (logo, image blocks), decoded from their data URLs
// and kept for the next receipts: the 12 most recently used stay loaded.
import { decodePicture } from './canvas_rasteriser';
import type { RgbaImage } from './raster_image';

const MAX_KEPT = 12;

export class PictureCache {
  private kept = new Map<string, Promise<RgbaImage>>();
  constructor(private readonly decode: (url: string) => Promise<RgbaImage> = decodePicture) {}

  load(url: string): Promise<RgbaImage> {
    const hit = this.kept.get(url);
    if (hit) {
      // Most recently used last, so the oldest is dropped first.
      this.kept.delete(url);
      this.kept.set(url, hit);
      return hit;
    }
    const loading = this.decode(url);
    this.kept.set(url, loading);
    loading.catch(() => this.kept.delete(url));
    while (this.kept.size > MAX_KEPT) this.kept.delete(this.kept.keys().next().value as string);
    return loading;
  }

  get size(): number {
    return this.kept.size;
  }
}

export const sharedPictures = new PictureCache();

/** The pictures among `urls` that load; the others are left out of the receipt. */
export async function loadPictures(urls: string[], load: (url: string) => Promise<RgbaImage>): Promise<Map<string, RgbaImage>> {
  const out = new Map<string, RgbaImage>();
  await Promise.all(
    [...new Set(urls.filter((u) => u !== ''))].map(async (url) => {
      try {
        out.set(url, await load(url));
      } catch {
        /* a picture that cannot be decoded is not printed */
      }
    }),
  );
  return out;
}
