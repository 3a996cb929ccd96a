import { describe, expect, it } from 'vitest';
import { checkSerial, readTrackedProducts, type ProductUnit } from './serials';

const unit = (serial: string, status: string, productId = 'phone'): ProductUnit => ({
  productId,
  productName: 'Tel',
  serial,
  status,
  soldAt: status === 'sold' ? '2026-01-05' : null,
});

describe('serials', () => {
  const units = [unit('IMEI1', 'in_stock'), unit('IMEI2', 'sold'), unit('IMEI3', 'in_stock', 'other')];

  it.each([
    [' imei 1 ', { ok: true, serial: 'IMEI1', known: true }],
    ['imei9', { ok: true, serial: 'IMEI9', known: false }],
    // a unit of another product does not name this one
    ['IMEI3', { ok: true, serial: 'IMEI3', known: false }],
    ['   ', { ok: false, reason: 'empty', serial: '' }],
  ])('"%s"', (text, expected) => {
    expect(checkSerial(text, 'phone', new Set(), units)).toEqual(expected);
  });

  it('refuses a serial already on the sale, and a sold one with its unit', () => {
    expect(checkSerial('imei1', 'phone', new Set(['IMEI1']), units)).toMatchObject({ ok: false, reason: 'on-sale' });
    expect(checkSerial('IMEI2', 'phone', new Set(), units)).toMatchObject({ ok: false, reason: 'sold', unit: { soldAt: '2026-01-05' } });
  });

  it('reads which products are tracked', () => {
    expect([...readTrackedProducts({ a: { tracked: true, warrantyMonths: 12 }, b: { tracked: false }, c: null })]).toEqual(['a']);
  });
});
