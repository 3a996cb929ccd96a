import { describe, expect, it } from 'vitest';
import { plainLine, product } from '../pricing/test_fixtures';
import { lineMenuEntries, withAddedBarcode } from './line_menu';
import { phoneAppUrl } from './ConnectPhoneDialog';
import { unlocks } from './LockOverlay';
import { readKeypadLayout, scaleKeypadCells } from './scale_keypad';

describe('the scale keypad', () => {
  it('places weighed articles at their key and stops after the last used key', () => {
    const cells = scaleKeypadCells(
      [
        product('a', { scaleEnabled: true, plu: '3' }),
        product('b', { scaleEnabled: true, plu: '0001' }),
        product('c', { scaleEnabled: true, plu: '0' }),
        product('d', { scaleEnabled: false, plu: '2' }),
        product('e', { scaleEnabled: true, plu: '200' }),
        product('f', { scaleEnabled: true, plu: '3' }),
      ],
      { cols: 4, rows: 4 },
    );
    expect(cells.map((c) => c?.id ?? null)).toEqual(['b', null, 'a']);
  });

  it.each([
    [undefined, { cols: 14, rows: 8 }],
    [{ cols: 8, rows: 5 }, { cols: 8, rows: 5 }],
    [{ cols: 40, rows: 1 }, { cols: 14, rows: 8 }],
  ])('reads the layout %o', (raw, layout) => {
    expect(readKeypadLayout(raw)).toEqual(layout);
  });
});

describe('the line menu', () => {
  const flags = { canApplyDiscount: true, canApplyGift: true, canViewProducts: true };
  it.each([
    ['a priced product line', plainLine('p1', 2, 100, { barcode: '611' }), product('p1'), flags,
      ['quantity', 'discount', 'gift', 'openLoose', 'printPrice', 'addBarcode', 'copyBarcode', 'remove']],
    ['a gift without code, for a cashier without flags', plainLine('p1', 1, 0), product('p1'), { canApplyDiscount: false, canApplyGift: true, canViewProducts: false },
      ['quantity', 'openLoose', 'printPrice', 'remove']],
    ['a free-price line', plainLine('misc-1', 1, 50), undefined, flags, ['quantity', 'discount', 'gift', 'printPrice', 'remove']],
  ])('%s', (_, line, p, f, entries) => {
    expect(lineMenuEntries(line, p, f)).toEqual(entries);
  });

  it('appends a new code and makes it primary only when the article had none', () => {
    expect(withAddedBarcode(product('p', { barcode: '1', barcodes: ['1'] }), ' 2 ')).toMatchObject({ barcode: '1', barcodes: ['1', '2'] });
    expect(withAddedBarcode(product('p'), '9').barcode).toBe('9');
  });
});

it('unlocks only for the exact role "manager", never on a code still as the installation gave it', () => {
  expect([
    unlocks({ name: 'A', role: 'manager' }),
    unlocks({ name: 'B', role: 'Manager' }),
    unlocks({ name: 'C', role: 'cashier' }),
    unlocks(undefined),
    // The default manager's code is printed in every manual.
    unlocks({ name: 'D', role: 'manager', mustChangePasskey: true }),
  ]).toEqual([true, false, false, false, false]);
});

it.each([
  [{ protocol: 'https', localIp: '192.168.1.20', port: 8443 }, 'https://192.168.1.20:8443/m'],
  [null, 'http://127.0.0.1:18777/m'],
  [{ protocol: 'http', localIp: '', port: 8080 }, 'http://127.0.0.1:18777/m'],
])('the phone app address of %o', (lan, url) => {
  expect(phoneAppUrl(lan, 'http://127.0.0.1:18777/')).toBe(url);
});
