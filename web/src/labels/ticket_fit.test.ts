import { describe, expect, it } from 'vitest';
import { rulerBytes, rulerImage } from './cutter_ruler';
import { tsplTicket, type TextRenderer } from './price_tickets';
import { bestSplit, cutterBand, fitName, placeBlock } from './ticket_fit';

// A fixed-width font: every character is 0.6 × the size wide.
const measure = (text: string, size: number) => text.length * size * 0.6;

describe('name on the ticket', () => {
  it.each([
    ['LAIT', 300, 20, { lines: ['LAIT'], size: 20 }],
    // One line would need size 14, below 72 % of 21: two lines at full size.
    ['FROMAGE DE CHEVRE AO', 170, 21, { lines: ['FROMAGE DE', 'CHEVRE AO'], size: 21 }],
    ['HUILE OLIVE EXTRA VIERGE BIO', 120, 20, { lines: ['HUILE OLIVE', 'EXTRA VIERGE BIO'], size: 12 }],
    ['SUPERCALIFRAGILISTIQUE', 60, 20, { lines: ['SUPERCALI…'], size: 10, ellipsis: true }],
  ])('%s in %s dots from size %s', (name, width, start, fit) => {
    expect(fitName(name, width, start, measure)).toEqual(fit);
  });

  it('the split makes the longer line shortest', () => {
    expect(bestSplit('AAAA BB CC', (s) => s.length)).toEqual(['AAAA', 'BB CC']);
    expect(bestSplit('SEUL', (s) => s.length)).toBeNull();
  });
});

describe('the cutter band', () => {
  it.each([
    ['cut', 10, 160, 85],
    ['strip', 4, 160, 37],
    ['tear', 10, 160, 0],
    ['labels', 10, 160, 0],
    ['cut', 0, 160, 0],
    ['cut', 20, 160, 0],
  ])('%s with %s mm on %s rows keeps %s rows blank', (finish, mm, h, rows) => {
    expect(cutterBand(finish, mm, h)).toBe(rows);
  });

  it.each([
    ['no band: centred', 160, 100, 0, { scale: 1, top: 30 }],
    ['moved within 2 % of the height', 160, 100, 33, { scale: 1, top: 33 }],
    ['shrunk by 4 % steps until it clears', 160, 100, 37, { scale: 0.92, top: 37 }],
    ['nothing holds: centred as is', 160, 100, 85, { scale: 1, top: 30 }],
  ])('%s', (_, h, block, blank, placed) => {
    expect(placeBlock(h, block, blank)).toEqual(placed);
  });
});

describe('Arabic on a TSPL price ticket', () => {
  it('the name goes as a BITMAP header, its raw rows, then CR LF; the price stays a BLOCK', () => {
    const seen: [string, number, number][] = [];
    const render: TextRenderer = (text, w, h) => {
      seen.push([text, w, h]);
      return { widthBytes: 2, height: 3, rows: new Uint8Array([0x0d, 0x0a, 0x22, 0, 0xff, 0x80]) };
    };
    const out = tsplTicket({ id: 'p', name: 'حليب', price: 90, priceUnit: 'DA', copies: 1 }, 'price', { width: 40, height: 20 }, 2, render);
    const text = new TextDecoder('latin1').decode(out);
    expect(text).toContain('BLOCK 8,8,304,92,"5",0,1,1,0,1,"90 DA"\r\n');
    const head = 'BITMAP 8,100,2,3,0,';
    const i = text.indexOf(head);
    expect(i).toBeGreaterThan(0);
    expect(Array.from(out.slice(i + head.length, i + head.length + 8))).toEqual([0x0d, 0x0a, 0x22, 0, 0xff, 0x80, 0x0d, 0x0a]);
    expect(seen).toEqual([['حليب', 304, 52]]);
    expect(text).not.toContain('حليب');
  });
});

describe('the cutter ruler', () => {
  it('40 mm long, at least 160 dots wide, ticks on both edges, then a full and a partial cut', () => {
    const img = rulerImage(20);
    expect([img.width, img.height]).toEqual([160, 320]);
    const black = (x: number, y: number) => img.data[(y * img.width + x) * 4] === 0;
    // 5 mm: a long tick; 6 mm: a short one; both edges.
    expect([black(20, 40), black(159 - 20, 40), black(20, 48), black(8, 48)]).toEqual([true, true, false, true]);
    const b = Array.from(rulerBytes(50));
    expect(b.slice(0, 2)).toEqual([0x1b, 0x40]);
    expect(b.slice(2, 10)).toEqual([0x1d, 0x76, 0x30, 0, 50, 0, 96, 0]);
    expect(b.slice(-7)).toEqual([0x1d, 0x56, 0, 0x1d, 0x56, 0x41, 0]);
  });
});
