// What the core says about this run, learned once before the application
// mounts: whether it is a shop's phone, and where its own LAN server listens.
import { callCore, hasDesktopRuntime } from './commands';
import { logFailure } from './log';

export interface AppFacts {
  phone: boolean;
  /** "http://127.0.0.1:8080"; none on a phone or outside the desktop runtime. */
  lanAddress?: string;
  /** The program's version, for the sign-in screen. */
  version?: string;
  /** The system the program runs on ("linux", "windows"), for texts that name it. */
  platform?: string;
}

let facts: AppFacts = { phone: false };

export function appFacts(): AppFacts {
  return facts;
}

export function readAppFacts(info: unknown): AppFacts {
  const o = (info ?? {}) as { phone?: unknown; lan_address?: unknown; version?: unknown; platform?: unknown };
  return {
    phone: o.phone === true,
    lanAddress: typeof o.lan_address === 'string' && o.lan_address !== '' ? o.lan_address : undefined,
    version: typeof o.version === 'string' ? o.version : undefined,
    platform: typeof o.platform === 'string' && o.platform !== '' ? o.platform : undefined,
  };
}

/** Learns the facts, from `known` when the reply was already read (the bridge's detection). */
export async function learnAppFacts(known?: unknown): Promise<AppFacts> {
  if (!hasDesktopRuntime()) return facts;
  try {
    facts = readAppFacts(known ?? (await callCore('app_get_info')));
  } catch (error) {
    logFailure('The application facts could not be read', error);
  }
  return facts;
}
