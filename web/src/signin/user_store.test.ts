import { describe, expect, it, vi } from 'vitest';
import type { Account } from '../shell/permissions';
import { canDeleteProfile, displayCashierName, loadUserStore, type StoreCore } from './user_store';

const admin: Account = { id: 'm1', name: 'Admin', role: 'manager', active: true };
const cashier: Account = { id: 'c1', name: 'Caissier 1', role: 'cashier', active: true };
const retired: Account = { id: 'c2', name: 'Ancien', role: 'cashier', active: false };

function core(over: Partial<StoreCore> = {}): StoreCore {
  return {
    usersList: async () => [admin, cashier, retired],
    getMode: async () => 'required',
    openSession: async () => ({ token: 'open-token' }),
    restoreSession: async () => ({ id: 'c1' }),
    ...over,
  };
}

function keep(stored: Account | undefined, token: string | undefined) {
  const k = { token, cleared: false, set: undefined as string | undefined };
  return {
    k,
    window: {
      storedAccount: () => stored,
      token: () => k.token,
      setToken: (t: string) => (k.set = t),
      clearToken: () => ((k.cleared = true), (k.token = undefined)),
    },
  };
}

describe('loading the user store of a window', () => {
  it.each([
    ['restores the stored account', core(), cashier, 'tok', 'c1', false],
    ['drops the token when no account is stored', core(), undefined, 'tok', undefined, true],
    ['drops the account when no token is stored', core(), cashier, undefined, undefined, true],
    ['signs out an account deactivated elsewhere', core({ restoreSession: async () => ({ id: 'c2' }) }), retired, 'tok', undefined, true],
    ['signs out an account that no longer exists', core({ restoreSession: async () => ({ id: 'gone' }) }), cashier, 'tok', undefined, true],
    ['signs out when the restore is refused', core({ restoreSession: async () => Promise.reject('kr:auth.expired') }), cashier, 'tok', undefined, true],
  ] as const)('%s', async (_, c, stored, token, current, cleared) => {
    const { k, window } = keep(stored, token);
    const loaded = await loadUserStore(c, window);
    expect(loaded.currentUser?.id).toBe(current);
    expect(k.cleared).toBe(cleared);
    expect(loaded.authMode).toBe('required');
  });

  it('takes an open-mode token at every start and signs nobody in', async () => {
    const { k, window } = keep(cashier, 'old');
    const loaded = await loadUserStore(core({ getMode: async () => 'open' }), window);
    expect(loaded).toMatchObject({ authMode: 'open', currentUser: undefined, loadFailed: false });
    expect(k.set).toBe('open-token');
  });

  it('a failed mode leaves the window signed out, with the failure flag', async () => {
    const restore = vi.fn();
    const { window } = keep(cashier, 'tok');
    const loaded = await loadUserStore(core({ getMode: async () => Promise.reject('db'), restoreSession: restore }), window);
    expect(loaded).toMatchObject({ loadFailed: true, currentUser: undefined, authMode: undefined });
    expect(restore).not.toHaveBeenCalled();
  });

  it('reads the account list only once the window holds a session', async () => {
    const usersList = vi.fn(async () => [admin, cashier]);
    const { window } = keep(undefined, undefined);
    const loaded = await loadUserStore(core({ usersList }), window);
    expect(loaded).toMatchObject({ profiles: [], currentUser: undefined, loadFailed: false });
    expect(usersList).not.toHaveBeenCalled();
    const refused = await loadUserStore(core({ usersList, restoreSession: async () => Promise.reject('x') }), keep(cashier, 'tok').window);
    expect(refused.profiles).toEqual([]);
    expect(usersList).not.toHaveBeenCalled();
    const open = await loadUserStore(core({ usersList, getMode: async () => 'open' }), keep(undefined, undefined).window);
    expect(open.profiles).toEqual([admin, cashier]);
  });
});

describe('accounts', () => {
  const warning = 'Dernier gestionnaire actif';
  it.each([
    ['the only active manager in required mode', 'm1', 'required', false, warning],
    ['the only active manager in open mode', 'm1', 'open', true, undefined],
    ['a cashier', 'c1', 'required', true, undefined],
    ['an unknown account', 'zz', 'required', false, undefined],
  ] as const)('deleting %s', (_, id, mode, allowed, shown) => {
    expect(canDeleteProfile(id, [admin, cashier, retired], mode, warning)).toEqual(
      shown ? { allowed, warning: shown } : { allowed },
    );
  });

  it.each([
    [{ id: 'standard-cashier', name: 'x' }, 'Caissier Standard'],
    [{ id: 'u', name: '  standard cashier ' }, 'Caissier Standard'],
    [{ id: 'u', name: '  Nadia ' }, 'Nadia'],
  ])('shows %j as %s', (account, shown) => {
    expect(displayCashierName(account, 'Caissier Standard')).toBe(shown);
  });
});
