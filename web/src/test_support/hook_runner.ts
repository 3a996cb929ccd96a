// Just enough of React's hooks to run a hook in Node with its effects: a
// test mocks 'react' with `hookRuntime`, mounts a function that calls the
// hooks, and unmounts it as a screen that is left. A state change renders
// again in a microtask; effects run after each render when their
// dependencies changed, and their clean-ups on the next run or the unmount.

interface EffectSlot {
  deps: readonly unknown[] | undefined;
  cleanup: (() => void) | void;
}

class Runner {
  slots: unknown[] = [];
  index = 0;
  pending: { slot: EffectSlot; run: () => (() => void) | void }[] = [];
  alive = true;
  scheduled = false;
  constructor(private readonly body: () => void) {}

  render() {
    this.scheduled = false;
    if (!this.alive) return;
    this.index = 0;
    const outer = current;
    current = this;
    try {
      this.body();
    } finally {
      current = outer;
    }
    const effects = this.pending;
    this.pending = [];
    for (const { slot, run } of effects) {
      if (typeof slot.cleanup === 'function') slot.cleanup();
      slot.cleanup = run();
    }
  }

  schedule() {
    if (!this.alive || this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => this.render());
  }

  unmount() {
    this.alive = false;
    for (const slot of this.slots)
      if (slot && typeof slot === 'object' && 'cleanup' in slot && typeof (slot as EffectSlot).cleanup === 'function') (slot as EffectSlot).cleanup!();
  }
}

let current: Runner | null = null;

function slot<T>(make: () => T): T {
  const r = current;
  if (!r) throw new Error('a hook was called outside a mounted body');
  const i = r.index++;
  if (!(i in r.slots)) r.slots[i] = make();
  return r.slots[i] as T;
}

const changed = (a: readonly unknown[] | undefined, b: readonly unknown[] | undefined) =>
  !a || !b || a.length !== b.length || a.some((v, i) => !Object.is(v, b[i]));

export const hookRuntime = {
  useState<T>(initial: T | (() => T)) {
    const r = current!;
    const s = slot(() => ({ value: typeof initial === 'function' ? (initial as () => T)() : initial }));
    const set = (next: T | ((v: T) => T)) => {
      const value = typeof next === 'function' ? (next as (v: T) => T)(s.value) : next;
      if (Object.is(value, s.value)) return;
      s.value = value;
      r.schedule();
    };
    return [s.value, set] as const;
  },
  useRef<T>(initial: T) {
    return slot(() => ({ current: initial }));
  },
  useMemo<T>(make: () => T, deps: readonly unknown[]) {
    const s = slot(() => ({ deps: undefined as readonly unknown[] | undefined, value: undefined as T }));
    if (changed(s.deps, deps)) {
      s.value = make();
      s.deps = deps;
    }
    return s.value;
  },
  useCallback<T>(fn: T, deps: readonly unknown[]) {
    return hookRuntime.useMemo(() => fn, deps);
  },
  useEffect(run: () => (() => void) | void, deps?: readonly unknown[]) {
    const r = current!;
    const s = slot<EffectSlot>(() => ({ deps: undefined, cleanup: undefined }));
    if (changed(s.deps, deps)) {
      s.deps = deps;
      r.pending.push({ slot: s, run });
    }
  },
};

/** Mounts `body` (which calls hooks) and renders it once. */
export function mountHooks(body: () => void): { unmount(): void } {
  const r = new Runner(body);
  r.render();
  return { unmount: () => r.unmount() };
}
