// A stand-in for the phone's own side in tests that run in Node: it answers
// the native commands as a phone would (a fingerprint store, a live scanner
// that hands frames to the page, a print service), or "phone:unavailable"
// for what this fake phone lacks. Plug `answer` into the mock of callCore.

export interface FakeNativeOptions {
  fingerprint?: { available: boolean; enrolled: boolean; stored?: string | null; refuse?: string };
  scanner?: boolean;
  printer?: boolean;
}

const page = (): { __krScanFrame?: (items: unknown) => void } => (typeof window !== 'undefined' ? window : globalThis) as never;

export class FakeNative {
  readonly calls: { name: string; args: unknown }[] = [];
  readonly printed: { name: string; html: string }[] = [];
  torchOn = false;
  scanning = false;
  /** Whether `__krScanFrame` was in place when the scanner started. */
  frameReadyAtStart = false;

  constructor(private readonly options: FakeNativeOptions = {}) {}

  /** The native answer of `name`, or undefined for a command that is not the phone's. */
  answer(name: string, args: Record<string, unknown> = {}): Promise<unknown> | undefined {
    if (!name.startsWith('phone_')) return undefined;
    this.calls.push({ name, args });
    const f = this.options.fingerprint;
    switch (name) {
      case 'phone_fingerprint_status':
        if (!f) return Promise.reject(new Error('phone:unavailable'));
        return Promise.resolve({ available: f.available, enrolled: f.enrolled, stored: !!f.stored });
      case 'phone_fingerprint_unlock':
        if (!f?.available) return Promise.reject(new Error('phone:unavailable'));
        if (f.refuse) return Promise.reject(new Error(`phone:${f.refuse}`));
        return f.stored ? Promise.resolve(f.stored) : Promise.reject(new Error('phone:unavailable'));
      case 'phone_fingerprint_disable':
        if (f) f.stored = null;
        return Promise.resolve(null);
      case 'phone_scanner_start':
        if (!this.options.scanner) return Promise.reject(new Error('phone:unavailable'));
        this.scanning = true;
        this.frameReadyAtStart = typeof page().__krScanFrame === 'function';
        return Promise.resolve(null);
      case 'phone_scanner_stop':
        this.scanning = false;
        return Promise.resolve(null);
      case 'phone_scanner_torch':
        if (!this.scanning) return Promise.reject(new Error('phone:unavailable'));
        this.torchOn = args.on === true;
        return Promise.resolve(this.torchOn);
      case 'phone_print_html':
        if (!this.options.printer) return Promise.reject(new Error('phone:unavailable'));
        this.printed.push({ name: String(args.name), html: String(args.html) });
        return Promise.resolve(null);
      default:
        return Promise.reject(new Error('phone:unavailable'));
    }
  }

  /** One frame of the camera, as the phone hands it to the page. */
  frame(items: unknown[]): void {
    const f = page().__krScanFrame;
    if (this.scanning && f) f(items);
  }
}
