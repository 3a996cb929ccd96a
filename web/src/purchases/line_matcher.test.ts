import { describe, expect, it } from 'vitest';
import { LineMatcher, similarity, type MatchArticle } from './line_matcher';

const articles: MatchArticle[] = [
  { id: 'coca-15', name: 'Coca Cola 1.5 l', barcodes: ['5449000000996'], packCodes: [{ code: '5449000000997', size: 6 }] },
  { id: 'coca-1', name: 'Coca Cola 1 l', barcodes: [] },
  { id: 'coca-2', name: 'Coca Cola 2 l', barcodes: [] },
  { id: 'coca-05', name: 'Coca Cola 0.5 l', barcodes: [] },
  { id: 'lait', name: 'Lait Candia demi-écrémé 1 l', barcodes: ['6130000000012'], sku: 'LC-1' },
  { id: 'fix', name: 'Pose étagère', barcodes: [], service: true },
];
const matcher = new LineMatcher(articles);

describe('line matcher', () => {
  it.each([
    ['a barcode', { barcode: '5449000000996', name: 'x' }, {}, { sure: true, articleId: 'coca-15' }],
    ['a pack code gives the pack size', { code: '5449000000997', name: 'x' }, {}, { sure: true, articleId: 'coca-15', packSize: 6 }],
    ['a remembered code', { code: 'AB-9', name: 'zzz' }, { 'code:ab-9': 'lait' }, { sure: true, articleId: 'lait' }],
    ['a remembered name', { name: 'LAIT Demi' }, { 'name:lait demi': 'lait' }, { sure: true, articleId: 'lait' }],
    ['an article reference', { code: 'lc-1', name: 'zzz' }, {}, { sure: true, articleId: 'lait' }],
  ])('%s is sure', (_n, line, remembered, expected) => {
    expect(matcher.match(line, remembered)).toEqual(expected);
  });

  it('a 33 cl line against a 1.5 l article scores ×0.45 and is not proposed', () => {
    expect(similarity('Coca Cola 33 cl', 'Coca Cola 1.5 l')).toBeLessThan(0.45);
    const m = matcher.match({ name: 'Coca Cola 33 cl' });
    expect(m.sure).toBe(false);
    if (!m.sure) expect(m.proposals.map((p) => p.articleId)).not.toContain('coca-15');
  });

  it('at most three proposals, best first, all at least 0.45, no service', () => {
    const m = matcher.match({ name: 'Coca Cola' });
    expect(m.sure).toBe(false);
    if (m.sure) return;
    expect(m.proposals).toHaveLength(3);
    expect(m.proposals.every((p) => p.score >= 0.45)).toBe(true);
    expect([...m.proposals].sort((a, b) => b.score - a.score)).toEqual(m.proposals);
    expect(matcher.match({ name: 'Pose étagère' })).toEqual({ sure: false, proposals: [] });
  });

  it('equal names score 1', () => expect(similarity('Lait  Candia', 'lait candia')).toBe(1));
});
