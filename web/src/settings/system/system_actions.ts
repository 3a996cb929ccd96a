// What the system section's buttons do, apart from the screen: each takes
// the command call so that the answers and refusals of the core can be
// played in tests.
import { failureMessage } from '../../data/refusal';
import { chosenPath, readSummary, type BackupSummary } from '../../shell/restore/restore_rules';
import { readOverview, type BackupOverview, type BackupPolicy } from './backup_rules';
import { configKey, type DatabaseConfig } from './database_url';
import { normaliseShopAddress, readShopError, ShopLinkError } from './shop_link_rules';

export type Core = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;

export type Outcome<T> = ({ ok: true } & T) | { ok: false; message: string };

const refused = (e: unknown): { ok: false; message: string } => ({ ok: false, message: failureMessage(e) });

// ---- Database ---------------------------------------------------------------

export interface DatabaseManagement {
  activeDriver: string;
  activeTarget: string;
  connected: boolean;
  source: string;
  configFilePath: string;
  environmentOverride: boolean;
  sqlitePath?: string;
  draftConfig?: { driver?: string; postgresUrl?: string };
}

/** Tests the configuration; on success, the key of what was tested (the save waits for it). */
export async function testDatabase(core: Core, config: DatabaseConfig): Promise<Outcome<{ driver: string; testedKey: string }>> {
  try {
    const answer = await core<{ driver?: string }>('db_test_configuration', { config });
    const driver = answer?.driver === 'postgres' ? 'PostgreSQL' : answer?.driver === 'sqlite' ? 'SQLite' : (answer?.driver ?? config.driver);
    return { ok: true, driver, testedKey: configKey(config) };
  } catch (e) {
    return refused(e);
  }
}

export async function saveDatabase(core: Core, config: DatabaseConfig): Promise<Outcome<{ requiresRestart: boolean }>> {
  try {
    const answer = await core<{ requiresRestart?: boolean }>('db_save_configuration', { config });
    return { ok: true, requiresRestart: answer?.requiresRestart === true };
  } catch (e) {
    return refused(e);
  }
}

// ---- Backups ------------------------------------------------------------------

/** A backup command that answers the overview: read, save, run. */
async function overviewOf(core: Core, name: string, args?: Record<string, unknown>): Promise<Outcome<{ overview: BackupOverview }>> {
  try {
    const overview = readOverview(await core(name, args));
    if (!overview) throw new Error(name);
    return { ok: true, overview };
  } catch (e) {
    return refused(e);
  }
}

export const loadBackups = (core: Core) => overviewOf(core, 'backup_policy_get');
export const saveBackupPolicy = (core: Core, policy: BackupPolicy) => overviewOf(core, 'backup_policy_save', { policy });
export const runBackupNow = (core: Core) => overviewOf(core, 'backup_run_now');

export async function chooseFolder(shell: Core): Promise<string | undefined> {
  return chosenPath(await shell('plugin:dialog|open', { options: { directory: true, multiple: false } }));
}

/** A plain copy of the SQLite database to a file the user names; nothing when cancelled. */
export async function exportBackup(
  core: Core,
  shell: Core,
  fileName: string,
  filterName: string,
): Promise<Outcome<{ path: string; summary: BackupSummary }> | undefined> {
  let path: string | undefined;
  try {
    path = chosenPath(
      await shell('plugin:dialog|save', { options: { defaultPath: fileName, filters: [{ name: filterName, extensions: ['sqlite', 'db'] }] } }),
    );
  } catch (e) {
    return refused(e);
  }
  if (!path) return undefined;
  try {
    const answer = await core<{ path?: string }>('db_backup_export', { path });
    const summary = readSummary(answer);
    if (!summary) throw new Error('db_backup_export');
    return { ok: true, path: typeof answer?.path === 'string' ? answer.path : path, summary };
  } catch (e) {
    return refused(e);
  }
}

// ---- Shop link ------------------------------------------------------------------

/**
 * Joins the shop of the PC at `typed` with the code shown on it. The core
 * fetches the host's sealed envelope itself (the window may reach no other
 * address); an address that cannot be one is refused here first. A refusal
 * comes back as its code and detail.
 */
export async function joinShop(
  core: Core,
  typed: string,
  code: string,
): Promise<Outcome<{ storeName: string }> & { code?: string; detail?: string }> {
  try {
    normaliseShopAddress(typed);
    const answer = await core<{ storeName?: unknown }>('shop_join', { address: typed, code });
    return { ok: true, storeName: typeof answer?.storeName === 'string' ? answer.storeName : '' };
  } catch (e) {
    const { code: errorCode, detail } = e instanceof ShopLinkError ? { code: e.code, detail: e.detail } : readShopError(failureMessage(e));
    return { ok: false, message: failureMessage(e), code: errorCode, detail };
  }
}

// ---- Phones ---------------------------------------------------------------------

/** How a refused phone action reads: someone else's phone, or the generic text with its detail. */
export function phoneFailure(e: unknown): { key: 'system.phones.notYours' } | { key: 'system.phones.actionFailed'; detail: string } {
  const text = failureMessage(e);
  if (text.trim() === 'phone:not-yours') return { key: 'system.phones.notYours' };
  return { key: 'system.phones.actionFailed', detail: text };
}

// ---- Health of the phone server ---------------------------------------------------

/** Answering below 500, or 503, counts as up; no answer within 3 s as down. */
export async function phoneServerUp(fetchImpl: typeof fetch, port: number, timeoutMs = 3_000): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    const r = await fetchImpl(`http://127.0.0.1:${port}/server/health`, { signal: controller.signal });
    return r.status < 500 || r.status === 503;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}
