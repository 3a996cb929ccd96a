// Keeping an article's recipe in step with the product form: saved when new
// or changed, archived when the form drops it.
import type { Product } from '../data/catalog_types';
import { currentRecipes, type EditedRecipe, type Recipe } from './assembly_rules';
import { loadRecipes } from './stock_data';
import { callCore } from '../data/commands';
import { callCoreOnce } from '../data/write_once';

export const emptyRecipe = (): EditedRecipe => ({ recipeId: '', outputQuantity: 1, lines: [{ productId: '', quantity: 1, wastePercent: 0 }] });

export function editedOf(r: Recipe): EditedRecipe {
  return {
    recipeId: r.id,
    outputQuantity: r.outputQuantity,
    lines: r.items.map((i) => ({ productId: i.componentProductId, quantity: i.quantity, wastePercent: i.wastePercent })),
  };
}

/** Whether the edited recipe must be written: none yet, a new name, a new yield or any line changed (order counts). */
export function recipeChanged(edited: EditedRecipe, existing: Recipe | null, name: string): boolean {
  if (!existing || existing.outputProductName !== name || existing.outputQuantity !== edited.outputQuantity) return true;
  if (existing.items.length !== edited.lines.length) return true;
  return edited.lines.some((l, i) => {
    const e = existing.items[i];
    return e.componentProductId !== l.productId || e.quantity !== l.quantity || e.wastePercent !== l.wastePercent;
  });
}

/** The record sent for an edited recipe: the article's id and name, computed values left to the core. */
export function recipeRecord(edited: EditedRecipe, product: Pick<Product, 'id' | 'name'>, existingId: string): Recipe {
  return {
    id: existingId,
    outputProductId: product.id,
    outputProductName: product.name,
    name: product.name,
    outputQuantity: edited.outputQuantity,
    note: '',
    version: 0,
    availableBuilds: 0,
    rolledCost: 0,
    createdAt: '',
    updatedAt: '',
    items: edited.lines.map((l) => ({ componentProductId: l.productId, componentProductName: '', quantity: l.quantity, wastePercent: l.wastePercent, stock: 0, unitCost: 0 })),
  };
}

/** Writes what the form's recipe asks of the core; answers whether anything was written. */
export async function syncRecipe(product: Product, edited: EditedRecipe | null, existing: Recipe | null, actor: { id: string; name: string } | undefined): Promise<boolean> {
  if (edited) {
    if (!recipeChanged(edited, existing, product.name)) return false;
    // Only the article's name changed: the recipe as it stands now takes it.
    // The form's copy may be old: changed on another till, or archived,
    // since the form opened.
    if (existing && !recipeChanged(edited, existing, existing.outputProductName)) {
      const now = currentRecipes(await loadRecipes()).current.get(product.id);
      if (!now || now.outputProductName === product.name) return false;
      await callCoreOnce('assembly_recipe_save', { recipe: recipeRecord(editedOf(now), product, now.id), userId: actor?.id ?? '', userName: actor?.name ?? '' });
      return true;
    }
    // Sent again after a lost reply, the same save keeps its request id: a
    // new recipe is not made twice.
    await callCoreOnce('assembly_recipe_save', { recipe: recipeRecord(edited, product, existing?.id ?? ''), userId: actor?.id ?? '', userName: actor?.name ?? '' });
    return true;
  }
  if (existing) {
    await callCore('assembly_recipe_archive', { id: existing.id, userId: actor?.id ?? '' });
    return true;
  }
  return false;
}
