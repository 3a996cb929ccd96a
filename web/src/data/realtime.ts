// The realtime connection to the LAN server's "/ws": one WebSocket with its
// status, the stored cursor and reconnection with a growing pause.
import { readKey, writeKey } from './storage';

export type RealtimeStatus = 'offline' | 'connecting' | 'online';
export type MessageListener = (message: Record<string, unknown>) => void;

export const REALTIME_CURSOR_KEY = 'kr-realtime-cursor';

/** Pause before the next retry, `scheduled` retries after the last successful open. */
export function retryDelayMs(scheduled: number): number {
  return Math.min(30_000, 1_000 * 2 ** Math.min(scheduled, 6));
}

export interface RealtimeDeps {
  /** Base address of the LAN server ("http://127.0.0.1:8080"). */
  baseUrl: () => string;
  /** The LAN token, else the window's desktop token. */
  token: () => string | undefined;
  createSocket: (url: string) => WebSocket;
}

export class RealtimeBus {
  private socket: WebSocket | undefined;
  private wanted = false;
  private retries = 0;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private statusNow: RealtimeStatus = 'offline';
  private readonly statusListeners = new Set<(s: RealtimeStatus) => void>();
  private readonly messageListeners = new Set<MessageListener>();

  constructor(private readonly deps: RealtimeDeps) {}

  get status(): RealtimeStatus {
    return this.statusNow;
  }

  /** Called at once with the current status and on every change. */
  onStatus(cb: (s: RealtimeStatus) => void): () => void {
    this.statusListeners.add(cb);
    cb(this.statusNow);
    return () => this.statusListeners.delete(cb);
  }

  onMessage(cb: MessageListener): () => void {
    this.messageListeners.add(cb);
    return () => this.messageListeners.delete(cb);
  }

  connect(): void {
    this.wanted = true;
    if (this.socket && (this.socket.readyState === 0 || this.socket.readyState === 1)) return;
    if (this.retryTimer !== undefined) return; // a retry is already on its way
    this.open();
  }

  disconnect(): void {
    this.wanted = false;
    if (this.retryTimer !== undefined) clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
    const s = this.socket;
    this.socket = undefined;
    if (s) {
      s.onclose = null;
      s.close();
    }
    this.setStatus('offline');
  }

  /** Closes the socket; the retry opens a new one. */
  reconnect(): void {
    this.socket?.close();
  }

  /**
   * The PC's journal stands below the stored cursor: it restored a backup or
   * its data moved, and counts its events afresh. Following on from the old
   * cursor would hear nothing until the new count passes it, and every write
   * would carry a cursor the PC never reached. The line starts again at the
   * PC's `cursor`, and the listeners hear that what they hold may be of
   * before (a message of type "feed.restarted").
   */
  restartAt(cursor: number): void {
    writeKey(REALTIME_CURSOR_KEY, String(cursor));
    for (const cb of [...this.messageListeners]) cb({ type: 'feed.restarted', cursor });
    this.reconnect();
  }

  send(message: object): void {
    if (this.socket && this.socket.readyState === 1) this.socket.send(JSON.stringify(message));
  }

  private url(): string {
    const base = new URL(this.deps.baseUrl());
    const scheme = base.protocol === 'https:' ? 'wss:' : 'ws:';
    const params = new URLSearchParams();
    const token = this.deps.token();
    if (token) params.set('token', token);
    const cursor = readKey(REALTIME_CURSOR_KEY);
    if (cursor) params.set('cursor', cursor);
    const q = params.toString();
    return `${scheme}//${base.host}/ws${q ? `?${q}` : ''}`;
  }

  private open(): void {
    this.setStatus('connecting');
    let socket: WebSocket;
    try {
      socket = this.deps.createSocket(this.url());
    } catch {
      this.socket = undefined;
      this.setStatus('offline');
      this.scheduleRetry();
      return;
    }
    this.socket = socket;
    socket.onopen = () => {
      this.retries = 0;
      this.setStatus('online');
    };
    socket.onmessage = (event: MessageEvent) => this.receive(event.data);
    socket.onerror = () => socket.close();
    socket.onclose = () => {
      if (this.socket === socket) this.socket = undefined;
      this.setStatus('offline');
      this.scheduleRetry();
    };
  }

  private receive(data: unknown): void {
    let message: unknown;
    try {
      message = JSON.parse(String(data));
    } catch {
      return;
    }
    if (!message || typeof message !== 'object') return;
    const cursor = (message as { cursor?: unknown }).cursor;
    if (typeof cursor === 'number' && Number.isFinite(cursor)) writeKey(REALTIME_CURSOR_KEY, String(cursor));
    for (const cb of [...this.messageListeners]) cb(message as Record<string, unknown>);
  }

  private scheduleRetry(): void {
    if (!this.wanted || this.retryTimer !== undefined) return;
    const delay = retryDelayMs(this.retries);
    this.retries = Math.min(this.retries + 1, 6);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = undefined;
      if (this.wanted) this.open();
    }, delay);
  }

  private setStatus(status: RealtimeStatus): void {
    if (status === this.statusNow) return;
    this.statusNow = status;
    for (const cb of [...this.statusListeners]) cb(status);
  }
}
