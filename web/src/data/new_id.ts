// Ids the window makes for its writes (transfers, closures, attempts). A
// random UUID where the browser has one; else the time and random letters,
// so that a window without it still never sends two writes under one id.
export function newId(prefix: string): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const letters = Math.random().toString(36).slice(2, 10);
  return `${prefix}-${Date.now()}-${letters}`;
}
