import { describe, expect, it } from 'vitest';
import type { Product } from '../../data/catalog_types';
import { emptyProduct } from '../form/product_rules';
import { guardFormula, guessSeparator, parseDelimited, unguardFormula } from './csv';
import { PRODUCT_COLUMNS, aliasTable, presetMapping, type ColumnKey } from './product_columns';
import { exportFile, exportedProducts, productsCsv, productsJson } from './product_export';
import { importableFile, planImport, readImportFile, rowToProduct, withImportIds, type FileTable } from './product_import';

const label = (c: { label: string }) => c.label;
const columns = (...keys: ColumnKey[]) => PRODUCT_COLUMNS.filter((c) => keys.includes(c.key));
const product = (over: Partial<Product>): Product => ({ ...emptyProduct(), id: 'p', ...over });

describe('header aliases', () => {
  const table = aliasTable(PRODUCT_COLUMNS, label);
  it.each([
    ['Code_Barres', 'barcodes'],
    ['Prix_Vente', 'price'],
    ['  DÉSIGNATION ', 'name'],
    ['Désignation', 'name'],
    ['prix.achat', 'cost'],
    ['TVA (%)', 'vatRate'],
    ['tva-%', 'vatRate'],
    ['Qté min gros', 'wholesaleMinQty'],
    ['Taille colis', 'packSize'],
    ['Seuil_alerte', 'minStock'],
    ['ref', 'sku'],
    ['Couleur', null],
  ])('%j maps to %s', (header, key) => {
    expect(presetMapping([header], table)).toEqual([key]);
  });

  it('gives a field to its first column only, and only when offered', () => {
    expect(presetMapping(['Nom', 'Produit', 'PV'], table)).toEqual(['name', null, 'price']);
    expect(presetMapping(['Nom', 'PV'], aliasTable(columns('name'), label))).toEqual(['name', null]);
  });
});

describe('reading delimited text', () => {
  it.each([
    ['a;b;c\n', ';'],
    ['"x, y, z";b;c\n1;2;3', ','], // every comma of the first line counts, quoted ones too
    ['a\tb\tc,d', '\t'],
    ['a,b;c', ','],
    ['a\tb;c;d', ';'],
  ])('guesses the separator of %j as %j', (text, sep) => {
    expect(guessSeparator(text)).toBe(sep);
  });

  it('reads quotes, doubled quotes, CR LF, trims cells and drops blank rows', () => {
    const text = '\uFEFFNom;Prix\r\n"Le ""bon"" café; moulu" ; 12,5 \r\n;\n\n"multi\nligne";3';
    expect(parseDelimited(text.slice(1), ';')).toEqual([
      ['Nom', 'Prix'],
      ['Le "bon" café; moulu', '12,5'],
      ['multi\nligne', '3'],
    ]);
  });

  it.each([
    ['=SUM(A1)', "'=SUM(A1)"],
    ['+33', "'+33"],
    ['-x', "'-x"],
    ['@a', "'@a"],
    ['\tx', "'\tx"],
    ['\rx', "'\rx"],
    ['Café', 'Café'],
    ["'=", "''="],
  ])('guards %j as %j and reads it back', (text, guarded) => {
    expect(guardFormula(text)).toBe(guarded);
    expect(unguardFormula(guardFormula(text))).toBe(text);
  });

  it('drops only one quote, only before a formula character', () => {
    expect(unguardFormula("''=x")).toBe("'=x");
    expect(unguardFormula("'abc")).toBe("'abc");
    expect(unguardFormula("'")).toBe("'");
  });
});

