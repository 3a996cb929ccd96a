// A held sale taken over from another register whose reply fails on the
// till's screen. The core may have moved the sale here all the same (its
// reply was lost): whatever the till then writes of its own carts, a save
// held during the take-over or the next change, must not land over the moved
// sale, which would be lost with it (its register's row is gone) while a
// resend is refused. The till shows what its register holds in the core;
// when that cannot be read either, it saves nothing until a read succeeds.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { callCore } from '../../data/commands';
import { hookRuntime } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { switchCart } from './carts';
import { SAVE_DELAY_MS, type RegisterSessionState } from './saved_state';
import { openTestCarts, settle } from './carts_test_till';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));

type Outcome = 'moved, its reply lost' | 'moved, its reply and the read-back lost' | 'refused';
const milk = { id: 'p-milk', name: 'Lait', quantity: 2, price: 250 };
const heldThere = (): RegisterSessionState => ({
  registerId: 'register-2',
  activeClient: 1,
  discount: 0,
  discountType: 'amount',
  clientCarts: { '1': [milk] },
  updatedAt: '2027-01-03T09:00:00.000Z',
});

// The core as the take-over leaves it: the source's row moved onto this
// till's register with the transfer's time, and a resend answered while that
// row still carries it. One call at a time, in the order they came.
const core = vi.hoisted(() => ({
  here: null as RegisterSessionState | null,
  there: null as RegisterSessionState | null,
  movedAt: '',
  outcome: 'refused' as string,
  held: [] as (() => void)[],
  queue: Promise.resolve() as Promise<unknown>,
  busy: 0,
  failingLoads: 0,
}));
vi.mock('../../data/commands', async () => {
  const { oneCallAtATime } = await import('../../test_support/one_call_at_a_time');
  const answer = async (name: string, args: Record<string, unknown>) => {
    if (name === 'register_load_session') {
      if (core.failingLoads > 0) {
        core.failingLoads -= 1;
        throw 'kr:ipc.lost';
      }
      return core.here;
    }
    if (name === 'register_save_session') {
      core.here = args.session as RegisterSessionState;
      return { ok: true };
    }
    if (name === 'register_transfer_held_session') {
      if (!core.there) {
        if (core.here && core.here.updatedAt === core.movedAt) return core.here;
        throw 'Vente en attente introuvable';
      }
      await new Promise<void>((resolve) => core.held.push(resolve));
      if (core.outcome === 'refused') throw "La caisse cible contient déjà une vente; terminez-la ou videz-la d'abord";
      if (core.outcome === 'moved, its reply and the read-back lost') core.failingLoads = 1;
      core.movedAt = '2027-01-03T10:00:00.000Z';
      core.here = { ...core.there, registerId: 'register-main', updatedAt: core.movedAt, ownerUserId: 'u-1' };
      core.there = null;
      throw 'kr:ipc.lost';
    }
    return null;
  };
  const callCore = oneCallAtATime(core, answer);
  return { callCore, invokeAsSignedIn: callCore };
});
vi.mock('../../data/log', () => ({ logFailure: () => undefined }));

const openTill = () => openTestCarts();
const linesHere = () => (core.here?.clientCarts?.['1'] ?? []).map((l) => l.id);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
  Object.assign(core, { here: null, there: heldThere(), movedAt: '', held: [], queue: Promise.resolve(), busy: 0, failingLoads: 0 });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('a take-over that fails on the till', () => {
  it.each<[Outcome, boolean]>([
    ['moved, its reply lost', true],
    ['moved, its reply lost', false],
    ['moved, its reply and the read-back lost', true],
    ['moved, its reply and the read-back lost', false],
    ['refused', true],
    ['refused', false],
  ])('%s (a save held meanwhile: %s)', async (outcome, heldSave) => {
    core.outcome = outcome;
    const till = openTill();
    await settle(() => till.carts().loaded);
    if (heldSave) till.carts().update((t) => switchCart(t, 2));
    const taking = till
      .carts()
      .whileRecording(() => callCore('register_transfer_held_session', { sourceRegisterId: 'register-2' }), 'take-over');
    await settle(() => core.held.length === 1);
    // The save a second after the change comes due while the take-over is on its way.
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    core.held[0]();
    await expect(taking).rejects.toBeDefined();
    await settle(() => core.busy === 0);
    // The till's next change saves on.
    till.carts().update((t) => switchCart(t, 3));
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await settle(() => core.busy === 0);

    const shown = till.carts().current().carts[1].lines.map((l) => l.id);
    if (outcome === 'moved, its reply and the read-back lost') {
      // The moved sale stays stored here, off the screen until it is read back.
      expect(linesHere()).toEqual(['p-milk']);
      expect(till.carts().unread).not.toBeNull();
      await till.carts().readAgain();
      expect(till.carts().unread).toBeNull();
      expect(till.carts().current().carts[1].lines.map((l) => l.id)).toEqual(['p-milk']);
      expect(linesHere()).toEqual(['p-milk']);
    } else if (outcome === 'moved, its reply lost') {
      // The moved sale is on the screen and still stored on this register.
      expect(shown).toEqual(['p-milk']);
      expect(linesHere()).toEqual(['p-milk']);
    } else {
      // Nothing moved: the sale is still held where it was, and this register holds no line.
      expect(core.there?.clientCarts['1'].map((l) => l.id)).toEqual(['p-milk']);
      expect(shown).toEqual([]);
      expect(linesHere()).toEqual([]);
    }
    till.leave();
  });
});
