// A page stand-in for tests that run in Node: a window that carries events,
// an address, and local and session storage.
import { vi } from 'vitest';

export class MemoryStorage implements Storage {
  private map = new Map<string, string>();
  get length() {
    return this.map.size;
  }
  clear() {
    this.map.clear();
  }
  getItem(k: string) {
    return this.map.has(k) ? this.map.get(k)! : null;
  }
  key(i: number) {
    return [...this.map.keys()][i] ?? null;
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
  setItem(k: string, v: string) {
    this.map.set(k, String(v));
  }
  dump(): Record<string, string> {
    return Object.fromEntries(this.map);
  }
}

export interface FakePage {
  window: EventTarget & Record<string, unknown>;
  local: MemoryStorage;
  events: string[];
}

/** Installs a fresh page; `search` is the address's query ("?window=till-2"). */
export function fakePage(search = '', extra: Record<string, unknown> = {}): FakePage {
  const target = new EventTarget() as EventTarget & Record<string, unknown>;
  const local = new MemoryStorage();
  const events: string[] = [];
  const dispatch = target.dispatchEvent.bind(target);
  Object.assign(target, {
    location: { search, origin: 'http://127.0.0.1:4000', pathname: '/' },
    sessionStorage: new MemoryStorage(),
    dispatchEvent: (e: Event) => {
      events.push(e.type);
      return dispatch(e);
    },
    ...extra,
  });
  vi.stubGlobal('window', target);
  vi.stubGlobal('localStorage', local);
  return { window: target, local, events };
}
