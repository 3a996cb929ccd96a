// The page's two ways into the program, behind one pair of functions.
//
// In the desktop window the shell injects `window.__KR_IPC__` (calls travel
// through a script-message handler, replies and events come back from the
// shell). In a plain browser the page talks to the local browser bridge over
// HTTP on its own origin: the bridge set an HttpOnly cookie when the page was
// opened, so requests only need to carry same-origin credentials.
//
// Either way a failed call rejects with the error text itself (a French
// sentence or a "kr:" coded refusal), never with an Error object, so screens
// can compare and translate the texts the same way on both transports.

export type Unlisten = () => void;
export type EventCallback<T> = (payload: T) => void;

/** What the desktop shell's user script installs on the window. */
export interface WindowChannel {
  invoke(name: string, args: unknown): Promise<unknown>;
  listen(event: string, cb: (payload: unknown) => void): Unlisten;
  /** The window's label ("main", "till-2"), when the shell describes it. */
  windowLabel?: string;
}

declare global {
  interface Window {
    __KR_IPC__?: WindowChannel;
  }
}

import { MAIN_WINDOW, windowLabel } from '../data/window_label';

export const BRIDGE_INVOKE_PATH = '/__kr/invoke/';
export const BRIDGE_EVENTS_PATH = '/__kr/events';

function windowChannel(): WindowChannel | undefined {
  return typeof window === 'undefined' ? undefined : window.__KR_IPC__;
}

/**
 * Whether the shell's file and folder dialogs exist: only in the desktop
 * window. A page in a plain browser (the local bridge) asks for a typed path
 * instead, which the core checks.
 */
export function hasFileDialogs(): boolean {
  return windowChannel() !== undefined;
}

/**
 * Headers of a call through the bridge. The bridge stands for the window's
 * call channel, so it is told which window calls (a till window's session
 * is not the main window's).
 */
export function bridgeHeaders(): Record<string, string> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  const label = windowLabel();
  if (label !== MAIN_WINDOW) headers['X-KR-Window'] = label;
  return headers;
}

/** Calls the command `name` with `args` (a JSON object) and resolves with its JSON reply. */
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const channel = windowChannel();
  if (channel) return channel.invoke(name, args) as Promise<T>;
  return invokeThroughBridge<T>(name, args);
}

async function invokeThroughBridge<T>(name: string, args: Record<string, unknown>): Promise<T> {
  let response: Response;
  try {
    response = await fetch(BRIDGE_INVOKE_PATH + encodeURIComponent(name), {
      method: 'POST',
      credentials: 'same-origin',
      headers: bridgeHeaders(),
      body: JSON.stringify(args),
    });
  } catch (e) {
    throw `bridge unreachable: ${e instanceof Error ? e.message : String(e)}`;
  }
  const text = await response.text();
  if (response.ok) return (text === '' ? null : JSON.parse(text)) as T;
  // A refusal of the command carries the error text as a JSON string; a
  // refusal by the bridge itself (no or wrong credentials) carries nothing.
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    message = undefined;
  }
  throw typeof message === 'string' ? message : `bridge refused the call (${response.status})`;
}

// One event stream per page, shared by every listener and closed when the
// last one leaves.
type Handler = (message: MessageEvent) => void;
let stream: EventSource | undefined;
let streamListeners = 0;

function openStream(): EventSource {
  if (!stream) stream = new EventSource(BRIDGE_EVENTS_PATH, { withCredentials: true });
  streamListeners += 1;
  return stream;
}

function releaseStream(): void {
  streamListeners -= 1;
  if (streamListeners === 0 && stream) {
    stream.close();
    stream = undefined;
  }
}

/**
 * Calls `cb` with the JSON payload of every `event` the program emits until
 * the returned function is called.
 */
export function listen<T = unknown>(event: string, cb: EventCallback<T>): Unlisten {
  const channel = windowChannel();
  if (channel) return channel.listen(event, cb as (payload: unknown) => void);

  // The bridge sends each event as a Server-Sent Event named after it, with
  // the payload's JSON as its data.
  const source = openStream();
  const handler: Handler = (message) => {
    let payload: unknown;
    try {
      payload = JSON.parse(message.data);
    } catch {
      return; // not ours to interpret; a broken payload must not kill the page
    }
    cb(payload as T);
  };
  source.addEventListener(event, handler as EventListener);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    source.removeEventListener(event, handler as EventListener);
    releaseStream();
  };
}
