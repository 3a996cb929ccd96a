// What the scales screen makes of a network search, and the keypad's
// placing of articles on keys.
import type { Product } from '../data/catalog_types';
import { isScaleArticle, scaleKey, type ScaleDevice } from '../shell/scales/scale_file';
import { newDevice } from './scale_screen_rules';

export interface FoundScale {
  ip: string;
  port: number;
  sameNetwork: boolean;
  via: string;
}

export interface Discovery {
  found: FoundScale[];
  localAddresses: string[];
}

/** A discovery reply as the screen uses it; anything malformed reads as nothing found. */
export function readDiscovery(v: unknown): Discovery {
  const r = (v ?? {}) as Record<string, unknown>;
  const found = Array.isArray(r.found)
    ? r.found
        .filter((f): f is Record<string, unknown> => typeof f === 'object' && f !== null && typeof (f as { ip?: unknown }).ip === 'string')
        .map((f) => ({
          ip: String(f.ip),
          port: typeof f.port === 'number' ? f.port : 5002,
          sameNetwork: f.sameNetwork !== false,
          via: typeof f.via === 'string' ? f.via : '',
        }))
    : [];
  const localAddresses = Array.isArray(r.localAddresses) ? r.localAddresses.filter((a): a is string => typeof a === 'string') : [];
  return { found, localAddresses };
}

export interface OtherNetworkScale {
  ip: string;
  /** The first three numbers of the PC's address that found it. */
  prefix: string;
  /** An address on the PC's network for the scale's menu. */
  suggested: string;
}

export interface SearchOutcome {
  /** Devices to add now: scales on this PC's networks when none is configured yet. */
  added: ScaleDevice[];
  /** Scales on this PC's networks that are not configured (offered with "Ajouter"). */
  offered: FoundScale[];
  /** Scales that answered from another network. */
  elsewhere: OtherNetworkScale[];
  /** Addresses of the configured devices that answered. */
  reachable: Set<string>;
}

const lastNumber = (ip: string) => Number(ip.split('.')[3]);

/** Where a scale found on another network should move: the PC's network, keeping its own last number unless the PC has it. */
export function otherNetworkAdvice(found: FoundScale): OtherNetworkScale {
  const prefix = found.via.split('.').slice(0, 3).join('.');
  const mine = lastNumber(found.via);
  const its = lastNumber(found.ip);
  const last = Number.isInteger(its) && its >= 1 && its <= 254 && its !== mine ? its : (mine % 254) + 1;
  return { ip: found.ip, prefix, suggested: `${prefix}.${last}` };
}

const sameAddress = (d: ScaleDevice, f: FoundScale) => d.ip.trim() === f.ip;

export function searchOutcome(
  devices: readonly ScaleDevice[],
  discovery: Discovery,
  prefix: string,
  now = Date.now(),
  random = Math.random,
): SearchOutcome {
  const local = discovery.found.filter((f) => f.sameNetwork);
  const elsewhere = discovery.found.filter((f) => !f.sameNetwork && f.via !== '').map(otherNetworkAdvice);
  const reachable = new Set(discovery.found.filter((f) => devices.some((d) => sameAddress(d, f))).map((f) => f.ip));
  if (devices.length === 0) {
    const added: ScaleDevice[] = [];
    for (const f of local) added.push({ ...newDevice(added, prefix, now, random), ip: f.ip, port: f.port });
    return { added, offered: [], elsewhere, reachable: new Set(added.map((d) => d.ip)) };
  }
  return { added: [], offered: local.filter((f) => !devices.some((d) => sameAddress(d, f))), elsewhere, reachable };
}

/**
 * Puts an article on key n: it takes n; the article that held n takes the
 * mover's previous key (or none). Answers the articles whose key changed.
 */
export function placeOnKey(products: readonly Product[], productId: string, key: number): Product[] {
  const mover = products.find((p) => p.id === productId);
  if (!mover || !Number.isInteger(key) || key < 1) return [];
  const previous = scaleKey(mover);
  if (previous === key) return [];
  const holder = products.find((p) => p.id !== productId && isScaleArticle(p) && scaleKey(p) === key);
  const changed: Product[] = [{ ...mover, plu: String(key) }];
  if (holder) changed.push({ ...holder, plu: previous === undefined ? '' : String(previous) });
  return changed;
}

/** The scale articles that have no key yet, by name. */
export function articlesToPlace(products: readonly Product[]): Product[] {
  return products.filter((p) => isScaleArticle(p) && scaleKey(p) === undefined).sort((a, b) => a.name.localeCompare(b.name));
}
