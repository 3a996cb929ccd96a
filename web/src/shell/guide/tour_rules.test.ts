import { describe, expect, it } from 'vitest';
import { copyEn } from './copy_en';
import { copyFr } from './copy_fr';
import { pictureSources } from './pictures';
import { TOURS } from './tour_catalogue';
import { closedByTillRule, copyOf, fillCopy, highlightOf, placePanel, progressKey, readProgress, searchTours, toursOnScreen, wellPlaced, type TourContext } from './tour_rules';

const ctx = (role: TourContext['role']): TourContext => ({ role, cash: 'full', can: () => true });
const tour = (id: string) => TOURS.find((t) => t.id === id)!;

describe('the progress record', () => {
  it('is kept per store profile and account', () => {
    expect(progressKey('p-1', 'open')).toBe('kr-tutorial-v3:p-1:open');
  });

  it.each([
    ['nothing stored', null, { skipAutoPrompt: false, completed: [] }],
    ['a cut record', '{', { skipAutoPrompt: false, completed: [] }],
    ['not JSON', 'hello', { skipAutoPrompt: false, completed: [] }],
    ['a list', '[1]', { skipAutoPrompt: false, completed: [] }],
    ['completed not a list', '{"skipAutoPrompt":true,"completed":"first-sale"}', { skipAutoPrompt: false, completed: [] }],
    ['an older record that welcomed', '{"welcomed":true,"completed":[]}', { skipAutoPrompt: true, completed: [] }],
    ['duplicates and strangers', '{"completed":["lock","lock",3],"resume":{"tourId":"vat","index":2}}', { skipAutoPrompt: false, completed: ['lock'], resume: { tourId: 'vat', index: 2 } }],
    ['a resume without a good index', '{"completed":[],"resume":{"tourId":"vat","index":-1}}', { skipAutoPrompt: false, completed: [] }],
  ])('reads %s', (_, text, record) => {
    expect(readProgress(text)).toEqual(record);
  });
});

describe('the copy', () => {
  it('names controls by their labels and till actions by their keys, "—" without one', () => {
    const label = (k: string) => ({ 'common.cancel': 'Annuler' })[k] ?? k;
    const keys = (a: string) => ({ 'action.payment': 'F9' })[a];
    expect(fillCopy('{label:common.cancel}, {key:action.payment} ou {key:action.lock}', label, keys)).toBe('Annuler, F9 ou —');
  });

  it('falls back to French for a language without the tour, and for an unknown language', () => {
    expect(copyOf({ fr: copyFr, en: copyEn }, 'en', 'vat', copyFr)?.title).toBe(copyEn.vat.title);
    expect(copyOf({ fr: copyFr, en: {} }, 'en', 'vat', copyFr)?.title).toBe('Préparer la déclaration de TVA');
    expect(copyOf({ fr: copyFr }, 'xx', 'vat', copyFr)?.title).toBe('Préparer la déclaration de TVA');
  });

  it('is searched without accents or case, every word somewhere in the tour', () => {
    const found = (typed: string) => searchTours(TOURS, typed, (t) => copyFr[t.id], 'fr').map((t) => t.id);
    expect(found('CRÉER produit')).toContain('create-product');
    expect(found('creer produit')).toContain('create-product');
    expect(found('tva declaration')).toEqual(['vat']);
    expect(found('xyzzy')).toEqual([]);
    expect(found('   ')).toHaveLength(32);
  });
});

describe('the till rule and the tours of a screen', () => {
  it.each([
    ['cashier', '/management', true],
    ['cashier', '/register', false],
    ['manager', '/management/products', true],
    ['open', '/management', false],
  ] as const)('a till tour for %s on %s is closed: %s', (role, path, closed) => {
    expect(closedByTillRule(tour('first-sale'), ctx(role), path)).toBe(closed);
    expect(closedByTillRule(tour('create-product'), ctx(role), path)).toBe(false);
  });

  it('lists the tours whose first routed step is on the path, query ignored', () => {
    expect(toursOnScreen(TOURS, '/management/cash').map((t) => t.id)).toEqual(['close-day']);
    expect(toursOnScreen(TOURS, '/management/store').map((t) => t.id)).toEqual(['store-details']);
    expect(toursOnScreen(TOURS, '/nowhere')).toEqual([]);
  });
});

describe('pictures', () => {
  it.each([
    ['fr', ['/tutorial/fr/open-day-float.webp']],
    ['en', ['/tutorial/en/open-day-float.webp', '/tutorial/fr/open-day-float.webp']],
    ['ar', ['/tutorial/ar/open-day-float.webp', '/tutorial/fr/open-day-float.webp']],
  ])('in %s come from its own folder, then the French one', (language, paths) => {
    expect(pictureSources('open-day-float', language)).toEqual(paths);
  });
});

describe('the highlight and the panel', () => {
  const W = 1280;
  const H = 800;
  it('grows the target by 6 pixels and keeps it 4 pixels inside the window', () => {
    expect(highlightOf({ left: 100.4, top: 50, right: 200, bottom: 90 }, W, H)).toEqual({ left: 94, top: 44, right: 206, bottom: 96 });
    expect(highlightOf({ left: 0, top: 0, right: W, bottom: H }, W, H)).toEqual({ left: 4, top: 4, right: W - 4, bottom: H - 4 });
  });

  it.each([
    ['a small target in view', { top: 100, bottom: 140 }, true],
    ['a target in the bottom band', { top: 650, bottom: 700 }, false],
    ['a target above the window', { top: -30, bottom: 20 }, false],
    ['a tall target starting near the top', { top: 100, bottom: 1400 }, true],
    ['a tall target starting low', { top: 400, bottom: 1400 }, false],
  ])('%s is well placed: %s', (_, box, placed) => {
    expect(wellPlaced({ left: 0, right: 100, ...box }, H)).toBe(placed);
  });

  it.each([
    ['below a target near the top', { left: 100, top: 40, right: 300, bottom: 80 }, { left: 100, top: 100, centred: false }],
    ['above a target near the bottom', { left: 100, top: 600, right: 300, bottom: 640 }, { left: 100, top: 16, centred: false }],
    ['to the right of a tall target on the left', { left: 10, top: 10, right: 300, bottom: 790 }, { left: 320, top: 16, centred: false }],
    ['to the left of a tall target on the right', { left: 900, top: 10, right: 1270, bottom: 790 }, { left: 16, top: 16, centred: false }],
    ['inside a target that fills the window', { left: 4, top: 4, right: 1276, bottom: 796 }, { left: 856, top: 476, centred: false }],
    ['centred without a target', null, { left: 440, top: 250, centred: true }],
  ])('goes %s', (_, r, where) => {
    const p = placePanel(W, H, 300, r, false);
    expect({ left: p.left, top: p.top, centred: p.centred }).toEqual(where);
    expect(p.width).toBe(400);
  });

  it('goes inside a large target at its start corner in Arabic', () => {
    expect(placePanel(W, H, 300, { left: 4, top: 4, right: 1276, bottom: 796 }, true).left).toBe(24);
  });
});
