// The signed-in account of this window, the account list, the sign-in mode
// and the account operations.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  callCore,
  clearRuntimeAuthToken,
  getDesktopInvoke,
  getRuntimeAuthToken,
  setRuntimeAuthToken,
} from '../data/commands';
import { subscribeLive } from '../data/live_relay';
import { preferences } from '../data/runtime';
import { readJson } from '../data/storage';
import { perWindowKey, readWindowKey, removeWindowKey, writeWindowKey } from '../data/window_label';
import { translate } from '../i18n/translate';
import { currentLanguage } from '../i18n/current_language';
import { getPermissions, type Account, type Permissions } from '../shell/permissions';
import { useT } from '../i18n/LanguageProvider';
import { canDeleteProfile as deleteRule, loadUserStore, standardCashier, type AuthMode, type LoadedStore, type StoreCore } from './user_store';

export interface UserStore {
  profiles: Account[];
  currentUser: Account | undefined;
  isHydrated: boolean;
  authMode: AuthMode | undefined;
  isOpenMode: boolean;
  hasManagers: boolean;
  hasCashiers: boolean;
  hasProfiles: boolean;
  /**
   * Signs in: the account, or undefined for a wrong key; other refusals
   * (a pause after wrong keys, a code not confirmed yet) are thrown. An
   * account that opened with the installation's original key comes back
   * with `mustChangePasskey` and is not signed in until `chooseOwnPasskey`.
   */
  login(passkey: string): Promise<(Account & { mustChangePasskey?: boolean }) | undefined>;
  /** Sets the pending account's own key, then signs it in. */
  chooseOwnPasskey(passkey: string): Promise<Account>;
  logout(): void;
  /** Takes a session opened elsewhere (a linked phone's own session for a person the PC checked). */
  adoptSession(account: Account, token: string): void;
  setAuthMode(mode: AuthMode): Promise<void>;
  /** `requestId`: the form's one id for this new account, kept while it is sent again. */
  addProfile(user: Record<string, unknown>, requestId?: string): Promise<Account>;
  updateProfile(id: string, patch: Record<string, unknown>): Promise<Account>;
  canDeleteProfile(id: string): { allowed: boolean; warning?: string };
  deleteProfile(id: string): Promise<boolean>;
  getPermissions(account: Account | undefined): Permissions;
  refreshProfiles(): Promise<void>;
}

const Ctx = createContext<UserStore | undefined>(undefined);

function storedAccount(): Account | undefined {
  const raw = readWindowKey('kr-current-user');
  if (!raw) return undefined;
  const parsed = readJson<Account>(perWindowKey('kr-current-user'));
  return parsed && typeof parsed === 'object' && typeof parsed.id === 'string' ? parsed : undefined;
}

/** Only the public fields of an account are kept; never its token. */
function publicRecord(account: Account): Account {
  const { token: _token, ...rest } = account as Account & { token?: unknown };
  return rest as Account;
}

/** What the store reads from the core, with the window's own calls. */
function storeCore(): StoreCore {
  const invoke = getDesktopInvoke();
  return {
    usersList: () => callCore<Account[]>('users_list'),
    getMode: () => invoke<string>('auth_get_mode'),
    openSession: () => invoke<{ token: string }>('auth_open_session'),
    restoreSession: (authToken) => invoke<{ id: string }>('auth_restore_session', { authToken }),
  };
}

function loadStore(): Promise<LoadedStore> {
  return loadUserStore(storeCore(), {
    storedAccount,
    token: getRuntimeAuthToken,
    setToken: setRuntimeAuthToken,
    clearToken: clearRuntimeAuthToken,
  });
}

// The store's first load, started before the first render so that the sign-in
// field is drawn in the first frame rather than after a round of effects.
let early: { promise: Promise<LoadedStore>; loaded?: LoadedStore } | undefined;

/** Starts the first load; the provider takes it over when it mounts. */
export function startUserStore(): Promise<LoadedStore> {
  const started: NonNullable<typeof early> = { promise: loadStore() };
  started.promise = started.promise.then((loaded) => (started.loaded = loaded));
  early = started;
  return started.promise;
}

