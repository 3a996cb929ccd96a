import { describe, expect, it } from 'vitest';
import { displayOrder, dropPositionAt, normalizeFamily, planFamilyDrop, type DropPosition } from './family_rules';

// A (A1, A2), B (B1), C
const families = [
  { id: 'C', rank: 2 },
  { id: 'A', rank: 0 },
  { id: 'B1', rank: 5, parentId: 'B' },
  { id: 'A2', rank: 4, parentId: 'A' },
  { id: 'B', rank: 1 },
  { id: 'A1', rank: 3, parentId: 'A' },
  { id: 'orphan', rank: 9, parentId: 'gone' },
].map((f) => normalizeFamily({ name: f.id, ...f }));
const order = displayOrder(families);

describe('families display order', () => {
  it('walks each main family then its sub-families; orphans last', () => {
    expect(order.map((f) => f.id)).toEqual(['A', 'A1', 'A2', 'B', 'B1', 'C', 'orphan']);
  });
});

describe('family drop rule', () => {
  it.each<[string, string, DropPosition, string]>([
    ['A', 'A', 'before', 'families.drop.invalid'],
    ['X', 'A', 'before', 'families.drop.invalid'],
    ['A', 'A1', 'after', 'families.drop.ownBranch'],
    ['C', 'A1', 'inside', 'families.drop.twoLevels'],
    ['A', 'B', 'inside', 'families.drop.hasChildren'],
    ['A', 'B1', 'after', 'families.drop.hasChildren'],
  ])('%s %s %s is refused with %s', (s, t, pos, key) => {
    expect(planFamilyDrop(order, s, t, pos)).toEqual({ ok: false, key });
  });

  it.each<[string, string, DropPosition, string, unknown]>([
    ['B1', 'A', 'after', 'A A1 A2 B1 B C orphan', { familyId: 'B1', parentId: null }],
    ['C', 'A', 'inside', 'A A1 A2 C B B1 orphan', { familyId: 'C', parentId: 'A' }],
    ['B', 'A', 'before', 'B B1 A A1 A2 C orphan', null],
    ['A', 'C', 'after', 'B B1 C A A1 A2 orphan', null],
    ['A2', 'A1', 'before', 'A A2 A1 B B1 C orphan', null],
    ['A1', 'B1', 'after', 'A A2 B B1 A1 C orphan', { familyId: 'A1', parentId: 'B' }],
  ])('%s %s %s gives %s', (s, t, pos, expected, parentChange) => {
    const plan = planFamilyDrop(order, s, t, pos);
    expect(plan).toMatchObject({ ok: true, parentChange });
    if (plan.ok) expect(plan.order.join(' ')).toBe(expected);
  });

  it.each([
    [0.1, 'before'],
    [0.28, 'inside'],
    [0.72, 'inside'],
    [0.9, 'after'],
  ])('a pointer at %d of the height drops %s', (f, pos) => {
    expect(dropPositionAt(f)).toBe(pos);
  });
});
