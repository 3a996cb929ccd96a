// Sales that an older version of the front end kept in this window's own
// storage ("kr-sales-history"). They are handed to the core once per page:
// the core writes those it lacks and answers with every sale, which becomes
// the journal's list; the key goes once the core has taken them. A refusal
// keeps the key, so that a later opening sends the history again (the core
// writes only what is still missing).
import { callCore } from '../../data/commands';
import type { Sale } from '../../data/sales_types';

export const LEGACY_HISTORY_KEY = 'kr-sales-history';

type Call = <T>(name: string, args: Record<string, unknown>) => Promise<T>;

let pending: Promise<Sale[] | null> | null = null;

function storedHistory(storage: Storage): unknown[] | null {
  try {
    const text = storage.getItem(LEGACY_HISTORY_KEY);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : null;
  } catch {
    // A storage the page may not read, or a text that is no list: nothing
    // to send, and nothing removed.
    return null;
  }
}

/** Every sale after the import, or null when this window holds no older history (or the core refused it). */
export function importLegacyHistory(
  storage: Storage = window.localStorage,
  call: Call = (name, args) => callCore(name, args),
): Promise<Sale[] | null> {
  if (pending) return pending;
  const history = storedHistory(storage);
  if (!history) return Promise.resolve(null);
  pending = call<Sale[]>('sales_import_legacy_history', { sales: history }).then(
    (all) => {
      try {
        storage.removeItem(LEGACY_HISTORY_KEY);
      } catch {
        // The core holds the sales now; a key that stays is sent again and skipped.
      }
      return Array.isArray(all) ? all : null;
    },
    () => {
      pending = null;
      return null;
    },
  );
  return pending;
}

/** Forgets the page's import (tests). */
export function resetLegacyHistoryImport(): void {
  pending = null;
}
