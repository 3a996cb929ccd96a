// Telling a barcode scanner from a person: a scanner types a whole code in
// a burst of keystrokes a few milliseconds apart and ends it with Enter.

export const SCAN_GAP_MS = 35;
export const SCAN_MIN_LENGTH = 4;

export interface BurstState {
  text: string;
  last: number;
  /** Whether every gap so far was a scanner's. */
  fast: boolean;
}

export const emptyBurst = (): BurstState => ({ text: '', last: 0, fast: true });

/** The burst after one printable key at time `at`. */
export function burstKey(state: BurstState, key: string, at: number): BurstState {
  if (state.text === '' || at - state.last > SCAN_GAP_MS * 4) return { text: key, last: at, fast: true };
  return { text: state.text + key, last: at, fast: state.fast && at - state.last <= SCAN_GAP_MS };
}

/** The scanned code when Enter at `at` ends a scanner's burst. */
export function burstCode(state: BurstState, at: number): string | undefined {
  if (!state.fast || state.text.length < SCAN_MIN_LENGTH || at - state.last > SCAN_GAP_MS) return undefined;
  return state.text;
}

export type ScanOutcome =
  | { kind: 'own'; code: string }
  | { kind: 'elsewhere'; code: string; name: string; reference: string }
  | { kind: 'pack'; code: string; pack: number }
  | { kind: 'added'; code: string };

/**
 * What a scanned code does to the form: nothing when the article or its
 * packs already carry it or another article does; into the focused pack;
 * else into the first empty code row, or appended.
 */
export function scanOutcome(
  code: string,
  own: { codes: readonly string[]; packCodes: readonly string[] },
  elsewhere: { name: string; reference: string } | undefined,
  focusedPack: number | null,
): ScanOutcome {
  if (own.codes.includes(code) || own.packCodes.includes(code)) return { kind: 'own', code };
  if (elsewhere) return { kind: 'elsewhere', code, ...elsewhere };
  if (focusedPack !== null) return { kind: 'pack', code, pack: focusedPack };
  return { kind: 'added', code };
}
