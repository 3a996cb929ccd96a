// What the receipt of a sale on a customer's account says was taken from the
// customer's credit and what stays owed comes from the account as the sale
// left it, read again once the sale is recorded: the balance the payment
// dialog showed may be older (another till used the credit meanwhile), and
// a sale put wholly on the account uses the customer's credit too.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hookRuntime } from '../../test_support/hook_runner';
import { fakePage } from '../../test_support/fake_page';
import { addLine, assignCustomer } from '../cart/carts';
import type { CartItem } from '../cart/cart_types';
import type { PaymentChoice } from '../payment/PaymentDialog';
import { openTestTill, settle } from './checkout_test_till';

vi.mock('react', async (original) => ({ ...(await original<object>()), ...hookRuntime }));

const core = vi.hoisted(() => ({
  stored: null as unknown,
  // The customer's balance once the sale (and its deposit) is recorded; null: the read fails.
  after: null as number | null,
  printed: [] as { creditUsed?: number | null; paidNow?: number | null }[],
  toasts: [] as { title?: string; description?: string; variant?: string }[],
  // The id each read of the contacts asked for (undefined: the whole list).
  contactReads: [] as unknown[],
  others: Array.from({ length: 3 }, (_, i) => ({ id: `c-other-${i}`, name: `Client ${i}`, balance: 0 })),
}));
vi.mock('../../data/commands', () => {
  const callCore = async (name: string, args: Record<string, unknown> = {}) => {
    if (name === 'register_load_session') return core.stored;
    if (name === 'register_save_session') {
      core.stored = args.session;
      return { ok: true };
    }
    if (name === 'sales_finalize_register_checkout') {
      const payload = args.payload as { sale: Record<string, unknown> };
      return { ...payload.sale, stampDuty: 0, timestamp: '2027-01-03T10:00:00.000Z' };
    }
    if (name === 'get_contacts') {
      core.contactReads.push(args.id);
      if (core.after === null) throw new Error('hors ligne');
      // The whole list of a shop of many customers, or the one asked for.
      const lina = { id: 'c-1', name: 'Lina', balance: core.after };
      return args.id === undefined ? [...core.others, lina] : [lina].filter((c) => c.id === args.id);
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
  printAfterSale: async (_sale: unknown, _mode: unknown, _l: unknown, _c: unknown, extras: (typeof core.printed)[number]) => {
    core.printed.push(extras);
    return {};
  },
  printDeliveryNoteAfterSale: async () => ({}),
}));
vi.mock('../../data/log', () => ({ logFailure: () => undefined }));

const radio: CartItem = { id: 'p-radio', name: 'Radio', quantity: 1, price: 100 };
const openTill = () => openTestTill(async () => ({ financialOnlyMode: true }));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  fakePage();
  Object.assign(core, { stored: null, after: null, printed: [], toasts: [], contactReads: [] });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the credit used and the rest owed on the receipt of a sale on account', () => {
  it.each<[string, number, PaymentChoice, number | null, { creditUsed: number; rest?: string }]>([
    // 30 of credit, all on the account: 30 used, 70 owed.
    ['a sale wholly on the account of a customer holding credit', 30, { method: 'credit' }, -70, { creditUsed: 30 }],
    // The dialog saw 100 of credit; another till used it before this sale.
    [
      'credit the dialog saw, used meanwhile at another till',
      100,
      { method: 'credit', deposit: 0, creditUsed: 100, remainder: 0, change: 0 },
      -100,
      { creditUsed: 0 },
    ],
    // 40 paid now on a debt-free account, booked with the sale: no credit used, 60 owed.
    [
      'a deposit on a debt-free account',
      0,
      { method: 'credit', deposit: 40, creditUsed: 0, remainder: 60, change: 0 },
      -60,
      { creditUsed: 0, rest: '60.00' },
    ],
    // The dialog saw 30 of credit but the customer had 50: 40 paid now, 10 left to them.
    [
      'more credit than the dialog saw',
      30,
      { method: 'credit', deposit: 40, creditUsed: 30, remainder: 30, change: 0 },
      -10,
      { creditUsed: 50, rest: '10.00' },
    ],
    // The account cannot be read again: what the dialog worked out stands.
    [
      'the account not read again',
      100,
      { method: 'credit', deposit: 0, creditUsed: 100, remainder: 0, change: 0 },
      null,
      { creditUsed: 100 },
    ],
  ])('%s', async (_case, balance, choice, after, expected) => {
    core.after = after;
    const till = openTill();
    await settle(() => till.carts().loaded);
    till.carts().update((t) => assignCustomer(addLine(t, radio), t.active, { id: 'c-1', name: 'Lina', balance }));
    await till.pay().checkout(choice, 'print');
    await settle(() => core.printed.length > 0);
    expect(core.printed[0].creditUsed ?? 0).toBeCloseTo(expected.creditUsed, 6);
    // The account is read again for that customer alone, never the whole list.
    expect(core.contactReads.length).toBeGreaterThan(0);
    expect(core.contactReads.every((id) => id === 'c-1')).toBe(true);
    if (expected.rest) {
      const told = core.toasts.map((x) => x.description ?? '').join(' | ');
      expect(told).toContain(`"rest":"${expected.rest}"`);
    }
    till.leave();
  });
});
