// What the core says about this run, learned once before the application
// mounts: whether it is a shop's phone, and where its own LAN server listens.
import { callCore, hasDesktopRuntime } from './commands';
import { logFailure } from './log';

export interface AppFacts {
  phone: boolean;
  /** "http://127.0.0.1:8080"; none on a phone or outside the desktop runtime. */
  lanAddress?: string;
}

let facts: AppFacts = { phone: false };

export function appFacts(): AppFacts {
  return facts;
}

export function readAppFacts(info: unknown): AppFacts {
  const o = (info ?? {}) as { phone?: unknown; lan_address?: unknown };
  return {
    phone: o.phone === true,
    lanAddress: typeof o.lan_address === 'string' && o.lan_address !== '' ? o.lan_address : undefined,
  };
}

export async function learnAppFacts(): Promise<AppFacts> {
  if (!hasDesktopRuntime()) return facts;
  try {
    facts = readAppFacts(await callCore('app_get_info'));
  } catch (error) {
    logFailure('The application facts could not be read', error);
  }
  return facts;
}
