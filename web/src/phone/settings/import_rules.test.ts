import { describe, expect, it } from 'vitest';
import { blankContact, type Contact } from '../../contacts/contact_rules';
import type { Product } from '../../data/catalog_types';
import { zip } from '../../data/xlsx';
import { emptyProduct } from '../../products/form/product_rules';
import { changedFields } from '../outbox';
import { planContacts, planProducts, readChosenFile } from './import_rules';

const bytes = (text: string) => new TextEncoder().encode(text);
const ctx = { families: [], firstCategory: 'Épicerie', defaultUnit: 'pcs' };
const product = (name: string, barcodes: string[] = []): Product => ({ ...emptyProduct(), id: `p-${name}`, name, barcodes });

describe('reading the chosen file', () => {
  it('reads CSV text without its byte-order mark, on its own separator', async () => {
    expect(await readChosenFile('a.csv', bytes('\uFEFFNom;Prix\r\nThé;"1 200,50"\r\n'))).toEqual({ ok: true, rows: [['Nom', 'Prix'], ['Thé', '1 200,50']] });
    expect(await readChosenFile('a.txt', bytes('Nom\tPrix\nThé\t120\n'))).toEqual({ ok: true, rows: [['Nom', 'Prix'], ['Thé', '120']] });
  });

  it('reads a workbook by its name or its first bytes', async () => {
    const workbook = await zip(
      new Map([
        ['xl/workbook.xml', '<workbook><sheets><sheet name="A" sheetId="1"/></sheets></workbook>'],
        ['xl/worksheets/sheet1.xml', '<worksheet><sheetData><row><c t="inlineStr"><is><t>Nom</t></is></c></row><row><c t="inlineStr"><is><t>Thé</t></is></c></row></sheetData></worksheet>'],
      ]),
    );
    expect(await readChosenFile('liste.xlsx', workbook)).toEqual({ ok: true, rows: [['Nom'], ['Thé']] });
    expect(await readChosenFile('liste.csv', workbook)).toEqual({ ok: true, rows: [['Nom'], ['Thé']] });
  });

  it.each([
    ['a one-row file', 'a.csv', bytes('Nom;Prix\r\n'), 'empty'],
    ['an empty file', 'a.csv', bytes(''), 'empty'],
    ['bytes that are no text', 'a.csv', new Uint8Array([0xff, 0xfe, 0x00, 0x41, 0xc3, 0x28]), 'unreadable'],
    ['text with NUL characters', 'a.txt', bytes('Nom\u0000;Prix\nA;1\n'), 'unreadable'],
    ['a workbook that is not one', 'a.xlsx', bytes('Nom;Prix\nThé;1\n'), 'unreadable'],
  ])('%s is %s', async (_, name, content, error) => {
    expect(await readChosenFile(name, content)).toEqual({ ok: false, error });
  });
});

describe('planning a products import', () => {
  const catalogue = [product('Huile Elio 1L', ['6130000000017']), product('Sucre')];

  it('skips what the catalogue or an earlier row has, by code, else by name', () => {
    const plan = planProducts(
      [
        ['Désignation', 'Code-barres', 'Prix de vente', 'Stock', 'Couleur'],
        ['Huile neuve', '6130000000017|999', '300', '', 'vert'],
        ['SUCRE', '', '120', '', ''],
        ['Sucre roux', '', '150', '', ''],
        ['sucre roux', '', '150', '', ''],
        ['Thé', '7000', '1 250,50', '2,5', ''],
        ['Thé vert', '7000', '90', '', ''],
      ],
      catalogue,
      ctx,
    );
    expect(plan.known).toBe(4);
    expect(plan.products.map((p) => [p.name, p.price, p.stock])).toEqual([
      ['Sucre roux', 150, 0],
      ['Thé', 1250.5, 2.5],
    ]);
    expect(plan.recognised).toEqual(['Désignation', 'Code-barres', 'Prix de vente', 'Stock']);
    expect(plan.ignored).toEqual(['Couleur']);
    expect(plan.rowCount).toBe(6);
  });

  it('refuses rows line by line and column by column', () => {
    const plan = planProducts([['Nom', 'Prix', 'Coût'], ['', 'abc', '10'], ['Riz', '12', 'x'], ['Café', '300', '']], [], ctx);
    expect(plan.refused).toEqual([
      { line: 2, column: 'name', problem: 'productTransfer.row.nameRequired' },
      { line: 2, column: 'price', problem: 'productTransfer.row.priceNaN' },
      { line: 3, column: 'cost', problem: 'productTransfer.row.costNaN' },
    ]);
    expect(plan.products.map((p) => p.name)).toEqual(['Café']);
  });

  it('tells a file without a name column', () => {
    const plan = planProducts([['Prix', 'Stock'], ['12', '3']], [], ctx);
    expect(plan.noName).toBe(true);
    expect(plan.products).toEqual([]);
  });
});

