// Personal screen preferences of each account, under the shop's policy.
//
// A document scope → key → value per account lives in local storage
// ("kr-screen-prefs:<id>") and in app_settings under the same key. Writes go
// to the mirror at once and are queued for the database; one flusher at a
// time drains the queue, and a change carries a version so that a change
// made while its flush runs is not lost.
import { PAGE_EVENTS, sendPageEvent } from './page_events';
import { readJson, readKey, removeKey, writeKey } from './storage';

export const POLICY_KEY = 'prefs.policy';
export const PREFS_PREFIX = 'kr-screen-prefs:';
/** The changes not yet saved to the database, kept across a reload or a closed window. */
export const PENDING_PREFIX = 'kr-screen-prefs-pending:';
export const MAX_VALUE_JSON = 2000;
export const SIGN_IN_WAIT_MS = 1500;

export const AREAS = ['columns', 'dashboard', 'views', 'entryRoute', 'appearance', 'display', 'startScreen', 'remember'] as const;
export type Area = (typeof AREAS)[number];

export interface PreferencePolicy {
  lock: 'nobody' | 'everyone' | 'chosen';
  people: string[];
  areas: Area[];
  startScreen: string;
}

export const DEFAULT_POLICY: PreferencePolicy = { lock: 'nobody', people: [], areas: [...AREAS], startScreen: 'default' };

export function normalizePolicy(raw: unknown): PreferencePolicy {
  const r = raw && typeof raw === 'object' && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {};
  const lock = r.lock === 'everyone' || r.lock === 'chosen' ? r.lock : 'nobody';
  const people = Array.isArray(r.people)
    ? [...new Set(r.people.filter((p): p is string => typeof p === 'string' && p.trim() !== ''))]
    : [];
  const areas = Array.isArray(r.areas) ? AREAS.filter((a) => (r.areas as unknown[]).includes(a)) : [...AREAS];
  const startScreen = typeof r.startScreen === 'string' && r.startScreen !== '' ? r.startScreen : 'default';
  return { lock, people, areas, startScreen };
}

export function readPolicy(): PreferencePolicy {
  return normalizePolicy(readJson(POLICY_KEY));
}

export function areaOf(scope: string, key: string): Area {
  if (scope === 'listColumns' || (scope === 'productList' && key === 'columns')) return 'columns';
  if (scope === 'dashboard' && (key === 'layout' || key === 'openOn')) return 'dashboard';
  if (scope === 'productForm' && key === 'entryRoute') return 'entryRoute';
  if (scope === 'products' && key === 'hiddenViews') return 'views';
  if (scope === 'me' && (key === 'language' || key === 'zoom')) return 'display';
  if (scope === 'me' && key === 'startScreen') return 'startScreen';
  if (scope === 'appearance') return 'appearance';
  return 'remember';
}

export interface PrefAccount {
  id: string;
  role?: string;
}

/** Whether the account follows the shop's choice in the area of (scope, key). */
export function followsShop(account: PrefAccount | undefined, policy: PreferencePolicy, scope: string, key: string): boolean {
  // What the person did, not how screens look: never replaced by the shop's choice.
  if ((scope === 'me' && key === 'lastPath') || scope === 'guide') return false;
  if (!account || account.role === 'manager' || policy.lock === 'nobody') return false;
  if (!policy.areas.includes(areaOf(scope, key))) return false;
  return policy.lock === 'everyone' || policy.people.includes(account.id);
}

export type PrefDoc = Record<string, Record<string, unknown>>;

/** Drops empty names, scopes that are not objects, values over 2,000 characters of JSON and empty scopes. */
export function cleanPrefs(raw: unknown): PrefDoc {
  const out: PrefDoc = {};
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [scope, entries] of Object.entries(raw as Record<string, unknown>)) {
    if (scope === '' || !entries || typeof entries !== 'object' || Array.isArray(entries)) continue;
    const kept: Record<string, unknown> = {};
    for (const [key, value] of Object.entries(entries as Record<string, unknown>)) {
      if (key === '') continue;
      let json: string | undefined;
      try {
        json = JSON.stringify(value);
      } catch {
        json = undefined;
      }
      if (json === undefined || json.length > MAX_VALUE_JSON) continue;
      kept[key] = value;
    }
    if (Object.keys(kept).length > 0) out[scope] = kept;
  }
  return out;
}

