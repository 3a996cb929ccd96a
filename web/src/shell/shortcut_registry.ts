// What screens tell the keyboard layer: their handlers and the intent a
// shortcut leaves for the screen that it opens.
import { PAGE_EVENTS, sendPageEvent } from '../data/page_events';

export type Answer = 'handled' | undefined;
export interface ShortcutHandlers {
  control?: () => Answer;
  section?: (id: string) => Answer;
  newItem?: () => Answer;
  search?: () => Answer;
  /** True while the screen blocks every shortcut but help. */
  blocked?: () => boolean;
}

const handlers: ShortcutHandlers[] = [];

/** The most recently registered handlers are asked first. */
export function registerShortcutHandlers(h: ShortcutHandlers): () => void {
  handlers.push(h);
  return () => {
    const i = handlers.lastIndexOf(h);
    if (i !== -1) handlers.splice(i, 1);
  };
}

export function askHandlers<K extends Exclude<keyof ShortcutHandlers, 'blocked'>>(
  kind: K,
  ...args: Parameters<NonNullable<ShortcutHandlers[K]>>
): boolean {
  for (let i = handlers.length - 1; i >= 0; i -= 1) {
    const fn = handlers[i][kind] as ((...a: unknown[]) => Answer) | undefined;
    if (fn && fn(...args) === 'handled') return true;
  }
  return false;
}

export function shortcutsBlocked(): boolean {
  return handlers.some((h) => h.blocked?.() === true);
}

let pendingIntent: string | undefined;

export function leaveIntent(intent: string): void {
  pendingIntent = intent;
  sendPageEvent(PAGE_EVENTS.shortcutIntent, intent);
}

/** Takes the intent left for a screen, once. */
export function consumeIntent(intent: string): boolean {
  if (pendingIntent !== intent) return false;
  pendingIntent = undefined;
  return true;
}
