// The updates section's rules that need no screen.
import { failureMessage } from '../../data/refusal';
import type { TextKey } from '../../i18n/texts';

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

/**
 * What the section says of a failed check or install. The core reports the
 * network's and the package's faults in its own technical English ("Could
 * not resolve host: …", "the signature does not match the package"): each
 * kind is said in the user's language; any other text (a refusal already in
 * the user's language) is shown as it is.
 */
const UPDATE_FAULTS: readonly [RegExp, TextKey][] = [
  [/resolve (host|proxy)|name or service not known|getaddrinfo|no address/i, 'updates.fault.offline'],
  [/timed? ?out|timeout/i, 'updates.fault.slow'],
  [/ssl|tls|certificate|handshake/i, 'updates.fault.secure'],
  [/connect|connection|network is unreachable|no route to host|recv failure|send failure|empty reply/i, 'updates.fault.unreachable'],
  [/status:? ?\d{3}|http error|returned error/i, 'updates.fault.status'],
  [/signature|signed with another key|public key|unhashed/i, 'updates.fault.signature'],
  [/manifest|platform entry|pub_date|invalid version/i, 'updates.fault.manifest'],
  [/package|download is larger|gzip|tar archive|staging folder|truncated/i, 'updates.fault.package'],
];

export function updateFaultText(message: string, t: (key: TextKey, values?: Record<string, unknown>) => string): string {
  for (const [pattern, key] of UPDATE_FAULTS) {
    if (pattern.test(message)) return t(key, key === 'updates.fault.status' ? { status: /\b([1-5]\d\d)\b/.exec(message)?.[1] ?? '' } : undefined);
  }
  // An English sentence of the core that none of the above names.
  if (/^[\x20-\x7e]+$/.test(message) && /\b(the|is|not|failed|could|cannot|invalid|error|unable)\b/i.test(message)) return t('updates.fault.other');
  return message;
}
