import { describe, expect, it } from 'vitest';
import type { Sale } from '../data/sales_types';
import { printDeliveryNoteAfterSale } from './print_after_sale';

const sale = {
  id: 'sale-1',
  timestamp: '2026-03-02T09:00:00.000Z',
  items: [
    { id: 'p-milk', name: 'Lait', quantity: 2, price: 250 },
    { id: 'p-back', name: 'Retour', quantity: -1, price: 30 },
    { id: 'p-bread', name: 'Pain', quantity: 1, price: 30 },
  ],
  subtotal: 530,
  total: 530,
  discount: 0,
  discountType: 'percent',
  paymentMethod: 'cash',
} as unknown as Sale;

const note = {
  number: 'BL-2026-0001',
  issuedAt: '2026-03-02T09:00:01.000Z',
  sourceSaleId: 'sale-1',
  lines: [
    { lineNo: 1, sourceLineNo: 1, description: 'Lait', quantity: 2, unit: '' },
    { lineNo: 2, sourceLineNo: 3, description: 'Pain', quantity: 1, unit: '' },
  ],
  status: 'issued',
};

describe('the delivery note printed after a sale', () => {
  it('issues the items of positive quantity by position, then prints the note', async () => {
    const asked: Record<string, unknown>[] = [];
    const printed: string[] = [];
    const out = await printDeliveryNoteAfterSale(
      sale,
      'fr',
      'DA',
      async (args) => {
        asked.push(args);
        return note;
      },
      (html) => printed.push(html),
    );
    expect(out.failure).toBeUndefined();
    expect(asked).toEqual([
      { saleId: 'sale-1', lines: [{ sourceLineNo: 1, quantity: 2 }, { sourceLineNo: 3, quantity: 1 }], note: '', driver: null, vehicle: null },
    ]);
    expect(printed).toHaveLength(1);
    expect(printed[0]).toContain('BL-2026-0001');
  });

  it.each([
    ['a refusal', () => Promise.reject(new Error('kr:documents.identity-incomplete'))],
    ['an empty reply', () => Promise.resolve(null)],
  ])('answers %s as a failure and prints nothing', async (_, issue) => {
    const printed: string[] = [];
    const out = await printDeliveryNoteAfterSale(sale, 'fr', 'DA', issue, (html) => printed.push(html));
    expect(out.failure).toBeDefined();
    expect(printed).toEqual([]);
  });
});
