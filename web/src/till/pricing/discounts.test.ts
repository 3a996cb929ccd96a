import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n/translate';
import { applyLineDiscount, checkAllPriced, checkQuantity, checkTicketDiscount } from './discounts';
import { canOpenLoose, looseLine, packVariantLine, validPackVariants } from './lines';
import { plainLine, product } from './test_fixtures';
import { cartTotals } from './totals';

describe('typed quantities', () => {
  it.each([
    ['0', 'tillInput.quantityAboveZero'],
    ['-2', 'tillInput.quantityAboveZero'],
    ['abc', 'tillInput.quantityAboveZero'],
    ['1000000', 'tillInput.quantityTooLarge'],
    ['2000123004567', 'tillInput.quantityTooLarge'],
  ])('%s → "Quantité invalide"', (text, detail) => {
    expect(checkQuantity(text)).toEqual({ ok: false, refusal: { title: 'tillInput.quantityInvalid', detail } });
  });

  it.each([
    ['3', 3],
    ['1,5', 1.5],
    [' 12 ', 12],
    ['999999', 999_999],
  ])('%s is read as %d', (text, value) => {
    expect(checkQuantity(text)).toEqual({ ok: true, value });
  });
});

describe('discounts', () => {
  const capped = plainLine('p1', 1, 100, { name: 'Lait', maxDiscountPercent: 10 });
  const free = plainLine('p2', 1, 300, { name: 'Pain', maxDiscountPercent: 100 });
  const none = plainLine('p3', 1, 50, { name: 'Tabac', maxDiscountPercent: 0 });

  it.each([
    ['a negative value', { type: 'percent', value: -5 }, { title: 'tillInput.discountInvalid', detail: 'tillInput.discountPositive' }],
    ['an unreadable value', { type: 'fixed', value: 'dix' }, { title: 'tillInput.discountInvalid', detail: 'tillInput.discountPositive' }],
    ['120 %', { type: 'percent', value: 120 }, { title: 'tillInput.percentOver100' }],
    ['15 % over a 10 % cap', { type: 'percent', value: 15 }, { title: 'tillInput.ticketDiscountLimited', values: { name: 'Lait', cap: 10 } }],
  ] as const)('a ticket discount of %s is refused', (_, discount, refusal) => {
    expect(checkTicketDiscount([free, capped], discount)).toEqual({ ok: false, refusal });
  });

  it('words the refusals as the cashier reads them', () => {
    const french = (r: { ok: boolean; refusal?: { title: string; values?: Record<string, string | number> } }) =>
      r.refusal && translate(r.refusal.title, r.refusal.values, 'fr');
    expect(french(checkTicketDiscount([free, capped], { type: 'percent', value: 15 }))).toBe('« Lait » limite la remise du ticket à 10 %.');
    expect(french(checkTicketDiscount([free], { type: 'percent', value: 120 }))).toBe('Une remise en pourcentage ne peut pas dépasser 100 %.');
    expect(french(checkTicketDiscount([free], { type: 'fixed', value: -5 }))).toBe('Remise invalide');
    expect(french(checkQuantity('0'))).toBe('Quantité invalide');
    expect(french(checkAllPriced([plainLine('item-1-x', 1, 0)]))).toBe('Un article n’a pas de prix');
  });

  it('names an article that allows no discount', () => {
    expect(checkTicketDiscount([free, none], { type: 'percent', value: 1 })).toMatchObject({
      ok: false,
      refusal: { title: 'tillInput.ticketNoDiscount', values: { name: 'Tabac' } },
    });
  });

  it('counts a fixed discount larger than the subtotal as 100 %', () => {
    expect(checkTicketDiscount([free], { type: 'fixed', value: 5000 })).toEqual({ ok: true, value: { type: 'fixed', value: 5000 } });
    expect(checkTicketDiscount([free, capped], { type: 'fixed', value: 5000 })).toMatchObject({ ok: false });
    // 40 off 400 is 10 %: within the cap.
    expect(checkTicketDiscount([free, capped], { type: 'fixed', value: 40 })).toMatchObject({ ok: true });
  });

  it.each([
    ['10 % within the cap', capped, { type: 'percent', value: 10 }, 90],
    ['a fixed 10 within the cap', capped, { type: 'fixed', value: '10' }, 90],
    ['the whole price off', free, { type: 'fixed', value: 300 }, 0],
  ] as const)('a line discount of %s', (_, line, discount, price) => {
    const out = applyLineDiscount(line, discount);
    expect(out.ok && [out.value.price, out.value.originalPrice]).toEqual([price, line.price]);
  });

  it.each([
    [capped, { type: 'fixed', value: 11 }, { title: 'tillInput.discountCapped', detail: 'tillInput.lineDiscountLimited', values: { name: 'Lait', cap: 10 } }],
    [none, { type: 'percent', value: 5 }, { title: 'tillInput.discountCapped', detail: 'tillInput.noDiscountOnLine', values: { name: 'Tabac' } }],
  ] as const)('a line discount over the cap is refused', (line, discount, refusal) => {
    expect(applyLineDiscount(line, discount)).toEqual({ ok: false, refusal });
  });

  it('refuses a cart holding an unpriced line', () => {
    const unknown = { ...plainLine('item-1-abcde', 1, 0), name: '12345' };
    expect(checkAllPriced([free, unknown])).toEqual({
      ok: false,
      refusal: { title: 'tillInput.unpricedLine', detail: 'tillInput.unpricedLineDetail', values: { name: '12345' } },
    });
    expect(checkAllPriced([free, { ...plainLine('p9', 1, 0) }]).ok).toBe(true);
  });
});

