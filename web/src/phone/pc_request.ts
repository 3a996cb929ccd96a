// The phone's requests to a PC's LAN API: the device token, the person the
// phone acts for, the time limits, and the PC's refusals as `PcError`. Any
// answer of the linked PC marks the link healthy, silence marks it waiting.
import { isDeviceToken, linkHealth, readLink, type LinkHealth } from './link';

export class PcError extends Error {
  /** The PC's short code ("device:removed", "sync:stock"), when it gave one. */
  readonly code: string | undefined;
  constructor(
    readonly status: number,
    message: string,
    /** How long the PC asked to wait before asking again ("Retry-After"). */
    readonly retryAfterMs?: number,
  ) {
    super(message);
    this.name = 'PcError';
    this.code = pcErrorCode(message);
  }
}

/** The longest wait a PC's "Retry-After" is taken for. */
export const RETRY_AFTER_AT_MOST_MS = 3600_000;

/** A "Retry-After" of whole seconds, at most an hour; anything else is none. */
export function retryAfterMs(header: string | null): number | undefined {
  if (header === null || !/^\d{1,4}$/.test(header.trim())) return undefined;
  return Math.min(RETRY_AFTER_AT_MOST_MS, Number(header.trim()) * 1000);
}

export function pcErrorCode(message: string): string | undefined {
  return /^((?:device|pair|sync):[a-z-]+)/.exec(message)?.[1];
}

const LONG_GETS = new Set(['/products', '/contacts', '/price-lists']);

export function timeLimitMs(method: string, path: string): number {
  const bare = path.split('?')[0];
  if ((method === 'GET' && LONG_GETS.has(bare)) || (method === 'POST' && bare === '/sync/catalogue/pick')) return 90_000;
  return 15_000;
}

export interface PcRequest {
  method?: string;
  body?: unknown;
  token?: string;
  /** The person acting: undefined takes the signed-in one, null sends none. */
  person?: string | null;
  timeoutMs?: number;
  /** Told the headers of an answer that succeeded, before its body is read. */
  onHeaders?: (headers: Headers) => void;
}

export interface PcDeps {
  fetch: typeof fetch;
  health: LinkHealth;
  currentPerson: () => string | undefined;
}

const defaults: PcDeps = {
  fetch: (...a) => fetch(...a),
  health: linkHealth,
  currentPerson: () => {
    try {
      const raw = localStorage.getItem('kr-current-user');
      const who = raw ? (JSON.parse(raw) as { id?: unknown }) : undefined;
      return typeof who?.id === 'string' ? who.id : undefined;
    } catch {
      return undefined;
    }
  },
};

/** The message of a refusal: a JSON text, its "message", the raw body, or the status. */
export function refusalMessage(status: number, text: string): string {
  if (text !== '') {
    try {
      const v: unknown = JSON.parse(text);
      if (typeof v === 'string') return v;
      if (v && typeof v === 'object' && typeof (v as { message?: unknown }).message === 'string') return (v as { message: string }).message;
    } catch {
      // not JSON: the text as it came
    }
    return text;
  }
  return `PC refused the transfer (${status})`;
}

export async function pcRequest<T = unknown>(base: string, path: string, options: PcRequest = {}, deps: PcDeps = defaults): Promise<T> {
  const method = options.method ?? 'GET';
  const link = readLink();
  const linked = !!link && link.baseUrl === base;
  const headers: Record<string, string> = { Accept: 'application/json' };
  if (options.body !== undefined) headers['Content-Type'] = 'application/json';
  if (options.token) headers.Authorization = `Bearer ${options.token}`;
  if (isDeviceToken(options.token) && linked && link?.namesPeople && options.person !== null) {
    const person = options.person ?? deps.currentPerson();
    if (person) headers['X-KR-Person'] = person;
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), options.timeoutMs ?? timeLimitMs(method, path));
  let response: Response;
  try {
    response = await deps.fetch(base.replace(/\/+$/, '') + path, {
      method,
      headers,
      body: options.body === undefined ? undefined : JSON.stringify(options.body),
      signal: controller.signal,
    });
  } catch {
    clearTimeout(timer);
    if (linked) deps.health.silent();
    throw new PcError(0, 'PC unreachable');
  }
  // The limit holds until the body is read: a page whose connection died
  // half-way held every later round behind it until the network gave up.
  let text: string;
  try {
    if (linked) deps.health.answered();
    if (!response.ok) throw new PcError(response.status, refusalMessage(response.status, await response.text().catch(() => '')));
    options.onHeaders?.(response.headers);
    if (response.status === 204) return undefined as T;
    text = await response.text();
  } catch (error) {
    // Cut off or reset while the body came: silence, as no answer at all is,
    // not a refusal of the document it carried.
    if (!(error instanceof PcError)) {
      if (linked) deps.health.silent();
      throw new PcError(0, 'PC unreachable');
    }
    throw error;
  } finally {
    clearTimeout(timer);
  }
  return (text === '' ? undefined : JSON.parse(text)) as T;
}
