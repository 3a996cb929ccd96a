// Display zoom: whole percents from 50 to 150 in steps of 10.
export const ZOOM_MIN = 50;
export const ZOOM_MAX = 150;

export function normalizeZoom(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(n / 10) * 10));
}

/** The account's own zoom when it is a number, else the window's stored one (100 when absent). */
export function currentZoom(preference: unknown, stored: string | null): number {
  if (typeof preference === 'number') return normalizeZoom(preference);
  if (stored === null || stored === '') return 100;
  return normalizeZoom(stored);
}

/** The zoom a key press asks for, or nothing when the key is not a zoom key. */
export function zoomForKey(
  e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean },
  now: number,
): number | undefined {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return undefined;
  if (e.key === '-' || e.key === '_') return normalizeZoom(now - 10);
  if (e.key === '+' || e.key === '=') return normalizeZoom(now + 10);
  if (e.key === '0') return 100;
  return undefined;
}
