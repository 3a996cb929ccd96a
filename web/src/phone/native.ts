// What the front end asks of the phone's own side: the fingerprint that
// gives back a stored code, the live camera scanner that hands its frames to
// the page, and printing an HTML page through the phone's print service.
// Where the phone offers none of them (a PC, a phone opened in a browser) the
// calls answer "phone:unavailable" and each function says so plainly.
import { callCore } from '../data/commands';
import { printHtml as printInFrame } from '../data/html';
import { logEntry } from '../data/log';
import { FrameRule, type AimingFrame, type FrameItem } from './scan_frames';

// ---- Fingerprint ------------------------------------------------------------------

export interface FingerprintStatus {
  available: boolean;
  enrolled: boolean;
  stored: boolean;
}

const NO_FINGERPRINT: FingerprintStatus = { available: false, enrolled: false, stored: false };

/** What the phone says of its fingerprint; a missing field is false, a failure all false. */
export async function fingerprintStatus(): Promise<FingerprintStatus> {
  try {
    const s = await callCore<Partial<Record<keyof FingerprintStatus, unknown>> | null>('phone_fingerprint_status');
    if (!s || typeof s !== 'object') return NO_FINGERPRINT;
    return { available: s.available === true, enrolled: s.enrolled === true, stored: s.stored === true };
  } catch {
    return NO_FINGERPRINT;
  }
}

/** Whether the lock screen offers the finger: a reader, an enrolled finger and a stored code. */
export const offersFingerprint = (s: FingerprintStatus): boolean => s.available && s.enrolled && s.stored;

export type FingerprintRefusal = 'cancelled' | 'lockout' | 'not-enrolled' | 'invalidated' | 'wrong-code' | 'unavailable';
const REFUSALS: readonly FingerprintRefusal[] = ['cancelled', 'lockout', 'not-enrolled', 'invalidated', 'wrong-code'];

/** The phone's refusal: the word after "phone:" in its message, else unavailable. */
export function fingerprintRefusal(error: unknown): FingerprintRefusal {
  const text = error instanceof Error ? error.message : String(error);
  const at = text.indexOf('phone:');
  const word = at >= 0 ? (/^[a-z-]+/.exec(text.slice(at + 6))?.[0] ?? '') : '';
  return (REFUSALS as readonly string[]).includes(word) ? (word as FingerprintRefusal) : 'unavailable';
}

/** The text a refusal shows on the lock screen; a cancelled prompt shows nothing. */
export function fingerprintRefusalKey(reason: FingerprintRefusal): string | null {
  switch (reason) {
    case 'cancelled':
      return null;
    case 'lockout':
      return 'phone.finger.lockout';
    case 'not-enrolled':
      return 'phone.finger.notEnrolled';
    case 'invalidated':
      return 'phone.finger.invalidated';
    case 'wrong-code':
      return 'phone.finger.wrongCode';
    default:
      return 'phone.finger.unavailable';
  }
}

export type FingerprintUnlock = { ok: true; code: string } | { ok: false; reason: FingerprintRefusal };

/** Opens the phone's fingerprint prompt; answers the stored code or the refusal. */
export async function fingerprintUnlock(texts: { title: string; subtitle: string; cancel: string }): Promise<FingerprintUnlock> {
  try {
    const code = await callCore<unknown>('phone_fingerprint_unlock', texts);
    if (typeof code !== 'string' || code.trim() === '') return { ok: false, reason: 'unavailable' };
    return { ok: true, code: code.trim() };
  } catch (error) {
    return { ok: false, reason: fingerprintRefusal(error) };
  }
}

/** Forgets the stored code; failures are ignored (there is nothing more to do). */
export async function disableFingerprint(): Promise<void> {
  await callCore('phone_fingerprint_disable').catch((error: unknown) => logEntry('warn', '[phone] the fingerprint could not be turned off', { error: String(error) }));
}

// ---- Live scanner -----------------------------------------------------------------

/** The codes the live scanner is asked to read. */
export const LIVE_FORMATS = ['EAN_13', 'EAN_8', 'UPC_A', 'UPC_E', 'CODE_128', 'CODE_39', 'CODE_93', 'ITF', 'CODABAR', 'DATA_MATRIX', 'QR_CODE'];

type FrameWindow = { __krScanFrame?: (items: unknown) => void };

export interface LiveScanner {
  stop(): Promise<void>;
  /** Switches the torch; answers the state the phone reports. */
  torch(on: boolean): Promise<boolean>;
}

/**
 * Starts the phone's live scanner. Its frames arrive through the page's
 * `__krScanFrame`, installed before the start and removed before the stop;
 * each code that counts (seen twice running, inside `frame`) goes to `onCode`.
 * Fails as the phone does ("phone:unavailable" where there is no scanner).
 */
export async function startLiveScanner(onCode: (code: string) => void, frame?: AimingFrame, now: () => number = () => Date.now()): Promise<LiveScanner> {
  const rule = new FrameRule(frame);
  const w = window as unknown as FrameWindow;
  const receive = (items: unknown) => {
    if (!Array.isArray(items)) return;
    const clean = items.filter(
      (i): i is FrameItem =>
        typeof i === 'string' || (Array.isArray(i) && typeof i[0] === 'string' && Number.isFinite(i[1]) && Number.isFinite(i[2])),
    );
    for (const code of rule.feed(clean, now())) onCode(code);
  };
  w.__krScanFrame = receive;
  try {
    await callCore('phone_scanner_start', { formats: LIVE_FORMATS });
  } catch (error) {
    if (w.__krScanFrame === receive) delete w.__krScanFrame;
    throw error;
  }
  let stopped = false;
  return {
    async stop() {
      if (stopped) return;
      stopped = true;
      if (w.__krScanFrame === receive) delete w.__krScanFrame;
      await callCore('phone_scanner_stop').catch(() => undefined);
    },
    async torch(on: boolean) {
      return (await callCore<unknown>('phone_scanner_torch', { on })) === true;
    },
  };
}

// ---- Printing ---------------------------------------------------------------------

/**
 * Prints an HTML page through the phone's print service; where the phone has
 * none, through the page's own print as on any screen. A print the phone
 * started and the person cancelled, or that failed there, is not sent twice.
 */
export async function printHtmlOnPhone(name: string, html: string, fallback: (html: string) => void = printInFrame): Promise<'phone' | 'page' | 'failed'> {
  try {
    await callCore('phone_print_html', { name, html });
    return 'phone';
  } catch (error) {
    if (fingerprintRefusal(error) === 'unavailable') {
      fallback(html);
      return 'page';
    }
    logEntry('warn', '[phone] the phone could not print', { error: String(error) });
    return 'failed';
  }
}
