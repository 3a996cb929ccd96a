import { describe, expect, it } from 'vitest';
import { blankImage } from '../receipts/raster_image';
import { splitPrintStream } from '../receipts/escpos';
import { MAX_PRINT_JOB_BYTES } from '../receipts/print_jobs';
import { basketTicketLine, codePrice, formTicketLines } from './ticket_lines';
import type { Product } from '../data/catalog_types';
import { basketCopies, clampCopies, cutterDistance, escposTickets, priceText, symbologyOf, ticketSize, tsplTicket, tsplTickets, tsplText, type TicketLine } from './price_tickets';

const text = (b: Uint8Array) => new TextDecoder().decode(b);
const line = (over: Partial<TicketLine> = {}): TicketLine => ({ id: 'p', name: 'Lait', price: 1250, priceUnit: 'DA', barcode: null, copies: 1, ...over });
const SIZE = { width: 40, height: 20 };

// A stream over one print job split into the jobs that send it: it needs
// more than one, each fits a job, and in order they are the stream whole.
// `each` checks what every part must hold besides.
function jobParts(all: Uint8Array, each: (part: Uint8Array) => void): Uint8Array[] {
  expect(all.length).toBeGreaterThan(MAX_PRINT_JOB_BYTES);
  const parts = splitPrintStream(all, MAX_PRINT_JOB_BYTES);
  expect(parts.length).toBeGreaterThan(1);
  let at = 0;
  for (const part of parts) {
    expect(part.length).toBeLessThanOrEqual(MAX_PRINT_JOB_BYTES);
    expect(part).toEqual(all.subarray(at, at + part.length));
    each(part);
    at += part.length;
  }
  expect(at).toBe(all.length);
  return parts;
}

describe('TSPL price tickets', () => {
  it('40×20, price only: the header, two BLOCKs, PRINT 1,1, every line ending CR LF', () => {
    expect(text(tsplTicket(line(), 'price', SIZE, 2))).toBe(
      [
        'SIZE 40 mm, 20 mm',
        'GAP 2 mm, 0 mm',
        'DIRECTION 1',
        'REFERENCE 0,0',
        'SET TEAR ON',
        'CLS',
        'BLOCK 8,8,304,92,"5",0,1,1,0,1,"1 250 DA"',
        'BLOCK 8,100,304,52,"2",0,1,1,0,1,"LAIT"',
        'PRINT 1,1',
        '',
      ].join('\r\n'),
    );
  });

  it.each([
    ['6130000123456', '"EAN13"'],
    ['613000012345', '"128"'],
    ['61300001', '"EAN8"'],
  ])('%s prints as %s', (code, sym) => {
    const out = text(tsplTicket(line({ barcode: code }), 'barcode-price', SIZE, 2));
    expect(out).toContain(`BARCODE `);
    expect(out).toContain(`,${sym},`);
    expect(out).toContain(`"${code}"`);
  });

  it.each([[null], ['Lait "x"'], ['café']])('a line with code %s prints price-only even for "barcode"', (code) => {
    const out = text(tsplTicket(line({ barcode: code }), 'barcode', SIZE, 2));
    expect(out).not.toContain('BARCODE');
    expect(out).toContain('"1 250 DA"');
  });

  it('a name with quotes and line breaks cannot write a command of its own', () => {
    const out = text(tsplTicket(line({ name: 'Lait "entier"\r\nPRINT 9' }), 'price', SIZE, 2));
    expect(out.match(/^PRINT /gm)).toEqual(['PRINT ']);
    expect(out).toContain(`"LAIT 'ENTIER'  PRINT 9"`);
    expect(tsplText('a\u007fb\tc')).toBe('a b c');
  });

  it('120 copies print 99', () => {
    expect(text(tsplTicket(line({ copies: 120 }), 'price', SIZE, 2))).toContain('PRINT 99,1\r\n');
  });
});

describe('ticket rules', () => {
  it.each([
    [2.5, true, 1],
    [3, false, 3],
    [-2, false, 2],
    [0.2, false, 1],
    [150, false, 99],
  ])('basket quantity %s (weighed %s) → %s tickets', (q, w, n) => expect(basketCopies(q, w)).toBe(n));
  it('copies, sizes, cutter and price text', () => {
    expect(clampCopies(120)).toBe(99);
    expect(clampCopies(-1)).toBe(0);
    expect(ticketSize(null)).toEqual({ width: 40, height: 20 });
    expect(ticketSize({ width: 200, height: 5 })).toEqual({ width: 104, height: 10 });
    expect(cutterDistance({ cutterMm: 0, port: 'usb:vid_0471&pid_0055' })).toBe(10);
    expect(cutterDistance({ cutterMm: 0, port: 'usb:other' })).toBe(0);
    expect(priceText(1234567.5, 'DA/kg')).toBe('1 234 567,50 DA/kg');
    expect(symbologyOf('ABC-12')).toBe('128');
  });
  // The shelf shows what the till charges: the price rounded to the cent as
  // the books and the receipts round it (an average cost or a price list can
  // leave a third decimal on a price).
  it.each([
    [2.675, 'DA', '2,68 DA'],
    [1.005, 'DA', '1,01 DA'],
    [-2.675, 'DA', '-2,68 DA'],
    [12.999, 'DA', '13 DA'],
    [1250, 'DA', '1 250 DA'],
    [0.004, 'DA', '0 DA'],
  ])('the price %s in %s prints as %s', (price, unit, shown) => expect(priceText(price, unit)).toBe(shown));
});

