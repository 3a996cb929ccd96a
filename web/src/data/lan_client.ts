// HTTP client towards the PC's LAN server, for pages that run outside the
// desktop runtime and for the desktop screens that read that server itself.
import { currentLanguage } from '../i18n/current_language';
import { BackendRefusal, parseRefusal, type Refusal } from './refusal';
import { REALTIME_CURSOR_KEY, type RealtimeStatus } from './realtime';
import { readKey, removeKey } from './storage';

export const LAN_TOKEN_KEY = 'kr-auth-token';
export const LAN_USER_KEY = 'kr-auth-user';
export const MOBILE_API_KEY = 'kr-mobile-api-base-url';
export const REMOTE_NEEDS_HTTPS = 'A remote KR server must use HTTPS';

const LOCAL_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]', '::1']);
const DEV_PORTS = new Set(['1420', '1421', '1422', '3000', '3001', '5173', '5174', '8081', '8082']);
/** The program's own LAN server until the core has said where it listens. */
export const DESKTOP_LAN_BASE = 'http://127.0.0.1:8080';

/**
 * The "api" query parameter as a base address: trimmed, "https://" in front
 * unless a scheme is given, port 8080 by default, nothing after the port.
 * Empty → nothing; a remote address without HTTPS is refused.
 */
export function normalizeApiBase(text: string | null | undefined): string | undefined {
  const trimmed = (text ?? '').trim();
  if (trimmed === '') return undefined;
  const withScheme = /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
  const url = new URL(withScheme);
  const scheme = url.protocol.toLowerCase();
  const host = url.hostname.toLowerCase();
  if (!LOCAL_HOSTS.has(host) && scheme !== 'https:') throw new Error(REMOTE_NEEDS_HTTPS);
  const port = url.port === '' ? '8080' : url.port;
  return `${scheme}//${url.hostname}:${port}`;
}

export interface PageFacts {
  /** A phone build of the shell (native mobile platform or its scheme). */
  phoneBuild: boolean;
  desktopRuntime: boolean;
  origin: string;
  search: string;
  /** Where the core said its LAN server listens (app_get_info's lan_address). */
  ownLanServer?: string;
}

/** Where the LAN server is, first match wins. */
export function resolveLanBase(page: PageFacts, warn: (m: string) => void = () => {}): string {
  if (page.phoneBuild) {
    let fromQuery: string | undefined;
    try {
      fromQuery = normalizeApiBase(new URLSearchParams(page.search).get('api'));
    } catch (e) {
      warn(e instanceof Error ? e.message : String(e));
      fromQuery = undefined;
    }
    if (fromQuery) return fromQuery;
    const stored = readKey(MOBILE_API_KEY);
    if (stored) return stored.replace(/\/+$/, '');
  }
  const own = page.ownLanServer ?? DESKTOP_LAN_BASE;
  if (page.desktopRuntime) return own;
  try {
    const o = new URL(page.origin);
    if (o.protocol === 'kr:' || o.hostname === 'kr.localhost' || DEV_PORTS.has(o.port)) return own;
  } catch {
    // an opaque origin: use it as it is
  }
  return page.origin;
}

export class LanError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly body?: unknown,
    readonly refusal?: Refusal,
  ) {
    super(message);
    this.name = 'LanError';
  }
}

/**
 * The error of a refusal's body: the routes answer a plain text (a "kr:"
 * code, or a sentence shown as it is), some a JSON {message}; a coded text
 * becomes the front end's own sentence. An empty body keeps `fallback`.
 */
function refusalError(status: number, text: string, fallback: string): LanError {
  let parsed: unknown = text;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = text;
  }
  const said =
    typeof parsed === 'string'
      ? parsed
      : parsed && typeof parsed === 'object' && typeof (parsed as { message?: unknown }).message === 'string'
        ? (parsed as { message: string }).message
        : undefined;
  const message = said !== undefined && said.trim() !== '' ? said.trim() : fallback;
  const refusal = parseRefusal(message);
  if (refusal) return new LanError(new BackendRefusal(refusal, message, currentLanguage()).message, status, parsed, refusal);
  return new LanError(message, status, parsed);
}

