// Finding the PC again when it stops answering at its address (a new
// address from the router, KR started on another port): the phone looks on
// the Wi-Fi for PCs of its own shop, and moves only to an address that proves
// it is the very PC it was paired with. What waits for the PC follows it.
// A look-alike that cannot prove it is never sent anything.
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { DEFAULT_PORT, hostOf, linkEnded, linkHealth, readLink, sameNetwork, saveLink, type PcLink, type WaitReason } from './link';
import { retarget } from './pairing';
import { PcError, pcRequest } from './pc_request';

export type RelocateResult = { kind: 'moved'; address: string } | { kind: 'skipped' } | { kind: 'ended' } | { kind: 'waiting'; reason: WaitReason };

export interface FoundPc {
  shopId?: string;
  name?: string;
  address?: string;
  hosts?: string[];
  port?: number;
}

/**
 * What an address answered to the proof: `proven` (the very PC this phone
 * was paired with, reached at that address), `refused` (something answered
 * there but proved nothing: another PC, a look-alike or a relay) or `silent`.
 */
export type ProofOutcome = 'proven' | 'refused' | 'silent';

export interface RelocateDeps {
  now: () => number;
  online: () => boolean;
  find: (args: { ports: number[]; near: string | null; waitMs: number }) => Promise<{ pcs: FoundPc[]; phoneAddress?: string | null }>;
  /** Whether `baseUrl` is the PC this link was made with. */
  proves: (link: PcLink, baseUrl: string) => Promise<ProofOutcome>;
}

const ONCE_PER_MS = 60_000;

/** 16 random bytes in lower-case hex. */
export function newNonce(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return [...bytes].map((b) => b.toString(16).padStart(2, '0')).join('');
}

/** "host:port" of an address as the PC writes the endpoint it was reached at (an IPv6 host in brackets). */
export function endpointOf(baseUrl: string): string {
  const u = new URL(baseUrl);
  return `${u.hostname}:${portOf(baseUrl)}`;
}

/**
 * The proof: the address answers POST /pair/prove for this phone's device
 * with the shop it belongs to and a proof that only the PC that issued the
 * phone's token can make, of a nonce that names the address asked. The PC
 * signs only a nonce naming the endpoint the request reached, so a look-alike
 * that forwards the request to the real PC from another address or port
 * gets back a proof that fails here. Any error means not proven.
 */
export async function provesPairedPc(link: PcLink, baseUrl: string, nonce = newNonce()): Promise<ProofOutcome> {
  if (link.credential !== 'device' || !link.deviceId) return 'refused';
  let reply: { proof?: unknown; shop?: unknown } | undefined;
  let bound: string;
  try {
    bound = `${nonce}@${endpointOf(baseUrl)}`;
  } catch {
    return 'refused';
  }
  try {
    reply = await pcRequest<{ proof?: unknown; shop?: unknown }>(baseUrl, '/pair/prove', { method: 'POST', body: { device: link.deviceId, nonce: bound }, person: null, timeoutMs: 4_000 });
  } catch (error) {
    return error instanceof PcError && error.status !== 0 ? 'refused' : 'silent';
  }
  try {
    if (!reply || typeof reply.proof !== 'string' || reply.proof === '') return 'refused';
    if (link.shopId && reply.shop !== link.shopId) return 'refused';
    return (await callCore<boolean>('phone_link_check_proof', { token: link.token, nonce: bound, proof: reply.proof })) === true ? 'proven' : 'refused';
  } catch {
    return 'refused';
  }
}

const defaults: RelocateDeps = {
  now: () => Date.now(),
  online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
  find: (args) => callCore('phone_find_pcs', args),
  proves: (link, baseUrl) => provesPairedPc(link, baseUrl),
};

const portOf = (baseUrl: string): number => {
  try {
    const u = new URL(baseUrl);
    return u.port ? Number(u.port) : u.protocol === 'https:' ? 443 : 80;
  } catch {
    return DEFAULT_PORT;
  }
};

/** The addresses to try for a found PC: its address, then its hosts, on its port; without duplicates. */
export function addressesOf(pc: FoundPc, scheme = 'http'): string[] {
  const port = pc.port && pc.port > 0 ? pc.port : DEFAULT_PORT;
  const out: string[] = [];
  for (const host of [pc.address, ...(pc.hosts ?? [])]) {
    if (typeof host !== 'string' || host.trim() === '') continue;
    const h = host.trim().replace(/^\[|\]$/g, '');
    const url = `${scheme}://${h.includes(':') ? `[${h}]` : h}:${port}`;
    if (!out.includes(url)) out.push(url);
  }
  return out;
}

