import { describe, expect, it } from 'vitest';
import type { SaleItem } from '../data/sales_types';
import type { Language } from '../i18n/texts';
import { fixed2, receiptMoney } from './money_text';
import { PictureCache } from './pictures';
import { buildReceiptModel, paymentRows } from './receipt_model';
import { blankImage } from './raster_image';
import { normalizeReceiptSettings } from './receipt_settings';
import { identity, sale } from './testing/fixtures';

function model(items: SaleItem[], language: Language = 'fr', extra: Record<string, unknown> = {}) {
  return buildReceiptModel({
    sale: sale({ items, total: items.reduce((s, i) => s + i.quantity * i.price, 0) }),
    identity: identity(),
    language,
    currency: 'DA',
    settings: normalizeReceiptSettings({}),
    showPromotions: true,
    units: { w: 'kg', p: 'pcs' },
    ...extra,
  });
}
const item = (over: Partial<SaleItem>): SaleItem => ({ id: 'p', name: 'X', quantity: 1, price: 100, cost: 0, vatRate: 0, ...over });

describe('printed lines', () => {
  it.each([
    ['fr', item({ id: 'w', quantity: 0.45, price: 250 }), '0,450 kg', '250,00/kg', true],
    ['en', item({ id: 'w', quantity: 0.45, price: 250 }), '0.450 kg', '250.00/kg', true],
    ['ar', item({ id: 'w', quantity: 0.45, price: 250 }), '0,450 كغ', '250,00/كغ', true],
    ['fr', item({ quantity: 3, price: 40 }), '3', '40,00', true],
    ['fr', item({ quantity: 1, price: 40 }), '1', '40,00', false],
    ['fr', item({ quantity: 1.5, price: 10 }), '1,500 pcs', '10,00', true],
    ['fr', item({ quantity: 12, price: 50, packCount: 2 }), '2', '300,00', true],
    ['fr', item({ quantity: -12, price: 50, packCount: 2 }), '-2', '300,00', true],
  ] as const)('%s %j shows %s at %s (detail %s)', (language, it0, quantity, unitPrice, detail) => {
    const line = model([it0], language).lines[0];
    expect([line.quantityText, line.unitPriceText, line.detail]).toEqual([quantity, unitPrice, detail]);
  });

  it('counts a weighed line as one and shows serials and the warranty', () => {
    const m = model([item({ id: 'w', quantity: 0.45 }), item({ quantity: 2, serials: ['IMEI1'], warrantyUntil: '2027-03-05' })]);
    expect(m.count).toBe(3);
    expect(m.lines[1].serials).toEqual(['SN: IMEI1']);
    expect(m.lines[1].warranty).toBe("Garantie jusqu'au 05/03/2027");
  });
});

describe('receipt money', () => {
  it.each([
    [1234567.891, 'fr', '1 234 567,89'],
    [1234567.891, 'en', '1,234,567.89'],
    [1234.5, 'ar', '1 234,50'],
    [-0.5, 'fr', '-0,50'],
    [0.004, 'fr', '0,00'],
    // A half cent as the drawer books it: away from zero, on the decimal as written.
    [-112.875, 'fr', '-112,88'],
    [112.875, 'fr', '112,88'],
    [1.005, 'fr', '1,01'],
  ] as const)('%d in %s → %s', (v, l, out) => {
    expect(receiptMoney(v, l)).toBe(out);
  });

  it('writes a refund of a weighed line as the drawer paid it out', () => {
    expect(fixed2(-112.875)).toBe('-112.88');
    expect(fixed2(-0.001)).toBe('0.00');
  });
});

describe('ticket discount', () => {
  // What the receipt prints adds up on paper: subtotal less promotions and
  // discount is the total before the stamp, each as printed to the cent.
  it.each([
    [[item({ price: 110, promotionSavings: 20 })], 100, 0, '10,00'],
    [[item({ price: 1.35 })], 1.215, 0, '0,13'],
    [[item({ price: 6.25 })], 5.625, 0, '0,62'],
    [[item({ price: 4.15 })], 3.7350000000000003, 0, '0,41'],
    [[item({ price: 6.95 })], 6.255 + 10, 10, '0,69'],
  ])('%j to a total of %s (stamp %s) shows a discount of %s', (items, total, stampDuty, discount) => {
    const m = buildReceiptModel({
      sale: sale({ items, total, stampDuty, discount: 10, discountType: 'percent' }),
      identity: identity(),
      language: 'fr',
      currency: 'DA',
      settings: normalizeReceiptSettings({}),
      showPromotions: true,
    });
    expect(receiptMoney(m.discount, 'fr')).toBe(discount);
    const cents = (v: number) => Math.round(Number(receiptMoney(v, 'en').replace(/,/g, '')) * 100);
    expect(cents(m.subtotal) - cents(m.promotions) - cents(m.discount)).toBe(cents(m.total) - cents(m.stamp));
  });
});

describe('names and payment', () => {
  it('falls back from the trade name to the legal name to KAVRELO; the standard cashier is translated', () => {
    const base = { sale: sale({ cashierId: 'standard-cashier', cashierName: 'Caissier Standard' }), language: 'ar' as const, currency: 'DA', settings: normalizeReceiptSettings({}), showPromotions: true };
    const m = buildReceiptModel({ ...base, identity: identity({ tradeName: '', legalName: 'SARL Nour' }) });
    expect([m.name, m.legalName, m.cashier, m.currency]).toEqual(['SARL Nour', '', 'الصراف العادي', 'دج']);
    expect(buildReceiptModel({ ...base, identity: identity({ tradeName: '' }) }).name).toBe('KAVRELO');
    expect(buildReceiptModel({ ...base, identity: identity({ legalName: 'SARL Nour' }) }).legalName).toBe('SARL Nour');
  });

  it.each([
    [{ cash: { given: 1000, change: 380 } }, 'cash', [['Espèces reçues', '1 000,00 DA'], ['Monnaie rendue', '380,00 DA']]],
    [{}, 'card', [['Paiement', 'Carte']]],
    [{}, 'bank', [['Paiement', 'Banque']]],
    [{ creditUsed: 100, paidNow: 200 }, 'credit', [['Paiement', 'À crédit'], ['Avoir utilisé', '100,00 DA'], ['Acompte', '200,00 DA'], ['Reste à payer', '320,00 DA']]],
    [{ paidNow: 620 }, 'credit', [['Paiement', 'À crédit']]],
  ])('%j paid by %s', (extra, method, rows) => {
    const m = buildReceiptModel({
      sale: sale({ paymentMethod: method }),
      identity: identity(),
      language: 'fr',
      currency: 'DA',
      settings: normalizeReceiptSettings({}),
      showPromotions: true,
      ...extra,
    });
    expect(paymentRows(m).map((r) => [r.label, r.value])).toEqual(rows);
  });
});

describe('picture cache', () => {
  it('keeps the 12 most recently used pictures', async () => {
    const decoded: string[] = [];
    const cache = new PictureCache(async (url) => {
      decoded.push(url);
      return blankImage(1, 1);
    });
    for (let i = 0; i < 12; i++) await cache.load(`u${i}`);
    await cache.load('u0'); // used again: now the newest
    await cache.load('u12'); // drops u1, the oldest
    await cache.load('u0');
    await cache.load('u1');
    expect(cache.size).toBe(12);
    expect(decoded.filter((u) => u === 'u0')).toHaveLength(1);
    expect(decoded.filter((u) => u === 'u1')).toHaveLength(2);
  });
});
