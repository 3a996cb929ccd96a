// The events the shell and the data layer send on the page. Another window's
// change of a shared key arrives as the browser's "storage" event and is
// turned into the matching page event, so every window of the PC follows.

export const PAGE_EVENTS = {
  liveChange: 'kr-live-change',
  productsUpdated: 'kr-products-updated',
  salesUpdated: 'kr-sales-updated',
  settingsUpdated: 'kr-settings-updated',
  shopSettingUpdated: 'kr-shop-setting-updated',
  screenPrefsUpdated: 'kr-screen-prefs-updated',
  displayZoomChanged: 'kr-display-zoom-changed',
  entryRouteUpdated: 'kr-entry-route-updated',
  revealDock: 'kr-reveal-dock',
  openShortcutHelp: 'kr-open-shortcut-help',
  shortcutIntent: 'kr-shortcut-intent',
} as const;

export function sendPageEvent(name: string, detail?: unknown): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(detail === undefined ? new Event(name) : new CustomEvent(name, { detail }));
}

/** Listens to a page event; answers the function that stops listening. */
export function onPageEvent<T = unknown>(name: string, cb: (detail: T | undefined) => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const handler = (e: Event) => cb((e as CustomEvent<T>).detail);
  window.addEventListener(name, handler);
  return () => window.removeEventListener(name, handler);
}

/** Calls `cb` when another window changed a key that `matches`. */
export function onStorageKey(matches: (key: string | null) => boolean, cb: (key: string | null) => void): () => void {
  if (typeof window === 'undefined') return () => {};
  const handler = (e: StorageEvent) => {
    if (matches(e.key)) cb(e.key);
  };
  window.addEventListener('storage', handler);
  return () => window.removeEventListener('storage', handler);
}
