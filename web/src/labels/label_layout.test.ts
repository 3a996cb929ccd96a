import { describe, expect, it } from 'vitest';
import { applyPreset, barRow, barsOf, eanModules, geometry, labelTspl, moduleWidth, packRows, PRESETS, readLabelLayout, type LabelLayout } from './label_layout';

const latin = (b: Uint8Array) => new TextDecoder('latin1').decode(b);
/** The commands with each bitmap's rows replaced by their byte count. */
const commands = (b: Uint8Array) => latin(b).replace(/(BITMAP \d+,\d+,(\d+),(\d+),0,)[\s\S]*?\r\n/g, (_, head, wb, h) => `${head}<${Number(wb) * Number(h)} bytes>\r\n`).split('\r\n');
const layout = (over: Partial<LabelLayout> = {}) => ({ ...readLabelLayout({}), ...over });
const CONTENT = { name: 'Lait "entier"', code: '6130000123456', price: '1 250' };

describe('label layout to TSPL', () => {
  it('standard 40×20 with a QR code: header, name, QR and its text, bars as a bitmap, digits, price, PRINT', () => {
    expect(commands(labelTspl(layout({ showQr: true }), CONTENT))).toEqual([
      'SIZE 40 mm, 20 mm',
      'GAP 2 mm, 0 mm',
      'DIRECTION 1',
      'REFERENCE 0,0',
      'SET TEAR ON',
      'CLS',
      `BLOCK 8,8,304,20,"2",0,1,1,0,1,"LAIT 'ENTIER'"`,
      'QRCODE 240,44,L,3,A,0,M2,S7,"6130000123456"',
      'TEXT 240,118,"1",0,1,1,"6130000123456"',
      // The bars keep clear of the QR code: 228 dots wide, 29 bytes a row.
      'BITMAP 8,28,29,54,0,<1566 bytes>',
      'BLOCK 8,82,228,30,"2",0,1,1,0,1,"6130000123456"',
      'BLOCK 8,112,304,40,"3",0,1,1,0,1,"1 250 DA"',
      'PRINT 1,1',
      '',
    ]);
  });

  it('a code with a quote or line break cannot end the QR command or start another', () => {
    const out = latin(labelTspl(layout({ showQr: true, showBarcode: false, copies: 3 }), { ...CONTENT, code: 'AB"C\r\nPRINT 9\u0000' }));
    expect(out).toContain(`,M2,S7,"AB'C  PRINT 9 "\r\n`);
    expect(out).toContain(`"1",0,1,1,"AB'C  PRINT 9 "\r\n`);
    expect(out.match(/^PRINT /gm)).toEqual(['PRINT ']);
    expect(out).toContain('PRINT 3,1\r\n');
  });

  it.each([
    [24, 2],
    [72, 3],
    [300, 8],
  ])('QR size %s gives cells of %s dots', (qrSize, cell) => {
    expect(latin(labelTspl(layout({ showQr: true, qrSize }), CONTENT))).toMatch(new RegExp(`QRCODE \\d+,44,L,${cell},A,0,M2,S7,`));
  });

  it('promotion: the reversed band first, no digits, price font 4', () => {
    const lines = commands(labelTspl(applyPreset(layout(), 'promotion'), CONTENT));
    expect(lines.slice(6, 8)).toEqual(['BLOCK 8,2,304,22,"2",0,1,1,0,1,"PROMOTION"', 'REVERSE 0,0,320,22']);
    expect(lines.filter((l) => l.includes('"6130000123456"'))).toEqual([]);
    expect(lines).toContain('BLOCK 8,44,304,40,"4",0,1,1,0,1,"1 250 DA"');
  });

  it('an Arabic name goes as a bitmap of the rendered text', () => {
    const render = (_t: string, w: number, h: number) => ({ widthBytes: Math.ceil(w / 8), height: h, rows: new Uint8Array(Math.ceil(w / 8) * h).fill(0xff) });
    const lines = commands(labelTspl(layout({ showBarcode: false }), { ...CONTENT, name: 'حليب' }, render));
    expect(lines[6]).toBe('BITMAP 8,8,38,20,0,<760 bytes>');
    expect(lines.join('\n')).not.toContain('حليب');
  });
});

