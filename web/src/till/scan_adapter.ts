// Scanner bursts told apart from typing by timing: printable code
// characters less than 50 ms apart build a burst; Enter ends it, and a burst
// of 5 or more characters is a scanned code.
export const BURST_GAP_MS = 50;
export const MIN_SCAN_LENGTH = 5;
const CODE_CHAR = /^[0-9a-zA-Z:_-]$/;

export class BurstReader {
  private buffer = '';
  private last = -Infinity;

  /** Feeds one key; answers the scanned code when Enter ends a burst long enough. */
  key(key: string, at: number): { code?: string; consumed: boolean } {
    if (key === 'Enter') {
      const code = this.buffer;
      this.buffer = '';
      return code.length >= MIN_SCAN_LENGTH ? { code, consumed: true } : { consumed: false };
    }
    if (!CODE_CHAR.test(key)) return { consumed: false };
    this.buffer = at - this.last < BURST_GAP_MS ? this.buffer + key : key;
    this.last = at;
    return { consumed: this.buffer.length > 1 };
  }
}
