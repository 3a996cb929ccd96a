// The updates section's rules that need no screen.
import { failureMessage } from '../../data/refusal';

export interface UpdateCheck {
  currentVersion: string;
  available: boolean;
  version?: string | null;
  notes?: string | null;
}

export interface UpdateProgress {
  downloaded?: number;
  total?: number | null;
}

/**
 * The percent shown while downloading: an event without a total leaves it as
 * it was; past the total it stays at 100.
 */
export function progressPercent(current: number, event: UpdateProgress | null | undefined): number {
  const total = event?.total;
  const downloaded = event?.downloaded;
  if (typeof total !== 'number' || !(total > 0) || typeof downloaded !== 'number' || !Number.isFinite(downloaded)) return current;
  return Math.min(100, Math.max(0, Math.round((downloaded / total) * 100)));
}

/** A manager installs, or anybody while nobody is signed in. */
export const mayInstall = (role: string | undefined): boolean => role === undefined || role === 'manager';

export function readCheck(value: unknown): UpdateCheck | undefined {
  if (!value || typeof value !== 'object') return undefined;
  const v = value as Record<string, unknown>;
  return {
    currentVersion: typeof v.currentVersion === 'string' ? v.currentVersion : '',
    available: v.available === true,
    version: typeof v.version === 'string' ? v.version : null,
    notes: typeof v.notes === 'string' && v.notes.trim() !== '' ? v.notes : null,
  };
}

export type Core = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;
export type Listen = <T>(event: string, cb: (payload: T) => void) => () => void;

/**
 * Installs the offered update. The progress listener is in place before the
 * call and removed once the call ends; every event sets the percent through
 * `progressPercent`. On success the program restarts by itself.
 */
export async function installUpdate(
  core: Core,
  listen: Listen,
  onPercent: (percent: number) => void,
): Promise<{ ok: true } | { ok: false; message: string }> {
  let percent = 0;
  onPercent(percent);
  const stop = listen<UpdateProgress>('kr-update-progress', (event) => {
    percent = progressPercent(percent, event);
    onPercent(percent);
  });
  try {
    await core('app_update_install');
    return { ok: true };
  } catch (e) {
    return { ok: false, message: failureMessage(e) };
  } finally {
    stop();
  }
}
