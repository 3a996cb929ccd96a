import { describe, expect, it } from 'vitest';
import type { Product } from '../../data/catalog_types';
import { emptyProduct } from '../../products/form/product_rules';
import { LineMatcher } from '../../purchases/line_matcher';
import { lineQuantity, unitCostFromCase, type DraftLine, type Purchase } from '../../purchases/purchase_rules';
import { matchArticles, reviewLines } from '../../reading/document_lines';
import type { ScannedDocument, ScannedLine } from '../../reading/scan_client';
import { bonCounts, bonTotals, correctionFields, correctionRefusal, lineMark, orderLineText, orderProblem, reviewCounts, suggestionLine } from './purchase_phone_rules';
import { draftLine } from './purchase_outbox';

const line = (over: Partial<DraftLine>): DraftLine => ({
  productId: 'p1', name: 'Eau', quantity: 0, unitCost: 10, cases: 0, unitsPerCase: 1, looseUnits: 0, expiryDate: null, salePrice: null, wholesalePrice: null, ...over,
});

describe('a bon', () => {
  it('counts cartons and pieces, and a carton price per piece', () => {
    expect(lineQuantity(line({ cases: 3, unitsPerCase: 12, looseUnits: 5 }))).toBe(41);
    expect(unitCostFromCase(600, 12)).toBe(50);
    expect(draftLine({ productId: 'p', quantity: 0, cases: 3, unitsPerCase: 12, looseUnits: 5, unitCost: 50, expiryDate: null, salePrice: null })).toMatchObject({ quantity: 41, cases: 3, looseUnits: 5 });
    expect(draftLine({ productId: 'p', quantity: 7, cases: 0, unitsPerCase: 0, looseUnits: 0, unitCost: 50, expiryDate: null, salePrice: null })).toMatchObject({ quantity: 7, cases: 0, unitsPerCase: 1, looseUnits: 7 });
    // Five loose pieces, counted as the bon shows them, whatever the line's quantity says.
    expect(draftLine({ productId: 'p', quantity: 1, cases: 0, unitsPerCase: 6, looseUnits: 5, unitCost: 2, expiryDate: null, salePrice: null })).toMatchObject({ quantity: 5, looseUnits: 5 });
  });
  it.each([
    ['a percentage of 120 is 100 %', 120, 'percent', 1000],
    ['a percentage of 10', 10, 'percent', 100],
    ['an amount above the total is the total', 5000, 'amount', 1000],
    ['a negative amount is none', -20, 'amount', 0],
  ] as const)('%s', (_, discount, kind, off) => {
    const t = bonTotals([line({ quantity: 100, unitCost: 10 })], discount, kind, 0, 0);
    expect(t.discount).toBe(off);
    expect(t.net).toBe(1000 - off);
  });
  it('adds the costs and takes off what was paid', () => {
    expect(bonTotals([line({ quantity: 3, unitCost: 33.333 })], 0, 'amount', 50, 40)).toEqual({ lines: 100, discount: 0, costs: 50, net: 150, paid: 40, left: 110 });
    expect(bonCounts([line({ quantity: 2 }), line({ quantity: 3, unitCost: 0 })])).toEqual({ items: 2, pieces: 5, missingPrices: 1 });
  });
});

describe('receiving an order', () => {
  const order = { lines: [{ productId: 'p1', productName: 'Eau', orderedQuantity: 10, orderedUnitCost: 10, remainingQuantity: 4 }] };
  it.each([
    ['within what is left', [line({ quantity: 4 })], undefined],
    ['more than what is left', [line({ quantity: 3 }), line({ quantity: 2 })], { kind: 'tooMuch', name: 'Eau', left: 4 }],
    ['a product not ordered', [line({ productId: 'p9', name: 'Jus', quantity: 1 })], { kind: 'notOrdered', name: 'Jus' }],
  ])('%s', (_, lines, problem) => {
    expect(orderProblem(lines, order)).toEqual(problem);
  });
});

