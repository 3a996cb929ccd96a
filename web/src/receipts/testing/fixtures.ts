// Small sales and settings for the receipt tests.
import type { Sale } from '../../data/sales_types';
import { EMPTY_IDENTITY, type ShopIdentity } from '../identity';
import type { ReceiptJob } from '../receipt_job';
import { readPrintSettings } from '../receipt_settings';

export function sale(overrides: Partial<Sale> = {}): Sale {
  return {
    id: 'sale-0001-abc123',
    timestamp: '2026-03-05T10:15:00',
    items: [
      { id: 'p1', name: 'Cafe moulu', quantity: 2, price: 250, cost: 0, vatRate: 19, barcode: '6130001' },
      { id: 'p2', name: 'Sucre', quantity: 1, price: 120, cost: 0, vatRate: 0 },
    ],
    subtotal: 620,
    discount: 0,
    discountType: 'percent',
    total: 620,
    paymentMethod: 'cash',
    clientNumber: 1,
    cashierName: 'Amine',
    cashierId: 'u-1',
    ...overrides,
  };
}

export function identity(overrides: Partial<ShopIdentity> = {}): ShopIdentity {
  return { ...EMPTY_IDENTITY, tradeName: 'Epicerie Nour', address: '12 rue des Oliviers', city: 'Blida', ...overrides };
}

export function job(receipt: Record<string, unknown> = {}, overrides: Partial<ReceiptJob> = {}): ReceiptJob {
  return {
    sale: sale(),
    identity: identity(),
    settings: readPrintSettings({ receipt, hardware: { printer: { enabled: true, port: 'tcp://127.0.0.1:9100' } } }),
    tillLanguage: 'fr',
    currency: 'DA',
    ...overrides,
  };
}

/** Index of `needle` in `hay`, or -1. */
export function indexOfBytes(hay: Uint8Array, needle: ArrayLike<number>, from = 0): number {
  outer: for (let i = from; i + needle.length <= hay.length; i++) {
    for (let j = 0; j < needle.length; j++) if (hay[i + j] !== needle[j]) continue outer;
    return i;
  }
  return -1;
}

export function countBytes(hay: Uint8Array, needle: ArrayLike<number>): number {
  let n = 0;
  for (let i = indexOfBytes(hay, needle); i >= 0; i = indexOfBytes(hay, needle, i + 1)) n++;
  return n;
}