interface Change {
  scope: string;
  key: string;
  value: unknown; // undefined removes the key
  version: number;
}

export interface PreferenceDeps {
  settingsGet: (key: string) => Promise<unknown>;
  settingsSave: (key: string, value: unknown) => Promise<unknown>;
  policy: () => PreferencePolicy;
  log: (message: string, error: unknown) => void;
}

function applyChanges(doc: PrefDoc, changes: readonly Change[]): PrefDoc {
  const next: PrefDoc = {};
  for (const [s, e] of Object.entries(doc)) next[s] = { ...e };
  for (const c of changes) {
    const scope = { ...(next[c.scope] ?? {}) };
    if (c.value === undefined) delete scope[c.key];
    else scope[c.key] = c.value;
    next[c.scope] = scope;
  }
  return cleanPrefs(next);
}

const slot = (scope: string, key: string) => `${scope}\u0000${key}`;

/** Reads of the database copy in a row that a save may overtake before one is kept. */
const MAX_READS_OVERTAKEN = 3;

export class ScreenPreferences {
  private account: PrefAccount | undefined;
  private doc: PrefDoc = {};
  private readonly session = new Map<string, unknown>();
  private readonly queue = new Map<string, Change[]>();
  private nextVersion = 1;
  private flushing: Promise<void> | undefined;
  private again = false;
  /** Saves that landed, counted: a read answered after one may not hold it. */
  private saved = 0;
  private readonly reads = new Map<string, Promise<void>>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly deps: PreferenceDeps) {}

  get current(): PrefAccount | undefined {
    return this.account;
  }

  subscribe(cb: () => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }

  private changed(): void {
    for (const cb of [...this.listeners]) cb();
  }

  private localDoc(id: string): PrefDoc {
    return applyChanges(cleanPrefs(readJson(PREFS_PREFIX + id)), this.pendingOf(id));
  }

  private setQueue(id: string, changes: Change[]): void {
    if (changes.length === 0) {
      this.queue.delete(id);
      removeKey(PENDING_PREFIX + id);
    } else {
      this.queue.set(id, changes);
      writeKey(PENDING_PREFIX + id, JSON.stringify(changes));
    }
  }

  /**
   * The account's unsaved changes: this page's queue, else what an earlier
   * page left unsaved (a reload before the save landed), taken over and sent
   * again; without it the database copy read next would undo them.
   */
  private pendingOf(id: string): Change[] {
    const queued = this.queue.get(id);
    if (queued) return queued;
    const stored = readJson<unknown>(PENDING_PREFIX + id);
    if (!Array.isArray(stored)) return [];
    const changes = stored.filter(
      (c): c is Change => !!c && typeof c === 'object' && typeof c.scope === 'string' && typeof c.key === 'string',
    ).map((c) => ({ scope: c.scope, key: c.key, value: c.value, version: this.nextVersion++ }));
    if (changes.length === 0) return [];
    this.queue.set(id, changes);
    void this.flush();
    return changes;
  }

  read(scope: string, key: string): unknown {
    if (followsShop(this.account, this.deps.policy(), scope, key)) return this.session.get(slot(scope, key));
    return this.doc[scope]?.[key];
  }

  write(scope: string, key: string, value: unknown): void {
    if (followsShop(this.account, this.deps.policy(), scope, key)) {
      if (value === undefined) this.session.delete(slot(scope, key));
      else this.session.set(slot(scope, key), value);
      this.changed();
      return;
    }
    const change: Change = { scope, key, value, version: this.nextVersion++ };
    this.doc = applyChanges(this.doc, [change]);
    if (!this.account) {
      this.changed();
      return; // without an account the change stays in this page's memory
    }
    const id = this.account.id;
    writeKey(PREFS_PREFIX + id, JSON.stringify(this.doc));
    sendPageEvent(PAGE_EVENTS.screenPrefsUpdated);
    const list = this.pendingOf(id).filter((c) => !(c.scope === scope && c.key === key));
    list.push(change);
    this.setQueue(id, list);
    this.changed();
    void this.flush(true);
  }

  /** Drains the queue; one flusher at a time, repeating its pass while writes arrive. */
  flush(fromWrite = false): Promise<void> {
    if (this.flushing) {
      if (fromWrite) this.again = true;
      return this.flushing;
    }
    this.flushing = (async () => {
      do {
        this.again = false;
        for (const [id, changes] of [...this.queue.entries()]) {
          if (changes.length === 0) continue;
          const taken = [...changes];
          let stored: unknown;
          try {
            stored = await this.deps.settingsGet(PREFS_PREFIX + id);
          } catch {
            continue; // stays queued; retried with the next write
          }
          try {
            await this.deps.settingsSave(PREFS_PREFIX + id, applyChanges(cleanPrefs(stored), taken));
          } catch (e) {
            this.deps.log('Failed to save the screen preferences:', e);
            continue;
          }
          this.saved += 1;
          this.setQueue(id, (this.queue.get(id) ?? []).filter((c) => !taken.some((t) => t.version === c.version)));
        }
      } while (this.again);
    })().finally(() => {
      this.flushing = undefined;
    });
    return this.flushing;
  }

  /**
   * Makes `account` current: session values are cleared, the local mirror
   * becomes current at once, then the database copy is merged in. Answers
   * when that read ended (a sign-in waits for it at most 1,500 ms).
   */
  switchAccount(account: PrefAccount | undefined): Promise<void> {
    const same = account?.id === this.account?.id;
    this.account = account ? { id: account.id, role: account.role } : undefined;
    if (!same) this.session.clear();
    this.doc = account ? this.localDoc(account.id) : {};
    this.changed();
    return account ? this.refreshFromDatabase() : Promise.resolve();
  }

  /** Reads the current account's database copy (one read per account at a time). */
  refreshFromDatabase(): Promise<void> {
    const account = this.account;
    if (!account) return Promise.resolve();
    const running = this.reads.get(account.id);
    if (running) return running;
    const read = (async () => {
      try {
        // A save that lands while the read is out takes its change off the
        // queue laid over the read, and the read may have been answered from
        // before it: the copy is then read again, not laid over the page's.
        let stored: unknown;
        for (let attempt = 1; ; attempt += 1) {
          const savedBefore = this.saved;
          stored = await this.deps.settingsGet(PREFS_PREFIX + account.id);
          if (this.saved === savedBefore || attempt === MAX_READS_OVERTAKEN) break;
        }
        if (this.account?.id !== account.id) return;
        this.doc = applyChanges(cleanPrefs(stored), this.pendingOf(account.id));
        writeKey(PREFS_PREFIX + account.id, JSON.stringify(this.doc));
        this.changed();
      } catch {
        // the mirror stays what it was
      }
    })().finally(() => this.reads.delete(account.id));
    this.reads.set(account.id, read);
    return read;
  }

  /** Another window changed a mirror: reload the current document. */
  reloadMirror(): void {
    if (!this.account) return;
    this.doc = this.localDoc(this.account.id);
    this.changed();
  }

  /** Any account's document: this page's copy for the current one, else the cleaned database copy. */
  async documentOf(id: string): Promise<PrefDoc> {
    if (this.account?.id === id) return this.doc;
    return cleanPrefs(await this.deps.settingsGet(PREFS_PREFIX + id));
  }

  /** Writes any account's document (cleaned), then its mirror, without a page event. */
  async writeDocumentOf(id: string, doc: PrefDoc): Promise<void> {
    const cleaned = cleanPrefs(doc);
    await this.deps.settingsSave(PREFS_PREFIX + id, cleaned);
    writeKey(PREFS_PREFIX + id, JSON.stringify(cleaned));
    if (this.account?.id === id) {
      this.doc = applyChanges(cleaned, this.queue.get(id) ?? []);
      this.changed();
    }
  }
}

/** Waits for `p` at most `ms`. */
export function atMost(p: Promise<unknown>, ms: number): Promise<void> {
  return new Promise((resolve) => {
    const t = setTimeout(resolve, ms);
    p.finally(() => {
      clearTimeout(t);
      resolve();
    });
  });
}

export const readRawMirror = (id: string) => readKey(PREFS_PREFIX + id);
