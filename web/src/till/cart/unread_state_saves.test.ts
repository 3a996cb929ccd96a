// A till that could not read its register's stored carts when it opened
// shows empty carts, which are not what the register holds: a sale parked
// there before a restart is still stored. Written then (a second after a
// change, or on leaving the till), those empty carts would replace it
// unseen. The till saves nothing until the read succeeds, says so, and reads
// again when asked.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hookRuntime } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { switchCart } from './carts';
import { SAVE_DELAY_MS, type RegisterSessionState } from './saved_state';
import { openTestCarts, settle } from './carts_test_till';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));

const parked = (): RegisterSessionState => ({
  registerId: 'register-main',
  activeClient: 2,
  discount: 0,
  discountType: 'percent',
  clientCarts: { '2': [{ id: 'p-milk', name: 'Lait', quantity: 2, price: 250 }] },
  updatedAt: '2027-01-03T09:00:00.000Z',
});

// The core's row for this register, and how many of the next loads fail.
const core = vi.hoisted(() => ({
  row: null as RegisterSessionState | null,
  failingLoads: 0,
  saves: 0,
  slowLoad: null as Promise<void> | null,
}));
vi.mock('../../data/commands', () => ({
  callCore: async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'register_load_session') {
      if (core.slowLoad) await core.slowLoad;
      if (core.failingLoads > 0) {
        core.failingLoads -= 1;
        throw 'database is locked';
      }
      return core.row;
    }
    if (name === 'register_save_session') {
      core.saves += 1;
      core.row = args.session as RegisterSessionState;
      return { ok: true };
    }
    return null;
  },
}));
vi.mock('../../data/log', () => ({ logFailure: () => undefined }));

const openTill = () => openTestCarts();
const storedLines = () => (core.row?.clientCarts?.['2'] ?? []).map((l) => l.id);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
  Object.assign(core, { row: parked(), failingLoads: 1, saves: 0, slowLoad: null });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("a till whose register's carts could not be read at opening", () => {
  it.each(['a change saved a second later', 'the till left'])('writes nothing over the parked sale (%s)', async (how) => {
    const till = openTill();
    await settle(() => core.failingLoads === 0);
    await vi.advanceTimersByTimeAsync(0);
    till.carts().update((t) => switchCart(t, 3));
    await vi.advanceTimersByTimeAsync(0);
    if (how === 'the till left') till.leave();
    else await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await vi.advanceTimersByTimeAsync(0);
    expect(core.saves).toBe(0);
    expect(storedLines()).toEqual(['p-milk']);
    if (how === 'the till left') return;
    expect(till.carts().loaded).toBe(false);
    expect(till.carts().unread).toBe('database is locked');
    till.leave();
  });

  it('shows the parked sale once read again, and saves on from there', async () => {
    core.failingLoads = 2;
    const till = openTill();
    await settle(() => core.failingLoads === 1);
    await vi.advanceTimersByTimeAsync(0);
    // A retry that fails again keeps the till from saving.
    await till.carts().readAgain();
    expect(till.carts().unread).not.toBeNull();
    await till.carts().readAgain();
    await settle(() => till.carts().loaded);
    expect(till.carts().unread).toBeNull();
    expect(till.carts().current().carts[2].lines.map((l) => l.id)).toEqual(['p-milk']);
    expect(till.carts().restored?.count).toBe(1);
    till.carts().update((t) => switchCart(t, 4));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(core.saves).toBeGreaterThan(0);
    expect(storedLines()).toEqual(['p-milk']);
    expect(core.row?.activeClient).toBe(4);
    till.leave();
  });
});

describe("a till changed while its register's carts are still on their way", () => {
  it('shows the parked sale when they arrive and writes nothing over it', async () => {
    core.failingLoads = 0;
    let arrive!: () => void;
    core.slowLoad = new Promise<void>((r) => (arrive = r));
    const till = openTill();
    await vi.advanceTimersByTimeAsync(0);
    // The cart tabs answer at once, before the till is usable.
    till.carts().update((t) => switchCart(t, 3));
    await vi.advanceTimersByTimeAsync(0);
    arrive();
    await settle(() => till.carts().loaded);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(storedLines()).toEqual(['p-milk']);
    expect(till.carts().current().carts[2].lines.map((l) => l.id)).toEqual(['p-milk']);
    till.leave();
  });
});
