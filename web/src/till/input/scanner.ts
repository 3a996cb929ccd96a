// A barcode scanner types like a very fast keyboard: keys less than 50 ms
// apart form a burst, and Enter ends it. Only a burst of 5 or more
// characters is a scan, so a cashier's quick fingers are not mistaken for one.
// Some scanners stall once inside a code (a USB hub, a long symbol being
// decoded): one pause of up to 100 ms keeps the burst whole, so the code is
// not cut into a stray letter and an unknown tail.
export const BURST_GAP_MS = 50;
export const BURST_PAUSE_MS = 100;
export const MIN_SCAN_LENGTH = 5;
const BURST_CHAR = /^[0-9a-zA-Z:_-]$/;

export function isBurstChar(key: string): boolean {
  return BURST_CHAR.test(key);
}

export class ScanBurst {
  private buffer = '';
  private last = Number.NEGATIVE_INFINITY;
  private first = Number.NEGATIVE_INFINITY;
  private paused = false;

  /**
   * Feeds one printable key pressed at `time` (ms). Returns true when it
   * continues a burst: it came less than 50 ms after the previous key, or
   * within 100 ms for the burst's one pause.
   */
  key(key: string, time: number): boolean {
    if (!isBurstChar(key)) {
      this.clear();
      return false;
    }
    const gap = time - this.last;
    let continues = false;
    if (this.buffer !== '') {
      if (gap < BURST_GAP_MS) continues = true;
      else if (gap <= BURST_PAUSE_MS && !this.paused) {
        continues = true;
        this.paused = true;
      }
    }
    if (continues) this.buffer += key;
    else {
      this.buffer = key;
      this.first = time;
      this.paused = false;
    }
    this.last = time;
    return continues;
  }

  /** Enter: the scanned code when the burst holds 5 or more characters, else null. Clears the burst. */
  enter(): string | null {
    const code = this.buffer.length >= MIN_SCAN_LENGTH ? this.buffer : null;
    this.clear();
    return code;
  }

  /** Two or more keys less than 50 ms apart so far. */
  get bursting(): boolean {
    return this.buffer.length >= 2;
  }

  /** Time of the last key fed (ms). */
  get lastKeyTime(): number {
    return this.last;
  }

  /** Time of the first key of the current burst (ms). */
  get startTime(): number {
    return this.first;
  }

  clear(): void {
    this.buffer = '';
    this.last = Number.NEGATIVE_INFINITY;
    this.first = Number.NEGATIVE_INFINITY;
    this.paused = false;
  }
}

/** The keypad multiplier: digits pending, and a number locked by "*". */
export interface Multiplier {
  pending: string;
  locked: number | null;
}

export const NO_MULTIPLIER: Multiplier = { pending: '', locked: null };

export type MultiplierKey = { kind: 'digit'; digit: string } | { kind: 'star' } | { kind: 'backspace' } | { kind: 'clear' };

const MAX_PENDING_DIGITS = 6;

export function multiplierStep(state: Multiplier, key: MultiplierKey): Multiplier {
  switch (key.kind) {
    case 'digit':
      if (!/^\d$/.test(key.digit) || state.pending.length >= MAX_PENDING_DIGITS) return state;
      return { ...state, pending: state.pending + key.digit };
    case 'star':
      if (state.pending !== '') return { pending: '', locked: Number(state.pending) };
      return state.locked === null ? state : { pending: '', locked: null };
    case 'backspace':
      return state.pending === '' ? state : { ...state, pending: state.pending.slice(0, -1) };
    case 'clear':
      return state.pending === '' && state.locked === null ? state : NO_MULTIPLIER;
  }
}

/** The quantity the next addition takes: the pending number, else the locked one, else 1. */
export function multiplierValue(state: Multiplier): number {
  if (state.pending !== '') return Number(state.pending);
  return state.locked ?? 1;
}

export function hasMultiplier(state: Multiplier): boolean {
  return state.pending !== '' || state.locked !== null;
}
