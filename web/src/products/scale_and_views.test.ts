import { describe, expect, it } from 'vitest';
import { binDate, binMatches, changePercent, purgeClick } from './bin_rules';
import { normalizeProduct } from './catalogue_cache';
import { EMPTY_FILTERS } from './product_rules';
import { nameTaken, normalizeViews, placeView, viewMatches, type SavedView } from './saved_views';
import { keyRanges, planScaleBulk, toggledScale } from './scale_rules';

const p = (id: string, over: Record<string, unknown> = {}) => normalizeProduct({ id, name: id, price: 10, stock: 1, ...over });

describe('scale selection', () => {
  it('a service and two articles sold per piece, switch off: none go, one excluded, two not weighed', () => {
    const ticked = [p('svc', { productType: 'service', unit: 'kg' }), p('b'), p('a', { unit: 'l' })];
    const plan = planScaleBulk(ticked, ticked, false);
    expect(plan.toSave).toEqual([]);
    expect(plan.excluded.map((x) => x.id)).toEqual(['svc']);
    expect(plan.notWeighed.map((x) => x.id)).toEqual(['a', 'b']);
  });

  it('with the switch, pieces go by the kilo; free keys are kept, the others count up from 1', () => {
    const catalogue = [p('held', { scaleEnabled: true, plu: '1' }), p('old', { scaleEnabled: true, plu: '3', isActive: false })];
    const ticked = [p('c', { unit: 'kg', plu: '1' }), p('d', { unit: 'kg', plu: '7' }), p('e'), p('f', { scaleEnabled: true, plu: '9' })];
    const plan = planScaleBulk(ticked, [...catalogue, ...ticked], true);
    expect(plan.already.map((x) => x.id)).toEqual(['f']);
    expect(plan.toSave.map((x) => [x.id, x.plu, x.unit, x.labelFormat, x.scaleEnabled])).toEqual([
      ['c', '2', 'kg', 'weighted', true],
      ['d', '7', 'kg', 'weighted', true],
      ['e', '3', 'kg', 'weighted', true],
    ]);
  });

  it('the row toggle keeps a key or takes the first free one', () => {
    const catalogue = [p('x', { scaleEnabled: true, plu: '1' }), p('y', { scaleEnabled: true, plu: '2' })];
    expect(toggledScale(p('z'), catalogue)).toMatchObject({ scaleEnabled: true, plu: '3' });
    expect(toggledScale(p('z', { plu: '44' }), catalogue)).toMatchObject({ scaleEnabled: true, plu: '44' });
    expect(toggledScale(p('x', { scaleEnabled: true, plu: '1' }), catalogue)).toMatchObject({ scaleEnabled: false, plu: '1' });
  });

  it.each([
    [[], ''],
    [[5], '5'],
    [[3, 1, 2, 7], '1–3, 7'],
    [[1, 3, 5, 7, 9, 10], '1, 3, 5, 7, …'],
  ])('keys %j read %j', (keys, text) => {
    expect(keyRanges(keys)).toBe(text);
  });
});

describe('saved views', () => {
  const view = (over: Partial<SavedView>): SavedView => ({
    id: 'v1',
    name: 'Frais',
    filters: EMPTY_FILTERS,
    sort: null,
    columns: null,
    shared: false,
    authorId: 'u1',
    authorName: 'A',
    createdAt: '',
    ...over,
  });

  it('reading drops starters, nameless entries and keeps the last 40', () => {
    const raw = [{ id: 'starter:x', name: 'S' }, { id: 'a', name: ' ' }, null, ...Array.from({ length: 45 }, (_, i) => ({ id: `v${i}`, name: `V${i}` }))];
    const views = normalizeViews(raw);
    expect(views).toHaveLength(40);
    expect(views[0].id).toBe('v5');
  });

  it('names are compared without case', () => {
    expect(nameTaken(' frais ', [view({})])).toBe(true);
    expect(nameTaken('frais', [view({})], 'v1')).toBe(false);
  });

  it('saving a view moves it to the list of its scope', () => {
    const mine = view({});
    const shared = { ...mine, shared: true };
    expect(placeView(shared, [], [mine])).toEqual({ shop: [shared], own: [] });
  });

  it('a view is active when filters and its kept sort and columns match', () => {
    const sort = { column: 'name', dir: 'asc' } as const;
    expect(viewMatches(view({}), EMPTY_FILTERS, sort, ['name'])).toBe(true);
    expect(viewMatches(view({ sort: { column: 'cost', dir: 'asc' } }), EMPTY_FILTERS, sort, ['name'])).toBe(false);
    expect(viewMatches(view({ columns: ['name', 'cost'] }), EMPTY_FILTERS, sort, ['name'])).toBe(false);
    expect(viewMatches(view({}), { ...EMPTY_FILTERS, state: 'out' }, sort, ['name'])).toBe(false);
  });
});

describe('recycle bin and price journal', () => {
  it.each([
    [undefined, 1000, 'arm'],
    [1000, 4999, 'purge'],
    [1000, 5000, 'purge'],
    [1000, 5001, 'arm'],
  ] as const)('armed at %j, clicked at %d: %s', (armedAt, now, expected) => {
    expect(purgeClick(armedAt, now)).toBe(expected);
  });

  it('dates read dd/mm/yy hh:mm in local time', () => {
    const d = new Date(2026, 2, 5, 9, 7);
    expect(binDate(d.toISOString())).toBe('05/03/26 09:07');
    expect(binDate('pas une date')).toBe('pas une date');
  });

  it('the search looks in the name, family and code', () => {
    const e = { id: '1', name: 'Lait Entier', category: 'Crèmerie', barcode: '6130001', price: 1, stock: 1, archivedAt: '', archivedBy: '' };
    expect(['lait', 'CRÈM', '3000', ''].map((q) => binMatches(e, q))).toEqual([true, true, true, true]);
    expect(binMatches(e, 'thé')).toBe(false);
  });

  it.each([
    [100, 110, 10],
    [80, 60, -25],
    [0, 50, null],
  ])('%d → %d is %j', (from, to, pct) => {
    expect(changePercent(from, to)).toBe(pct);
  });
});

describe("other users' views", async () => {
  const { clearUserViews, copyUserViews, countUserViews } = await import('./saved_views');
  it('copies, counts and empties a user’s own views', async () => {
    const store = new Map<string, unknown>([
      ['kr-views:articles:u1', [{ id: 'a', name: 'Frais', authorId: 'u1' }]],
      ['kr-views:articles:u2', [{ id: 'b', name: 'Sec', authorId: 'u2' }]],
    ]);
    const settings = { get: async (k: string) => store.get(k) ?? null, save: async (k: string, v: unknown) => store.set(k, v) };
    expect(await copyUserViews(settings, 'u1', { id: 'u2', name: 'Bob' })).toBe(1);
    const copied = store.get('kr-views:articles:u2') as { name: string; authorId: string; id: string }[];
    expect(copied.map((v) => [v.name, v.authorId])).toEqual([
      ['Sec', 'u2'],
      ['Frais', 'u2'],
    ]);
    expect(copied[1].id).not.toBe('a');
    expect(await countUserViews(settings, 'u2')).toBe(2);
    await clearUserViews(settings, 'u2');
    expect(await countUserViews(settings, 'u2')).toBe(0);
  });
});
