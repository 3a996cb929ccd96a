// The phone block's rules that need no screen.

export interface LinkedPhone {
  id: string;
  name: string;
  userId?: string | null;
  userName?: string | null;
  linkedAt?: string | null;
  lastSeenAt?: string | null;
}

export interface PhoneLinkStatus {
  shopId: string;
  storeName: string;
  /** Only the addresses the PC's LAN server listens on. */
  addresses: string[];
  port: number;
  /** The server listens on this machine only: no phone can reach it (the card says so). */
  loopbackOnly?: boolean;
  devices: LinkedPhone[];
  pairing?: { code: string | null; expiresAt: string; openedBy?: string | null } | null;
  mayRemoveAny: boolean;
  me?: string | null;
}

/** Minutes left on a pairing code, rounded up; nothing once it has expired. */
export function minutesLeft(expiresAt: string, now: number): number | undefined {
  const end = Date.parse(expiresAt);
  if (!Number.isFinite(end) || end <= now) return undefined;
  return Math.ceil((end - now) / 60_000);
}

/** The pairing payload the phone scans. */
export const pairingPayload = (s: PhoneLinkStatus, code: string): string =>
  JSON.stringify({ kr: 'pair', v: 1, shop: s.shopId, name: s.storeName, hosts: s.addresses, port: s.port, code });

/** Phones linked since the previous read. */
export const newPhones = (before: readonly LinkedPhone[] | undefined, now: readonly LinkedPhone[]): LinkedPhone[] =>
  before === undefined ? [] : now.filter((d) => !before.some((b) => b.id === d.id));

/** A manager removes any phone; others only their own. */
export const mayRemove = (s: PhoneLinkStatus, d: LinkedPhone): boolean => s.mayRemoveAny || (!!s.me && d.userId === s.me);
