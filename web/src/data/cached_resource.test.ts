import { afterEach, describe, expect, it, vi } from 'vitest';
import { CachedResource } from './cached_resource';

function deferredLoader() {
  const pending: { resolve: (v: number) => void; reject: (e: unknown) => void }[] = [];
  const loader = vi.fn(() => new Promise<number>((resolve, reject) => pending.push({ resolve, reject })));
  return { loader, pending };
}
const settle = () => new Promise((r) => setTimeout(r, 0));

afterEach(() => vi.useRealTimers());

describe('cached resource', () => {
  it('drops a result that a newer load overtook', async () => {
    const { loader, pending } = deferredLoader();
    const r = new CachedResource(loader, 0);
    void r.refresh();
    void r.refresh();
    pending[1].resolve(2);
    await settle();
    pending[0].resolve(1);
    await settle();
    expect(r.snapshot).toMatchObject({ data: 2, loaded: true, loading: false });
  });

  it('keeps the old data after a failed load and records the error', async () => {
    const { loader, pending } = deferredLoader();
    const r = new CachedResource(loader, 0);
    void r.refresh();
    pending[0].resolve(5);
    await settle();
    void r.refresh();
    pending[1].reject('offline');
    await settle();
    expect(r.snapshot).toMatchObject({ data: 5, error: 'offline' });
  });

  it('only marks the value stale without subscribers, and gathers requests for 50 ms with one', async () => {
    vi.useFakeTimers();
    const { loader, pending } = deferredLoader();
    const r = new CachedResource(loader, 0);
    r.requestRefresh();
    expect(loader).not.toHaveBeenCalled();
    r.subscribe(() => {}); // stale: loads at once
    expect(loader).toHaveBeenCalledTimes(1);
    pending[0].resolve(1);
    await vi.advanceTimersByTimeAsync(0);
    r.requestRefresh();
    r.requestRefresh();
    await vi.advanceTimersByTimeAsync(50);
    expect(loader).toHaveBeenCalledTimes(2);
  });

  it('never runs more than two loads; a request meanwhile runs when one ends', async () => {
    vi.useFakeTimers();
    const { loader, pending } = deferredLoader();
    const r = new CachedResource(loader, 0);
    r.subscribe(() => {});
    r.requestRefresh();
    await vi.advanceTimersByTimeAsync(50);
    expect(loader).toHaveBeenCalledTimes(2);
    r.requestRefresh();
    await vi.advanceTimersByTimeAsync(50);
    expect(loader).toHaveBeenCalledTimes(2);
    pending[0].resolve(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(loader).toHaveBeenCalledTimes(3);
  });

  it('a local update outdates the load in flight and asks for a new one', async () => {
    vi.useFakeTimers();
    const { loader, pending } = deferredLoader();
    const r = new CachedResource(loader, 10);
    r.subscribe(() => {});
    r.update((n) => n + 1);
    expect(r.snapshot.data).toBe(11);
    pending[0].resolve(99);
    await vi.advanceTimersByTimeAsync(0);
    expect(r.snapshot.data).toBe(11);
    await vi.advanceTimersByTimeAsync(50);
    expect(loader).toHaveBeenCalledTimes(2);
  });
});