describe('planning a contacts import', () => {
  const known: Contact[] = [
    { ...blankContact('client'), id: 'ct-a', name: 'Amina', phone: '0550 12 34 56', balance: -300 },
    { ...blankContact('client'), id: 'ct-k', name: 'Karim', email: 'Karim@Exemple.dz' },
    { ...blankContact('supplier'), id: 'ct-s', name: 'Sarl Atlas', phone: '021 00 00 00' },
  ];
  let n = 0;
  const newId = () => `ct-new-${++n}`;

  it('maps accented and Arabic titles, matches by phone, then e-mail, and makes the others', () => {
    const plan = planContacts(
      [
        ['Raison sociale', 'Téléphone', 'Courriel', 'Dette', 'ملاحظات'],
        ['Amina B.', '0550 12 34 56', '', '', 'fidèle'],
        ['Karim', '', 'karim@exemple.dz', '', ''],
        ['Sarl Atlas', '021 00 00 00', '', '1 500', ''],
        ['Sara', '0661', '', '200', ''],
        ['Sara & fils', '0661', '', '', ''],
      ],
      'customers',
      known,
      newId,
    );
    expect(plan.recognised).toEqual(['Raison sociale', 'Téléphone', 'Courriel', 'Dette', 'ملاحظات']);
    expect(plan.updated).toBe(2);
    expect(plan.writes.map((w) => [w.contact.id, w.contact.name, w.contact.type, w.contact.balance, w.created])).toEqual([
      ['ct-a', 'Amina B.', 'client', -300, false],
      ['ct-k', 'Karim', 'client', 0, false],
      ['ct-new-1', 'Sarl Atlas', 'client', -1500, true],
      ['ct-new-2', 'Sara & fils', 'client', -200, true],
    ]);
    expect(plan.writes[0].contact.notes).toBe('fidèle');
    // An update tells the PC only what its rows changed, so the PC's own
    // credit limit, terms and type, changed there since, stay as they are.
    const edits = plan.writes.filter((w) => !w.created).map((w) => changedFields({ ...w.opened! }, { ...w.contact }));
    expect(edits).toEqual([['name', 'notes'], ['email']]);
  });

  it('refuses a row without name, a debt under 0 and a balance that is no number', () => {
    const plan = planContacts([['Nom', 'Dette', 'Solde'], ['', '', ''], ['Ali', '-5', ''], ['Omar', '', 'beaucoup'], ['Nadia', '', '-40']], 'suppliers', known, newId);
    expect(plan.refused).toEqual([
      { line: 2, column: 'name', problem: 'pset.import.noName' },
      { line: 3, column: 'debt', problem: 'pset.import.notAmount' },
      { line: 4, column: 'balance', problem: 'pset.import.notAmount' },
    ]);
    expect(plan.writes.map((w) => [w.contact.name, w.contact.type, w.contact.balance])).toEqual([['Nadia', 'supplier', -40]]);
  });

  it('matches a name alone only when one contact of the kind bears it', () => {
    const twice = [...known, { ...blankContact('client'), id: 'ct-a2', name: 'amina' }];
    expect(planContacts([['Nom'], ['Amina']], 'customers', twice, newId).updated).toBe(0);
    expect(planContacts([['Nom'], ['sarl atlas']], 'suppliers', known, newId).writes[0].contact.id).toBe('ct-s');
  });
});
