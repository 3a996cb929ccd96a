// The article's photo: the file checked, the picture scaled down to a small
// JPEG on white, kept in the article as a data URL.

export const MAX_IMAGE_BYTES = 8 * 1024 * 1024;
export const IMAGE_SIDE = 256;

export type ImageRefusal = 'notImage' | 'tooLarge' | 'unreadable' | 'undecodable';

/** Whether a picked file may be read: an image, at most 8 MiB. */
export function checkImageFile(file: { type: string; size: number }): ImageRefusal | undefined {
  if (!file.type.startsWith('image/')) return 'notImage';
  if (file.size > MAX_IMAGE_BYTES) return 'tooLarge';
  return undefined;
}

/** The drawn size: the longer side at most 256 px, never enlarged. */
export function scaledSize(width: number, height: number, side = IMAGE_SIDE): { width: number; height: number } {
  const longer = Math.max(width, height);
  if (longer <= side || longer <= 0) return { width, height };
  const k = side / longer;
  return { width: Math.max(1, Math.round(width * k)), height: Math.max(1, Math.round(height * k)) };
}

function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error('unreadable'));
    reader.readAsDataURL(file);
  });
}

function decode(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('undecodable'));
    img.src = url;
  });
}

/** The stored picture of a file, or the reason it cannot be one. */
export async function pictureOf(file: File): Promise<{ ok: true; dataUrl: string } | { ok: false; refusal: ImageRefusal }> {
  const refusal = checkImageFile(file);
  if (refusal) return { ok: false, refusal };
  let url: string;
  try {
    url = await readAsDataUrl(file);
  } catch {
    return { ok: false, refusal: 'unreadable' };
  }
  let img: HTMLImageElement;
  try {
    img = await decode(url);
  } catch {
    return { ok: false, refusal: 'undecodable' };
  }
  const { width, height } = scaledSize(img.naturalWidth, img.naturalHeight);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) return { ok: false, refusal: 'undecodable' };
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, width, height);
  ctx.drawImage(img, 0, 0, width, height);
  return { ok: true, dataUrl: canvas.toDataURL('image/jpeg', 0.8) };
}