let running: Promise<RelocateResult> | undefined;
let lastAt = Number.NEGATIVE_INFINITY;

/**
 * Looks for the linked PC on the Wi-Fi. One search at a time (callers share
 * it); without `force`, at most once a minute.
 */
export function relocatePc(force = false, deps: RelocateDeps = defaults): Promise<RelocateResult> {
  const link = readLink();
  if (!link || linkEnded(link)) return Promise.resolve({ kind: 'ended' });
  if (running) return running;
  // A last search ahead of the clock was made before it was put back: held
  // to it, a PC that moved meanwhile would not be looked for until the
  // clock came round again.
  const since = deps.now() - lastAt;
  if (!force && since >= 0 && since < ONCE_PER_MS) return Promise.resolve({ kind: 'skipped' });
  lastAt = deps.now();
  running = search(link, deps).finally(() => {
    running = undefined;
  });
  return running;
}

/** Forgets the last search's time (tests, and a new link). */
export function resetRelocation(): void {
  lastAt = Number.NEGATIVE_INFINITY;
}

async function search(link: PcLink, deps: RelocateDeps): Promise<RelocateResult> {
  const wait = (reason: WaitReason): RelocateResult => {
    linkHealth.waiting(reason);
    return { kind: 'waiting', reason };
  };
  if (!deps.online()) return wait('no-network');
  linkHealth.set({ kind: 'looking', since: deps.now() });
  const host = hostOf(link.baseUrl);
  const port = portOf(link.baseUrl);
  let found: { pcs: FoundPc[]; phoneAddress?: string | null };
  try {
    found = await deps.find({ ports: [...new Set([port, DEFAULT_PORT])], near: host || null, waitMs: 1500 });
  } catch (error) {
    logEntry('warn', '[phone] looking for PCs on the Wi-Fi failed', { error: String(error) });
    return wait('pc-silent');
  }
  const pcs = Array.isArray(found?.pcs) ? found.pcs : [];
  const ours = link.shopId ? pcs.filter((pc) => pc.shopId === link.shopId) : [];
  // A PC that joined another PC's shop names that shop now: one of another
  // name is ours too when it proves it holds this phone's pairing, which
  // only the shop's database it was made in can.
  const others = link.shopId && link.credential === 'device' ? pcs.filter((pc) => pc.shopId && pc.shopId !== link.shopId) : [];
  const scheme = link.baseUrl.startsWith('https:') ? 'https' : 'http';
  const tried = new Set([link.baseUrl]);
  let refused = false;
  for (const [pc, named] of [...ours.map((pc) => [pc, true] as const), ...others.map((pc) => [pc, false] as const)]) {
    for (const address of addressesOf(pc, scheme)) {
      if (tried.has(address)) continue;
      tried.add(address);
      const proof = await deps.proves(named ? link : { ...link, shopId: undefined }, address);
      if (proof === 'refused' && named) {
        refused = true;
        logEntry('warn', '[phone] a PC claiming the shop did not prove it holds this phone\'s pairing', { address });
      }
      if (proof !== 'proven') continue;
      // The link may have changed while the PC was being looked for.
      const now = readLink();
      if (!now || now.baseUrl !== link.baseUrl) return { kind: 'skipped' };
      retarget(link.baseUrl, address);
      saveLink({ ...now, baseUrl: address, ...(named ? {} : { shopId: pc.shopId }) });
      linkHealth.set({ kind: 'moved', at: deps.now(), address });
      logEntry('info', '[phone] the PC moved', { address });
      return { kind: 'moved', address };
    }
  }
  // Something answered for the shop but proved nothing: restarting the PC
  // would not help, it is not the shop's PC.
  if (refused) return wait('not-proven');
  if (ours.some((pc) => [pc.address, ...(pc.hosts ?? [])].includes(host))) return wait('pc-blocked');
  const mine = found?.phoneAddress;
  if (mine && host && !sameNetwork(mine, host)) return wait('other-network');
  return wait('pc-silent');
}
