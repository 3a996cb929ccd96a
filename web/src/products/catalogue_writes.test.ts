import { beforeEach, describe, expect, it, vi } from 'vitest';

const calls: [string, Record<string, unknown>][] = [];
vi.mock('../data/commands', () => ({
  invokeAsSignedIn: async (name: string, args: Record<string, unknown>) => {
    calls.push([name, args]);
    if (name === 'move_products_to_family') return (args.productIds as string[]).length;
    return args.product ?? null;
  },
  callCore: async (name: string, args: Record<string, unknown>) => {
    calls.push([name, args]);
    if (name === 'upsert_product_family' && lostReplies > 0) {
      lostReplies -= 1;
      throw new Error('Délai dépassé');
    }
    return name === 'upsert_product_family' ? { ...(args.family as object), id: 'fam-new' } : null;
  },
}));
let lostReplies = 0;

const { findDuplicateCode, moveWithUndo, saveEach, saveFamily } = await import('./catalogue_writes');
const { normalizeProduct } = await import('./catalogue_cache');

const p = (id: string, over: Record<string, unknown> = {}) => normalizeProduct({ id, name: id.toUpperCase(), ...over });

beforeEach(() => {
  calls.length = 0;
});

describe('catalogue writes', () => {
  it('a new family sent again after a lost reply keeps its request id until it is saved', async () => {
    const family = { id: '', name: 'Biscuits', color: null, rank: 0, visible: true, favourite: false, parentId: null, archivedAt: null, mergedIntoId: null };
    lostReplies = 1;
    await expect(saveFamily(family)).rejects.toThrow('Délai dépassé');
    expect((await saveFamily(family)).id).toBe('fam-new');
    await saveFamily(family);
    const ids = calls.filter(([name]) => name === 'upsert_product_family').map(([, a]) => a.requestId);
    expect(ids[1]).toBe(ids[0]);
    expect(ids[2]).not.toBe(ids[0]);
  });

  it.each<[Record<string, unknown>, string | null]>([
    [{ barcodes: [' 111 '] }, '111 A'],
    [{ barcodes: [], barcode: '222' }, '222 B'],
    [{ barcodes: ['999', ''] }, null],
    [{ barcodes: ['333'] }, null], // its own code
  ])('a code of %j held elsewhere: %j', (over, expected) => {
    const catalogue = [p('a', { barcodes: ['111'] }), p('b', { barcodes: [], barcode: '222' }), p('me', { barcodes: ['333'] })];
    const dup = findDuplicateCode(p('me', over), catalogue);
    expect(dup ? `${dup.code} ${dup.owner.name}` : null).toBe(expected);
  });

  it('a family move is undone with one call per former family', async () => {
    const { count, undo } = await moveWithUndo([p('a', { familyId: 'f1' }), p('b', { familyId: 'f2' }), p('c', { familyId: 'f1' }), p('d', { familyId: 'to' })], 'to');
    expect(count).toBe(4);
    await undo();
    expect(calls.map(([, a]) => [a.productIds, a.familyId])).toEqual([
      [['a', 'b', 'c', 'd'], 'to'],
      [['a', 'c'], 'f1'],
      [['b'], 'f2'],
    ]);
  });

  it('several articles are saved one by one, never as an import', async () => {
    const { saved } = await saveEach([p('a'), p('b')], { id: 'u', name: 'U' });
    expect(saved.map((x) => x.id)).toEqual(['a', 'b']);
    expect(calls.map(([name]) => name)).toEqual(['upsert_product', 'upsert_product']);
  });
});