describe('export', () => {
  const items = [
    product({ name: 'Thé, vert', barcodes: ['111', ' ', '222'], price: 12.5, isActive: true, scaleEnabled: false }),
    product({ name: '=HYPERLINK("x")', barcodes: [], price: -1, isActive: false, sku: null }),
  ];
  const cols = columns('name', 'barcodes', 'price', 'isActive', 'sku');

  it('quotes a cell only for the chosen separator, joins codes, writes Oui/Non, starts with a BOM', () => {
    expect(productsCsv(items.slice(0, 1), cols, ',', label)).toBe(
      '\uFEFFNom,Code-barres,Référence,Prix de vente,Actif\n"Thé, vert",111|222,,12.5,Oui',
    );
    expect(productsCsv(items.slice(0, 1), cols, ';', label)).toBe(
      '\uFEFFNom;Code-barres;Référence;Prix de vente;Actif\nThé, vert;111|222;;12.5;Oui',
    );
  });

  it('guards formula text but not numbers', () => {
    expect(productsCsv(items.slice(1), cols, ';', label).split('\n')[1]).toBe(`"'=HYPERLINK(""x"")";;;-1;Non`);
  });

  it('writes JSON with the chosen keys only and codes as a list', () => {
    expect(JSON.parse(productsJson(items.slice(0, 1), columns('name', 'barcodes')))).toEqual([
      { name: 'Thé, vert', barcodes: ['111', '222'] },
    ]);
    expect(productsJson([], cols)).toBe('[]');
  });

  it('leaves inactive articles out unless asked, and names the file by the day', () => {
    expect(exportedProducts(items, false).map((p) => p.name)).toEqual(['Thé, vert']);
    expect(exportedProducts(items, true)).toHaveLength(2);
    const f = exportFile(items, cols, { format: 'csv', separator: ';', stem: 'produits', today: new Date(2026, 0, 5), labelOf: label });
    expect([f.name, f.mime]).toEqual(['produits_2026-01-05.csv', 'text/csv;charset=utf-8;']);
    const j = exportFile(items, cols, { format: 'json', separator: ';', stem: 'produits', today: new Date(2026, 11, 17), labelOf: label });
    expect([j.name, j.mime]).toEqual(['produits_2026-12-17.json', 'application/json;charset=utf-8;']);
  });

  it('reads its own CSV back to the same values', () => {
    const text = productsCsv(items, cols, ',', label);
    const read = readImportFile('x.csv', text);
    expect(read.ok && read.table.rows).toEqual([
      ['Nom', 'Code-barres', 'Référence', 'Prix de vente', 'Actif'],
      ['Thé, vert', '111|222', '', '12.5', 'Oui'],
      ['=HYPERLINK("x")', '', '', '-1', 'Non'],
    ]);
  });
});

describe('reading an import file', () => {
  it.each([
    ['a.json', '{not json', { ok: false, error: 'invalidJson' }],
    ['a.json', '{"name": "x"}', { ok: false, error: 'ignored' }],
    ['a.json', '[]', { ok: false, error: 'ignored' }],
    ['a.csv', 'Nom;Prix', { ok: false, error: 'empty' }],
    ['a.csv', '\n ; \n', { ok: false, error: 'empty' }],
  ])('%s %j → %j', (name, text, result) => {
    expect(readImportFile(name, text)).toEqual(result);
  });

  const bytes = (text: string) => new TextEncoder().encode(text);
  it.each([
    ['produits.csv', bytes('Nom;Prix\nThé;12'), true],
    ['produits.TSV', bytes('Nom\tPrix'), true],
    ['produits.json', bytes('[]'), true],
    ['produits.xlsx', bytes('PK\u0003\u0004...'), false],
    ['renommé.csv', new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0x14, 0x00]), false],
    ['ancien.csv', new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1]), false],
    ['image.txt', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x00, 0x0a]), false],
    ['produits.pdf', bytes('%PDF-1.4'), false],
  ])('%s can be imported: %s', (name, head, ok) => {
    expect(importableFile(name, head)).toBe(ok);
  });

  it('takes a JSON array: headers from the first object, no header row', () => {
    const r = readImportFile('A.JSON', '[{"nom":"Thé","prix":12,"codes":["1","2"]},{"prix":3,"autre":true}]');
    expect(r).toEqual({
      ok: true,
      table: { headers: ['nom', 'prix', 'codes'], rows: [['Thé', '12', '1|2'], ['', '3', '']], headerRow: false },
    });
  });

  it('pads short rows to the header width', () => {
    const r = readImportFile('a.tsv', 'Nom\tPrix\tStock\nThé\t5');
    expect(r.ok && r.table.rows[1]).toEqual(['Thé', '5', '']);
  });
});

