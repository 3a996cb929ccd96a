// A value that many screens show, loaded by one loader, with reload requests
// gathered and at most two loads running at once.

export interface CachedState<T> {
  data: T;
  loaded: boolean;
  loading: boolean;
  error: unknown;
}

export interface CachedOptions {
  maxAgeMs?: number;
  gatherMs?: number;
}

export class CachedResource<T> {
  private state: CachedState<T>;
  private readonly maxAgeMs: number;
  private readonly gatherMs: number;
  private readonly subscribers = new Set<(s: CachedState<T>) => void>();
  private newest = 0; // number of the newest load started
  private running = 0;
  private stale = false;
  private loadedAt = 0;
  private gatherTimer: ReturnType<typeof setTimeout> | undefined;
  private remembered = false;

  constructor(
    private readonly loader: () => Promise<T>,
    initial: T,
    options: CachedOptions = {},
    private readonly now: () => number = () => Date.now(),
  ) {
    this.state = { data: initial, loaded: false, loading: false, error: undefined };
    this.maxAgeMs = options.maxAgeMs ?? 300_000;
    this.gatherMs = options.gatherMs ?? 50;
  }

  get snapshot(): CachedState<T> {
    return this.state;
  }

  /** Subscribes a screen; the value is made fresh when it needs to be. */
  subscribe(cb: (s: CachedState<T>) => void): () => void {
    this.subscribers.add(cb);
    this.ensureFresh();
    return () => this.subscribers.delete(cb);
  }

  /** Starts a load now; a result that a newer load overtook is dropped. */
  refresh(): Promise<void> {
    const number = ++this.newest;
    this.running += 1;
    this.stale = false;
    this.set({ loading: true });
    return this.loader().then(
      (data) => this.finish(number, () => {
        this.loadedAt = this.now();
        this.set({ data, loaded: true, error: undefined });
      }),
      (error) => this.finish(number, () => this.set({ error })),
    );
  }

  /** Asks for a load within `gatherMs`. */
  requestRefresh(): void {
    if (this.subscribers.size === 0) {
      this.stale = true;
      return;
    }
    if (this.gatherTimer !== undefined) return;
    this.gatherTimer = setTimeout(() => {
      this.gatherTimer = undefined;
      if (this.running >= 2) this.remembered = true;
      else void this.refresh();
    }, this.gatherMs);
  }

  ensureFresh(): void {
    if (this.running > 0 || this.gatherTimer !== undefined) return;
    const old = this.now() - this.loadedAt > this.maxAgeMs;
    if (!this.state.loaded || this.stale || old) void this.refresh();
  }

  /** Changes the data here; a load in flight is outdated by it and asked again. */
  update(change: (data: T) => T): void {
    this.set({ data: change(this.state.data) });
    if (this.running > 0) {
      this.newest += 1; // the load in flight no longer counts
      this.requestRefresh();
    }
  }

  private finish(number: number, apply: () => void): void {
    this.running -= 1;
    if (number === this.newest) apply();
    if (this.running === 0) this.set({ loading: false });
    if (this.remembered && this.running < 2) {
      this.remembered = false;
      void this.refresh();
    }
  }

  private set(change: Partial<CachedState<T>>): void {
    this.state = { ...this.state, ...change };
    for (const cb of [...this.subscribers]) cb(this.state);
  }
}

// The page's cached values, marked stale together on every live batch.
const pageResources = new Set<CachedResource<unknown>>();

/** A cached value known to the page, so that live changes reload it. */
export function pageResource<T>(loader: () => Promise<T>, initial: T, options?: CachedOptions): CachedResource<T> {
  const r = new CachedResource(loader, initial, options);
  pageResources.add(r as CachedResource<unknown>);
  return r;
}

export function markAllStale(): void {
  for (const r of pageResources) r.requestRefresh();
}
