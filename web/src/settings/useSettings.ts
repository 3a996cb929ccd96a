// The settings document for screens: the merged document, and the changes
// the settings sections make to it. Every window follows through the page
// event and the storage event.
import { useCallback, useEffect, useMemo, useState } from 'react';
import { PAGE_EVENTS, onPageEvent } from '../data/page_events';
import { settingsStore } from '../data/runtime';
import { effectiveHotkeys, readSettings, withHardware, type Device, type Settings } from './settings_doc';

export interface SettingsApi {
  settings: Settings;
  updateSettings: (patch: Partial<Settings>) => Promise<void>;
  updateHardware: (device: Device, patch: Record<string, unknown>) => Promise<void>;
  getHotkeys: () => Record<string, string>;
  updateHotkey: (action: string, combination: string) => Promise<void>;
  resetHotkeys: () => Promise<void>;
}

export function useSettings(): SettingsApi {
  const [text, setText] = useState(() => JSON.stringify(settingsStore.raw()));
  useEffect(() => {
    const again = () => setText(JSON.stringify(settingsStore.raw()));
    const stop = onPageEvent(PAGE_EVENTS.settingsUpdated, again);
    window.addEventListener('storage', again);
    void settingsStore.ensureLoaded();
    return () => {
      stop();
      window.removeEventListener('storage', again);
    };
  }, []);
  const settings = useMemo(() => readSettings(JSON.parse(text)), [text]);
  const updateSettings = useCallback((patch: Partial<Settings>) => settingsStore.update((raw) => ({ ...raw, ...patch })), []);
  const updateHardware = useCallback(
    (device: Device, patch: Record<string, unknown>) => settingsStore.update((raw) => withHardware(raw, device, patch)),
    [],
  );
  const getHotkeys = useCallback(() => effectiveHotkeys(settings.customHotkeys), [settings.customHotkeys]);
  const updateHotkey = useCallback(
    (action: string, combination: string) =>
      settingsStore.update((raw) => {
        const custom = readSettings(raw).customHotkeys;
        return { ...raw, customHotkeys: { ...custom, [action]: combination } };
      }),
    [],
  );
  const resetHotkeys = useCallback(() => settingsStore.update((raw) => ({ ...raw, customHotkeys: {} })), []);
  return { settings, updateSettings, updateHotkey, updateHardware, getHotkeys, resetHotkeys };
}
