// Pairing the phone with a PC from a code (scanned with the PC's addresses,
// or typed with one address): the address that answers as ours, the code
// redeemed for a device token, then the PC's shop installed as the mirror
// (or, from a PC that offers none, its catalogue copied).
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import {
  DEFAULT_PORT,
  hostOf,
  linkHealth,
  parseAddress,
  phoneModel,
  readLink,
  removeLink,
  sameNetwork,
  saveLink,
  type PcLink,
} from './link';
import { PcError, pcRequest } from './pc_request';
import { provesPairedPc } from './relocate';
import { copyCatalogue, installMirrorWhenReady, pendingFor } from './sync';
import { readPurchaseOutbox, savePurchaseOutbox } from './purchases/purchase_outbox';

export type LinkFailure =
  | 'bad-code'
  | 'expired'
  | 'failed'
  | 'no-code'
  | 'not-kr'
  | 'old-pc'
  | 'too-many'
  | 'unreachable'
  | 'user-gone';

export class PairingError extends Error {
  constructor(readonly reason: LinkFailure) {
    super(reason);
    this.name = 'PairingError';
  }
}

export interface PairRequest {
  hosts: string[];
  port: number;
  code: string;
}

export type PairOutcome = { result: 'copied' | 'linked' | 'no-catalogue'; storeName: string };

/** The addresses to try, each host read as a typed address, without repeats. */
export function candidates(request: PairRequest): string[] {
  const out: string[] = [];
  for (const host of request.hosts) {
    const address = parseAddress(host, request.port || DEFAULT_PORT);
    if (address && !out.includes(address)) out.push(address);
  }
  return out;
}

type Probe = 'ours' | 'other' | 'silent';

async function probe(address: string, fetchImpl: typeof fetch): Promise<Probe> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 4_000);
  try {
    const r = await fetchImpl(`${address}/server/health`, { headers: { Accept: 'application/json' }, signal: controller.signal });
    const body: unknown = await r.json().catch(() => undefined);
    const o = body as { status?: unknown; server_port?: unknown } | undefined;
    return o && typeof o === 'object' && typeof o.status === 'string' && 'server_port' in o ? 'ours' : 'other';
  } catch {
    return 'silent';
  } finally {
    clearTimeout(timer);
  }
}

/**
 * The first candidate that answers as one of ours; a host silent over HTTP
 * is tried over HTTPS, and the address keeps the scheme that answered.
 */
export async function findOurPc(list: readonly string[], fetchImpl: typeof fetch = (...a) => fetch(...a)): Promise<string> {
  const answers = await Promise.all(
    list.map(async (address) => {
      const first = await probe(address, fetchImpl);
      if (first !== 'silent' || !address.startsWith('http://')) return { address, answer: first };
      const secure = address.replace(/^http:/, 'https:');
      return { address: secure, answer: await probe(secure, fetchImpl) };
    }),
  );
  const ours = answers.find((a) => a.answer === 'ours');
  if (ours) return ours.address;
  throw new PairingError(answers.some((a) => a.answer === 'other') ? 'not-kr' : 'unreachable');
}

interface Redeemed {
  token: string;
  deviceId: string;
  shopId: string;
  storeName: string;
  user: { id: string; name: string };
}

async function machineId(): Promise<string | undefined> {
  try {
    const status = await callCore<{ machineId?: unknown }>('register_binding_status');
    return typeof status.machineId === 'string' && status.machineId !== '' ? status.machineId : undefined;
  } catch {
    return undefined;
  }
}

function failureOf(error: unknown): LinkFailure {
  if (error instanceof PairingError) return error.reason;
  if (error instanceof PcError) {
    const word = error.code?.replace(/^(pair|device):/, '');
    if (word && ['no-code', 'expired', 'bad-code', 'too-many', 'user-gone'].includes(word)) return word as LinkFailure;
    if (error.status === 0) return 'unreachable';
    if (error.status === 404 || error.status === 405) return 'old-pc';
  }
  logEntry('warn', '[phone] linking to the PC failed', { error: String(error) });
  return 'failed';
}

