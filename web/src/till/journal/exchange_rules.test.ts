import { describe, expect, it } from 'vitest';
import type { ExchangeReply, Sale } from '../../data/sales_types';
import { articleForEnter, exchangeProblem, exchangeSender, exchangeTotals, searchReplacements, shortReplacements, stepQuantity, type Replacement } from './exchange_rules';

const sale: Sale = {
  id: 'sale-1',
  timestamp: '2026-03-02T10:00:00.000Z',
  items: [
    { id: 'a', name: 'a', price: 600, quantity: 1, cost: 0, vatRate: 0 },
    { id: 'b', name: 'b', price: 400, quantity: 1, cost: 0, vatRate: 0 },
  ],
  subtotal: 1000,
  discount: 0,
  total: 1000,
  stampDuty: 10,
  paymentMethod: 'cash',
  clientNumber: 1,
  cashierName: 'Caissier',
  cashierId: 'u1',
};
const repl = (price: number, quantity: number, stock = 10): Replacement => ({ productId: `p${price}`, name: `p${price}`, price, quantity, stock });

describe('exchange difference', () => {
  it.each([
    ['a dearer replacement: to collect', [repl(500, 1)], { returned: 396, replacement: 500, difference: 104, settlement: 'collect' }],
    ['a cheaper one: to refund', [repl(100, 2)], { returned: 396, replacement: 200, difference: -196, settlement: 'refund' }],
    ['the same value: none', [repl(198, 2)], { returned: 396, replacement: 396, difference: 0, settlement: 'none' }],
    ['a price with a half cent, as the books round it', [repl(1.005, 1)], { returned: 396, replacement: 1.01, difference: -394.99, settlement: 'refund' }],
  ] as const)('%s', (_, replacements, want) => {
    expect(exchangeTotals(sale, ['b'], replacements)).toEqual(want);
  });
});

describe('what may be sent', () => {
  it.each([
    ['a short reason', 'ab', [repl(1, 1)], 'journal.exchange.reasonLength'],
    ['no replacement', 'Taille', [], 'journal.exchange.noReplacement'],
    ['replacements all at 0', 'Taille', [repl(1, 0)], 'journal.exchange.noReplacement'],
    ['both given', 'Taille', [repl(1, 1)], null],
  ] as const)('%s', (_, reason, replacements, want) => {
    expect(exchangeProblem(reason, replacements)).toBe(want);
  });
  it('steps quantities, never below 0', () => {
    expect([stepQuantity(1, -1), stepQuantity(0, -1), stepQuantity(2, 1)]).toEqual([0, 0, 3]);
  });
  it('counts replacements beyond their stock, unless money only is tracked', () => {
    const list = [repl(1, 3, 2), repl(2, 2, 2), repl(3, 2.00005, 2)];
    expect(shortReplacements(list, false).map((r) => r.productId)).toEqual(['p1']);
    expect(shortReplacements(list, true)).toEqual([]);
  });
  it('finds active products by name or code, 8 at most', () => {
    const products = [
      { id: '1', name: 'Chemise bleue', price: 1, barcodes: ['613'] },
      { id: '2', name: 'Chemise rouge', price: 1, isActive: false },
      ...Array.from({ length: 10 }, (_, i) => ({ id: `x${i}`, name: `Pull ${i}`, price: 1, barcodes: [`999${i}`] })),
    ];
    expect(searchReplacements(products, 'chemise').map((p) => p.id)).toEqual(['1']);
    expect(searchReplacements(products, '613').map((p) => p.id)).toEqual(['1']);
    expect(searchReplacements(products, '999')).toHaveLength(8);
    expect(searchReplacements(products, '  ')).toEqual([]);
  });

  it.each([
    ['a scanned code is the article with that code, among others that contain it', '6130001', 'short'],
    ['a search that shows one article', 'chemise bl', 'long'],
    ['several left to choose from', 'chemise', undefined],
    ['an inactive article is never added', '6130009', undefined],
    ['an empty box', ' ', undefined],
  ])('Enter: %s', (_, text, id) => {
    const products = [
      { id: 'long', name: 'Chemise bleue', price: 1, barcodes: ['61300012'] },
      { id: 'short', name: 'Chemise verte', price: 1, barcodes: ['6130001'] },
      { id: 'off', name: 'Pull', price: 1, barcodes: ['6130009'], isActive: false },
    ];
    expect(articleForEnter(products, text)?.id).toBe(id);
  });
});

describe('exchange attempts', () => {
  const input = { sale, returnedIds: ['b'], replacements: [repl(500, 1), repl(9, 0)], reason: ' Taille ', creditLimitOverride: false, confirmedNoStock: false };
  it('a retry after a lost reply and the limit override keep the dialog’s attempt id; a new dialog draws another', async () => {
    const sent: Record<string, unknown>[] = [];
    let fail = true;
    const call = async (_: string, args: Record<string, unknown>) => {
      sent.push(args);
      if (fail) {
        fail = false;
        throw new Error('connection reset');
      }
      return {} as ExchangeReply;
    };
    let n = 0;
    const sender = exchangeSender(call, () => `att-${++n}`);
    await expect(sender.send(input)).rejects.toThrow('connection reset');
    await sender.send(input);
    await sender.send({ ...input, creditLimitOverride: true });
    expect(sent.map((a) => a.attemptId)).toEqual(['att-1', 'att-1', 'att-1']);
    expect(sent[0]).toMatchObject({ sourceSaleId: 'sale-1', returnedItemIds: ['b'], replacements: [{ productId: 'p500', quantity: 1 }], reason: 'Taille' });
    expect(sent[2].creditLimitOverride).toBe(true);
    expect(exchangeSender(call, () => `att-${++n}`).attemptId).toBe('att-2');
  });
});
