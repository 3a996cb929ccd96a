import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Sale } from '../../data/sales_types';

const classicReceiptBytes = vi.fn((..._args: unknown[]) => new Uint8Array([1]));
const receiptPreview = vi.fn(async (..._args: unknown[]) => null);
vi.mock('../../receipts', async (original) => ({
  ...(await original<typeof import('../../receipts')>()),
  classicReceiptBytes: (...args: unknown[]) => classicReceiptBytes(...args),
  receiptPreview: (...args: unknown[]) => receiptPreview(...args),
  canvasRasteriser: () => null,
  readShopIdentity: () => ({}),
}));
vi.mock('../kit/prefs', () => ({ readPrefs: () => ({ printer: { destination: 'bt:printer' }, paper: 58 }) }));
vi.mock('../settings/printer_rules', () => ({ printJobs: vi.fn(async () => undefined) }));
const callCore = vi.fn(async (..._args: unknown[]): Promise<unknown> => undefined);
vi.mock('../../data/commands', () => ({ callCore: (...args: unknown[]) => callCore(...args) }));

const { printReceiptOnPhone, shareReceiptImage } = await import('./receipt_actions');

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

describe("the phone's receipt picture", () => {
  it('prints weighed goods by their unit, as the printed receipt of the sale does', async () => {
    callCore.mockImplementation(async (name: unknown) =>
      name === 'products_by_ids' ? [{ id: 'tomato', unit: 'kg' }, { id: 'jar', unit: 'pcs' }, null] : undefined,
    );
    const weighed = {
      id: 'sale-3',
      items: [
        { id: 'tomato', name: 'Tomates', quantity: 0.45, price: 400, cost: 0, vatRate: 0 },
        { id: 'jar', name: 'Confiture', quantity: 2, price: 300, cost: 0, vatRate: 0 },
        { id: 'gone', name: 'Article retiré', quantity: 1, price: 10, cost: 0, vatRate: 0 },
      ],
    } as unknown as Sale;
    await shareReceiptImage(weighed, 'fr', 'DA', t);
    expect(receiptPreview).toHaveBeenCalledTimes(1);
    expect(receiptPreview.mock.calls[0][0]).toMatchObject({ units: { tomato: 'kg', jar: 'pcs' } });
  });
});
