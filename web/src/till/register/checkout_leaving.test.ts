// The till left while a checkout or a direct return is still on its way:
// whatever the till writes of its carts as it goes (the save a second after
// the last change, the save on leaving or on the window closing) reaches
// the core after the sale, which stored the emptied cart with it. The till
// opened again must not show the cart just sold, or the cashier sells it
// twice; a checkout that fails keeps its cart.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hookRuntime } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { addLine } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import { SAVE_DELAY_MS, type RegisterSessionState } from '../cart/saved_state';
import { openTestTill, settle } from './checkout_test_till';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));

// The core: one call at a time in the order they came, as its database lock
// runs them; a checkout or return waits for the test's word.
const core = vi.hoisted(() => ({
  stored: null as unknown,
  sales: [] as string[],
  queue: Promise.resolve() as Promise<unknown>,
  busy: 0,
  held: [] as ((ok: boolean) => void)[],
}));
vi.mock('../../data/commands', async () => {
  const { oneCallAtATime } = await import('../../test_support/one_call_at_a_time');
  const { heldCheckoutAnswer } = await import('./held_checkout_core');
  const callCore = oneCallAtATime(core, heldCheckoutAnswer(core));
  return { callCore, invokeAsSignedIn: callCore };
});
vi.mock('../../i18n/LanguageProvider', () => ({ useT: () => ({ t: (key: string) => key, language: 'fr' }) }));
vi.mock('../../shell/QuestionDialog', () => ({ useQuestions: () => ({ confirm: async () => true }) }));
vi.mock('../../shell/StoreProfileProvider', () => ({ useStoreProfile: () => ({ profile: { defaults: { currency: 'DA' } } }) }));
vi.mock('../../shell/Toasts', () => ({ useToast: () => () => undefined }));
vi.mock('../TillDialog', () => ({ useMoney: () => ({ money: String }) }));
vi.mock('../print_after_sale', () => ({
  printAfterSale: async () => ({}),
  printDeliveryNoteAfterSale: async () => ({}),
}));
vi.mock('../../data/log', () => ({ logFailure: () => undefined }));

const milk: CartItem = { id: 'p-milk', name: 'Lait', quantity: 1, price: 250 };
const openTill = () => openTestTill(async () => ({ financialOnlyMode: true }));
const storedCart = (n: number) => (core.stored as RegisterSessionState | null)?.clientCarts?.[String(n)] ?? [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
  Object.assign(core, { stored: null, sales: [], queue: Promise.resolve(), busy: 0, held: [] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

type Leaving = 'the screen left' | 'the window closed' | 'the save delay passed, then the screen left';
const leave = async (till: ReturnType<typeof openTill>, how: Leaving) => {
  if (how === 'the save delay passed, then the screen left') await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
  if (how === 'the window closed') window.dispatchEvent(new Event('pagehide'));
  till.leave();
};

describe('the till left while its cart is being paid', () => {
  it.each<[Leaving, 'sale' | 'return', boolean]>([
    ['the screen left', 'sale', true],
    ['the window closed', 'sale', true],
    ['the save delay passed, then the screen left', 'sale', true],
    ['the screen left', 'return', true],
    ['the screen left', 'sale', false],
    ['the save delay passed, then the screen left', 'sale', false],
  ])('%s during a %s (recorded: %s)', async (how, kind, succeeds) => {
    const till = openTill();
    await settle(() => till.carts().loaded);
    till.carts().update((t) => addLine(t, milk));
    const paid =
      kind === 'sale'
        ? till.pay().checkout({ method: 'cash', received: 250 })
        : till.pay().refund(till.carts().current().carts[1].lines, true, 'Défaut');
    await settle(() => core.held.length === 1);
    await leave(till, how);
    core.held[0](succeeds);
    await paid;
    await settle(() => core.busy === 0);

    const again = openTill();
    await settle(() => again.carts().loaded);
    await settle(() => core.busy === 0);
    const shown = again.carts().current().carts[1].lines.map((l) => [l.id, l.quantity]);
    if (succeeds) {
      // Recorded once, and neither the screen nor the register holds it any more.
      expect(core.sales).toHaveLength(1);
      expect(shown).toEqual([]);
      expect(storedCart(1)).toEqual([]);
    } else {
      // Nothing recorded: the cart is still there to be paid.
      expect(core.sales).toHaveLength(0);
      expect(shown).toEqual([['p-milk', 1]]);
      expect(storedCart(1).map((l) => l.id)).toEqual(['p-milk']);
    }
    again.leave();
  });
});

describe('the till kept open through a checkout slower than the save delay', () => {
  it.each([true, false])('writes the register as the checkout left the cart (recorded: %s)', async (succeeds) => {
    const till = openTill();
    await settle(() => till.carts().loaded);
    till.carts().update((t) => addLine(t, milk));
    const paid = till.pay().checkout({ method: 'cash', received: 250 });
    await settle(() => core.held.length === 1);
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    core.held[0](succeeds);
    await paid;
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await settle(() => core.busy === 0);
    expect(till.carts().current().carts[1].lines).toHaveLength(succeeds ? 0 : 1);
    expect(storedCart(1)).toHaveLength(succeeds ? 0 : 1);
    till.leave();
  });
});
