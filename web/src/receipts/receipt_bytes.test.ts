import { describe, expect, it } from 'vitest';
import { buildReceiptBytes, receiptPreview } from './receipt_bytes';
import { receiptCode } from './receipt_code';
import { blankImage } from './raster_image';
import { decodeFromTable } from './code_table';
import { fakeRasteriser } from './testing/fake_rasteriser';
import { countBytes, identity, indexOfBytes, job, sale } from './testing/fixtures';

const GS_V0 = [0x1d, 0x76, 0x30, 0];
const CUT = [0x1d, 0x56, 66, 0];
const ESC_BANG = 0x21;
const utf8 = (s: string) => new TextEncoder().encode(s);
const barcodeCommand = (id: string) => [0x1d, 0x6b, 73, 13, ...utf8('{B' + receiptCode(id))];
// A "complete" receipt whose text is plain ASCII: English labels, no picture but the barcode.
const asciiComplete = { design: 'complete', language: 'en' };

describe('receipt bytes', () => {
  it('a classic text receipt begins with ESC @, carries the receipt barcode and ends with the cut', async () => {
    const bytes = await buildReceiptBytes(job(), { rasteriser: fakeRasteriser() });
    expect(Array.from(bytes.slice(0, 2))).toEqual([0x1b, 0x40]);
    expect(indexOfBytes(bytes, barcodeCommand('sale-0001-abc123'))).toBeGreaterThan(0);
    expect(Array.from(bytes.slice(-4))).toEqual(CUT);
    expect(indexOfBytes(bytes, GS_V0)).toBe(-1);
    expect(indexOfBytes(bytes, utf8('EPICERIE NOUR'))).toBeGreaterThan(0);
  });

  it.each([
    ['classic', 'fr', false],
    ['classic', 'ar', true],
    ['complete', 'en', false],
    ['complete', 'ar', true],
    ['elegant', 'fr', true],
    ['bilingual', 'fr', true],
  ])('design %s in %s is drawn: %s', async (design, language, drawn) => {
    const bytes = await buildReceiptBytes(job({ design, language }), { rasteriser: fakeRasteriser() });
    expect(indexOfBytes(bytes, GS_V0) >= 0).toBe(drawn);
    expect(Array.from(bytes.slice(0, 2))).toEqual([0x1b, 0x40]);
    expect(Array.from(bytes.slice(-4))).toEqual(CUT);
  });

  it('an Arabic line name makes the classic receipt raster, in bands of at most 96 rows', async () => {
    const r = fakeRasteriser();
    const arabic = sale({ items: [{ id: 'p', name: 'حليب', quantity: 1, price: 90, cost: 0, vatRate: 0 }], total: 90 });
    const bytes = await buildReceiptBytes(job({}, { sale: arabic }), { rasteriser: r });
    expect(indexOfBytes(bytes, utf8('حليب'))).toBe(-1);
    expect(r.scenes).toHaveLength(1);
    const height = r.scenes[0].height;
    expect(countBytes(bytes, GS_V0)).toBe(Math.ceil(height / 96));
    // Without any drawing surface the same receipt still prints, as text in
    // the printer's table: the Arabic name cannot be said there, and is never
    // sent as UTF-8 (the printer would print it as Latin signs).
    const text = await buildReceiptBytes(job({}, { sale: arabic }), { rasteriser: null });
    expect(indexOfBytes(text, utf8('حليب'))).toBe(-1);
    expect(indexOfBytes(text, [0x1b, 0x74, 19])).toBe(2);
  });

  it('a classic text receipt selects CP858 and writes accented Latin in it', async () => {
    const accented = sale({ items: [{ id: 'p', name: 'Crème brûlée', quantity: 1, price: 90, cost: 0, vatRate: 0 }], total: 90 });
    const bytes = await buildReceiptBytes(job({}, { sale: accented }), { rasteriser: null });
    expect(Array.from(bytes.slice(0, 5))).toEqual([0x1b, 0x40, 0x1b, 0x74, 19]);
    expect(indexOfBytes(bytes, [0x43, 0x72, 0x8a, 0x6d, 0x65, 0x20, 0x62, 0x72, 0x96, 0x6c, 0x82, 0x65])).toBeGreaterThan(0);
    expect(indexOfBytes(bytes, utf8('è'))).toBe(-1);
  });

  it('a complete receipt in plain ASCII is ESC/POS text; with a logo it is drawn', async () => {
    const text = await buildReceiptBytes(job(asciiComplete), { rasteriser: fakeRasteriser() });
    expect(indexOfBytes(text, GS_V0)).toBe(-1);
    expect(indexOfBytes(text, [0x1b, ESC_BANG, 8 | 16 | 32])).toBeGreaterThan(0); // the big name
    expect(indexOfBytes(text, barcodeCommand('sale-0001-abc123'))).toBeGreaterThan(0);

    const logo = 'data:image/png;base64,AAAA';
    const blocks = [{ kind: 'logo', on: true }];
    const drawn = await buildReceiptBytes(job({ ...asciiComplete, logo, blocks }), {
      rasteriser: fakeRasteriser(),
      loadPicture: async () => blankImage(40, 20),
    });
    expect(indexOfBytes(drawn, GS_V0)).toBeGreaterThan(0);
  });

  it('copies 3 repeats the whole stream, cut included; feed 12 prints 10 line feeds', async () => {
    const one = await buildReceiptBytes(job({ ...asciiComplete }), { rasteriser: fakeRasteriser() });
    const three = await buildReceiptBytes(job({ ...asciiComplete, copies: 3, feed: 12 }), { rasteriser: fakeRasteriser() });
    expect(countBytes(three, CUT)).toBe(3);
    const single = three.slice(0, three.length / 3);
    expect(Array.from(three)).toEqual([...single, ...single, ...single]);
    const body = one.slice(0, one.length - 4);
    expect(Array.from(single)).toEqual([...body, ...Array(10).fill(0x0a), ...CUT]);
  });

  it('the classic receipt ignores feed and copies of the designed receipts', async () => {
    const bytes = await buildReceiptBytes(job({ design: 'classic', copies: 3, feed: 5 }), { rasteriser: fakeRasteriser() });
    expect(countBytes(bytes, CUT)).toBe(1);
    expect(Array.from(bytes.slice(-5))).toEqual([0x0a, ...CUT]); // the barcode's own LF, no feed
  });

  it('a design that cannot be drawn falls back to the classic receipt', async () => {
    const bytes = await buildReceiptBytes(job({ design: 'elegant', copies: 2 }), { rasteriser: null });
    expect(countBytes(bytes, CUT)).toBe(1);
    expect(indexOfBytes(bytes, utf8('Ticket #abc123'))).toBeGreaterThan(0);
  });

  it('the classic style sets the width: compact 24 columns, otherwise 32 from the till; a long name goes on below', async () => {
    const longName = sale({ items: [{ id: 'p', name: 'Huile de tournesol 5 litres', quantity: 3, price: 1250, cost: 0, vatRate: 0 }] });
    const classic = new TextDecoder().decode(await buildReceiptBytes(job({}, { sale: longName }), { rasteriser: null }));
    expect(classic).toContain('Huile de tournesol 5   3 3750,00\nlitres\n');
    expect(classic).toContain('-'.repeat(32) + '\n');
    const compactJob = job({}, { sale: longName });
    compactJob.settings.documentTemplates.receipt = 'compact';
    const compact = new TextDecoder().decode(await buildReceiptBytes(compactJob, { rasteriser: null }));
    expect(compact).toContain('Huile de       3 3750,00\ntournesol 5 litres\n');
    expect(compact).toContain('MERCI\n');
  });

  it('prints a name of 200 characters whole, every line inside the paper', async () => {
    const name = Array.from({ length: 40 }, (_, i) => `mot${i}`).join(' ').padEnd(200, 'x');
    const long = sale({ items: [{ id: 'p', name, quantity: 1, price: 10, cost: 0, vatRate: 0 }] });
    const text = new TextDecoder('latin1').decode(await buildReceiptBytes(job({}, { sale: long }), { rasteriser: null }));
    const lines = text.split('\n');
    const first = lines.findIndex((l) => l.startsWith('mot0 '));
    const rule = lines.indexOf('-'.repeat(32), first);
    const printed = lines.slice(first, rule);
    for (const line of printed) expect(line.length).toBeLessThanOrEqual(32);
    expect(printed[0]).toMatch(/^mot0 mot1 mot2 mot3 +1 +10,00$/);
    expect([printed[0].replace(/ +1 +10,00$/, ''), ...printed.slice(1)].join(' ')).toBe(name);
  });

  it.each([
    ['classic', 32, 'Televiseur            2 75000,00'],
    ['compact', 24, 'Televiseur    2 75000,00'],
  ] as const)('a %s item line with an amount of five figures or a quantity of four stays inside its %i columns', async (style, columns, tv) => {
    const wide = sale({
      items: [
        { id: 'p', name: 'Televiseur', quantity: 2, price: 37500, cost: 0, vatRate: 0 },
        { id: 'q', name: 'Vis', quantity: 1000, price: 5, cost: 0, vatRate: 0 },
        { id: 'r', name: 'Retour', quantity: -1, price: 1250, cost: 0, vatRate: 0 },
      ],
      total: 78750,
    });
    const wideJob = job({}, { sale: wide });
    wideJob.settings.documentTemplates.receipt = style;
    const text = new TextDecoder('latin1').decode(await buildReceiptBytes(wideJob, { rasteriser: null }));
    const lines = text.split('\n');
    const items = lines.slice(lines.findIndex((l) => l.endsWith('-'.repeat(columns))) + 1, lines.lastIndexOf('-'.repeat(columns)));
    for (const line of items) expect(line.length).toBeLessThanOrEqual(columns);
    expect(items[0]).toBe(tv);
    expect(items.some((l) => / 1000 +5000,00$/.test(l))).toBe(true);
    expect(items.some((l) => / -1 -1250,00$/.test(l))).toBe(true);
  });

  it.each([
    ['card', 'PAIEMENT: CARTE'],
    ['bank', 'PAIEMENT: BANQUE'],
    ['credit', 'PAIEMENT: CREDIT'],
    ['cash', 'PAIEMENT: ESPECES'],
  ])('a %s sale without cash counted names its payment', async (paymentMethod, row) => {
    const text = new TextDecoder('latin1').decode(await buildReceiptBytes(job({}, { sale: sale({ total: 240, paymentMethod }) }), { rasteriser: null }));
    expect(text).toContain(`TOTAL: 240,00 DA\n${row}\n`);
  });

  it('a refund names no payment; an article name the code page lacks is spelled out, never "?"', async () => {
    const refund = new TextDecoder('latin1').decode(await buildReceiptBytes(job({}, { sale: sale({ total: -240, paymentMethod: 'card' }) }), { rasteriser: null }));
    expect(refund).not.toContain('PAIEMENT');
    const oeuf = sale({ items: [{ id: 'p', name: 'Crème brûlée œuf', quantity: 1, price: 240, cost: 0, vatRate: 0 }], total: 240 });
    const bytes = await buildReceiptBytes(job({}, { sale: oeuf }), { rasteriser: fakeRasteriser() });
    const text = decodeFromTable(bytes, 'cp858');
    expect(text).toContain('Crème brûlée oeuf      1  240,00\n');
    expect(text).not.toContain('?');
  });

  it('a cash sale prints the cash given and the change; a card sale neither', async () => {
    const cash = new TextDecoder('latin1').decode(await buildReceiptBytes(job({}, { sale: sale({ total: 240 }), cash: { given: 1000, change: 760 } }), { rasteriser: null }));
    expect(cash).toContain('TOTAL: 240,00 DA');
    expect(cash).toContain('ESPECES RECUES: 1 000,00 DA');
    expect(cash).toContain('MONNAIE RENDUE: 760,00 DA');
    const card = new TextDecoder('latin1').decode(await buildReceiptBytes(job({}, { sale: sale({ total: 240, paymentMethod: 'card' }) }), { rasteriser: null }));
    expect(card).not.toContain('RENDUE');
  });

  it('a credit sale prints the credit used, the deposit and the rest to pay', async () => {
    const credit = sale({ paymentMethod: 'credit', total: 1000 });
    const text = new TextDecoder().decode(
      await buildReceiptBytes(job({}, { sale: credit, creditUsed: 300, paidNow: 200, identity: identity({ nif: '0012' }) }), {
        rasteriser: null,
      }),
    );
    expect(text).toContain('TOTAL: 1 000,00 DA');
    expect(text).toContain('AVOIR: 300,00 DA');
    expect(text).toContain('ACOMPTE: 200,00 DA');
    expect(text).toContain('RESTE A PAYER: 500,00 DA');
    expect(text).toContain('NIF 0012 | RC -');
  });
});

describe('receipt preview', () => {
  it.each([
    ['classic', 80, 384], // the till's classic receipt has 32 columns whatever the paper
    ['complete', 58, 384],
    ['complete', 80, 576],
    ['elegant', 58, 384],
    ['bilingual', 80, 576],
  ])('%s on %i mm is %i dots wide', async (design, paper, width) => {
    const image = await receiptPreview(job({ design, paper }), { rasteriser: fakeRasteriser() });
    expect(image?.width).toBe(width);
    expect(await receiptPreview(job({ design }), { rasteriser: null })).toBeNull();
  });
});
