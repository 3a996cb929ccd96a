// A cart switched while its payment or direct return is still being
// prepared (the sales options read again, the work session started at the
// first operation): the sale must be of the cart the cashier paid, and that
// cart the one emptied. Paid for one cart and recorded for another, the till
// emptied the unpaid cart, its lines lost, and kept the sold one on screen to
// be sold again; a return took its lines out of the other cart.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hookRuntime } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { addLine, switchCart } from '../cart/carts';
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
  sold: [] as { id: string; items: { id: string }[] }[],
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
const tea: CartItem = { id: 'p-tea', name: 'Thé', quantity: 2, price: 100 };
const storedCart = (n: number) => (core.stored as RegisterSessionState | null)?.clientCarts?.[String(n)] ?? [];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
  Object.assign(core, { stored: null, sales: [], queue: Promise.resolve(), busy: 0, held: [], sold: [] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('a cart switched while its payment is prepared', () => {
  it('sells nothing of another cart and empties no unpaid one', async () => {
    let options!: () => void;
    const till = openTestTill(() => new Promise((r) => (options = () => r({ financialOnlyMode: true }))));
    await settle(() => till.carts().loaded);
    till.carts().update((t) => addLine(switchCart(addLine(t, milk), 2), tea));
    till.carts().update((t) => switchCart(t, 1));
    const paid = till.pay().checkout({ method: 'cash', received: 250 });
    await settle(() => options !== undefined);
    till.carts().update((t) => switchCart(t, 2));
    options();
    // A checkout sent is recorded as it was sent.
    for (let i = 0; i < 20 && core.held.length === 0; i++) await vi.advanceTimersByTimeAsync(0);
    if (core.held.length > 0) core.held[0](true);
    await paid;
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    await settle(() => core.busy === 0);
    const shown = (n: 1 | 2) => till.carts().current().carts[n].lines.map((l) => l.id);
    const stored = (n: number) => storedCart(n).map((l) => l.id);
    const recorded = core.sales.length;
    if (recorded === 0) {
      // Nothing sold: both carts still there, on screen and stored.
      expect([shown(1), shown(2)]).toEqual([['p-milk'], ['p-tea']]);
    } else {
      // The cart paid was sold and emptied; the other one stays.
      expect(core.sold.map((s) => s.items.map((i) => i.id))).toEqual([['p-milk']]);
      expect([shown(1), shown(2)]).toEqual([[], ['p-tea']]);
      expect([stored(1), stored(2)]).toEqual([[], ['p-tea']]);
    }
    till.leave();
  });
});

describe('a cart switched while its direct return is prepared', () => {
  it('takes nothing out of the cart shown by then', async () => {
    let session!: () => void;
    const till = openTestTill(
      async () => ({ financialOnlyMode: true }),
      () => new Promise((r) => (session = () => r({ id: 'ws-1', businessDate: '2027-01-03' }))),
    );
    await settle(() => till.carts().loaded);
    till.carts().update((t) => addLine(switchCart(addLine(t, milk), 2), { ...milk, quantity: 3 }));
    till.carts().update((t) => switchCart(t, 1));
    const returned = till.pay().refund(till.carts().current().carts[1].lines, false, 'Défaut');
    await settle(() => session !== undefined);
    till.carts().update((t) => switchCart(t, 2));
    session();
    for (let i = 0; i < 20 && core.held.length === 0; i++) await vi.advanceTimersByTimeAsync(0);
    if (core.held.length > 0) core.held[0](true);
    await returned;
    await settle(() => core.busy === 0);
    // Cart 2's three units were not returned nor taken out.
    expect(till.carts().current().carts[2].lines.map((l) => [l.id, l.quantity])).toEqual([['p-milk', 3]]);
    if (core.sales.length === 0) expect(till.carts().current().carts[1].lines.map((l) => l.id)).toEqual(['p-milk']);
    till.leave();
  });
});
