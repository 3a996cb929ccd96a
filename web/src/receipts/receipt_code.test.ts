import { describe, expect, it } from 'vitest';
import { matchesReceiptCode, readReceiptCode, receiptCode } from './receipt_code';

describe('receipt code', () => {
  it.each([
    ['', 'R9346656037'],
    ['  ', 'R9346656037'],
  ])('of %j is %s', (id, code) => {
    expect(receiptCode(id)).toBe(code);
  });

  it('is stable, 11 characters, and ignores surrounding blanks', () => {
    const ids = ['sale-1', 'sale-0b7c9a5e-2f1d-4c3e-9a8b-7f6e5d4c3b2a', 'vente-é', 'x'.repeat(500)];
    for (const id of ids) {
      expect(receiptCode(id)).toMatch(/^R\d{10}$/);
      expect(receiptCode(` ${id}\n`)).toBe(receiptCode(id));
    }
    expect(receiptCode('sale-1')).not.toBe(receiptCode('sale-2'));
  });

  it('matches a typed code after trimming and upper-casing', () => {
    const code = receiptCode('sale-42');
    expect(readReceiptCode(` ${code.toLowerCase()} `)).toBe(code);
    expect(matchesReceiptCode(code.toLowerCase(), 'sale-42')).toBe(true);
    expect(matchesReceiptCode(code, 'sale-43')).toBe(false);
    for (const text of ['R123', 'R12345678901', 'X1234567890', '', 'R12345 67890']) expect(readReceiptCode(text)).toBeNull();
  });
});
