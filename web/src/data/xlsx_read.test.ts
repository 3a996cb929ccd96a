import { describe, expect, it } from 'vitest';
import { buildXlsx, zip } from './xlsx';
import { WorkbookUnreadable, isDateFormat, readXlsxRows, serialDay } from './xlsx_read';

const NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"';

/** A workbook as another spreadsheet program writes it: its first sheet is sheet2.xml. */
async function foreignWorkbook(sheet: string, options: { date1904?: boolean } = {}): Promise<Uint8Array> {
  const parts = new Map<string, string>([
    ['[Content_Types].xml', '<Types/>'],
    [
      'xl/workbook.xml',
      `<workbook ${NS}><workbookPr${options.date1904 ? ' date1904="1"' : ''}/><sheets><sheet name="Articles" sheetId="1" r:id="rId7"/><sheet name="Autre" sheetId="2" r:id="rId8"/></sheets></workbook>`,
    ],
    [
      'xl/_rels/workbook.xml.rels',
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId8" Type="ws" Target="worksheets/sheet1.xml"/><Relationship Id="rId7" Type="ws" Target="worksheets/sheet2.xml"/></Relationships>',
    ],
    [
      'xl/sharedStrings.xml',
      `<sst ${NS}><si><t>Nom</t></si><si><r><rPr><b/></rPr><t>Prix </t></r><r><t xml:space="preserve">de vente</t></r></si><si><t>Huile &amp; olive</t><rPh><t>ruby</t></rPh></si><si><t>Expire</t></si></sst>`,
    ],
    [
      'xl/styles.xml',
      `<styleSheet ${NS}><numFmts count="1"><numFmt numFmtId="165" formatCode="dd/mm/yyyy;@"/><numFmt numFmtId="166" formatCode="#,##0.00\\ &quot;DA&quot;"/></numFmts><cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="165"/><xf numFmtId="14"/><xf numFmtId="166"/></cellXfs></styleSheet>`,
    ],
    ['xl/worksheets/sheet1.xml', `<worksheet ${NS}><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>wrong sheet</t></is></c></row></sheetData></worksheet>`],
    ['xl/worksheets/sheet2.xml', `<worksheet ${NS}><sheetData>${sheet}</sheetData></worksheet>`],
  ]);
  return zip(parts);
}

describe('reading a workbook', () => {
  it('reads the first sheet: shared and rich text, dates, formula results, empty rows and gaps', async () => {
    const rows = await readXlsxRows(
      await foreignWorkbook(
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="D1" t="s"><v>3</v></c></row>' +
          '<row r="2"><c r="A2"/></row>' +
          '<row r="3"><c r="A3" t="s"><v>2</v></c><c r="B3" s="3"><f>B4*2</f><v>250.5</v></c><c r="C3" t="str"><f>"x"&amp;"y"</f><v>xy</v></c><c r="D3" s="1"><v>45658</v></c></row>' +
          '<row r="5"><c r="A5" t="inlineStr"><is><r><t>Riz</t></r><r><t> 1kg</t></r></is></c><c r="B5"><v>0.30000000000000004</v></c><c r="D5" s="2"><v>45659.75</v></c><c r="E5" t="b"><v>1</v></c></row>',
      ),
    );
    expect(rows).toEqual([
      ['Nom', 'Prix de vente', '', 'Expire'],
      ['Huile & olive', '250.5', 'xy', '2025-01-01'],
      ['Riz 1kg', '0.3', '', '2025-01-02', 'TRUE'],
    ]);
  });

  it('reads back a workbook of our own writer, its dates as days', async () => {
    const bytes = await buildXlsx({
      title: 'Articles',
      sheets: [{ name: 'Articles', title: 'Articles', columns: [{ key: 'name', header: 'Nom' }, { key: 'price', header: 'Prix', kind: 'currency' }, { key: 'day', header: 'Date', kind: 'date' }], rows: [{ name: 'Thé', price: 120, day: '2025-03-07' }] }],
    });
    const rows = await readXlsxRows(bytes);
    expect(rows.slice(-2)).toEqual([
      ['Nom', 'Prix', 'Date'],
      ['Thé', '120', '2025-03-07'],
    ]);
  });

  it('counts days from 1904 when the workbook says so, and tells date formats', async () => {
    const rows = await readXlsxRows(await foreignWorkbook('<row r="1"><c r="A1" s="1"><v>0</v></c><c r="B1" s="3"><v>12</v></c></row>', { date1904: true }));
    expect(rows).toEqual([['1904-01-01', '12']]);
    expect(serialDay(1)).toBe('1899-12-31');
    expect(['dd/mm/yyyy', 'yyyy-mm-dd hh:mm', '[$-40C]d mmm yy'].every(isDateFormat)).toBe(true);
    expect(['#,##0.00', '0%', '"days"0', 'General', '[Red]0.00'].some(isDateFormat)).toBe(false);
  });

  it('refuses what is no workbook', async () => {
    await expect(readXlsxRows(new TextEncoder().encode('Nom;Prix\nThé;120\n'))).rejects.toBeInstanceOf(WorkbookUnreadable);
    await expect(readXlsxRows(await zip(new Map([['hello.txt', 'hi']])))).rejects.toBeInstanceOf(WorkbookUnreadable);
    const cut = await foreignWorkbook('<row r="1"><c r="A1"><v>1</v></c></row>');
    await expect(readXlsxRows(cut.subarray(0, cut.length - 30))).rejects.toBeInstanceOf(WorkbookUnreadable);
  });

  it('refuses a cell placed past the last column instead of padding its row up to it', async () => {
    const last = await readXlsxRows(await foreignWorkbook('<row r="1"><c r="A1" t="inlineStr"><is><t>Nom</t></is></c><c r="XFD1"><v>1</v></c></row>'));
    expect(last[0]).toHaveLength(16_384);
    // "AAAAAAA1" would be some 8 billion cells; one past XFD is refused alike.
    for (const ref of ['XFE1', 'AAAAAAA1'])
      await expect(readXlsxRows(await foreignWorkbook(`<row r="1"><c r="A1"><v>1</v></c><c r="${ref}"><v>2</v></c></row>`))).rejects.toBeInstanceOf(WorkbookUnreadable);
  });
});
