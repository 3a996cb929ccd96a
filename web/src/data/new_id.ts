// Ids the window makes for its writes (transfers, closures, attempts). A
// random UUID where the browser has one; else the time and random letters,
// so that a window without it still never sends two writes under one id.
export function newId(prefix: string): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const letters = Math.random().toString(36).slice(2, 10);
  return `${prefix}-${Date.now()}-${letters}`;
}

/**
 * A random UUID (version 4). A page that a phone opens over plain HTTP on
 * the shop's network is no secure context and has no crypto.randomUUID; its
 * random source is there all the same.
 */
export function randomUuid(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const b = new Uint8Array(16);
  if (c && typeof c.getRandomValues === 'function') c.getRandomValues(b);
  else for (let i = 0; i < 16; i += 1) b[i] = Math.floor(Math.random() * 256);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = [...b].map((x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
