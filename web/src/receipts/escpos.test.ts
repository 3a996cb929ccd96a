import { describe, expect, it } from 'vitest';
import { BARCODE_TOO_LONG, finishStream, rasterImageBytes, receiptBarcodeBytes, splitPrintStream } from './escpos';
import { blankImage } from './raster_image';
import { CODE128_PATTERNS, code128Modules } from './codes';

describe('receipt barcode bytes', () => {
  it('sets text below, height and module width, then GS k 73 n "{B"+code and LF', () => {
    const bytes = Array.from(receiptBarcodeBytes('R0123456789'));
    const payload = Array.from(new TextEncoder().encode('{BR0123456789'));
    expect(bytes).toEqual([0x1d, 0x48, 2, 0x1d, 0x68, 56, 0x1d, 0x77, 2, 0x1d, 0x6b, 73, payload.length, ...payload, 0x0a]);
  });

  it.each([
    [253, true],
    [254, false],
  ])('a code of %i bytes (payload with "{B") fits: %s', (n, fits) => {
    const make = () => receiptBarcodeBytes('x'.repeat(n));
    if (fits) expect(make().length).toBeGreaterThan(n);
    else expect(make).toThrow(BARCODE_TOO_LONG);
  });
});

describe('raster bands', () => {
  it.each([
    [1, [1]],
    [96, [96]],
    [97, [96, 1]],
    [200, [96, 96, 8]],
  ])('%i rows go out as bands of %j', (height, bands) => {
    const bytes = rasterImageBytes(blankImage(20, height));
    const rowBytes = 3;
    let at = 0;
    for (const rows of bands) {
      expect(Array.from(bytes.slice(at, at + 8))).toEqual([0x1d, 0x76, 0x30, 0, rowBytes, 0, rows, 0]);
      at += 8 + rows * rowBytes;
    }
    expect(at).toBe(bytes.length);
  });

  it('packs 8 pixels a byte, most significant first, black by alpha and luminance', () => {
    const img = blankImage(10, 1);
    const set = (x: number, r: number, g: number, b: number, a: number) => img.data.set([r, g, b, a], x * 4);
    set(0, 0, 0, 0, 255); // black
    set(1, 0, 0, 0, 127); // too transparent: white
    set(2, 200, 0, 0, 255); // luminance 59.8: black
    set(3, 0, 200, 0, 255); // luminance 117.4: black
    set(4, 0, 220, 0, 255); // luminance 129.1: white
    set(9, 10, 10, 10, 255); // in the second byte's first bit
    const bytes = rasterImageBytes(img);
    expect(Array.from(bytes.slice(8))).toEqual([0b10110000, 0b01000000]);
  });
});

describe('end of stream', () => {
  it.each([
    [0, 1, 0],
    [12, 1, 10],
    [-3, 1, 0],
    [2, 3, 2],
    [1, 9, 1],
  ])('feed %i and copies %i: %i LFs before each cut', (feed, copies, lfs) => {
    const body = Uint8Array.from([0x1b, 0x40, 0x41]);
    const out = finishStream(body, feed, copies);
    const one = [0x1b, 0x40, 0x41, ...Array(lfs).fill(0x0a), 0x1d, 0x56, 66, 0];
    const times = Math.min(3, Math.max(1, copies));
    expect(Array.from(out)).toEqual(Array.from({ length: times }, () => one).flat());
  });
});

describe('CODE128 set B', () => {
  it('has 107 symbols of 11 modules (stop 13)', () => {
    expect(CODE128_PATTERNS).toHaveLength(107);
    CODE128_PATTERNS.forEach((p, i) => expect([...p].reduce((s, d) => s + Number(d), 0)).toBe(i === 106 ? 13 : 11));
  });

  it('encodes start B, data, checksum and stop; refuses characters outside set B', () => {
    // "A" = 33; checksum (104 + 33) % 103 = 34.
    const modules = code128Modules('A')!;
    expect(modules).toHaveLength(11 * 3 + 13);
    const widths = (from: number, n: number) => {
      const out: number[] = [];
      let run = 1;
      for (let i = from + 1; i < from + n; i++) {
        if (modules[i] === modules[i - 1]) run++;
        else {
          out.push(run);
          run = 1;
        }
      }
      out.push(run);
      return out.join('');
    };
    expect(widths(0, 11)).toBe(CODE128_PATTERNS[104]);
    expect(widths(11, 11)).toBe(CODE128_PATTERNS[33]);
    expect(widths(22, 11)).toBe(CODE128_PATTERNS[34]);
    expect(code128Modules('é')).toBeNull();
  });
});

describe('a stream cut into jobs', () => {
  // Two bands of 2 rows of 4 bytes, the second's pixels spelling "GS v 0".
  const band = (pixels: number[]) => [0x1d, 0x76, 0x30, 0, 4, 0, 2, 0, ...pixels];
  const stream = Uint8Array.from([0x1b, 0x40, ...band([1, 2, 3, 4, 5, 6, 7, 8]), ...band([0x1d, 0x76, 0x30, 0, 4, 0, 1, 0]), 0x1d, 0x56, 66, 0]);
  it.each([
    [stream.length, [stream.length]],
    [30, [2 + 16, 16 + 4]],
    [20, [2 + 16, 16 + 4]],
    [18, [2 + 16, 16 + 4]],
  ])('at most %i bytes a part: %j', (max, sizes) => {
    const parts = splitPrintStream(stream, max);
    expect(parts.map((p) => p.length)).toEqual(sizes);
    expect(Uint8Array.from(parts.flatMap((p) => Array.from(p)))).toEqual(stream);
  });
  it('cuts after a paper cut where it can: each copy whole in its part', () => {
    const copy = [0x1b, 0x40, ...band([1, 2, 3, 4, 5, 6, 7, 8]), ...band([1, 2, 3, 4, 5, 6, 7, 8]), 0x1d, 0x56, 66, 0];
    const copies = Uint8Array.from([...copy, ...copy, ...copy]);
    expect(splitPrintStream(copies, 2 * copy.length - 1).map((p) => p.length)).toEqual([copy.length, copy.length, copy.length]);
    expect(splitPrintStream(copies, 2 * copy.length).map((p) => p.length)).toEqual([2 * copy.length, copy.length]);
  });
  it('a label program in another language is never cut', () => {
    const tspl = Uint8Array.from([...new TextEncoder().encode('SIZE 40 mm,20 mm\r\nBITMAP 0,0,4,2,0,'), ...band([1, 2, 3, 4, 5, 6, 7, 8])]);
    expect(splitPrintStream(tspl, 10)).toEqual([tspl]);
  });
});
