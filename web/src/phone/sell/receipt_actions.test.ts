import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Sale } from '../../data/sales_types';

const classicReceiptBytes = vi.fn((..._args: unknown[]) => new Uint8Array([1]));
vi.mock('../../receipts', async (original) => ({
  ...(await original<typeof import('../../receipts')>()),
  classicReceiptBytes: (...args: unknown[]) => classicReceiptBytes(...args),
  canvasRasteriser: () => null,
  readShopIdentity: () => ({}),
}));
vi.mock('../kit/prefs', () => ({ readPrefs: () => ({ printer: { destination: 'bt:printer' }, paper: 58 }) }));
vi.mock('../settings/printer_rules', () => ({ printJobs: vi.fn(async () => undefined) }));

const { printReceiptOnPhone } = await import('./receipt_actions');

const sale = { id: 'sale-1' } as Sale;
const t = (key: string) => key;

describe("the phone's printed receipt", () => {
  beforeEach(() => classicReceiptBytes.mockClear());
  it.each([
    ['fr', 'DA', 'DA'],
    ['ar', 'DA', 'دج'],
    ['ar', '', 'دج'],
    ['ar', 'EUR', 'EUR'],
  ] as const)('in %s with the shop currency %j writes %s', async (language, currency, printed) => {
    await printReceiptOnPhone(sale, language, currency, t);
    expect(classicReceiptBytes).toHaveBeenCalledTimes(1);
    expect(classicReceiptBytes.mock.calls[0][4]).toBe(printed);
  });

  it('a sale put on account with a deposit prints the deposit, so that the rest to pay is what the account holds', async () => {
    const credit = { id: 'sale-2', paymentMethod: 'credit', total: 1000 } as Sale;
    await printReceiptOnPhone(credit, 'fr', 'DA', t, undefined, 300);
    expect(classicReceiptBytes.mock.calls[0][5]).toMatchObject({ paidNow: 300 });
    await printReceiptOnPhone({ ...credit, paymentMethod: 'cash' } as Sale, 'fr', 'DA', t, undefined, 300);
    expect(classicReceiptBytes.mock.calls[1][5]).not.toHaveProperty('paidNow');
  });
});
