import { describe, expect, it } from 'vitest';
import { buildXlsx, cellOf, columnLetter, crc32, serialDate, sheetNames, tableName, type Workbook } from './xlsx';

/** The entries of a zip archive, read from its central directory, checked against their CRC. */
async function inflateRaw(bytes: Uint8Array): Promise<Uint8Array> {
  const stream = new Blob([bytes as BlobPart]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

async function unzip(bytes: Uint8Array): Promise<Map<string, string>> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = bytes.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end -= 1;
  if (end < 0) throw new Error('no end record');
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const out = new Map<string, string>();
  const decoder = new TextDecoder();
  for (let i = 0; i < count; i += 1) {
    expect(view.getUint32(at, true)).toBe(0x02014b50);
    const method = view.getUint16(at + 10, true);
    const crc = view.getUint32(at + 16, true);
    const size = view.getUint32(at + 20, true);
    const nameLength = view.getUint16(at + 28, true);
    const local = view.getUint32(at + 42, true);
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    const localNameLength = view.getUint16(local + 26, true);
    const localExtra = view.getUint16(local + 28, true);
    const start = local + 30 + localNameLength + localExtra;
    const packed = bytes.subarray(start, start + size);
    const data = method === 8 ? await inflateRaw(packed) : packed;
    expect(crc32(data)).toBe(crc);
    out.set(name, decoder.decode(data));
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return out;
}

const workbook: Workbook = {
  title: 'Ventes de décembre',
  createdAt: '2026-12-17T10:00:00Z',
  sheets: [
    {
      name: 'Ventes: 12/2026',
      title: 'Ventes',
      columns: [
        { key: 'day', header: 'Jour', kind: 'date' },
        { key: 'name', header: 'Article' },
        { key: 'qty', header: 'Qté', kind: 'integer', total: 'sum' },
        { key: 'amount', header: 'Montant', kind: 'currency', total: 'sum', width: 90 },
      ],
      rows: [
        { day: '2026-12-01', name: 'Café <moulu> & "fin"', qty: 3, amount: 450.5 },
        { day: 'hier', name: '=1+1', qty: 2, amount: 'x' },
      ],
    },
    { name: 'ventes  12 2026', title: 'Vide', columns: [{ key: 'a', header: 'A' }], rows: [] },
  ],
};

describe('sheet and table names', () => {
  it.each([
    [['Ventes: 12/2026', 'Ventes  12 2026'], ['Ventes  12 2026', 'Ventes  12 2026 2']],
    [['a?b*c[d]e\\f'], ['a b c d e f']],
    [['', '  '], ['Rapport', 'Rapport 2']],
    [['X'.repeat(40), 'x'.repeat(35)], ['X'.repeat(31), 'x'.repeat(29) + ' 2']],
    [['Stock', 'STOCK', 'stock'], ['Stock', 'STOCK 2', 'stock 3']],
    [["Relevé client · Alimentation l'Étoile", "'Caisse'"], ['Relevé client · Alimentation l', 'Caisse']],
  ])('%j → %j', (input, expected) => {
    expect(sheetNames(input)).toEqual(expected);
  });

  it.each([
    ['Ventes été', 1, 'Ventes_ete_1'],
    ['2026 ventes', 2, 'T_2026_ventes_2'],
    ['', 3, 'Rapport_3'],
    ['_x', 1, '_x_1'],
  ])('table of %j at %i is %s', (name, position, expected) => {
    expect(tableName(name, position)).toBe(expected);
  });
});

describe('cell values', () => {
  it.each([
    [null, 'text', { t: 'empty' }],
    ['', 'number', { t: 'empty' }],
    [Number.NaN, 'currency', { t: 'empty' }],
    ['12.5', 'number', { t: 'n', v: 12.5 }],
    ['abc', 'integer', { t: 'empty' }],
    ['pas une date', 'date', { t: 's', v: 'pas une date' }],
    [true, 'text', { t: 'b', v: true }],
  ] as const)('%j as %s', (value, kind, expected) => {
    expect(cellOf(value, kind)).toEqual(expected);
  });

  it.each([
    ['a 10-character date in a date column: the whole day', '2026-12-01', 'date', serialDate(new Date(2026, 11, 1))],
    ['a time in a date column: its day', new Date(2026, 11, 1, 18, 30), 'date', serialDate(new Date(2026, 11, 1))],
    ['a time in a date-and-time column: that time', new Date(2026, 11, 1, 18, 30), 'datetime', serialDate(new Date(2026, 11, 1, 18, 30))],
    ['an amount to the cent', 655.0000000000001, 'currency', 655],
    ['an amount with a half cent', 10.005, 'currency', 10.01],
    // Rounded as the books and the receipts round it, a half cent away from
    // zero: a refund of 0.75 kg at 150.50 paid 112.88 out of the drawer.
    ['a refund with a half cent', -112.875, 'currency', -112.88],
    ['a half cent the machine holds just below', 1.005, 'currency', 1.01],
    ['a quantity keeps its decimals', 0.125, 'number', 0.125],
  ] as const)('%s', (_, value, kind, v) => {
    expect(cellOf(value, kind)).toEqual({ t: 'n', v });
  });

  it('counts days as the workbook does', () => {
    expect(serialDate(new Date(1900, 0, 1))).toBe(2);
  });

  it('names columns past Z', () => {
    expect([0, 25, 26, 27, 701, 702].map(columnLetter)).toEqual(['A', 'Z', 'AA', 'AB', 'ZZ', 'AAA']);
  });
});

describe('the workbook read back', () => {
  it.each([true, false])('is a valid package (compressed %s)', async (compress) => {
    const files = await unzip(await buildXlsx(workbook, { currency: 'DA', compress }));
    expect([...files.keys()].sort()).toEqual(
      [
        '[Content_Types].xml',
        '_rels/.rels',
        'docProps/app.xml',
        'docProps/core.xml',
        'xl/_rels/workbook.xml.rels',
        'xl/styles.xml',
        'xl/tables/table1.xml',
        'xl/workbook.xml',
        'xl/worksheets/_rels/sheet1.xml.rels',
        'xl/worksheets/sheet1.xml',
        'xl/worksheets/sheet2.xml',
      ].sort(),
    );
    const book = files.get('xl/workbook.xml')!;
    expect(book).toContain('<sheet name="Ventes  12 2026" sheetId="1" r:id="rId1"/>');
    expect(book).toContain('<sheet name="ventes  12 2026 2" sheetId="2" r:id="rId2"/>');
    expect(book).toContain(`'Ventes  12 2026'!$4:$4`);
    expect(book).toContain(`'Ventes  12 2026'!$A$1:$D$7`);
  });

  it('freezes rows 1–4 and puts a styled table with a totals row under the title', async () => {
    const files = await unzip(await buildXlsx(workbook, { currency: 'DA' }));
    const sheet = files.get('xl/worksheets/sheet1.xml')!;
    expect(sheet).toContain('<pane ySplit="4" topLeftCell="A5" activePane="bottomLeft" state="frozen"/>');
    expect(sheet).toContain('showGridLines="0"');
    expect(sheet).toContain('<t xml:space="preserve">Ventes</t>');
    expect(sheet).toContain('<t xml:space="preserve">Ventes de décembre</t>'); // subtitle falls back to the title
    expect(sheet).toContain('Café &lt;moulu&gt; &amp; &quot;fin&quot;');
    // A formula-looking text stays text.
    expect(sheet).toMatch(/<c r="B6" s="\d+" t="inlineStr"><is><t xml:space="preserve">=1\+1<\/t>/);
    // Unreadable amount → empty cell; unreadable date → text.
    expect(sheet).toMatch(/<c r="D6" s="\d+"\/>/);
    expect(sheet).toContain('hier');
    expect(sheet).toContain('<f>SUBTOTAL(109,Ventes__12_2026_1[Qté])</f><v>5</v>');
    expect(sheet).toContain('<f>SUBTOTAL(109,Ventes__12_2026_1[Montant])</f><v>450.5</v>');
    expect(sheet).toContain('<col min="4" max="4" width="60" customWidth="1"/>');
    expect(sheet).toContain('orientation="portrait"');
    const table = files.get('xl/tables/table1.xml')!;
    expect(table).toContain('ref="A4:D7"');
    expect(table).toContain('totalsRowCount="1"');
    expect(table).toContain('<autoFilter ref="A4:D6"/>');
    expect(table).toContain('name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" showRowStripes="1"');
    expect(table).toContain('<tableColumn id="1" name="Jour" totalsRowLabel="Total"/>');
    expect(table).toContain('<tableColumn id="3" name="Qté" totalsRowFunction="sum"/>');
    expect(files.get('xl/styles.xml')).toContain('formatCode="#,##0.00 &quot;DA&quot;;[Red]-#,##0.00 &quot;DA&quot;"');
    expect(files.get('docProps/core.xml')).toContain('<dc:creator>Kavrelo</dc:creator>');
    expect(files.get('docProps/core.xml')).toContain('<dc:subject>Rapport de gestion KR</dc:subject>');
  });

  it('gives a sheet without rows a filtered header row and "Aucune donnée", and no table', async () => {
    const files = await unzip(await buildXlsx(workbook, { currency: 'DA' }));
    const sheet = files.get('xl/worksheets/sheet2.xml')!;
    expect(sheet).toContain('<autoFilter ref="A4:A4"/>');
    expect(sheet).toContain('Aucune donnée');
    expect(sheet).not.toContain('tablePart');
  });
});
