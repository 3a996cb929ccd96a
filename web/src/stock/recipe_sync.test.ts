import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Product } from '../data/catalog_types';
import type { Recipe } from './assembly_rules';

const calls: { name: string; args: unknown }[] = [];
let stored: Recipe[] = [];
let lostReplies = 0;
vi.mock('../data/commands', () => ({
  callCore: async (name: string, args: unknown) => {
    calls.push({ name, args });
    if (name === 'assembly_recipe_save' && lostReplies > 0) {
      lostReplies -= 1;
      throw new Error('Délai dépassé');
    }
    return name === 'assembly_recipes_list' ? stored : null;
  },
}));

const { editedOf, syncRecipe } = await import('./recipe_sync');

const recipe = (over: Partial<Recipe> = {}): Recipe => ({
  id: 'r1',
  outputProductId: 'sandwich',
  outputProductName: 'Sandwich',
  name: 'Sandwich',
  outputQuantity: 1,
  note: '',
  version: 1,
  availableBuilds: 0,
  rolledCost: 0,
  createdAt: '2026-01-01T00:00:00Z',
  updatedAt: '2026-01-01T00:00:00Z',
  items: [{ componentProductId: 'ham', componentProductName: 'Jambon', quantity: 1, wastePercent: 0, stock: 0, unitCost: 0 }],
  ...over,
});
const product = (name: string) => ({ id: 'sandwich', name }) as Product;
const saved = () => calls.filter((c) => c.name === 'assembly_recipe_save').map((c) => (c.args as { recipe: Recipe }).recipe);
const requestIds = () => calls.filter((c) => c.name === 'assembly_recipe_save').map((c) => (c.args as { requestId: string }).requestId);

beforeEach(() => {
  calls.length = 0;
});

describe("an article's recipe kept in step with its form", () => {
  // The form opened on ham 1; another till made it ham 2 meanwhile. A rename
  // alone gives the recipe as it stands now the new name, not the form's lines.
  it('a rename alone renames the recipe as it stands now', async () => {
    const opened = recipe();
    stored = [recipe({ updatedAt: '2026-01-02T00:00:00Z', items: [{ ...opened.items[0], quantity: 2 }] })];
    expect(await syncRecipe(product('Sandwich jambon'), editedOf(opened), opened, undefined)).toBe(true);
    expect(saved().map((r) => [r.outputProductName, r.items[0].quantity])).toEqual([['Sandwich jambon', 2]]);
  });

  it('a rename of an article whose recipe was archived since leaves it archived', async () => {
    stored = [];
    expect(await syncRecipe(product('Sandwich jambon'), editedOf(recipe()), recipe(), undefined)).toBe(false);
    expect(saved()).toEqual([]);
  });

  it('lines changed in the form are written as the form has them', async () => {
    const opened = recipe();
    const edited = { ...editedOf(opened), lines: [{ productId: 'ham', quantity: 3, wastePercent: 0 }] };
    expect(await syncRecipe(product('Sandwich'), edited, opened, undefined)).toBe(true);
    expect(saved().map((r) => r.items[0].quantity)).toEqual([3]);
  });

  it('a new recipe sent again after a lost reply keeps its request id until it is saved', async () => {
    const edited = { ...editedOf(recipe()), recipeId: '' };
    lostReplies = 1;
    await expect(syncRecipe(product('Sandwich'), edited, null, undefined)).rejects.toThrow('Délai dépassé');
    expect(await syncRecipe(product('Sandwich'), edited, null, undefined)).toBe(true);
    expect(await syncRecipe(product('Sandwich'), edited, null, undefined)).toBe(true);
    const [lost, resent, later] = requestIds();
    expect(resent).toBe(lost);
    expect(later).not.toBe(lost);
  });
});
