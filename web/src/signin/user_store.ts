// Loading the user store of a window: the account list, the sign-in mode and
// who is signed in, from what the window kept and what the core answers.
import type { Account } from '../shell/permissions';

export type AuthMode = 'open' | 'required';

export interface StoreCore {
  usersList(): Promise<Account[]>;
  getMode(): Promise<string>;
  openSession(): Promise<{ token: string }>;
  restoreSession(token: string): Promise<{ id: string }>;
}

export interface WindowKeep {
  storedAccount: () => Account | undefined;
  token: () => string | undefined;
  setToken: (token: string) => void;
  clearToken: () => void;
}

export interface LoadedStore {
  profiles: Account[];
  authMode: AuthMode | undefined;
  currentUser: Account | undefined;
  loadFailed: boolean;
}

/**
 * The account list is for a signed-in window only: it is read once the
 * window holds a session (open mode's, or a restored one), never before.
 */
export async function loadUserStore(core: StoreCore, keep: WindowKeep): Promise<LoadedStore> {
  let mode: string;
  try {
    mode = await core.getMode();
  } catch {
    return { profiles: [], authMode: undefined, currentUser: undefined, loadFailed: true };
  }
  const authMode: AuthMode = mode === 'open' ? 'open' : 'required';
  if (authMode === 'open') {
    let profiles: Account[] = [];
    try {
      const session = await core.openSession();
      keep.setToken(session.token);
      profiles = await core.usersList();
    } catch {
      // the window stays in open mode; commands that need a session say so
    }
    return { profiles, authMode, currentUser: undefined, loadFailed: false };
  }
  const stored = keep.storedAccount();
  const token = keep.token();
  if (!stored || !token) {
    keep.clearToken();
    return { profiles: [], authMode, currentUser: undefined, loadFailed: false };
  }
  try {
    const who = await core.restoreSession(token);
    const profiles = await core.usersList();
    const account = profiles.find((p) => p.id === who.id);
    if (account && account.active) return { profiles, authMode, currentUser: account, loadFailed: false };
  } catch {
    // a refused or failed restore signs the window out
  }
  keep.clearToken();
  return { profiles: [], authMode, currentUser: undefined, loadFailed: false };
}

/** Whether deleting `id` is allowed, with the warning when it is not. */
export function canDeleteProfile(
  id: string,
  profiles: readonly Account[],
  mode: AuthMode | undefined,
  lastManagerWarning: string,
): { allowed: boolean; warning?: string } {
  const target = profiles.find((p) => p.id === id);
  if (!target) return { allowed: false };
  if (target.role === 'manager' && mode === 'required') {
    const others = profiles.some((p) => p.id !== id && p.role === 'manager' && p.active);
    if (!others) return { allowed: false, warning: lastManagerWarning };
  }
  return { allowed: true };
}

const STANDARD_NAMES = ['caissier standard', 'standard cashier', 'الصراف العادي'];

/** The account the till screens sell under when nobody is signed in (open mode). */
export function standardCashier(name: string): Account {
  return { id: 'standard-cashier', name, role: 'cashier', active: true, createdAt: '', updatedAt: '' };
}

/** The name shown for a cashier: the standard cashier's translated name, else the trimmed name. */
export function displayCashierName(account: { id?: string; name?: string }, standardName: string): string {
  const name = (account.name ?? '').trim();
  if (account.id === 'standard-cashier' || STANDARD_NAMES.includes(name.toLowerCase())) return standardName;
  return name;
}
