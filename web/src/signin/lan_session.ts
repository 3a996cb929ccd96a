// The sign-in against the PC's LAN server, used by the key pad and the
// phone pages: its token and account in local storage, the realtime
// connection while signed in, and the one-time upload of old local data.
import { LAN_TOKEN_KEY, LAN_USER_KEY, type LanApiClient } from '../data/lan_client';
import type { RealtimeBus } from '../data/realtime';
import { readJson, readKey, removeKey, writeKey } from '../data/storage';
import type { Account } from '../shell/permissions';

export const MIGRATED_KEY = 'kr-migrated-to-api';
const UPLOADS: [string, string][] = [
  ['kr-products', '/products'],
  ['kr-contacts', '/contacts'],
  ['kr-sales', '/sales'],
  ['kr-stock-movements', '/stock'],
  ['kr-cash-movements', '/cash'],
  ['kr-purchases', '/purchases'],
];

// A cash or stock movement kept with its own id goes under a request id made
// of it: an upload cut short and started again books it once.
function withRequestId(route: string, item: unknown): unknown {
  const kind = route === '/cash' ? 'cash' : route === '/stock' ? 'stock' : undefined;
  if (!kind || !item || typeof item !== 'object') return item;
  const id = (item as { id?: unknown }).id;
  return typeof id === 'string' && id !== '' ? { ...item, request_id: `local-${kind}-${id}` } : item;
}

/** Sends the arrays an older front end kept in local storage, once; answers the count sent. */
export async function uploadOldLocalData(client: Pick<LanApiClient, 'post'>): Promise<number> {
  if (readKey(MIGRATED_KEY) === '1') return 0;
  let sent = 0;
  for (const [key, route] of UPLOADS) {
    const list = readJson<unknown[]>(key);
    if (!Array.isArray(list)) continue;
    for (const item of list) {
      try {
        await client.post(route, withRequestId(route, item));
        sent += 1;
      } catch {
        // skipped: the rest still goes
      }
    }
  }
  writeKey(MIGRATED_KEY, '1');
  return sent;
}

export class LanSession {
  private listeners = new Set<() => void>();
  loading = false;

  constructor(
    private readonly client: LanApiClient,
    private readonly bus: RealtimeBus,
  ) {
    client.onUnauthorized(() => this.forget());
  }

  get user(): Account | undefined {
    const u = readJson<Account>(LAN_USER_KEY);
    return u && typeof u === 'object' ? u : undefined;
  }

  get isAuthenticated(): boolean {
    return this.user !== undefined;
  }

  subscribe(cb: () => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  private changed(): void {
    for (const cb of [...this.listeners]) cb();
  }

  /** At start: refresh the stored account when a token and an account are kept. */
  async start(): Promise<void> {
    if (!readKey(LAN_TOKEN_KEY) || !this.user) return;
    try {
      const me = await this.client.get<Account>('/auth/me');
      if (me && typeof me === 'object') writeKey(LAN_USER_KEY, JSON.stringify(me));
      this.changed();
    } catch {
      // ignored: a 401 already signed the session out
    }
  }

  async login(passkey: string): Promise<Account> {
    this.loading = true;
    this.changed();
    try {
      const answer = await this.client.post<{ token: string; user: Account }>('/auth/login', { passkey });
      writeKey(LAN_TOKEN_KEY, answer.token);
      writeKey(LAN_USER_KEY, JSON.stringify(answer.user));
      this.bus.connect();
      void uploadOldLocalData(this.client).catch(() => undefined);
      return answer.user;
    } finally {
      this.loading = false;
      this.changed();
    }
  }

  logout(): void {
    this.forget();
  }

  private forget(): void {
    removeKey(LAN_TOKEN_KEY);
    removeKey(LAN_USER_KEY);
    this.bus.disconnect();
    this.changed();
  }
}
