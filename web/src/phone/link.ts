// The phone's link to a PC: its record in local storage, the link's health
// as the screens show it, and the texts a person types or scans to make it
// (the pairing code, the PC's address, the PC's QR payload).
import { readJson, removeKey, writeKey } from '../data/storage';

export const LINK_KEY = 'kr-phone-pc-link-v1';
export const CATALOGUE_TAGS_KEY = 'kr-phone-pc-catalogue-tags-v1';
export const SHOP_VIEW_KEY = 'kr-phone-shop-view-v1';
export const PURCHASE_OUTBOX_EVENT = 'kr-purchase-outbox-changed';
export const SYNC_CHANGED_EVENT = 'kr-pc-sync-changed';
export const SYNC_KICK_EVENT = 'kr-pc-sync-kick';
export const MIRROR_REFRESHED_EVENT = 'kr-phone-mirror-refreshed';
export const DEVICE_TOKEN_PREFIX = 'krd1.';
export const DEFAULT_PORT = 8080;

export type EndReason = 'removed' | 'user-gone' | 'unknown' | 'expired';

export interface PcLink {
  baseUrl: string;
  storeName: string;
  token: string;
  user: { id: string; name: string; [k: string]: unknown };
  credential: 'device';
  deviceId?: string;
  shopId?: string;
  linkedAt: string;
  requiresLogin?: boolean;
  endedBecause?: EndReason;
  mirror?: boolean;
  namesPeople?: boolean;
  lastCatalogueSyncAt?: string;
  remoteProductIds?: string[];
  remoteContactIds?: string[];
  syncRev?: number;
  /** The identity of the PC's change journal that syncRev belongs to. */
  syncJournal?: string;
  /** The schema of the PC's tables that the mirror was copied in. */
  syncSchema?: string;
  provisional?: boolean;
  /** A new copy of the shop is due, and the PC asked to wait for it until then. */
  copyAgainAt?: string;
  /** A copy taken because the phone was far behind failed then: pages are read meanwhile. */
  copyFailedAt?: string;
  eventCursor?: number;
  /** The identity of the PC's database that eventCursor counts in. */
  eventJournal?: string;
  lastPullAt?: string;
  pushedEntityIds?: string[];
  /** The tariffs last copied from this PC: one it no longer lists was archived there. */
  pcPriceListIds?: string[];
}

export function readLink(): PcLink | undefined {
  const link = readJson<PcLink>(LINK_KEY);
  return link && typeof link === 'object' && typeof link.baseUrl === 'string' && typeof link.token === 'string' ? link : undefined;
}

function fire(name: string): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(name));
}

export function saveLink(link: PcLink): void {
  writeKey(LINK_KEY, JSON.stringify(link));
  fire(PURCHASE_OUTBOX_EVENT);
}

/**
 * Changes the stored link as it stands now, for the address `baseUrl` only:
 * a change meant for a PC the phone has left meanwhile is dropped.
 */
export function updateLink(baseUrl: string, change: (link: PcLink) => PcLink): PcLink | undefined {
  const current = readLink();
  if (!current || current.baseUrl !== baseUrl) return undefined;
  const next = change(current);
  saveLink(next);
  return next;
}

export function removeLink(): void {
  removeKey(LINK_KEY);
  removeKey(CATALOGUE_TAGS_KEY);
  removeKey(SHOP_VIEW_KEY);
  fire(PURCHASE_OUTBOX_EVENT);
}

export const linkEnded = (link: PcLink | undefined): boolean => !!link && link.requiresLogin === true;

/** How a refusal of the PC ends the link. */
export function endReasonOf(code: string | undefined, credential: string | undefined): EndReason {
  if (code === 'device:removed') return 'removed';
  if (code === 'device:user-gone') return 'user-gone';
  if (code === 'device:unknown' || credential === 'device') return 'unknown';
  return 'expired';
}

export function isDeviceToken(token: string | undefined): boolean {
  return !!token && token.startsWith(DEVICE_TOKEN_PREFIX);
}

// ---- The link's health --------------------------------------------------------

export type WaitReason = 'pc-silent' | 'no-network' | 'pc-blocked' | 'other-network' | 'not-proven';

export type LinkState =
  | { kind: 'unknown' }
  | { kind: 'linked'; at: number }
  | { kind: 'waiting'; reason: WaitReason; since: number }
  | { kind: 'looking'; since: number }
  | { kind: 'moved'; at: number; address: string };

const MOVED_KEPT_MS = 30_000;

/** The link's health, held for the page and observed by the screens. */
export class LinkHealth {
  private state: LinkState = { kind: 'unknown' };
  private readonly listeners = new Set<(s: LinkState) => void>();
  constructor(private readonly now: () => number = () => Date.now()) {}

  get current(): LinkState {
    return this.state;
  }
  subscribe(cb: (s: LinkState) => void): () => void {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  }
  set(next: LinkState): void {
    this.state = next;
    for (const cb of [...this.listeners]) cb(next);
  }
  /** Any answer of the linked PC; a move stays shown for 30 s. */
  answered(): void {
    const s = this.state;
    if (s.kind === 'moved' && this.now() - s.at < MOVED_KEPT_MS) return;
    this.set({ kind: 'linked', at: this.now() });
  }
  /** A request to the linked PC that got no answer. */
  silent(): void {
    const s = this.state;
    if (s.kind === 'looking' || s.kind === 'waiting') return;
    this.set({ kind: 'waiting', reason: 'pc-silent', since: this.now() });
  }
  waiting(reason: WaitReason): void {
    const s = this.state;
    this.set({ kind: 'waiting', reason, since: s.kind === 'waiting' ? s.since : this.now() });
  }
  reset(): void {
    this.set({ kind: 'unknown' });
  }
}