describe('ESC/POS price tickets', () => {
  const bytes = (b: Uint8Array) => Array.from(b);
  function ticket(height: number) {
    const img = blankImage(320, height);
    img.data.fill(0); // all black: every byte of the bands is FF
    for (let i = 3; i < img.data.length; i += 4) img.data[i] = 255;
    return img;
  }
  it('initialises, then bands of at most 96 rows', () => {
    const out = bytes(escposTickets([{ image: ticket(160), copies: 1 }], 'tear', 0, 2));
    expect(out.slice(0, 2)).toEqual([0x1b, 0x40]);
    expect(out.slice(2, 10)).toEqual([0x1d, 0x76, 0x30, 0, 40, 0, 96, 0]);
    const second = 10 + 40 * 96;
    expect(out.slice(second, second + 8)).toEqual([0x1d, 0x76, 0x30, 0, 40, 0, 64, 0]);
    // Tear: a 12 mm feed at the end when the bar is not measured.
    expect(out.slice(-3)).toEqual([0x1b, 0x4a, 96]);
  });
  it('"cut" with a 10 mm cutter on a 20 mm ticket skips 80 rows, then a partial cut', () => {
    const out = bytes(escposTickets([{ image: ticket(160), copies: 1 }], 'cut', 10, 2));
    expect(out.slice(2, 10)).toEqual([0x1d, 0x76, 0x30, 0, 40, 0, 80, 0]);
    expect(out.length).toBe(2 + 8 + 40 * 80 + 4);
    expect(out.slice(-4)).toEqual([0x1d, 0x56, 0x41, 0]);
  });
  // A delivery's tickets come to more than a job the queue takes (1 MiB):
  // they go in several, cut tickets each whole in their job.
  it.each(['cut', 'tear'] as const)('%s: a stream over a job is sent in parts that print it all', (finish) => {
    const all = escposTickets([{ image: ticket(160), copies: 99 }, { image: ticket(160), copies: 99 }, { image: ticket(160), copies: 99 }], finish, 0, 2);
    jobParts(all, (part) => {
      if (finish === 'cut') expect(bytes(part.subarray(-4))).toEqual([0x1d, 0x56, 0x41, 0]);
    });
  });
  it('"labels" feeds the gap after each label; "strip" cuts once at the end', () => {
    const labels = bytes(escposTickets([{ image: ticket(16), copies: 2 }], 'labels', 0, 2));
    expect(labels.filter((b, i) => b === 0x1b && labels[i + 1] === 0x4a && labels[i + 2] === 16).length).toBe(2);
    const strip = bytes(escposTickets([{ image: ticket(16), copies: 2 }], 'strip', 0, 2));
    expect(strip.filter((b, i) => b === 0x1d && strip[i + 1] === 0x56).length).toBe(1);
  });
});

describe('TSPL tickets over one print job', () => {
  // In Arabic the name and the price ("1 250 دج") go as bitmaps: some 5 KB a
  // ticket, so the prices of a few hundred articles pass the 1 MiB a job takes.
  const render = (_t: string, w: number, h: number) => {
    const widthBytes = Math.ceil(w / 8);
    // Raw rows may hold any byte, the text of a command included.
    const rows = new Uint8Array(widthBytes * h).map((_, i) => 'SIZE \r\n'.charCodeAt(i % 7));
    return { widthBytes, height: h, rows };
  };
  const lines = Array.from({ length: 300 }, (_, i) => line({ id: `p${i}`, name: `حليب ${i}`, price: 1250 + i, priceUnit: 'دج', copies: 2 }));

  it('is sent in parts, each whole tickets from their SIZE to their PRINT, that print it all', () => {
    const all = tsplTickets(lines, 'price', SIZE, 2, render);
    const parts = jobParts(all, (part) => {
      expect(text(part.subarray(0, 5))).toBe('SIZE ');
      expect(text(part.subarray(-11))).toBe('PRINT 2,1\r\n');
    });
    expect(parts.map((p) => tsplTicketCount(p)).reduce((a, b) => a + b, 0)).toBe(lines.length);
  });
});

