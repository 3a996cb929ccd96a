import { describe, expect, it } from 'vitest';
import {
  barcodeEntries,
  caseUnitCost,
  cleanPacks,
  gainOf,
  marginPercent,
  newProductId,
  packSaving,
  packUnitPrice,
  parseTags,
  priceFromMargin,
  randomBarcode,
  shownCasePrice,
  slug,
  suggestedPrice,
} from './product_rules';
import { isValidEntryOrder, modelOf, nextField, normalizeOrder, readEntryOrder, toggleField } from './entry_order';
import { checkImageFile, scaledSize } from './image_file';
import { burstCode, burstKey, emptyBurst, scanOutcome } from './scan_burst';
import { DEFAULT_SCALE_RULE, readScaleLabel } from '../../till/input/scale_label';
import { combinations, newCombinations, splitValues, variantReference, variantRows, type Dimension } from './variant_grid';

describe('prices and margins', () => {
  it.each([
    [100, 30, 19, 154.7],
    [100, 0, 0, 100],
    [3.3, 25, 9, 4.5],
    [0, 30, 19, 0],
  ])('cost %d with margin %d and VAT %d sells at %d', (cost, margin, vat, price) => {
    expect(priceFromMargin(cost, margin, vat)).toBe(price);
  });

  it.each([
    [154.7, 100, 19, 30],
    [119, 100, 19, 0],
    [50, 100, 0, -50],
    [120, 0, 19, null],
  ])('price %d over cost %d at VAT %d is a margin of %s', (price, cost, vat, margin) => {
    expect(marginPercent(price, cost, vat)).toBe(margin);
  });

  it('gains the price less VAT and cost', () => {
    expect(gainOf(119, 80, 19)).toBeCloseTo(20, 9);
  });

  it.each([
    // cost, target margin, VAT, rounding → price
    [100, 30, 19, 0, 154.7],
    [100, 30, 19, 1, 155],
    [100, 30, 19, 5, 155],
    [100, 30, 19, 10, 160],
    [100, 50, 0, 10, 150], // already on a multiple: stays
    [0, 30, 19, 0, null],
    [100, null, 19, 0, null],
    [100, 0, 0, 5, 100],
    [100, -5, 0, 0, null],
  ])('cost %d, target %s %%, VAT %d, rounding %d → %s', (cost, target, vat, rounding, price) => {
    expect(suggestedPrice(cost, target, vat, rounding)).toBe(price);
  });
});

describe('case cost', () => {
  it('divides the case price by the units, and again when the units change', () => {
    expect(caseUnitCost(1200, 24)).toBe(50);
    expect(caseUnitCost(1200, 20)).toBe(60);
    expect(caseUnitCost(100, 3)).toBe(33.3333);
    expect(caseUnitCost(100, 0)).toBe(100);
  });

  it('shows a case price only for a real case with a cost', () => {
    expect(shownCasePrice(50, 24)).toBe(1200);
    expect(shownCasePrice(50, 1)).toBeNull();
    expect(shownCasePrice(0, 24)).toBeNull();
  });
});

describe('packs', () => {
  it.each([
    ['pcs', { name: '', size: 1, price: 100 }, null],
    ['pcs', { name: '', size: 2.5, price: 100 }, null],
    ['pcs', { name: 'Pack', size: 6, price: 0 }, null],
    ['pcs', { name: '', size: 6, price: 500 }, 'Colis de 6'],
    ['pcs', { name: ' Pack de 6 ', size: 6, price: 500 }, 'Pack de 6'],
    ['kg', { name: '', size: 0.5, price: 300 }, 'Pièce de 0.5 kg'],
    ['kg', { name: '', size: 0, price: 300 }, null],
  ])('on a %s article %j is kept as %s', (unit, pack, name) => {
    const kept = cleanPacks([pack], unit);
    expect(kept.map((p) => p.name)).toEqual(name ? [name] : []);
  });

  it('keeps the codes trimmed, without blanks', () => {
    expect(cleanPacks([{ name: 'P', size: 6, price: 5, barcodes: [' 123 ', '', '456'] }], 'pcs')[0].barcodes).toEqual([
      '123',
      '456',
    ]);
  });

  it('prices a whole piece per unit and tells the saving against the article', () => {
    expect(packUnitPrice({ size: 0.5, price: 300 })).toBe(600);
    expect(packUnitPrice({ size: 6, price: 0 })).toBeNull();
    expect(packSaving({ size: 6, price: 540 }, 100)).toBe(10);
    expect(packSaving({ size: 6, price: 599.8 }, 100)).toBeNull();
    expect(packSaving({ size: 6, price: 700 }, 100)).toBeNull();
  });
});

