// One app_settings key mirrored in local storage under the same key.
import { PAGE_EVENTS, sendPageEvent } from './page_events';
import { readJson, removeKey, writeKey } from './storage';

export interface SharedSettingDeps {
  settingsGet: (key: string) => Promise<unknown>;
  settingsSave: (key: string, value: unknown) => Promise<unknown>;
}

export class SharedSettingStore<T> {
  private writes = 0;

  constructor(
    readonly key: string,
    private readonly normalize: (raw: unknown) => T,
    private readonly deps: SharedSettingDeps,
    /** A page event of its own, sent beside the shared one. */
    private readonly ownEvent?: string,
  ) {}

  private changed(): void {
    sendPageEvent(PAGE_EVENTS.shopSettingUpdated, this.key);
    if (this.ownEvent) sendPageEvent(this.ownEvent);
  }

  /** The mirrored value, normalised. */
  get value(): T {
    return this.normalize(readJson(this.key));
  }

  /** Reads the database copy; a write of this page meanwhile wins over it. */
  async load(): Promise<void> {
    const before = this.writes;
    let raw: unknown;
    try {
      raw = await this.deps.settingsGet(this.key);
    } catch {
      return; // the mirror stays as it was
    }
    if (this.writes !== before) return;
    const value = this.normalize(raw);
    if (value === null || value === undefined) removeKey(this.key);
    else writeKey(this.key, JSON.stringify(value));
    this.changed();
  }

  async save(value: T | null): Promise<void> {
    this.writes += 1;
    if (value === null || value === undefined) removeKey(this.key);
    else writeKey(this.key, JSON.stringify(value));
    this.changed();
    await this.deps.settingsSave(this.key, value ?? null);
  }
}