describe('the core refusing a correction', () => {
  it('reads the sold quantity and the negative stock back', () => {
    expect(correctionRefusal('Eau 1,5L: 3 unite(s) deja vendues, impossible de descendre a 2')).toEqual({ kind: 'sold', name: 'Eau 1,5L', sold: '3' });
    expect(correctionRefusal('Eau: la correction ferait passer le stock sous zero')).toEqual({ kind: 'negative', name: 'Eau' });
    expect(correctionRefusal('autre chose')).toBeUndefined();
  });
  it('tells a purchase changed since it was read, in the core\'s words', () => {
    for (const text of [
      'La facture a changé. Rechargez-la avant de corriger.',
      'Les lignes de la facture ont changé. Rechargez-la.',
      'Cette facture a reçu un règlement ou un retour. Rechargez-la.',
    ])
      expect(correctionRefusal(text)).toEqual({ kind: 'changed', text });
  });
  it('starts from the discount and the payment of the purchase it corrects', () => {
    const bought = { id: 'pr1', items: [], amount_paid: 500, discount: 100, terms: { payment_method: 'transfer', additional_costs: 40, invoice_total: 1940 } } as unknown as Purchase;
    expect(correctionFields(bought)).toEqual({ discountText: '100', costsText: '40', paidText: '500', method: 'transfer', invoiceText: '1940' });
    expect(correctionFields({ ...bought, amount_paid: 0, discount: 0, terms: {} } as Purchase)).toEqual({ discountText: '', costsText: '', paidText: '', method: 'cash', invoiceText: '' });
  });
  it('writes an order line in cartons and pieces', () => {
    const words = { cases: (n: number, per: number) => `${n} cartons de ${per}`, pieces: (n: number) => `${n} pièces` };
    expect(orderLineText(41, 12, words)).toBe('3 cartons de 12 + 5 pièces');
    expect(orderLineText(5, 12, words)).toBe('5 pièces');
  });
});

describe('a delivery note read on a fake reading', () => {
  const products: Product[] = [
    { ...emptyProduct(), id: 'water', name: 'Eau minérale Ifri 1,5L', barcodes: ['6130000000017'] },
    { ...emptyProduct(), id: 'juice', name: 'Jus Rouiba orange 1L', sku: 'RB-OR1' },
    { ...emptyProduct(), id: 'milk', name: 'Lait Candia demi-écrémé' },
  ];
  const read = (over: Partial<ScannedLine>): ScannedLine => ({ code: '', barcode: '', name: '', cases: 1, unitsPerCase: 6, quantity: 6, unitPrice: 40, casePrice: 0, lineTotal: 240, discountPercent: 0, ...over });
  const doc = (lines: ScannedLine[]): ScannedDocument => ({ kind: 'delivery', supplierName: 'Atlas', documentNumber: 'BL 12', documentDate: '2025-03-01', lines, taxRate: 0, totalBeforeTax: 0, totalWithTax: 0, warnings: [], issues: [], readBy: 'fake' });
  const matcher = new LineMatcher(matchArticles(products));
  const codes = (id: string) => products.find((p) => p.id === id)?.barcodes ?? [];
  const remembered = { 'name:lait candia 1l': 'milk' };
  const lines = reviewLines(
    doc([
      read({ barcode: '6130000000017', name: 'EAU IFRI 1.5' }),
      read({ code: 'RB-OR1', name: 'Rouiba orange' }),
      read({ name: 'Lait Candia 1L' }),
      read({ name: 'Eau minerale Ifri' }),
      read({ name: 'Chewing-gum menthe' }),
    ]),
    matcher,
    remembered,
  );
  it('marks each line by how it was recognised, and counts them', () => {
    const marks = lines.map((l) => lineMark(l, remembered, codes));
    expect(marks).toEqual(['barcode', 'reference', 'remembered', 'check', 'unknown']);
    expect(reviewCounts(marks)).toEqual({ sure: 3, check: 1, open: 1 });
  });
  it('says when the person chose or asked to create', () => {
    expect(lineMark({ ...lines[3], choice: { kind: 'article', articleId: 'milk' } }, remembered, codes)).toBe('chosen');
    expect(lineMark({ ...lines[4], choice: { kind: 'new' } }, remembered, codes)).toBe('new');
  });
});

describe('a reorder suggestion taken into a bon', () => {
  // The supplier's pack holds so many units: the bon counts what the packs hold.
  it.each([
    ['cartons of 6', 6, 3, { cases: 3, unitsPerCase: 6 }, 18],
    ['packs of one unit', 1, 4, { cases: 0, unitsPerCase: 1 }, 4],
    ['packs of half a unit (500 g of an article sold by the kilo)', 0.5, 4, { cases: 0, unitsPerCase: 1 }, 2],
    ['packs of 250 g', 0.25, 6, { cases: 0 }, 1.5],
  ] as const)('%s', (_, unitsPerPack, packs, shape, units) => {
    const l = suggestionLine({ productId: 'p1', productName: 'Fromage', unitsPerPack, unitCost: 4 }, packs);
    expect(l).toMatchObject({ productId: 'p1', name: 'Fromage', unitCost: 4, ...shape });
    expect(lineQuantity(l)).toBe(units);
  });
});