/** Pairs with the PC; throws a `PairingError` with the reason. */
export async function pairWithPc(request: PairRequest, onReset: () => void): Promise<PairOutcome> {
  try {
    const list = candidates(request);
    if (list.length === 0) throw new PairingError('unreachable');
    const address = await findOurPc(list);
    const previous = readLink();
    // A PC that proves it holds this phone's pairing keeps the shop's
    // database it was made in: the same PC, or another till of its shop,
    // whatever shop it names now (a PC that joined another PC's shop takes
    // that shop's name, and its phones with it). Only such a PC is told the
    // token the new pairing replaces; any other could use it against the
    // first shop.
    const holdsPairing =
      previous?.credential === 'device' && (await provesPairedPc({ ...previous, shopId: undefined }, address)) === 'proven';
    const answer = await pcRequest<Redeemed>(address, '/pair/redeem', {
      method: 'POST',
      person: null,
      body: {
        code: request.code,
        name: phoneModel(navigator.userAgent),
        replaces: holdsPairing ? previous.token : undefined,
        machine_id: await machineId(),
      },
    });
    // Two shops' PCs can sit at one address (routers with the same
    // defaults): when both sides name their shop, the shop decides; the
    // address decides only for a PC that names none.
    const sameShop =
      !!previous &&
      (holdsPairing || (previous.shopId && answer.shopId ? previous.shopId === answer.shopId : previous.baseUrl === address));
    const base: Partial<PcLink> = sameShop ? previous! : { linkedAt: new Date().toISOString(), remoteProductIds: [], remoteContactIds: [] };
    const link: PcLink = {
      ...base,
      baseUrl: address,
      storeName: answer.storeName || 'KR',
      token: answer.token,
      user: answer.user,
      credential: 'device',
      deviceId: answer.deviceId,
      shopId: answer.shopId,
      linkedAt: base.linkedAt ?? new Date().toISOString(),
      requiresLogin: false,
      endedBecause: undefined,
    };
    if (sameShop && previous && previous.baseUrl !== address) retarget(previous.baseUrl, address);
    // What waits for the other shop stays on the phone for that shop, as it
    // would at another address, and is never sent to this one; what was set
    // aside for this shop at this address goes out again.
    const setAsideHere = !sameShop && !!previous?.shopId && previous.baseUrl === address;
    if (setAsideHere) retarget(address, setAsideFor(address, previous!.shopId!));
    if (answer.shopId) retarget(setAsideFor(address, answer.shopId), address);
    linkHealth.reset();
    saveLink(link);
    linkHealth.answered();
    try {
      const copy = await installMirrorWhenReady(address, answer.token, undefined, undefined, undefined, !sameShop);
      // Documents still waiting for this PC are not in the copy yet: until
      // they are sent, the PC's changes go to the copy alone, and the copy
      // becomes the phone's data once they are in.
      const provisional = pendingFor(address).length > 0;
      saveLink({ ...link, mirror: true, syncRev: copy.rev, syncJournal: copy.journal, syncSchema: copy.schema, provisional, remoteProductIds: [], remoteContactIds: [] });
      onReset();
      return { result: 'copied', storeName: link.storeName };
    } catch (error) {
      if (!(error instanceof PcError && [404, 405, 501].includes(error.status))) logEntry('warn', "[phone] the PC's shop did not come down", { error: String(error) });
    }
    // Another shop's copy did not come down: the phone goes back to its own
    // data rather than keep working on the first shop's copy for this one,
    // whose articles and customers it would send here as its own.
    if (!sameShop && (await onAMirror(previous))) {
      try {
        await callCore('phone_mirror_leave');
      } catch (error) {
        // Still on the first shop's copy: the phone stays that shop's, and
        // so do the documents waiting at this address.
        logEntry('warn', "[phone] the first shop's copy was not left", { error: String(error) });
        if (answer.shopId) retarget(address, setAsideFor(address, answer.shopId));
        if (setAsideHere) retarget(setAsideFor(address, previous!.shopId!), address);
        if (previous) saveLink(previous);
        else removeLink();
        throw error;
      }
      onReset();
    }
    try {
      await copyCatalogue(link, true);
      return { result: 'linked', storeName: link.storeName };
    } catch (error) {
      logEntry('warn', '[phone] linked, the catalogue did not come down', { error: String(error) });
      return { result: 'no-catalogue', storeName: link.storeName };
    }
  } catch (error) {
    throw new PairingError(failureOf(error));
  }
}

