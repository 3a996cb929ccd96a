import { describe, expect, it } from 'vitest';
import {
  DEFAULT_RECEIPT_SETTINGS,
  defaultReceiptBlocks,
  FIXED_BLOCK_KINDS,
  normalizeReceiptBlocks,
  normalizeReceiptSettings,
  readPrintSettings,
} from './receipt_settings';

describe('receipt settings', () => {
  it('nothing usable reads as the defaults', () => {
    for (const raw of [undefined, null, 'x', [], {}]) expect(normalizeReceiptSettings(raw)).toEqual(DEFAULT_RECEIPT_SETTINGS);
  });

  it.each([
    ['design', 'fancy', 'classic'],
    ['design', 'bilingual', 'bilingual'],
    ['paper', 58, 58],
    ['paper', 57, 80],
    ['logo', 'https://x/logo.png', ''],
    ['logo', 'data:image/png;base64,AA', 'data:image/png;base64,AA'],
    ['nameAr', 'م'.repeat(90), 'م'.repeat(80)],
    ['phone', '0'.repeat(41), '0'.repeat(40)],
    ['thanks', 't'.repeat(121), 't'.repeat(120)],
    ['note', 'n'.repeat(161), 'n'.repeat(160)],
    ['qrLink', '  https://shop.example  ', 'https://shop.example'],
    ['qrCaption', 'c'.repeat(81), 'c'.repeat(80)],
    ['textSize', 'huge', 'normal'],
    ['spacing', 'tight', 'tight'],
    ['language', 'de', 'till'],
    ['language', 'ar', 'ar'],
    ['feed', 12, 10],
    ['feed', 2.7, 2],
    ['feed', -1, 0],
    ['feed', 'abc', 0],
    ['copies', 0, 1],
    ['copies', 3, 3],
    ['copies', 7, 3],
  ])('%s = %j reads as %j', (field, value, expected) => {
    expect(normalizeReceiptSettings({ [field]: value })[field as keyof typeof DEFAULT_RECEIPT_SETTINGS]).toEqual(expected);
  });

  it('the default blocks are the twelve fixed kinds, all on but the logo of "complete"', () => {
    const classic = defaultReceiptBlocks('classic');
    expect(classic.map((b) => b.id)).toEqual([...FIXED_BLOCK_KINDS]);
    expect(classic.every((b) => b.on)).toBe(true);
    expect(defaultReceiptBlocks('complete').filter((b) => !b.on).map((b) => b.kind)).toEqual(['logo']);
    expect(classic.find((b) => b.kind === 'lines')!.options).toEqual({ unitPrice: true, promotions: true, code: false, serials: true });
  });
});

describe('block list normalisation', () => {
  it('keeps order, drops unknown kinds and repeated fixed kinds, forces lines and totals on, appends the missing', () => {
    const blocks = normalizeReceiptBlocks([
      { kind: 'totals', on: false },
      { kind: 'weird' },
      { kind: 'rule', id: 'my-rule', options: { style: 'double', colour: 'red' } },
      { kind: 'header', id: 'renamed', on: false, options: { big: false, address: 'yes' } },
      { kind: 'header' },
      { kind: 'text', id: 'x'.repeat(61), text: 't'.repeat(250), options: { bold: true } },
      { kind: 'image', image: 'not-a-data-url' },
      { kind: 'lines', on: false },
    ], () => 1000)!;
    expect(blocks.slice(0, 6).map((b) => [b.id.replace(/^(text|image)-.*/, '$1-new'), b.on])).toEqual([
      ['totals', true],
      ['my-rule', true],
      ['header', false],
      ['text-new', true],
      ['image-new', true],
      ['lines', true],
    ]);
    expect(blocks[1].options).toEqual({ style: 'double' });
    expect(blocks[2].options).toEqual({ big: false, address: true, phone: true, nameAr: true });
    expect(blocks[3].text).toHaveLength(200);
    expect(blocks[3].options).toEqual({ bold: true, boxed: false, large: false });
    expect(blocks[4].image).toBe('');
    expect(blocks.slice(6).map((b) => b.kind)).toEqual(['logo', 'ticket', 'people', 'payment', 'savings', 'closing', 'qr', 'legal', 'barcode']);
    expect(new Set(blocks.map((b) => b.id)).size).toBe(blocks.length);
  });

  it("a text block keeps at most 200 characters and never half of one", () => {
    const [emoji] = normalizeReceiptBlocks([{ kind: 'text', text: 'a'.repeat(199) + '\u{1F600}b' }])!;
    expect(Array.from(emoji.text ?? '')).toEqual([...'a'.repeat(199), '\u{1F600}']);
  });

  it('reads at most 40 entries; anything but a list means the default', () => {
    const many = Array.from({ length: 50 }, (_, i) => ({ kind: 'rule', id: `r${i}` }));
    const blocks = normalizeReceiptBlocks(many)!;
    expect(blocks.filter((b) => b.kind === 'rule')).toHaveLength(40);
    expect(blocks).toHaveLength(52);
    expect(normalizeReceiptBlocks({ kind: 'logo' })).toBeNull();
  });
});

describe('print settings of the settings document', () => {
  it('reads the receipt, the templates, the document QR and the printer', () => {
    const s = readPrintSettings({
      receipt: { design: 'elegant' },
      documentTemplates: { invoice: 'compact', quote: 'fancy' },
      documentQr: { enabled: true, prefix: 'SHOP' },
      hardware: { printer: { enabled: true, port: ' usb:1 ', type: 'escpos' } },
    });
    expect(s.receipt.design).toBe('elegant');
    expect(s.documentTemplates).toMatchObject({ invoice: 'compact', quote: 'modern', goodsReceipt: 'compact', receipt: 'classic' });
    expect(s.documentQr).toEqual({ enabled: true, prefix: 'SHOP' });
    expect(s.printer).toEqual({ enabled: true, port: 'usb:1', type: 'escpos', autoPrintReceipts: true, codeTable: 'cp858' });
    expect(readPrintSettings(null).documentQr).toEqual({ enabled: false, prefix: 'KR' });
  });
});