describe('texts', () => {
  it.each([
    ['promo, nouveau; vitrine', ['promo', 'nouveau', 'vitrine']],
    [' , ;;a ,', ['a']],
    ['', []],
  ])('tags of %j', (text, tags) => {
    expect(parseTags(text)).toEqual(tags);
  });

  it.each([
    ['Tee-shirt été', 'TEE-SHIRT-ETE'],
    ['  --Noir & Blanc!! ', 'NOIR-BLANC'],
    ['Œuf', 'UF'],
    ['***', ''],
  ])('slug of %j is %j', (text, expected) => {
    expect(slug(text)).toBe(expected);
  });

  it('makes ids and codes of the right shape', () => {
    expect(newProductId(1700000000000, () => 0.5)).toBe('prod-1700000000000-iiiiii');
    expect(newProductId()).toMatch(/^prod-\d{13}-[0-9a-z]{6}$/);
    expect(randomBarcode(() => 0)).toBe('100000000000');
    expect(randomBarcode(() => 0.999999999999)).toMatch(/^9\d{11}$/);
  });
});

describe('barcode entries', () => {
  it('keeps one entry per code with its kind and exactly one primary', () => {
    const entries = barcodeEntries({
      barcodes: [' 111 ', '222', '111', ''],
      barcode: '333',
      barcodeMetadata: [
        { code: '222', kind: 'pack', unitsPerScan: 1, primary: true, labelPrint: false, valueKind: null },
        { code: '2001', kind: 'weighted', unitsPerScan: 1, primary: true, labelPrint: true, valueKind: null },
      ],
    });
    expect(entries.map((e) => [e.code, e.kind, e.unitsPerScan, e.primary, e.labelPrint, e.valueKind])).toEqual([
      ['111', 'unit', 1, false, true, null],
      ['222', 'pack', 2, true, false, null],
      ['333', 'unit', 1, false, true, null],
      ['2001', 'weighted', 1, false, true, 'weight'],
    ]);
  });

  it('makes the first code primary when none is', () => {
    expect(barcodeEntries({ barcodes: ['9', '8'], barcodeMetadata: [] }).map((e) => e.primary)).toEqual([true, false]);
  });
});

