import { describe, expect, it } from 'vitest';
import { product } from '../pricing/test_fixtures';
import { translate } from '../../i18n/translate';
import { tillProducts } from '../pricing/promotions';
import { rulesInForce } from '../pricing/rule_window';
import { buildCodeMap, newBarcodeRefusal, resolveCode, unknownCodeNotice } from './code_map';
import { DEFAULT_SCALE_RULE, readScaleLabel, scaleRuleFromProfile } from './scale_label';

const catalogue = [
  product('cheese', { plu: '00123', price: 1200, barcode: '2100000000001' }),
  product('water', {
    barcode: '611',
    barcodes: ['611', '612'],
    barcodeMetadata: [{ code: '612', kind: 'pack', unitsPerScan: 6, primary: false, labelPrint: false, valueKind: null }],
    packVariants: [{ name: 'Carton', size: 12, price: 400, barcode: '613' }],
  }),
  product('twin', { barcodes: ['611'] }),
  product('olives', { barcode: '777', plu: '' }),
];
const map = buildCodeMap(catalogue);
const profile = (weighted: unknown) => ({ modules: { 'weighted-goods': weighted } });

describe('scale labels', () => {
  it.each([
    ['2000123004567', DEFAULT_SCALE_RULE, { plu: '123', value: 0.456, valueKind: 'weight' }],
    ['2000000010009', DEFAULT_SCALE_RULE, { plu: '0', value: 1, valueKind: 'weight' }],
    ['2000123004567', { ...DEFAULT_SCALE_RULE, valueKind: 'price' as const }, { plu: '123', value: 4.56, valueKind: 'price' }],
    ['2100123004567', DEFAULT_SCALE_RULE, null],
    ['200012300456', DEFAULT_SCALE_RULE, null],
    ['20001230045A7', DEFAULT_SCALE_RULE, null],
  ])('%s', (code, rule, expected) => {
    expect(readScaleLabel(code, rule)).toEqual(expected);
  });

  it.each([
    ['no weighed-goods settings', {}, null],
    ['weighed goods off', profile({ enabled: false, scaleBarcodePrefix: '20' }), null],
    ['the defaults', profile({ enabled: true }), DEFAULT_SCALE_RULE],
    ['another prefix and layout', profile({ enabled: true, scaleBarcodePrefix: '29', scaleBarcodeLayout: { length: 12, pluDigits: 4, valueDigits: 5, valueKind: 'price' } }),
      { prefix: '29', length: 12, pluDigits: 4, valueDigits: 5, valueKind: 'price' }],
    ['a layout longer than its length', profile({ enabled: true, scaleBarcodeLayout: { length: 8, pluDigits: 5, valueDigits: 5 } }), null],
  ])('rule from the profile: %s', (_, p, expected) => {
    expect(scaleRuleFromProfile(p)).toEqual(expected);
  });
});