describe('import plan', () => {
  const ctx = { families: [{ id: 'f-bio', name: 'Bio' }, { id: 'f-the', name: 'Thés' }], firstCategory: 'Divers', defaultUnit: 'pcs' };
  const existing = [product({ name: 'Café', barcodes: ['999'] })];
  const table: FileTable = {
    headers: ['Nom', 'Code_Barres', 'Prix_Vente', 'Stock', 'Stock min', 'Catégorie', 'Actif'],
    rows: [
      ['Nom', 'Code_Barres', 'Prix_Vente', 'Stock', 'Stock min', 'Catégorie', 'Actif'],
      ['Thé vert', '123 | 456', '12,5', '3', '0', 'thés', ''],
      ['', '1', '5', '', '', '', ''],
      ['Sucre', '', 'douze', 'beaucoup', '', '', 'non'],
      ['CAFÉ', '', '5', '', '', '', ''],
      ['Café moulu', '777|999', '5', '', '', '', ''],
      ['Miel', '', '', '', '4', 'Inconnue', 'oui'],
    ],
    headerRow: true,
  };
  const mapping = presetMapping(table.headers, aliasTable(PRODUCT_COLUMNS, label));

  it('maps the headers', () => {
    expect(mapping).toEqual(['name', 'barcodes', 'price', 'stock', 'minStock', 'category', 'isActive']);
  });

  it('reports row errors by file line and skips those rows', () => {
    const plan = planImport(table, true, mapping, existing, null, ctx);
    expect(plan.errors).toEqual([
      { line: 3, errors: [{ column: 'name', message: 'nameRequired' }] },
      {
        line: 4,
        errors: [
          { column: 'price', message: 'priceNaN' },
          { column: 'stock', message: 'stockNaN' },
        ],
      },
    ]);
    expect(plan.products.map((p) => p.name)).toEqual(['Thé vert', 'CAFÉ', 'Café moulu', 'Miel']);
    expect(plan.rowCount).toBe(6);
  });

  it.each([
    ['barcode', ['Thé vert', 'CAFÉ', 'Miel']],
    ['name', ['Thé vert', 'Café moulu', 'Miel']],
  ] as const)('skips duplicates by %s', (rule, names) => {
    const plan = planImport(table, true, mapping, existing, rule, ctx);
    expect(plan.products.map((p) => p.name)).toEqual(names);
    expect(plan.duplicates).toBe(1);
  });

  it('numbers rows from 1 without a header row', () => {
    const plan = planImport(table, false, mapping, [], null, ctx);
    expect(plan.errors[0].line).toBe(1); // the header row itself: its "Prix_Vente" is no number
  });

  it('converts a row into a full article', () => {
    const [tea, , , honey] = planImport(table, true, mapping, existing, null, ctx).products;
    expect(tea).toMatchObject({
      barcodes: ['123', '456'],
      price: 12.5,
      stock: 3,
      minStock: 10,
      category: 'thés',
      familyId: 'f-the',
      isActive: true,
      unit: 'pcs',
      packSize: 1,
      tareWeight: 0,
      labelFormat: 'standard',
      allowPriceOverride: false,
    });
    expect(honey).toMatchObject({ price: 0, minStock: 4, category: 'Inconnue', familyId: null, isActive: true });
  });

  it.each([
    [{ name: 'x' }, { category: 'Bio', familyId: 'f-bio', isActive: true, minStock: 10, unit: 'kg' }],
    [{ name: 'x', isActive: 'Non', scaleEnabled: 'oui', wholesaleEnabled: 'نعم', minStock: 'abc' }, { isActive: false, scaleEnabled: true, wholesaleEnabled: true, minStock: 10 }],
    [{ name: 'x', unit: 'l', vatRate: '19', cost: '' }, { unit: 'l', vatRate: 19, cost: 0 }],
  ])('row %j → %j', (values, expected) => {
    expect(rowToProduct(values, { ...ctx, defaultUnit: 'kg' })).toMatchObject(expected);
  });

  it('falls back to the profile category without families', () => {
    expect(rowToProduct({ name: 'x' }, { families: [], firstCategory: 'Divers', defaultUnit: 'pcs' }).category).toBe('Divers');
  });

  it('gives import ids with time, position and a random tail', () => {
    const ids = withImportIds([product({}), product({})], 1700000000000).map((p) => p.id);
    expect(ids[0]).toMatch(/^prod-import-1700000000000-0-[0-9a-z]{6}$/);
    expect(ids[1]).toMatch(/^prod-import-1700000000000-1-[0-9a-z]{6}$/);
  });
});
