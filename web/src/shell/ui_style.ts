// The interface style ("standard" or "console") and the theme, both kept in
// the settings document of the PC and followed by every window at once.
import { useEffect, useState } from 'react';
import { PAGE_EVENTS, onPageEvent } from '../data/page_events';
import { readSettingsDoc } from '../data/runtime';

export type UiStyle = 'standard' | 'console';

export const readUiStyle = (): UiStyle => (readSettingsDoc().uiStyle === 'console' ? 'console' : 'standard');
export const readTheme = (): 'dark' | 'light' => (readSettingsDoc().theme === 'dark' ? 'dark' : 'light');

/** Calls `cb` when the settings document changes here or in another window. */
export function onSettingsDocChange(cb: () => void): () => void {
  const stop = onPageEvent(PAGE_EVENTS.settingsUpdated, cb);
  window.addEventListener('storage', cb);
  return () => {
    stop();
    window.removeEventListener('storage', cb);
  };
}

export function useUiStyle(): UiStyle {
  const [style, setStyle] = useState(readUiStyle);
  useEffect(() => onSettingsDocChange(() => setStyle(readUiStyle())), []);
  return style;
}
