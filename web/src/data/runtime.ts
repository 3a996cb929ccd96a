// The page's single instances of the data layer, wired to the core.
import { appFacts } from './app_info';
import { callCore, getRuntimeAuthToken, hasDesktopRuntime } from './commands';
import { LanApiClient, resolveLanBase } from './lan_client';
import { logEntry } from './log';
import { PAGE_EVENTS, onStorageKey, sendPageEvent } from './page_events';
import { POLICY_KEY, PREFS_PREFIX, ScreenPreferences, normalizePolicy, readPolicy } from './preferences';
import { SHOP_ENTRY_ORDER_KEY, readEntryOrder } from '../products/form/entry_order';
import { RealtimeBus } from './realtime';
import { SharedSettingStore } from './shared_settings';
import { SETTINGS_KEY, SettingsStore } from './settings_store';
import { readKey, writeKey } from './storage';

const settingsGet = (key: string) => callCore('settings_get', { key });
const settingsSave = (key: string, value: unknown) => callCore('settings_save', { key, value: value ?? null });

function isPhoneBuild(): boolean {
  return hasDesktopRuntime() && typeof navigator !== 'undefined' && /Android/i.test(navigator.userAgent);
}

export function lanBase(): string {
  return resolveLanBase(
    {
      phoneBuild: isPhoneBuild(),
      desktopRuntime: hasDesktopRuntime(),
      origin: window.location.origin,
      search: window.location.search,
      ownLanServer: appFacts().lanAddress,
    },
    (m) => logEntry('warn', m),
  );
}

export const realtimeBus = new RealtimeBus({
  baseUrl: lanBase,
  token: () => readKey('kr-auth-token') ?? getRuntimeAuthToken(),
  createSocket: (url) => new WebSocket(url),
});

export const lanClient = new LanApiClient({
  baseUrl: lanBase,
  fetch: (...a) => fetch(...a),
  desktopToken: () => (hasDesktopRuntime() ? getRuntimeAuthToken() : undefined),
  realtimeStatus: () => realtimeBus.status,
  journalBehind: (current) => realtimeBus.restartAt(current),
});

export const policyStore = new SharedSettingStore(POLICY_KEY, normalizePolicy, { settingsGet, settingsSave });

/** The shop's article entry order. */
export const entryRouteStore = new SharedSettingStore(
  SHOP_ENTRY_ORDER_KEY,
  readEntryOrder,
  { settingsGet, settingsSave },
  PAGE_EVENTS.entryRouteUpdated,
);

export const preferences = new ScreenPreferences({
  settingsGet,
  settingsSave,
  policy: readPolicy,
  log: (message, error) => logEntry('error', message, { error: String(error) }),
});

// Another window changed this account's mirror, or the policy.
onStorageKey(
  (key) => key !== null && key.startsWith(PREFS_PREFIX),
  () => preferences.reloadMirror(),
);

// ---- Settings document ("kr-settings") -----------------------------------------

export interface SettingsDoc {
  theme?: string;
  language?: string;
  uiStyle?: string;
  [key: string]: unknown;
}

export const settingsStore = new SettingsStore({
  readLocal: () => readKey(SETTINGS_KEY),
  writeLocal: (text) => void writeKey(SETTINGS_KEY, text),
  changed: () => sendPageEvent(PAGE_EVENTS.settingsUpdated),
  settingsGet,
  settingsSave,
  log: (message, error) => logEntry('error', message, { error: String(error) }),
});

export function readSettingsDoc(): SettingsDoc {
  return settingsStore.raw();
}

/**
 * Changes fields of the settings document: the local mirror and the page
 * event at once (every window follows), then app_settings.
 */
export function patchSettingsDoc(patch: Partial<SettingsDoc>): Promise<void> {
  return settingsStore.update((doc) => ({ ...doc, ...patch }));
}
