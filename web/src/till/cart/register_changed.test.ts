// The window bound to another register while the till shows the old one's
// carts (revoked, then bound again by a retry in another window): the old
// register still holds them as a sale another till can take over, so the
// till never writes them under the new register. Its save names the register
// it shows; refused, the screen reads its binding again and the till of the
// new register opens on that register's own state.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hookRuntime } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { addLine } from './carts';
import { SAVE_DELAY_MS, type RegisterSessionState } from './saved_state';
import { openTestCarts, settle } from './carts_test_till';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));

// The core's rows by register, and the register the window is bound to.
const core = vi.hoisted(() => ({ bound: 'register-a', rows: {} as Record<string, unknown> }));
vi.mock('../../data/commands', () => ({
  callCore: async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'register_load_session') return core.rows[core.bound] ?? null;
    if (name === 'register_save_session') {
      if (args.registerId !== undefined && args.registerId !== core.bound) throw 'kr:register.changed';
      core.rows[core.bound] = args.session;
      return { ok: true };
    }
    return null;
  },
}));
vi.mock('../../data/log', () => ({ logFailure: () => undefined }));

const openTill = (registerId: string, onRegisterChanged: () => void) => openTestCarts(registerId, onRegisterChanged);
const milkIn = (row: unknown) => ((row as RegisterSessionState | undefined)?.clientCarts?.['1'] ?? []).map((l) => l.id);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
  Object.assign(core, { bound: 'register-a', rows: {} });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the till's register changed under its screen", () => {
  it('keeps the old carts off the new register and opens on its own state', async () => {
    const changed = vi.fn();
    const old = openTill('register-a', changed);
    await settle(() => old.carts().loaded);
    old.carts().update((t) => addLine(t, { id: 'p-milk', name: 'Lait', quantity: 1, price: 250 }));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(milkIn(core.rows['register-a'])).toEqual(['p-milk']);

    core.bound = 'register-b';
    old.carts().update((t) => addLine(t, { id: 'p-tea', name: 'Thé', quantity: 1, price: 100 }));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await vi.advanceTimersByTimeAsync(0);
    expect(changed).toHaveBeenCalledTimes(1);
    expect(core.rows['register-b']).toBeUndefined();
    // The screen, given its new register, mounts the till anew.
    old.leave();
    const fresh = openTill('register-b', changed);
    await settle(() => fresh.carts().loaded);
    expect(fresh.carts().current().carts[1].lines).toEqual([]);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(core.rows['register-b']).toBeUndefined();
    expect(milkIn(core.rows['register-a'])).toEqual(['p-milk']);
    fresh.leave();
  });
});
