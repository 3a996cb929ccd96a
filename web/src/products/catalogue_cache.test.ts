import { describe, expect, it } from 'vitest';
import { CatalogueCache, LEFT_OUT_MESSAGE, indexList, mergeChanges, normalizeProduct, readChanges } from './catalogue_cache';

const p = (id: string, name = id) => normalizeProduct({ id, name });

function fakeCore(initial: { id: string; name: string }[]) {
  const calls: string[] = [];
  const logs: string[] = [];
  let timers: (() => void)[] = [];
  const core = {
    products: initial,
    rev: 10,
    answer: { changed: [] as unknown[], removed: [] as string[], rev: 11 } as unknown,
    calls,
    logs,
    flush: () => {
      const t = timers;
      timers = [];
      t.forEach((fn) => fn());
    },
    cache: undefined as unknown as CatalogueCache,
  };
  core.cache = new CatalogueCache({
    getProducts: async () => (calls.push('get_products'), core.products),
    cursor: async () => (calls.push('catalogue_cursor'), core.rev),
    changedSince: async (after) => (calls.push(`products_changed_since ${after}`), core.answer),
    log: (m) => logs.push(m),
    setTimer: (fn) => timers.push(fn),
  });
  return core;
}

describe('merging a journal answer', () => {
  it('drops removed ids, replaces changed ones in place and appends new ones', () => {
    const merged = mergeChanges(indexList([p('a'), p('b'), p('c')]), [p('c', 'C2'), p('d')], ['b']);
    expect(merged.list.map((x) => x.name)).toEqual(['a', 'C2', 'd']);
    expect(merged.index.get('d')).toBe(2);
    expect(merged.index.has('b')).toBe(false);
  });

  it('leaves the previous list untouched', () => {
    const before = indexList([p('a')]);
    const list = before.list;
    mergeChanges(before, [p('a', 'A2')], []);
    expect(list[0].name).toBe('a');
  });

  it.each([null, 3, { changed: [], removed: [] }, { changed: {}, removed: [], rev: 1 }])('%j is not a usable answer', (raw) => {
    expect(readChanges(raw)).toBeNull();
  });
});

describe('the catalogue cache', () => {
  it('loads once, then follows the journal from the cursor', async () => {
    const core = fakeCore([{ id: 'a', name: 'a' }]);
    await core.cache.ensureLoaded();
    core.answer = { changed: [{ id: 'b', name: 'b' }], removed: [], rev: 12 };
    await core.cache.refresh();
    await core.cache.refresh();
    expect(core.calls).toEqual(['catalogue_cursor', 'get_products', 'products_changed_since 10', 'products_changed_since 12']);
    expect(core.cache.products.map((x) => x.id)).toEqual(['a', 'b']);
  });

  it('gathers refresh requests into one', async () => {
    const core = fakeCore([]);
    await core.cache.ensureLoaded();
    core.cache.requestRefresh();
    core.cache.requestRefresh();
    core.cache.noteWritten([]);
    core.flush();
    await core.cache.refresh();
    expect(core.calls.filter((c) => c.startsWith('products_changed_since'))).toHaveLength(2);
  });

  it('reads the catalogue whole when the journal leaves out an article written here', async () => {
    const core = fakeCore([{ id: 'a', name: 'a' }]);
    await core.cache.ensureLoaded();
    core.cache.noteWritten(['a']);
    core.answer = { changed: [], removed: [], rev: 11 };
    core.products = [{ id: 'a', name: 'renamed' }];
    await core.cache.refresh();
    expect(core.logs).toEqual([LEFT_OUT_MESSAGE]);
    expect(core.cache.products[0].name).toBe('renamed');
  });

  it('reads whole after a reload asked while a journal read is on its way', async () => {
    // The working database was replaced under the window (a phone taking the
    // shop's copy again): its journal starts over, so a journal read answered
    // after the switch finds nothing, and only a whole read shows the copy.
    let products = [{ id: 'milk', name: 'Lait', stock: 10 }];
    let held: (() => void) | undefined;
    const cache = new CatalogueCache({
      getProducts: async () => products,
      cursor: async () => 0,
      changedSince: () => {
        const empty = { changed: [], removed: [], rev: 0 };
        return held ? Promise.resolve(empty) : new Promise((resolve) => (held = () => resolve(empty)));
      },
      log: () => {},
      setTimer: () => {},
    });
    await cache.ensureLoaded();
    const refreshing = cache.refresh();
    products = [{ id: 'milk', name: 'Lait', stock: 9 }];
    const reloading = cache.reload();
    held!();
    await Promise.all([refreshing, reloading]);
    expect(cache.products[0].stock).toBe(9);
  });

  it('reads whole when there is no cursor or the answer is unusable', async () => {
    const core = fakeCore([{ id: 'a', name: 'a' }]);
    core.rev = 'x' as unknown as number;
    await core.cache.ensureLoaded();
    await core.cache.refresh();
    expect(core.calls.filter((c) => c === 'get_products')).toHaveLength(2);
  });
});

describe('normalising a record', () => {
  it('rebuilds code entries: distinct trimmed codes, one primary, defaults', () => {
    const r = normalizeProduct({
      id: 'x',
      barcodes: [' 111 ', '222', '111'],
      barcode: '333',
      barcodeMetadata: [{ code: '222', kind: 'pack', unitsPerScan: 6, primary: true }, { code: '444', kind: 'weighted' }],
    });
    expect(r.barcodeMetadata.map((m) => [m.code, m.kind, m.unitsPerScan, m.primary, m.valueKind])).toEqual([
      ['111', 'unit', 1, false, null],
      ['222', 'pack', 6, true, null],
      ['333', 'unit', 1, false, null],
      ['444', 'weighted', 1, false, 'weight'],
    ]);
    expect(r).toMatchObject({ productType: 'stock', familyId: null, unit: 'pcs', packSize: 1, minStock: 0 });
  });
});