export function UserStoreProvider({ children }: { children: ReactNode }) {
  // A first load already finished is the first state: no frame without it.
  const [first] = useState(() => early?.loaded);
  const [profiles, setProfiles] = useState<Account[]>(() => first?.profiles ?? []);
  const [currentUser, setCurrentUser] = useState<Account | undefined>(() => (first ? first.currentUser : storedAccount()));
  const [authMode, setMode] = useState<AuthMode | undefined>(first?.authMode);
  const [isHydrated, setHydrated] = useState(first !== undefined);
  const [loadFailed, setLoadFailed] = useState(first?.loadFailed ?? false);
  const currentRef = useRef(currentUser);
  currentRef.current = currentUser;

  const invoke = getDesktopInvoke();

  useEffect(() => {
    let live = true;
    const started = early;
    early = undefined;
    if (first) return; // already the first state
    void (started?.promise ?? loadStore()).then((loaded) => {
      if (!live) return;
      setProfiles(loaded.profiles);
      setMode(loaded.authMode);
      setLoadFailed(loaded.loadFailed);
      setCurrentUser(loaded.currentUser);
      setHydrated(true);
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The stored account follows the signed-in one once the store has loaded.
  useEffect(() => {
    if (!isHydrated) return;
    if (currentUser) writeWindowKey('kr-current-user', JSON.stringify(publicRecord(currentUser)));
    else removeWindowKey('kr-current-user');
  }, [currentUser, isHydrated]);

  // The preference layer follows the current account.
  useEffect(() => {
    if (!isHydrated) return;
    if (preferences.current?.id !== currentUser?.id) {
      void preferences.switchAccount(currentUser ? { id: currentUser.id, role: currentUser.role } : undefined);
    }
  }, [currentUser, isHydrated]);

  const refreshProfiles = useCallback(async () => {
    try {
      const [list, mode] = await Promise.all([callCore<Account[]>('users_list'), invoke<string>('auth_get_mode')]);
      setProfiles(list);
      setMode(mode === 'open' ? 'open' : 'required');
      setLoadFailed(false);
      const me = currentRef.current;
      if (me) {
        const fresh = list.find((p) => p.id === me.id);
        if (fresh && fresh.active) setCurrentUser(fresh);
      }
    } catch {
      // the list stays as it was
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => subscribeLive(['staff'], () => void refreshProfiles()), [refreshProfiles]);

  const pendingRef = useRef<{ account: Account; token: string } | undefined>(undefined);

  const login = useCallback(
    async (passkey: string) => {
      type Answer = Account & { token?: string; mustChangePasskey?: boolean };
      let answer: Answer;
      try {
        answer = await invoke<Answer>('auth_login', { passkey });
      } catch (failure) {
        if (String(failure instanceof Error ? failure.message : failure).includes('Invalid passkey')) return undefined;
        throw failure;
      }
      if (!answer || typeof answer.token !== 'string') return undefined;
      const { mustChangePasskey, ...rest } = answer;
      const known = profiles.find((p) => p.id === answer.id);
      const account = known ?? publicRecord({ ...rest, active: true, createdAt: '', updatedAt: '' });
      if (mustChangePasskey) {
        pendingRef.current = { account, token: answer.token };
        return { ...account, mustChangePasskey: true };
      }
      pendingRef.current = undefined;
      setRuntimeAuthToken(answer.token);
      setCurrentUser(account);
      void refreshProfiles();
      return account;
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [profiles],
  );

  const chooseOwnPasskey = useCallback(async (passkey: string) => {
    const pending = pendingRef.current;
    if (!pending) throw new Error('Authentification requise');
    const updated = await invoke<Account>('users_update', {
      id: pending.account.id,
      patch: { passkey },
      authToken: pending.token,
    });
    pendingRef.current = undefined;
    setRuntimeAuthToken(pending.token);
    const account = updated && typeof updated.id === 'string' ? updated : pending.account;
    setCurrentUser(account);
    void refreshProfiles();
    return account;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const logout = useCallback(() => {
    pendingRef.current = undefined;
    clearRuntimeAuthToken();
    setCurrentUser(undefined);
  }, []);

  const value = useMemo<UserStore>(() => {
    const isOpenMode = isHydrated && !loadFailed && authMode === 'open';
    const hasManagers = profiles.some((p) => p.active && p.role === 'manager');
    const hasCashiers = profiles.some((p) => p.active && p.role === 'cashier');
    return {
      profiles,
      currentUser,
      isHydrated,
      authMode,
      isOpenMode,
      hasManagers,
      hasCashiers,
      hasProfiles: hasManagers && hasCashiers,
      login,
      chooseOwnPasskey,
      logout,
      adoptSession(account, token) {
        pendingRef.current = undefined;
        setRuntimeAuthToken(token);
        // Kept at once: the caller may reload the page before the next render.
        writeWindowKey('kr-current-user', JSON.stringify(publicRecord(account)));
        setCurrentUser(publicRecord(account));
        void refreshProfiles();
      },
      async setAuthMode(mode) {
        const answered = await callCore<string>('auth_set_mode', { mode });
        setMode(answered === 'open' ? 'open' : 'required');
      },
      async addProfile(user, requestId) {
        const created = await callCore<Account>('users_create', { user, ...(requestId ? { requestId } : {}) });
        await refreshProfiles();
        return created;
      },
      async updateProfile(id, patch) {
        const updated = await callCore<Account>('users_update', { id, patch });
        await refreshProfiles();
        if (currentRef.current?.id === id) setCurrentUser(updated);
        return updated;
      },
      canDeleteProfile: (id) => deleteRule(id, profiles, authMode, translate('users.lastManager', undefined, currentLanguage())),
      async deleteProfile(id) {
        if (!deleteRule(id, profiles, authMode, '').allowed) return false;
        await callCore('users_delete', { id });
        await refreshProfiles();
        // A deleted current account is signed out; its token goes at the next start.
        if (currentRef.current?.id === id) setCurrentUser(undefined);
        return true;
      },
      getPermissions: (account) => getPermissions(account),
      refreshProfiles,
    };
  }, [profiles, currentUser, isHydrated, authMode, loadFailed, login, chooseOwnPasskey, logout, refreshProfiles]);

  return <Ctx.Provider value={value}>{children}</Ctx.Provider>;
}

export function useUserStore(): UserStore {
  const store = useContext(Ctx);
  if (!store) throw new Error('useUserStore must be used within UserStoreProvider');
  return store;
}

/**
 * Who sells at this window's till: the signed-in account, or in open mode
 * with nobody signed in the standard cashier (its name in the page's language).
 */
export function useTillUser(): Account | undefined {
  const { currentUser, isOpenMode } = useUserStore();
  const { t } = useT();
  const standardName = t('cashier.standard');
  return useMemo(
    () => currentUser ?? (isOpenMode ? standardCashier(standardName) : undefined),
    [currentUser, isOpenMode, standardName],
  );
}