describe('cart totals', () => {
  it('shares a percent ticket discount over VAT-inclusive lines', () => {
    const lines = [plainLine('a', 2, 119, { vatRate: 19 }), plainLine('b', 1, 100, { vatRate: 0 })];
    const t = cartTotals(lines, { type: 'percent', value: 10 });
    expect(t.subtotal).toBe(338);
    expect(t.total).toBeCloseTo(304.2);
    expect(t.vat).toBeCloseTo(34.2);
    expect(t.net).toBeCloseTo(270);
  });

  // The core's figures for these carts (its discount divided first): the
  // till's total must be the same number, or a half cent rounds apart.
  it.each([
    { price: 21.15, percent: 10, total: 19.035 },
    { price: 11.1, percent: 15, total: 9.435 },
    { price: 1.65, percent: 30, total: 1.155 },
  ])('a $percent % ticket discount on $price comes to the core\'s total', ({ price, percent, total }) => {
    const core = price - (percent / 100) * price;
    expect(core).toBe(total);
    expect(cartTotals([plainLine('a', 1, price)], { type: 'percent', value: percent }).total).toBe(core);
  });

  it('caps a fixed discount at the subtotal and counts line discounts in the savings', () => {
    const t = cartTotals([plainLine('a', 2, 80, { originalPrice: 100 })], { type: 'fixed', value: 500 });
    expect([t.discountAmount, t.discountPercent, t.total, t.savings]).toEqual([160, 100, 0, 200]);
    expect(cartTotals([], { type: 'fixed', value: 5 })).toMatchObject({ subtotal: 0, discountPercent: 0, total: 0 });
  });
});

describe('packs and loose sale', () => {
  const packed = product('p1', {
    name: 'Eau',
    price: 40,
    stock: 25,
    packVariants: [
      { name: 'Pack', size: 6, price: 220, barcode: '600' },
      { name: 'Un', size: 1, price: 40 },
      { name: '', size: 12, price: 400 },
      { name: 'Gratuit', size: 12, price: 0 },
    ],
  });

  it('keeps only valid pack variants and prices their line', () => {
    expect(validPackVariants(packed).map((v) => v.index)).toEqual([0]);
    expect(validPackVariants({ ...packed, unit: 'kg' }).map((v) => v.index)).toEqual([0, 1]);
    expect(packVariantLine(packed, 0)).toMatchObject({
      id: 'pack:p1:0',
      name: 'Eau - Pack',
      price: 220,
      barcode: '600',
      stockAvailable: 4,
      bundleComponents: [{ productId: 'p1', quantity: 6, unitPrice: 40 }],
    });
    expect(packVariantLine(packed, 1)).toBeNull();
  });

  it('opens a pack line into loose units', () => {
    const pack = packVariantLine(packed, 0, 2)!;
    expect(canOpenLoose(pack)).toBe(true);
    const loose = looseLine(pack, 'Eau', 45);
    expect(loose.ok && loose.value).toMatchObject({ id: 'loose:p1:4500', name: 'Eau - au détail', quantity: 12, price: 45 });
    expect(loose.ok && canOpenLoose(loose.value)).toBe(false);
    expect(looseLine(pack, 'Eau', 0).ok).toBe(false);
    expect(looseLine(pack, 'Eau', 10_000_000).ok).toBe(false);
  });
});