/**
 * Where what waits for a shop's PC is kept while the phone is paired with
 * another shop's PC at the same address: no PC is ever reached there.
 */
export function setAsideFor(address: string, shopId: string): string {
  return `${address}#shop=${encodeURIComponent(shopId)}`;
}

/** Documents and purchase drafts waiting for the PC's old address go to its new one. */
export function retarget(from: string, to: string): void {
  try {
    const raw = localStorage.getItem('kr-phone-sync-outbox-v1');
    if (raw) {
      const list = JSON.parse(raw) as { targetBaseUrl?: string; status?: string }[];
      for (const e of list) if (e.targetBaseUrl === from && e.status !== 'synced') e.targetBaseUrl = to;
      localStorage.setItem('kr-phone-sync-outbox-v1', JSON.stringify(list));
    }
  } catch {
    // the entries keep their old address; forgetting and pairing again moves them
  }
  const drafts = readPurchaseOutbox();
  if (drafts.some((e) => e.targetBaseUrl === from && e.status !== 'synced')) {
    savePurchaseOutbox(drafts.map((e) => (e.targetBaseUrl === from && e.status !== 'synced' ? { ...e, targetBaseUrl: to } : e)));
  }
}

/** Whether the phone works on a copy of a shop (the link says so, or the core). */
async function onAMirror(link: PcLink | null | undefined): Promise<boolean> {
  if (link?.mirror) return true;
  try {
    return !!(await callCore<boolean>('phone_mirror_state'));
  } catch {
    return false;
  }
}

/** Forgets the PC: the PC is told, a mirror is left, the outboxes stay. */
export async function forgetPc(): Promise<{ leftMirror: boolean }> {
  const link = readLink();
  if (link && link.credential === 'device' && !link.requiresLogin) {
    try {
      await pcRequest(link.baseUrl, '/pair/forget', { method: 'POST', body: {}, token: link.token, person: null });
    } catch {
      logEntry('warn', '[phone] the PC was not told this phone left');
    }
  }
  let leftMirror = false;
  if (await onAMirror(link)) {
    await callCore('phone_mirror_leave');
    leftMirror = true;
  }
  removeLink();
  linkHealth.reset();
  return { leftMirror };
}

/** The diagnosis of a PC that did not answer at any address. */
export async function diagnoseUnreachable(request: PairRequest): Promise<'pc-blocked' | 'other-network' | 'unreachable'> {
  const first = request.hosts[0] ?? '';
  try {
    const found = await callCore<{ pcs: { hosts?: string[]; address?: string }[]; phoneAddress: string | null }>('phone_find_pcs', {
      ports: [request.port || DEFAULT_PORT],
      near: first,
      waitMs: 1200,
    });
    if (found.pcs.some((pc) => [pc.address, ...(pc.hosts ?? [])].some((h) => h && request.hosts.includes(h)))) return 'pc-blocked';
    const mine = found.phoneAddress;
    if (mine && request.hosts.every((h) => !sameNetwork(mine, hostOf(parseAddress(h) ?? '')))) return 'other-network';
  } catch {
    // no answer at all: the plain text
  }
  return 'unreachable';
}
