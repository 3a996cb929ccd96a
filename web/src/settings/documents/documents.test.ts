import { describe, expect, it } from 'vitest';
import { defaultReceiptBlocks } from '../../receipts/receipt_settings';
import { addFreeBlock, moveBlock, previewWidth, qrExample, removeBlock, textSizes } from './document_rules';

describe('documents and receipt design', () => {
  it.each([
    ['   ', 'KR:invoice:000123'],
    ['', 'KR:invoice:000123'],
    [' SHOP ', 'SHOP:invoice:000123'],
  ])('QR prefix %j gives %s', (prefix, payload) => {
    expect(qrExample(prefix, 'invoice')).toBe(payload);
  });

  it.each([
    ['complete', ['normal', 'large']],
    ['elegant', ['small', 'normal', 'large']],
  ])('%s offers the text sizes %j', (design, sizes) => {
    expect(textSizes(design)).toEqual(sizes);
  });

  it('the preview is 300 px wide, 220 px on 58 mm paper', () => {
    expect([previewWidth(80), previewWidth(58)]).toEqual([300, 220]);
  });

  it('a free block goes after the selected one, moves, and can be removed; a fixed block cannot', () => {
    const base = defaultReceiptBlocks('complete');
    const added = addFreeBlock(base, 'text', 'text-1', 'header');
    expect(added.map((b) => b.id).slice(0, 3)).toEqual(['logo', 'header', 'text-1']);
    expect(moveBlock(added, 'text-1', -1).map((b) => b.id).slice(0, 3)).toEqual(['logo', 'text-1', 'header']);
    expect(moveBlock(added, 'logo', -1)).toEqual(added);
    expect(removeBlock(added, 'text-1')).toEqual(base);
    expect(removeBlock(base, 'qr')).toEqual(base);
  });
});
