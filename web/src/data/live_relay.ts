// Turns the core's "kr-live" events into page events: domains are gathered
// for 200 ms so that a burst of changes causes one reload per screen.
import { PAGE_EVENTS, onPageEvent, sendPageEvent } from './page_events';

export const LIVE_GATHER_MS = 200;
export type LiveDomain = 'products' | 'purchases' | 'contacts' | 'sales' | 'settings' | 'cash' | 'staff' | 'accounting' | 'other';

type Listen = (event: string, cb: (payload: unknown) => void) => () => void;

export class LiveChangeRelay {
  private gathered = new Set<string>();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private stop: (() => void) | undefined;

  constructor(
    private readonly listen: Listen,
    private readonly onBatch: (domains: string[]) => void = () => {},
  ) {}

  start(): void {
    if (this.stop) return;
    try {
      this.stop = this.listen('kr-live', (payload) => this.take(payload));
    } catch {
      console.error('[live] the change listener did not start');
    }
  }

  /** Stops listening; domains of an unfinished window are dropped. */
  dispose(): void {
    this.stop?.();
    this.stop = undefined;
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    this.gathered.clear();
  }

  private take(payload: unknown): void {
    const domains = (payload as { domains?: unknown } | null)?.domains;
    if (!Array.isArray(domains)) return;
    for (const d of domains) if (typeof d === 'string') this.gathered.add(d);
    if (this.timer === undefined) this.timer = setTimeout(() => this.flush(), LIVE_GATHER_MS);
  }

  private flush(): void {
    this.timer = undefined;
    const batch = [...this.gathered];
    this.gathered.clear();
    if (batch.length === 0) return;
    if (batch.includes('products')) sendPageEvent(PAGE_EVENTS.productsUpdated, {});
    if (batch.includes('sales')) sendPageEvent(PAGE_EVENTS.salesUpdated, { saved: undefined });
    sendPageEvent(PAGE_EVENTS.liveChange, batch);
    this.onBatch(batch);
  }
}

/** Whether a subscriber of `wanted` is called for a batch. */
export function batchConcerns(wanted: readonly string[] | 'any', batch: readonly string[]): boolean {
  if (wanted === 'any' || batch.includes('other')) return true;
  return batch.some((d) => wanted.includes(d));
}

/** Calls `cb` with every batch that concerns `wanted`. */
export function subscribeLive(wanted: readonly LiveDomain[] | 'any', cb: (batch: string[]) => void): () => void {
  return onPageEvent<string[]>(PAGE_EVENTS.liveChange, (batch) => {
    if (Array.isArray(batch) && batchConcerns(wanted, batch)) cb(batch);
  });
}
