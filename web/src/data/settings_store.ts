// Keeps the settings document of this PC: the local copy every window reads,
// and the database copy that outlives the browser storage. The database copy
// is read once per page (again after every live change of "settings"); it
// replaces the local copy only when it is not one of this page's own recent
// saves, so a slow echo of an older save never undoes a newer change.
import { OwnSaves, canonicalJson, hardwareIsDefault } from '../settings/settings_doc';

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export interface SettingsStoreDeps {
  readLocal: () => string | null;
  writeLocal: (text: string) => void;
  /** Tells the page's listeners and the other windows' mirrors. */
  changed: () => void;
  settingsGet: (key: string) => Promise<unknown>;
  settingsSave: (key: string, value: unknown) => Promise<unknown>;
  log: (message: string, error: unknown) => void;
}

export const SETTINGS_KEY = 'kr-settings';

export class SettingsStore {
  private readonly own = new OwnSaves();
  private loaded: Promise<void> | undefined;

  constructor(private readonly deps: SettingsStoreDeps) {}

  /** The stored document as it is (not merged with the defaults). */
  raw(): Obj {
    const text = this.deps.readLocal();
    if (!text) return {};
    try {
      const v: unknown = JSON.parse(text);
      return isObj(v) ? v : {};
    } catch {
      return {};
    }
  }

  /** Reads the database copy once for this page. */
  ensureLoaded(): Promise<void> {
    this.loaded ??= this.reload();
    return this.loaded;
  }

  /** Reads the database copy again (a live change of "settings"). */
  async reload(): Promise<void> {
    let value: unknown;
    try {
      value = await this.deps.settingsGet(SETTINGS_KEY);
    } catch {
      return;
    }
    this.adopt(value);
  }

  /** Takes a database copy unless it is the local one or one of this page's own saves. */
  adopt(value: unknown): boolean {
    if (!isObj(value)) return false;
    const text = canonicalJson(value);
    const local = this.raw();
    if (text === canonicalJson(local) || this.own.has(text)) return false;
    // The database may be shared by several PCs: their devices are not ours,
    // unless this PC never set its own.
    const next = 'hardware' in local && !hardwareIsDefault(local.hardware) ? { ...value, hardware: local.hardware } : value;
    this.deps.writeLocal(JSON.stringify(next));
    this.deps.changed();
    return true;
  }

  /** Applies a change: the local copy and the page event at once, then the database. */
  async update(change: (raw: Obj) => Obj): Promise<void> {
    const before = this.raw();
    const next = change(before);
    const text = canonicalJson(next);
    if (text === canonicalJson(before)) return;
    this.deps.writeLocal(JSON.stringify(next));
    this.deps.changed();
    this.own.remember(text);
    try {
      await this.deps.settingsSave(SETTINGS_KEY, next);
    } catch (e) {
      this.deps.log('Failed to persist settings:', e);
    }
  }
}
