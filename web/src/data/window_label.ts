// Which window this page is, and the keys it keeps for itself.
//
// The desktop shell describes the window through its call channel
// (`windowLabel`). A page opened through the local browser bridge has no such
// description: it is told its label once by the address ("?window=till-2"),
// which is kept in the tab's session storage so that later navigation keeps
// it, and sent to the core with every call.
import { readKey, removeKey, writeKey } from './storage';

export const MAIN_WINDOW = 'main';
const SESSION_KEY = 'kr-window-label';
const LABEL = /^(main|till-[A-Za-z0-9_-]{1,40})$/;

let cached: string | undefined;

function fromShell(): string | undefined {
  if (typeof window === 'undefined') return undefined;
  const label = (window.__KR_IPC__ as { windowLabel?: unknown } | undefined)?.windowLabel;
  return typeof label === 'string' && LABEL.test(label) ? label : undefined;
}

function fromAddress(): string | undefined {
  if (typeof window === 'undefined' || !window.location) return undefined;
  let asked: string | null = null;
  try {
    asked = new URLSearchParams(window.location.search).get('window');
  } catch {
    asked = null;
  }
  try {
    if (asked !== null && LABEL.test(asked)) {
      window.sessionStorage?.setItem(SESSION_KEY, asked);
      return asked;
    }
    const kept = window.sessionStorage?.getItem(SESSION_KEY);
    return kept && LABEL.test(kept) ? kept : undefined;
  } catch {
    return asked !== null && LABEL.test(asked) ? asked : undefined;
  }
}

/** The label of this window, fixed for the life of the page; "main" when unknown. */
export function windowLabel(): string {
  if (cached === undefined) cached = fromShell() ?? fromAddress() ?? MAIN_WINDOW;
  return cached;
}

/** For tests: forget the label read so far. */
export function resetWindowLabel(): void {
  cached = undefined;
}

/** The storage key of a per-window value: plain in "main", "key@label" elsewhere. */
export function perWindowKey(key: string, label: string = windowLabel()): string {
  return label === MAIN_WINDOW ? key : `${key}@${label}`;
}

export const PER_WINDOW_KEYS = ['kr-desktop-auth-token', 'kr-current-user', 'kr-display-zoom'] as const;
export type PerWindowKey = (typeof PER_WINDOW_KEYS)[number];

export const readWindowKey = (key: PerWindowKey) => readKey(perWindowKey(key));
export const writeWindowKey = (key: PerWindowKey, value: string) => writeKey(perWindowKey(key), value);
export const removeWindowKey = (key: PerWindowKey) => removeKey(perWindowKey(key));
