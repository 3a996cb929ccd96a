// Reading and saving appearances: the till's (in the settings document), an
// account's own ("kr-appearance:" + id, local copy and app_settings) and the
// shop's shared presets.
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { sendPageEvent } from '../../data/page_events';
import { readJson, removeKey, writeKey } from '../../data/storage';
import { OWN_APPEARANCE_PREFIX, PRESETS_KEY, addPreset, readPresets, type Appearance, type Preset } from './appearance_rules';

export const APPEARANCE_EVENT = 'kr-appearance-updated';

export function readOwnAppearance(accountId: string): unknown {
  return readJson(OWN_APPEARANCE_PREFIX + accountId);
}

/** The account's own appearance: the local copy at once, then app_settings; null removes it. */
export async function saveOwnAppearance(accountId: string, appearance: Appearance | null): Promise<void> {
  const key = OWN_APPEARANCE_PREFIX + accountId;
  if (appearance) writeKey(key, JSON.stringify(appearance));
  else removeKey(key);
  sendPageEvent(APPEARANCE_EVENT);
  try {
    await callCore('settings_save', { key, value: appearance });
  } catch (e) {
    logEntry('error', "Failed to save the account's appearance:", { error: String(e) });
  }
}

export function localPresets(): Preset[] {
  return readPresets(readJson(PRESETS_KEY));
}

/** Changes the shared presets over the list read again from the database (or the local copy). */
export async function changePresets(change: (list: Preset[]) => Preset[]): Promise<Preset[]> {
  let current = localPresets();
  try {
    const stored = await callCore('settings_get', { key: PRESETS_KEY });
    if (Array.isArray(stored)) current = readPresets(stored);
  } catch {
    // the local copy stands in
  }
  const next = change(current);
  writeKey(PRESETS_KEY, JSON.stringify(next));
  try {
    await callCore('settings_save', { key: PRESETS_KEY, value: next });
  } catch (e) {
    logEntry('error', 'Failed to save the shared appearance presets:', { error: String(e) });
  }
  return next;
}

export const sharePreset = (preset: Preset) => changePresets((list) => addPreset(list, preset));
export const deletePreset = (id: string) => changePresets((list) => list.filter((p) => p.id !== id));
