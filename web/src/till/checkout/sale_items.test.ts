import { describe, expect, it } from 'vitest';
import { addMonths, saleItems } from './sale_items';
import type { CartItem } from '../cart/cart_types';

describe('sale items', () => {
  it('shares a bundle price in proportion to its components', () => {
    const bundle: CartItem = {
      id: 'bundle:b1',
      name: 'Petit déj',
      quantity: 2,
      price: 150,
      bundleComponents: [
        { productId: 'p1', name: 'Café', quantity: 1, unitPrice: 100 },
        { productId: 'p2', name: 'Croissant', quantity: 2, unitPrice: 50 },
      ],
    };
    expect(saleItems([bundle], '2026-01-31')).toEqual([
      expect.objectContaining({ id: 'p1', name: 'Petit déj / Café', quantity: 2, price: 75, cost: 0 }),
      expect.objectContaining({ id: 'p2', name: 'Petit déj / Croissant', quantity: 4, price: 37.5 }),
    ]);
  });

  it('names pack lines after the line and counts packs', () => {
    const pack: CartItem = {
      id: 'pack:p1:0',
      name: 'Eau - Pack 6',
      quantity: 3,
      price: 240,
      bundleComponents: [{ productId: 'p1', name: 'Eau', quantity: 6, unitPrice: 45 }],
    };
    expect(saleItems([pack], '2026-01-01')[0]).toMatchObject({ id: 'p1', name: 'Eau - Pack 6', quantity: 18, price: 40, packCount: 3 });
  });

  it('gives warranty ends to sold units only, keeping the day when the month allows', () => {
    const phone: CartItem = { id: 'ph', name: 'Tel', quantity: 1, price: 100, serials: ['IMEI1'] };
    const back: CartItem = { ...phone, id: 'ph2', quantity: -1 };
    const items = saleItems([phone, back], '2026-01-31', () => 1);
    expect(items[0]).toMatchObject({ serials: ['IMEI1'], warrantyUntil: '2026-02-28' });
    expect(items[1].warrantyUntil).toBeUndefined();
    expect(addMonths('2026-11-15', 14)).toBe('2028-01-15');
  });

  it('carries the promotion only for promotion-priced lines', () => {
    const promo: CartItem = { id: 'p', name: 'P', quantity: 1, price: 80, priceTier: 'promotion', promotionRuleId: 'r', promotionSavings: 20 };
    expect(saleItems([promo], '2026-01-01')[0]).toMatchObject({ promotionRuleId: 'r', promotionSavings: 20 });
    expect(saleItems([{ ...promo, priceTier: 'retail' }], '2026-01-01')[0].promotionRuleId).toBeUndefined();
  });

  // A "2+1" offer: one line of three at 200 that saves 100. Each unit sold
  // carries its share of the price and of the savings, as the receipt and the
  // campaign's results read them per unit.
  it('shares an offer line savings per unit, as its price', () => {
    const offer: CartItem = {
      id: 'offer:x',
      name: 'X 2+1',
      quantity: 2,
      price: 200,
      priceTier: 'promotion',
      promotionRuleId: 'r',
      promotionSavings: 100,
      bundleComponents: [{ productId: 'x', name: 'X', quantity: 3, unitPrice: 100 }],
    };
    const [item] = saleItems([offer], '2026-01-01');
    expect(item.quantity).toBe(6);
    expect(item.price * item.quantity).toBeCloseTo(400, 9);
    expect((item.promotionSavings ?? 0) * item.quantity).toBeCloseTo(200, 9);
  });
});
