// The shop link's rules that need no screen: the join code as typed, the
// host PC's address, the coded errors of the link and Tailscale's addresses
// and key expiry.

/** Letters and digits only, in upper case, at most 16. */
export const joinCodeInput = (typed: string): string => typed.replace(/[^A-Za-z0-9]/g, '').toUpperCase().slice(0, 16);

/** Groups of four joined by hyphens: "XXXX-XXXX-XXXX-XXXX". */
export const formatJoinCode = (code: string): string => (joinCodeInput(code).match(/.{1,4}/g) ?? []).join('-');

export const joinCodeComplete = (code: string): boolean => joinCodeInput(code).length === 16;

export class ShopLinkError extends Error {
  constructor(
    readonly code: string,
    readonly detail?: string,
  ) {
    super(detail ? `shop:${code}: ${detail}` : `shop:${code}`);
    this.name = 'ShopLinkError';
  }
}

/**
 * The host PC's address as "http://" + host + ":" + port: the scheme and the
 * path are dropped, the port is 8080 when none is typed; anything else than a
 * host name or address with an optional port is "shop:bad-address".
 */
export function normaliseShopAddress(typed: string): string {
  let rest = typed.trim().replace(/^[A-Za-z][A-Za-z0-9+.-]*:\/\//, '');
  rest = rest.split(/[/?#]/, 1)[0] ?? '';
  const m = /^([A-Za-z0-9.-]+)(?::(\d{1,5}))?$/.exec(rest);
  if (!m) throw new ShopLinkError('bad-address');
  const port = m[2] === undefined ? 8080 : Number(m[2]);
  if (port < 1 || port > 65535) throw new ShopLinkError('bad-address');
  return `http://${m[1].toLowerCase()}:${port}`;
}

export const SHOP_ERROR_CODES = [
  'not-manager',
  'already-linked',
  'set-up-by-hand',
  'no-programs',
  'server-failed',
  'move-failed',
  'bad-code',
  'bad-envelope',
  'bad-address',
  'unreachable',
  'not-host',
  'host-cannot-leave',
  'no-pairing',
  'host-silent',
  'firewall-declined',
  'firewall-unavailable',
  'tailscale-missing',
  'startup-failed',
  'startup-unavailable',
] as const;
export type ShopErrorCode = (typeof SHOP_ERROR_CODES)[number] | 'unknown';

/** "shop:" + code [+ ": " + detail]; any other text is "unknown" with the whole text as detail. */
export function readShopError(text: string): { code: ShopErrorCode; detail?: string } {
  const m = /^shop:([a-z-]+)(?:: ([\s\S]*))?$/.exec(text.trim());
  if (m && (SHOP_ERROR_CODES as readonly string[]).includes(m[1]))
    return { code: m[1] as ShopErrorCode, detail: m[2] === undefined || m[2] === '' ? undefined : m[2] };
  return { code: 'unknown', detail: text };
}

/** 100.x.y.z with x from 64 to 127. */
export function isTailscaleAddress(address: string): boolean {
  const m = /^100\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(address.trim());
  if (!m) return false;
  const x = Number(m[1]);
  return x >= 64 && x <= 127 && Number(m[2]) <= 255 && Number(m[3]) <= 255;
}

/** The key's expiry as the card words it: a warning within 14 days (days never below 0). */
export function keyExpiry(daysLeft: number | null | undefined): { warn: boolean; days: number } | undefined {
  if (typeof daysLeft !== 'number' || !Number.isFinite(daysLeft)) return undefined;
  const days = Math.max(0, Math.floor(daysLeft));
  return { warn: days <= 14, days };
}

/** The host's addresses as shown: the port is added when it is not 8080. */
export const shownAddress = (address: string, port: number | undefined): string =>
  port !== undefined && port !== 8080 ? `${address}:${port}` : address;

/**
 * The start-with-the-computer switch from shop_startup_get/set's reply
 * {startsWithWindows, keptAwake, available}: on a host it is on only when the
 * PC both starts with the system and is kept awake; elsewhere when it starts
 * with the system. Undefined (no switch) for an unreadable reply.
 */
export function startupSwitchOn(reply: unknown, role: 'host' | 'member' | 'alone' | undefined): boolean | undefined {
  if (!reply || typeof reply !== 'object') return undefined;
  const { startsWithWindows, keptAwake } = reply as { startsWithWindows?: unknown; keptAwake?: unknown };
  if (typeof startsWithWindows !== 'boolean') return undefined;
  return role === 'host' ? startsWithWindows && keptAwake === true : startsWithWindows;
}

/** True for a call cut short because the program ended (its own restart). */
export const cutByRestart = (text: string): boolean => /^bridge unreachable\b/.test(text.trim());

/**
 * Waits until the program answers again after a restart: `ping` is tried
 * every `everyMs` until it succeeds or `giveUpMs` has passed.
 */
export async function waitForProgram(ping: () => Promise<unknown>, everyMs = 1_000, giveUpMs = 180_000): Promise<boolean> {
  const end = Date.now() + giveUpMs;
  while (Date.now() < end) {
    await new Promise((r) => setTimeout(r, everyMs));
    try {
      await ping();
      return true;
    } catch {
      // not back yet
    }
  }
  return false;
}
const TAILSCALE_STATES = ['missing', 'stopped', 'needs-login', 'running'];

/** Tailscale's state in words; a state this version does not know is shown as it comes. */
export function tailscaleStateText(state: string | null | undefined, t: (key: string) => string): string {
  if (!state) return '—';
  return TAILSCALE_STATES.includes(state) ? t(`system.tailscale.is.${state}`) : state;
}
