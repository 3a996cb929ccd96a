// Shared values under named keys: one `CachedResource` per key (a key is a
// name and its parameters), so every screen that shows the same value shares
// one load. A screen that shows one re-reads it when a live batch names one
// of its domains; a value no screen shows is only marked stale then.
import { useEffect, useState } from 'react';
import { CachedResource, type CachedOptions, type CachedState } from './cached_resource';
import { subscribeLive, type LiveDomain } from './live_relay';

const registry = new Map<string, CachedResource<unknown>>();

/** The text of a key: its parts joined by a separator no part holds. */
export function cacheKeyText(key: readonly unknown[]): string {
  return key.map((part) => (part === null || part === undefined ? '' : String(part))).join('\u0001');
}

/** The value under `key`, made with `loader` the first time it is asked for. */
export function cachedValue<T>(key: readonly unknown[], loader: () => Promise<T>, initial: T, options?: CachedOptions): CachedResource<T> {
  const text = cacheKeyText(key);
  let found = registry.get(text) as CachedResource<T> | undefined;
  if (!found) {
    found = new CachedResource(loader, initial, options);
    registry.set(text, found as CachedResource<unknown>);
  }
  return found;
}

/** Asks every value whose key begins with `name` to load again (after a write). */
export function refreshCached(name: string): void {
  for (const [text, resource] of registry) {
    if (text === name || text.startsWith(`${name}\u0001`)) resource.requestRefresh();
  }
}

/** Forgets every value (tests). */
export function clearCachedValues(): void {
  registry.clear();
}

/** The state of a shared value while the screen shows it. */
export function useCachedValue<T>(resource: CachedResource<T>, domains: readonly LiveDomain[]): CachedState<T> {
  const [state, setState] = useState<CachedState<T>>(resource.snapshot);
  const domainsText = domains.join(',');
  useEffect(() => {
    setState(resource.snapshot);
    const stop = resource.subscribe(setState);
    const stopLive = subscribeLive(domainsText.split(',') as LiveDomain[], () => resource.requestRefresh());
    return () => {
      stop();
      stopLive();
    };
  }, [resource, domainsText]);
  return state;
}