describe('variant grid', () => {
  const grid = (dims: Dimension[]) => combinations(dims);

  it('drops repeated values whatever their case', () => {
    const r = grid([
      { name: 'Couleur', values: 'Noir, noir, Blanc' },
      { name: 'Taille', values: 'S' },
    ]);
    expect(r).toEqual({
      ok: true,
      combinations: [
        { label: 'Noir · S', attributes: { Couleur: 'Noir', Taille: 'S' } },
        { label: 'Blanc · S', attributes: { Couleur: 'Blanc', Taille: 'S' } },
      ],
    });
  });

  it.each([
    ['the same name twice', [{ name: 'Taille', values: 'S' }, { name: ' taille ', values: 'M' }], 'duplicateDimension'],
    ['more than 100 rows', [{ name: 'A', values: '1,2,3,4,5,6,7,8,9,10,11' }, { name: 'B', values: '1,2,3,4,5,6,7,8,9,10' }], 'tooMany'],
  ])('refuses %s', (_what, dims, error) => {
    expect(grid(dims)).toEqual({ ok: false, error });
  });

  it('accepts exactly 100 rows and ignores dimensions without a name or values', () => {
    const r = grid([
      { name: 'A', values: '1,2,3,4,5,6,7,8,9,10' },
      { name: 'B', values: '1;2;3;4;5\n6\n7,8,9,10' },
      { name: '', values: 'x, y' },
      { name: 'C', values: ' , ' },
    ]);
    expect(r.ok && r.combinations.length).toBe(100);
  });

  it('splits on commas, semicolons and line breaks and collapses blanks', () => {
    expect(splitValues('Bleu  ciel;\nRouge,, bleu  CIEL')).toEqual(['Bleu ciel', 'Rouge']);
  });

  it('gives each row a reference from the article reference, else its name', () => {
    expect(variantReference('Tee-shirt été', ['Noir', 'XL'])).toBe('TEE-SHIRT-ETE-NOIR-XL');
    const rows = variantRows([{ label: 'Noir · S', attributes: { Couleur: 'Noir', Taille: 'S' } }], {
      sku: '',
      name: 'Polo',
      price: 1500,
      isActive: false,
    });
    expect(rows).toEqual([
      {
        label: 'Noir · S',
        attributes: { Couleur: 'Noir', Taille: 'S' },
        barcode: '',
        sku: 'POLO-NOIR-S',
        price: 1500,
        stock: 0,
        active: false,
      },
    ]);
  });
  it.each([
    ['from the parent, any case', 'polo', 1, ['Blanc · S']],
    ['from one of its variants: the parent is its own parent', 'v1', 1, ['Blanc · S']],
    ['an article with no variants keeps every row', 'other', 0, ['Noir · S', 'Blanc · S']],
  ])('leaves out the variants that exist, %s', (_, articleId, existing, fresh) => {
    const grid = [{ label: 'Noir · S', attributes: {} }, { label: 'Blanc · S', attributes: {} }];
    const links = [{ productId: 'v1', parentId: 'polo', label: 'NOIR · s' }, { productId: 'x', parentId: 'else', label: 'Blanc · S' }];
    const out = newCombinations(grid, links, articleId);
    expect([out.existing, out.fresh.map((c) => c.label)]).toEqual([existing, fresh]);
  });
});

describe('photo files', () => {
  it.each([
    [{ type: 'text/plain', size: 10 }, 'notImage'],
    [{ type: '', size: 10 }, 'notImage'],
    [{ type: 'image/png', size: 8 * 1024 * 1024 + 1 }, 'tooLarge'],
    [{ type: 'image/webp', size: 8 * 1024 * 1024 }, undefined],
  ])('%j → %s', (file, refusal) => {
    expect(checkImageFile(file)).toBe(refusal);
  });

  it.each([
    [1024, 512, 256, 128],
    [300, 1200, 64, 256],
    [100, 80, 100, 80],
    [256, 256, 256, 256],
  ])('%ix%i is drawn %ix%i', (w, h, sw, sh) => {
    expect(scaledSize(w, h)).toEqual({ width: sw, height: sh });
  });
});