describe('resolving a scanned code', () => {
  it('adds the product on PLU 123 with the label weight', () => {
    expect(resolveCode(map, '2000123004567', DEFAULT_SCALE_RULE)).toMatchObject({ kind: 'scale', product: { id: 'cheese' }, quantity: 0.456 });
  });

  it.each([
    ['out of sale', { isActive: false, scaleEnabled: true }],
    ['taken off the scale', { scaleEnabled: false }],
  ])('a label of a PLU an older article %s still holds sells the article the scale is loaded with', (_, older) => {
    const fraises = product('fraises', { plu: '1', ...older });
    const cerises = product('cerises', { plu: '1', scaleEnabled: true });
    expect(resolveCode(buildCodeMap([fraises, cerises]), '2000001012347', DEFAULT_SCALE_RULE)).toMatchObject({ kind: 'scale', product: { id: 'cerises' } });
    // Alone on its number, the older one still answers its labels.
    expect(resolveCode(buildCodeMap([fraises]), '2000001012347', DEFAULT_SCALE_RULE)).toMatchObject({ kind: 'scale', product: { id: 'fraises' } });
  });

  it.each([
    ['a weight label', DEFAULT_SCALE_RULE, '2000042007503', 750],
    // The scale was sent 500 a kilogram, so its 750 g label reads 375.
    ['a price label', { ...DEFAULT_SCALE_RULE, valueKind: 'price' as const }, '2000042375003', 750],
  ])('%s of an article sold by the gram sells its grams', (_, rule, code, grams) => {
    const saffron = product('saffron', { plu: '42', price: 0.5, unit: 'g' });
    expect(resolveCode(buildCodeMap([saffron]), code, rule)).toMatchObject({ kind: 'scale', product: { id: 'saffron' }, quantity: grams });
  });

  it('prices a price label against the product price', () => {
    const r = resolveCode(map, '2000123060007', { ...DEFAULT_SCALE_RULE, valueKind: 'price' });
    expect(r).toMatchObject({ kind: 'scale', product: { id: 'cheese' }, quantity: 0.05 });
  });

  it.each([
    ['an unknown PLU', '2000999004567', DEFAULT_SCALE_RULE, { kind: 'unknown-scale', plu: '999' }],
    ['a label while weighed goods are off', '2000123004567', null, { kind: 'unknown', code: '2000123004567' }],
    ['an unknown code', 'ZZ-404', DEFAULT_SCALE_RULE, { kind: 'unknown', code: 'ZZ-404' }],
  ])('%s', (_, code, rule, expected) => {
    expect(resolveCode(map, code, rule)).toEqual({ ...expected, code });
  });

  it.each([
    ['a unit code', '611', 'water', 1, null],
    ['a pack barcode adds its units per scan', '612', 'water', 6, null],
    ['a pack variant code adds the pack', '613', 'water', 1, 0],
    ['a barcode matching no code but a PLU-less product keeps its own', '777', 'olives', 1, null],
  ])('%s', (_, code, id, quantity, pack) => {
    expect(resolveCode(map, code, DEFAULT_SCALE_RULE)).toMatchObject({ kind: 'product', product: { id }, quantity, packVariantIndex: pack });
  });

  // As the core stores an article with packs: every pack's code is among the
  // article's codes, with a "pack" entry of the pack's size.
  it.each([
    ['a carton of 12 bottles', 'pcs', 12, '813'],
    ['a piece of 0.75 kg of a weighed article', 'kg', 0.75, '814'],
  ])('a pack variant code as stored adds one pack: %s', (_, unit, size, code) => {
    const stored = product('stored', {
      unit,
      barcodes: ['811', code],
      barcodeMetadata: [
        { code: '811', kind: 'unit', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null },
        { code, kind: 'pack', unitsPerScan: size, primary: false, labelPrint: false, valueKind: null },
      ],
      packVariants: [{ name: 'Pack', size, price: 900, barcode: code, barcodes: [code] }],
    });
    expect(resolveCode(buildCodeMap([stored]), code, DEFAULT_SCALE_RULE)).toMatchObject({ kind: 'product', packVariantIndex: 0, quantity: 1 });
  });

  it('keeps a receipt code first and what it would otherwise be', () => {
    expect(resolveCode(map, 'r9346656037', DEFAULT_SCALE_RULE)).toEqual({ kind: 'receipt', code: 'R9346656037', otherwise: { kind: 'unknown', code: 'r9346656037' } });
  });

  it('asks for serial numbers only when a product is serial-tracked', () => {
    const tracked = buildCodeMap(catalogue, new Set(['water']));
    expect(resolveCode(tracked, 'IMEI 1', DEFAULT_SCALE_RULE)).toEqual({ kind: 'serial', code: 'IMEI 1', otherwise: { kind: 'unknown', code: 'IMEI 1' } });
    expect(resolveCode(tracked, '611', DEFAULT_SCALE_RULE).kind).toBe('product');
  });
});

describe('notices of codes that add nothing', () => {
  const french = (r: { title: string; detail?: string; values?: Record<string, string | number> }) =>
    [translate(r.title, r.values, 'fr'), r.detail ? translate(r.detail, r.values, 'fr') : undefined];

  it.each([
    [{ kind: 'unknown-scale', code: '2000123004567', plu: '123' }, 'Étiquette de balance : PLU 123 inconnu',
      'Cette étiquette (2000123004567) vient de la balance, mais aucun article de KR n’a la touche 123. Rien n’a été ajouté.'],
    [{ kind: 'unknown', code: 'ZZ-404' }, 'Code inconnu : ZZ-404',
      'Aucun article n’a ce code-barres. Rien n’a été ajouté : créez l’article, ou vendez-le avec Prix libre.'],
  ] as const)('%o', (unknown, title, detail) => {
    expect(french(unknownCodeNotice(unknown))).toEqual([title, detail]);
  });

  it('refuses a new code already on the article or on another one', () => {
    const water = catalogue[1];
    expect(newBarcodeRefusal(map, water, '612')).toEqual({ title: 'tillInput.codeOnProduct', values: { code: '612' } });
    expect(french(newBarcodeRefusal(map, water, '777')!)[0]).toBe('Le code 777 appartient déjà à « Article olives ».');
    expect(newBarcodeRefusal(map, water, 'NEW-1')).toBeNull();
  });
});

describe('articles taken out of sale', () => {
  // The catalogue the till receives holds every article, those switched off
  // too; the till's list is what a scan, a search or a quick key can add.
  const noRules = rulesInForce({ campaigns: [], promotions: [], bundles: [] }, new Date(2026, 0, 5, 12));
  const shelf = [
    product('old', { isActive: false, barcode: '500', plu: '00042' }),
    product('new', { barcode: '501', barcodes: ['501', '500'] }),
    product('gone', { isActive: false, barcode: '502', name: 'Ancien savon' }),
  ];
  const list = tillProducts(shelf, noRules);

  it('are not in the till list, so no scan, search or quick key adds them', () => {
    expect(list.map((p) => p.id)).toEqual(['new']);
    const codes = buildCodeMap(list);
    // The code both share goes to the article still in sale.
    expect(resolveCode(codes, '500', null)).toMatchObject({ kind: 'product', product: { id: 'new' } });
    expect(resolveCode(codes, '502', null)).toEqual({ kind: 'unknown', code: '502' });
    expect(resolveCode(codes, '2000042001005', DEFAULT_SCALE_RULE)).toMatchObject({ kind: 'unknown-scale', plu: '42' });
  });
});