export const linkHealth = new LinkHealth();

export type Tone = 'bad' | 'warn' | 'ok' | 'teal';

export interface LinkDisplay {
  tone: Tone;
  /** Text key and values of the label. */
  label: [string, Record<string, string>?];
  detail?: [string, Record<string, string>?];
}

/** What the lock screen, the pairing card and the status chip show. */
export function linkDisplay(link: PcLink, state: LinkState, onLockScreen = false): LinkDisplay {
  const name = { name: link.storeName };
  if (linkEnded(link)) return { tone: 'bad', label: ['phone.link.ended'], detail: [`phone.ended.${link.endedBecause ?? 'expired'}`] };
  switch (state.kind) {
    case 'waiting':
      return { tone: 'warn', label: ['phone.link.waiting'], detail: [`phone.why.${state.reason}`] };
    case 'looking':
      return { tone: 'warn', label: ['phone.link.looking'], detail: ['phone.link.lookingText'] };
    case 'moved':
      return { tone: 'ok', label: ['phone.link.moved', name], detail: ['phone.link.movedText', { address: state.address }] };
    case 'linked':
      return { tone: 'ok', label: ['phone.link.linked', name] };
    case 'unknown':
      return { tone: 'teal', label: onLockScreen ? ['phone.link.checking'] : ['phone.link.linked', name] };
  }
}

// ---- What a person types or scans -------------------------------------------------

const CROCKFORD = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';

/** The code as the field shows it: "XXXX-XXXX", O read as 0, I and L as 1. */
export function normalizeCode(text: string): string {
  let symbols = '';
  for (const raw of text.toUpperCase()) {
    const c = raw === 'O' ? '0' : raw === 'I' || raw === 'L' ? '1' : raw;
    if (CROCKFORD.includes(c)) symbols += c;
    if (symbols.length === 8) break;
  }
  return symbols.length > 4 ? `${symbols.slice(0, 4)}-${symbols.slice(4)}` : symbols;
}

export const codeIsValid = (text: string): boolean => normalizeCode(text).replace('-', '').length === 8;

/**
 * "http://host:port" from a typed address: the scheme and any path dropped,
 * a host of letters, digits, dots and hyphens, an optional port of 1 to
 * 65535 (8080 when none). A typed "https://" reads "http://" too: the
 * pairing tries HTTPS by itself when the PC does not answer over HTTP.
 */
export function parseAddress(text: string, defaultPort = DEFAULT_PORT): string | undefined {
  let rest = text.trim().replace(/^https?:\/\//i, '');
  const slash = rest.indexOf('/');
  if (slash >= 0) rest = rest.slice(0, slash);
  const m = /^([A-Za-z0-9.-]+)(?::(\d{1,5}))?$/.exec(rest);
  if (!m || m[1] === '') return undefined;
  const port = m[2] === undefined ? defaultPort : Number(m[2]);
  if (!Number.isInteger(port) || port < 1 || port > 65535) return undefined;
  return `http://${m[1].toLowerCase()}:${port}`;
}

export interface PairingPayload {
  shop: string;
  name: string;
  hosts: string[];
  port: number;
  code: string;
}

/** A scanned text as a pairing payload, or nothing when it is not one. */
export function readPairingPayload(text: string): PairingPayload | undefined {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return undefined;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
  const o = v as Record<string, unknown>;
  if (o.kr !== 'pair' || typeof o.code !== 'string') return undefined;
  const hosts = Array.isArray(o.hosts) ? o.hosts.filter((h): h is string => typeof h === 'string' && h.trim() !== '') : [];
  if (hosts.length === 0 || !codeIsValid(o.code)) return undefined;
  const port = typeof o.port === 'number' && Number.isInteger(o.port) && o.port >= 1 && o.port <= 65535 ? o.port : DEFAULT_PORT;
  return {
    shop: typeof o.shop === 'string' ? o.shop : '',
    name: typeof o.name === 'string' ? o.name : '',
    hosts,
    port,
    code: normalizeCode(o.code),
  };
}

/** Two dotted IPv4 addresses in one /24; anything else counts as one network. */
export function sameNetwork(a: string, b: string): boolean {
  const ip = (s: string) => /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(s);
  const x = ip(a);
  const y = ip(b);
  if (!x || !y) return true;
  return x[1] === y[1] && x[2] === y[2] && x[3] === y[3];
}

/** The host of a base address ("192.168.1.20" of "http://192.168.1.20:8080"). */
export function hostOf(baseUrl: string): string {
  try {
    return new URL(baseUrl).hostname;
  } catch {
    return '';
  }
}

/** The phone's model from its user agent: after the Android version, before " Build/". */
export function phoneModel(userAgent: string): string {
  const m = /Android[^;)]*;\s*([^;)]*)/.exec(userAgent);
  if (!m) return '';
  const name = m[1].replace(/\s*Build\/.*$/, '').trim();
  return name === 'K' || name.length > 60 ? '' : name;
}