describe('presets', () => {
  it.each([
    ['standard', true, true, '2', '3'],
    ['diagonal', true, true, '2', '3'],
    ['price-focus', false, false, '3', '5'],
    ['promotion', true, false, '2', '4'],
  ] as const)('%s: bars %s, digits %s, name font %s, price font %s', (preset, bars, digits, nameFont, priceFont) => {
    const l = applyPreset(layout({ showName: false, showPrice: false }), preset);
    expect(l).toMatchObject({ preset, showName: true, showPrice: true, showBarcode: bars, showBarcodeText: digits, nameFont, priceFont });
  });

  it('every preset keeps its elements inside the label and apart from each other', () => {
    for (const p of PRESETS) {
      const g = geometry(applyPreset(layout(), p));
      const boxes = [g.name, g.bars, g.digits, g.price].filter((b) => b !== null);
      for (const b of boxes) expect(b.x >= 0 && b.y >= 0 && b.x + b.w <= g.W && b.y + b.h <= g.H, `${p} ${JSON.stringify(b)}`).toBe(true);
      for (const a of boxes)
        for (const b of boxes) if (a !== b) expect(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y, `${p}`).toBe(true);
    }
  });

  it('custom keeps its free positions', () => {
    const g = geometry(layout({ preset: 'custom', nameY: 3, barcodeY: 40, barcodeHeight: 60, priceY: 120 }));
    expect([g.name?.y, g.bars?.y, g.bars?.h, g.price?.y]).toEqual([3, 40, 60, 120]);
  });

  it('a stored layout out of range or of the wrong kind falls back to its defaults', () => {
    expect(readLabelLayout({ width: 500, height: 'x', barcodeScale: 0.1, barcodeFormat: 'QR', nameFont: '9', copies: 250, preset: 'nope' })).toMatchObject({ width: 104, height: 20, barcodeScale: 0.75, barcodeFormat: 'AUTO', nameFont: '2', copies: 99, preset: 'standard' });
    expect(readLabelLayout({ barcodeScale: 1.337 }).barcodeScale).toBe(1.35);
  });
});

describe('bars', () => {
  it.each([
    ['6130000123456', 'AUTO', 'EAN13', 95],
    ['61300001', 'AUTO', 'EAN8', 67],
    ['613000012345', 'AUTO', 'CODE128', 11 * 15 + 2],
    ['613000012345', 'EAN13', 'CODE128', 11 * 15 + 2],
    ['6130000123456', 'CODE128', 'CODE128', 11 * 16 + 2],
  ] as const)('%s as %s prints %s of %s modules', (code, format, symbology, count) => {
    const b = barsOf(code, format);
    expect(b?.symbology).toBe(symbology);
    expect(b?.modules).toHaveLength(count);
  });

  it('EAN-13 starts with its guard and the first digit sets the left parity', () => {
    const m = eanModules('4006381333931')?.map((b) => (b ? '1' : '0')).join('');
    // 4 → LGLLGG: "0" in L is 0001101, "0" in G is 0100111.
    expect(m?.slice(0, 3 + 14)).toBe('101' + '0001101' + '0100111');
    expect(m?.slice(45, 50)).toBe('01010');
    expect(barsOf('café', 'AUTO')).toBeNull();
  });

  it('fractional module widths spread evenly; fit squeezes to the box', () => {
    expect(barRow([true, false, true], 1.5, 6).map(Number)).toEqual([1, 1, 0, 1, 1, 0]);
    // Below a dot a bar still takes one, centred in the row.
    expect(barRow([true, false, true], 0.75, 6).map(Number)).toEqual([0, 1, 0, 1, 0, 0]);
    expect(moduleWidth(95, 4, 304, true)).toBe(3.2);
    expect(moduleWidth(95, 2, 304, true)).toBe(2);
    expect(moduleWidth(95, 4, 304, false)).toBe(4);
    const { widthBytes, rows } = packRows([true, false, false, false, false, false, false, true, true], 2);
    expect([widthBytes, ...rows]).toEqual([2, 0x81, 0x80, 0x81, 0x80]);
  });
});
