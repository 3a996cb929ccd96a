// The local log: the last 200 entries in "kr-app-logs", shared by the
// windows of the PC. Entries never carry a session token or a typed key.
import { readJson, writeKey } from './storage';

export const LOG_KEY = 'kr-app-logs';
export const LOG_LIMIT = 200;
export type LogLevel = 'error' | 'warn' | 'info';
export interface LogEntry {
  level: LogLevel;
  message: string;
  context?: unknown;
  createdAt: string;
}

// Fields whose values must never be written down.
const SECRET_FIELD = /token|passkey|password|secret|authorization/i;

/** A copy of `value` with secret fields masked (depth-limited). */
export function redact(value: unknown, depth = 0): unknown {
  if (depth > 6 || value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) return value.map((v) => redact(v, depth + 1));
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(value as Record<string, unknown>)) {
    out[k] = SECRET_FIELD.test(k) ? '[hidden]' : redact(v, depth + 1);
  }
  return out;
}

export function logEntry(level: LogLevel, message: string, context?: unknown): void {
  const entry: LogEntry = { level, message, context: redact(context), createdAt: new Date().toISOString() };
  if (level === 'error') console.error(message, entry.context ?? '');
  else if (level === 'warn') console.warn(message, entry.context ?? '');
  else console.info(message, entry.context ?? '');
  const kept = readJson<LogEntry[]>(LOG_KEY);
  const list = Array.isArray(kept) ? kept : [];
  list.push(entry);
  let text: string;
  try {
    text = JSON.stringify(list.slice(-LOG_LIMIT));
  } catch {
    text = JSON.stringify(list.slice(-LOG_LIMIT).map((e) => ({ ...e, context: undefined })));
  }
  if (!writeKey(LOG_KEY, text)) console.error('Failed to persist app log entry');
}

function errorShape(error: unknown): unknown {
  if (error instanceof Error) return { name: error.name, message: error.message, stack: error.stack };
  return { message: String(error) };
}

export function logFailure(message: string, error: unknown, context?: Record<string, unknown>): void {
  logEntry('error', message, { ...context, error: errorShape(error) });
}
