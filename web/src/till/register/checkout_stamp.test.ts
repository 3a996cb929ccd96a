// The stamp duty of a cash sale is the core's to decide, from the sales
// options it reads as it records the sale. The payment dialog worked out the
// amount to collect from the options it last read: when the stamp duty was
// switched on in between, the core records (and the drawer expects) more than
// the cashier collected, and the cashier must be told what is still missing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hookRuntime } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { addLine } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import type { PaymentChoice } from '../payment/PaymentDialog';
import { openTestTill, settle } from './checkout_test_till';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));

const core = vi.hoisted(() => ({
  stored: null as unknown,
  // The stamp duty the core adds to a cash sale as it records it.
  stamp: 0,
  toasts: [] as { title?: string; description?: string; variant?: string }[],
}));
vi.mock('../../data/commands', () => {
  const callCore = async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'register_load_session') return core.stored;
    if (name === 'register_save_session') {
      core.stored = args.session;
      return { ok: true };
    }
    if (name === 'sales_finalize_register_checkout') {
      const payload = args.payload as { sale: { total: number; paymentMethod: string } };
      const stamp = payload.sale.paymentMethod === 'cash' ? core.stamp : 0;
      return { ...payload.sale, stampDuty: stamp, total: payload.sale.total + stamp, timestamp: '2027-01-03T10:00:00.000Z' };
    }
    return [];
  };
  return { callCore, invokeAsSignedIn: callCore };
});
vi.mock('../../i18n/LanguageProvider', () => ({
  useT: () => ({ t: (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key), language: 'fr' }),
}));
vi.mock('../../shell/QuestionDialog', () => ({ useQuestions: () => ({ confirm: async () => true }) }));
vi.mock('../../shell/StoreProfileProvider', () => ({ useStoreProfile: () => ({ profile: { defaults: { currency: 'DA' } } }) }));
vi.mock('../../shell/Toasts', () => ({ useToast: () => (toast: (typeof core.toasts)[number]) => core.toasts.push(toast) }));
vi.mock('../TillDialog', () => ({ useMoney: () => ({ money: (v: number) => v.toFixed(2) }) }));
vi.mock('../print_after_sale', () => ({
  printAfterSale: async () => ({}),
  printDeliveryNoteAfterSale: async () => ({}),
}));
vi.mock('../../data/log', () => ({ logFailure: () => undefined }));

const radio: CartItem = { id: 'p-radio', name: 'Radio', quantity: 1, price: 1000 };
const openTill = () => openTestTill(async () => ({ financialOnlyMode: true, enableStampDuty: core.stamp > 0 }));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
  Object.assign(core, { stored: null, stamp: 0, toasts: [] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('a cash sale the core stamps with a duty the payment dialog did not show', () => {
  it.each<[string, number, PaymentChoice, string | null]>([
    // Collected the cart's 1,000 as the dialog asked: 10 are missing.
    ['exact cash, the duty switched on meanwhile', 10, { method: 'cash', received: 1000 }, '10.00'],
    ['a quick cash sale, the duty switched on meanwhile', 10, { method: 'cash' }, '10.00'],
    ['1,005 handed over, the duty switched on meanwhile', 10, { method: 'cash', received: 1005 }, '5.00'],
    // Enough was handed over: the change is what is told.
    ['1,050 handed over, the duty switched on meanwhile', 10, { method: 'cash', received: 1050 }, null],
    ['exact cash, no duty', 0, { method: 'cash', received: 1000 }, null],
    ['a card', 10, { method: 'card' }, null],
  ])('%s', async (_case, stamp, choice, missing) => {
    core.stamp = stamp;
    const till = openTill();
    await settle(() => till.carts().loaded);
    till.carts().update((t) => addLine(t, radio));
    await till.pay().checkout(choice, 'skip');
    const done = core.toasts.filter((x) => x.title === 'till.pay.done');
    expect(done).toHaveLength(1);
    const told = core.toasts.map((x) => `${x.title ?? ''} ${x.description ?? ''}`).join(' | ');
    if (missing === null) expect(told).not.toContain('till.pay.missingStamp');
    else expect(told).toContain(`till.pay.missingStamp {"amount":"${missing}"}`);
    till.leave();
  });
});