// The tickets a TSPL stream prints: its PRINT commands.
function tsplTicketCount(b: Uint8Array): number {
  return text(b).split('PRINT 2,1\r\n').length - 1;
}

describe('lines from the product form', () => {
  it('the article, then each valid pack named after itself or its size', () => {
    const p = { id: 'p', name: 'Eau', price: 40, unit: 'pcs', barcodes: ['111'], barcodeMetadata: [], packVariants: [{ name: 'Fardeau', size: 6, price: 220, barcodes: ['222'] }, { name: '', size: 12, price: 420 }, { name: 'Vide', size: 0, price: 1 }] } as unknown as Product;
    expect(formTicketLines(p, 'DA').map((l) => [l.id, l.name, l.price, l.barcode])).toEqual([
      ['p', 'Eau', 40, '111'],
      ['p-pack-0', 'Eau - Fardeau', 220, '222'],
      ['p-pack-1', 'Eau ×12', 420, null],
    ]);
  });
});

describe('lines from a till basket', () => {
  const cheese = { id: 'c', name: 'Fromage', price: 1200, unit: 'kg', barcodes: ['2000123'], barcodeMetadata: [] } as unknown as Product;
  const milk = { id: 'm', name: 'Lait', price: 90, unit: 'pcs', barcodes: ['6130000123456'], barcodeMetadata: [] } as unknown as Product;
  it('2.5 kg gives one ticket without the scanned code; 3 pieces three tickets; a return none', () => {
    expect(basketTicketLine({ id: 'l1', name: 'Fromage', quantity: 2.5, price: 1200, barcode: '2000123025004' }, cheese, 'DA')).toMatchObject({ copies: 1, barcode: null, priceUnit: 'DA/kg' });
    expect(basketTicketLine({ id: 'l2', name: 'Lait', quantity: 3, price: 80 }, milk, 'DA')).toMatchObject({ copies: 3, price: 90, barcode: '6130000123456' });
    expect(basketTicketLine({ id: 'l3', name: 'Lait', quantity: -1, price: 90 }, milk, 'DA')).toBeNull();
  });

  it('a plain line as the till makes it (no pack: index -1) takes the article price and unit; a pack line keeps its own', () => {
    const plain = { packVariantIndex: -1 };
    // A customer's tariff put 80 on the milk line and the cheese was weighed: the shelf still asks 90 DA and 1 200 DA/kg.
    expect(basketTicketLine({ id: 'm', name: 'Lait', quantity: 2, price: 80, barcode: '6130000123456', ...plain }, milk, 'DA')).toMatchObject({
      price: 90,
      priceUnit: 'DA',
      copies: 2,
    });
    expect(basketTicketLine({ id: 'c', name: 'Fromage', quantity: 0.75, price: 1200, barcode: '2000123007505', ...plain }, cheese, 'DA')).toMatchObject({
      price: 1200,
      priceUnit: 'DA/kg',
      barcode: null,
      copies: 1,
    });
    expect(basketTicketLine({ id: 'pack:m:0', name: 'Lait - Pack', quantity: 1, price: 500, barcode: '999', packVariantIndex: 0 }, milk, 'DA')).toMatchObject({
      name: 'Lait - Pack',
      price: 500,
      priceUnit: 'DA',
      barcode: '999',
    });
  });
});

describe('the price printed beside a code', () => {
  // Water at 40 DA: "111" one bottle, "666" a code that scans six bottles,
  // "222" the code of the "Fardeau" pack sold 220 DA.
  const water = {
    id: 'w',
    name: 'Eau',
    price: 40,
    unit: 'pcs',
    productType: 'standard',
    barcodes: ['111', '666'],
    barcodeMetadata: [
      { code: '111', kind: 'unit', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null },
      { code: '666', kind: 'pack', unitsPerScan: 6, primary: false, labelPrint: true, valueKind: null },
    ],
    packVariants: [{ name: 'Fardeau', size: 6, price: 220, barcodes: ['222'] }],
  } as unknown as Product;

  it.each([
    ['111', 40],
    [' 666 ', 240],
    ['222', 220],
    ['999', 40],
  ])('a scan of %s at the till costs %s DA, and so says its label', (code, price) => {
    expect(codePrice(water, code)).toBe(price);
  });

  it('a basket line scanned with the six-bottle code prints one bottle per ticket under the bottle code', () => {
    expect(basketTicketLine({ id: 'l', name: 'Eau', quantity: 6, price: 40, barcode: '666', packVariantIndex: -1 }, water, 'DA')).toMatchObject({
      price: 40,
      barcode: '111',
      copies: 6,
    });
  });
});