describe('scanner bursts', () => {
  const typeAll = (keys: string, gaps: number[]) => {
    let s = emptyBurst();
    let at = 1000;
    [...keys].forEach((k, i) => {
      at += gaps[i] ?? 0;
      s = burstKey(s, k, at);
    });
    return { s, at };
  };

  it.each([
    ['a scanner', '3000000000017', [8], 8, '3000000000017'],
    ['a scanner with one stalled key', '3000000000017', [20, 20, 20, 120, 20], 20, '3000000000017'],
    ['a person', '3000', [120], 60, undefined],
    ['a quick person', 'test', [60, 70, 55], 80, undefined],
    ['too short', '123', [5], 5, undefined],
    ['Enter late', '30000000', [8], 200, undefined],
  ])('%s', (_what, keys, pattern, enterGap, code) => {
    const gaps = [...keys].map((_, i) => (i === 0 ? 0 : pattern[(i - 1) % pattern.length]));
    const { s, at } = typeAll(keys, gaps);
    expect(burstCode(s, at + enterGap)).toBe(code);
  });

  it('starts a new burst after a pause', () => {
    const s = burstKey(burstKey(emptyBurst(), '1', 0), '2', 1000);
    expect(s.text).toBe('2');
  });

  it.each([
    [{ codes: ['111'], packCodes: [] }, undefined, null, 'own'],
    [{ codes: [], packCodes: ['111'] }, undefined, 0, 'own'],
    [{ codes: [], packCodes: [] }, { name: 'Café', reference: '' }, 0, 'elsewhere'],
    [{ codes: [], packCodes: [] }, undefined, 1, 'pack'],
    [{ codes: ['222'], packCodes: [] }, undefined, null, 'added'],
  ] as const)('scan with %j, owner %j, pack %s → %s', (own, elsewhere, pack, kind) => {
    expect(scanOutcome('111', own, elsewhere, pack).kind).toBe(kind);
  });

  it('a scale label is never added, even where the article already carries it or a pack has the focus', () => {
    const label = readScaleLabel('2000123007503', DEFAULT_SCALE_RULE);
    expect(scanOutcome('2000123007503', { codes: ['2000123007503'], packCodes: [] }, undefined, 0, label)).toEqual({ kind: 'scale-label', code: '2000123007503', plu: '123' });
    // Another shape (an ordinary EAN-13 of another prefix) is an article's code.
    expect(scanOutcome('6130001000017', { codes: [], packCodes: [] }, undefined, null, readScaleLabel('6130001000017', DEFAULT_SCALE_RULE)).kind).toBe('added');
  });
});

describe('entry order', () => {
  it.each([
    [['price', 'name', 'price', 'nope', 3], ['price', 'name']],
    [[], []],
    ['name', []],
    [{ 0: 'name' }, []],
  ])('stored %j reads as %j', (raw, order) => {
    expect(readEntryOrder(raw)).toEqual(order);
    expect(normalizeOrder(raw)).toEqual(order.length ? order : null);
  });

  it.each([
    [['name', 'price'], true],
    [[], true],
    [['name', 'name'], false],
    [['name', 'nope'], false],
    ['name', false],
  ])('%j is a valid order: %s', (raw, valid) => {
    expect(isValidEntryOrder(raw)).toBe(valid);
  });

  it.each([
    [['barcode', 'name', 'cost', 'price', 'quantity'], 'quick'],
    [['barcode', 'name', 'family', 'caseCost', 'caseUnits', 'price', 'quantity', 'minStock'], 'delivery'],
    [[], 'screen'],
    [['name', 'barcode', 'cost', 'price', 'quantity'], undefined], // same fields, another order
    [['barcode', 'name', 'cost', 'price'], undefined],
  ] as const)('%j shows the model %s', (order, model) => {
    expect(modelOf(order)).toBe(model);
  });

  it('toggles a field in and out at the end', () => {
    expect(toggleField(['name', 'price'], 'cost')).toEqual(['name', 'price', 'cost']);
    expect(toggleField(['name', 'price'], 'name')).toEqual(['price']);
  });

  // Order name, cost, price, barcode; cost is chosen but absent (a service).
  it.each([
    ['name', 1, 'price'],
    ['price', 1, 'barcode'],
    ['barcode', 1, undefined], // past the last: Enter saves
    ['price', -1, 'name'],
    ['name', -1, undefined],
    [undefined, 1, 'name'],
    [undefined, -1, undefined],
    // Outside the order: by catalogue order (name … cost, price, margin, vat … barcode).
    ['margin', 1, 'barcode'],
    ['margin', -1, 'price'],
    ['reference', 1, 'price'],
    ['reference', -1, 'name'],
    ['tare', 1, 'name'], // nothing after it: the first
    ['active', -1, 'barcode'],
  ] as const)('from %s going %i reaches %s', (from, dir, to) => {
    const present = (f: string) => f !== 'cost';
    expect(nextField(['name', 'cost', 'price', 'barcode'], present, from, dir)).toBe(to);
  });

  it('a field outside the order with none of the order before it goes nowhere backward', () => {
    expect(nextField(['price', 'barcode'], () => true, 'name', -1)).toBeUndefined();
  });
});