export interface LanClientDeps {
  baseUrl: () => string;
  fetch: typeof fetch;
  /** The desktop session token, used inside the desktop runtime when no LAN token is stored. */
  desktopToken: () => string | undefined;
  realtimeStatus: () => RealtimeStatus;
  /** The PC refused a write on a cursor it has never reached: its journal went back to `current`. */
  journalBehind?: (current: number) => void;
}

const STALE_WRITE = /^STALE_WRITE: expected cursor (-?\d+), current cursor (-?\d+)$/;

/** The PC's cursor when a stale-write refusal says the page's cursor is ahead of it. */
export function journalBehindCursor(text: string): number | undefined {
  const m = STALE_WRITE.exec(text.trim());
  if (!m) return undefined;
  const expected = Number(m[1]);
  const current = Number(m[2]);
  return Number.isSafeInteger(expected) && Number.isSafeInteger(current) && expected > current ? current : undefined;
}

type Query = Record<string, string | number | boolean | null | undefined>;

export class LanApiClient {
  private unauthorized: (() => void) | undefined;
  constructor(private readonly deps: LanClientDeps) {}

  /** Runs on every 401 reply (the LAN session forgets its account). */
  onUnauthorized(handler: (() => void) | undefined): void {
    this.unauthorized = handler;
  }

  get<T = unknown>(path: string, query?: Query) {
    return this.request<T>('GET', path, undefined, query);
  }
  post<T = unknown>(path: string, body?: unknown) {
    return this.request<T>('POST', path, body);
  }
  patch<T = unknown>(path: string, body?: unknown) {
    return this.request<T>('PATCH', path, body);
  }
  put<T = unknown>(path: string, body?: unknown) {
    return this.request<T>('PUT', path, body);
  }
  delete<T = unknown>(path: string, body?: unknown) {
    return this.request<T>('DELETE', path, body);
  }

  private address(path: string, query?: Query): string {
    const base = path.startsWith('http') ? path : this.deps.baseUrl().replace(/\/+$/, '') + path;
    if (!query) return base;
    const params = new URLSearchParams();
    for (const [k, v] of Object.entries(query)) if (v !== undefined && v !== null && v !== '') params.set(k, String(v));
    const q = params.toString();
    return q ? `${base}${base.includes('?') ? '&' : '?'}${q}` : base;
  }

  async request<T>(method: string, path: string, body?: unknown, query?: Query): Promise<T> {
    const headers: Record<string, string> = { Accept: 'application/json' };
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    const token = readKey(LAN_TOKEN_KEY) ?? this.deps.desktopToken();
    if (token) headers.Authorization = `Bearer ${token}`;
    let sent = body;
    // The cursor tells the server which changes this page has seen; it is
    // only meaningful while the realtime connection keeps it current, so a
    // closed socket's stale cursor is not sent (it would refuse the write).
    if (method !== 'GET' && this.deps.realtimeStatus() === 'online') {
      const cursor = readKey(REALTIME_CURSOR_KEY);
      if (cursor !== null && cursor !== '') {
        headers['X-KR-Expected-Cursor'] = cursor;
        const n = Number(cursor);
        const plainObject = body !== null && typeof body === 'object' && !Array.isArray(body);
        if (plainObject && !('expectedCursor' in (body as object)) && Number.isSafeInteger(n) && n >= 0) {
          sent = { ...(body as object), expectedCursor: n };
        }
      }
    }
    const response = await this.deps.fetch(this.address(path, query), {
      method,
      headers,
      body: sent === undefined ? undefined : JSON.stringify(sent),
    });
    if (response.status === 401) {
      removeKey(LAN_TOKEN_KEY);
      this.unauthorized?.();
      throw refusalError(response.status, await response.text().catch(() => ''), 'Unauthorized');
    }
    if (!response.ok) {
      const text = await response.text().catch(() => '');
      if (response.status === 409) {
        const current = journalBehindCursor(text);
        if (current !== undefined) this.deps.journalBehind?.(current);
      }
      throw refusalError(response.status, text, `Request failed (${response.status})`);
    }
    if (response.status === 204) return undefined as T;
    const type = response.headers.get('content-type') ?? '';
    if (type.includes('application/json')) return (await response.json()) as T;
    return (await response.text()) as T;
  }
}
