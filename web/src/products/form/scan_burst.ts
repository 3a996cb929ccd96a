// Telling a barcode scanner from a person: a scanner types a whole code in
// a burst of keystrokes a few milliseconds apart and ends it with Enter.

/** The mean gap between a scanner's keystrokes stays under this… */
export const SCAN_MEAN_GAP_MS = 45;
/** …and no single gap (a busy page may stall one) goes past this. */
export const SCAN_MAX_GAP_MS = 150;
export const SCAN_MIN_LENGTH = 4;

export interface BurstState {
  text: string;
  first: number;
  last: number;
}

export const emptyBurst = (): BurstState => ({ text: '', first: 0, last: 0 });

/** The burst after one printable key at time `at`; a long pause starts a new one. */
export function burstKey(state: BurstState, key: string, at: number): BurstState {
  if (state.text === '' || at - state.last > SCAN_MAX_GAP_MS) return { text: key, first: at, last: at };
  return { text: state.text + key, first: state.first, last: at };
}

/** The scanned code when Enter at `at` ends a scanner's burst. */
export function burstCode(state: BurstState, at: number): string | undefined {
  if (state.text.length < SCAN_MIN_LENGTH || at - state.last > SCAN_MAX_GAP_MS) return undefined;
  const mean = (at - state.first) / state.text.length;
  return mean <= SCAN_MEAN_GAP_MS ? state.text : undefined;
}

export type ScanOutcome =
  | { kind: 'scale-label'; code: string; plu: string }
  | { kind: 'own'; code: string }
  | { kind: 'elsewhere'; code: string; name: string; reference: string }
  | { kind: 'pack'; code: string; pack: number }
  | { kind: 'added'; code: string };

/**
 * What a scanned code does to the form: nothing when it is a scale's label
 * (the till reads it as a weight of the article of that key, never as an
 * article's own code), or when the article or its packs already carry it or
 * another article does; into the focused pack; else into the first empty
 * code row, or appended.
 */
export function scanOutcome(
  code: string,
  own: { codes: readonly string[]; packCodes: readonly string[] },
  elsewhere: { name: string; reference: string } | undefined,
  focusedPack: number | null,
  scaleLabel: { plu: string } | null = null,
): ScanOutcome {
  if (scaleLabel) return { kind: 'scale-label', code, plu: scaleLabel.plu };
  if (own.codes.includes(code) || own.packCodes.includes(code)) return { kind: 'own', code };
  if (elsewhere) return { kind: 'elsewhere', code, ...elsewhere };
  if (focusedPack !== null) return { kind: 'pack', code, pack: focusedPack };
  return { kind: 'added', code };
}
