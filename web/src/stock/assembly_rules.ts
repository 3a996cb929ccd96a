// Recipes of composite articles: the recipe check, the rolled-up cost, and
// the plan of a build or a break with its maximum.
const TOL = 0.000001;

export interface RecipeItem {
  componentProductId: string;
  componentProductName: string;
  quantity: number;
  wastePercent: number;
  stock: number;
  unitCost: number;
}

export interface Recipe {
  id: string;
  outputProductId: string;
  outputProductName: string;
  name: string;
  outputQuantity: number;
  note: string | null;
  version: number;
  availableBuilds: number;
  rolledCost: number;
  createdAt: string;
  updatedAt: string;
  items: RecipeItem[];
}

export interface DocumentLine {
  productId: string;
  productName: string;
  quantity: number;
  wasteQuantity: number;
  unitCost: number;
  stockDelta: number;
}

export interface AssemblyDocument {
  id: string;
  documentNumber: string;
  kind: 'build' | 'break' | string;
  outputProductId: string;
  outputProductName: string;
  outputQuantity: number;
  totalCost: number;
  userName: string;
  createdAt: string;
  note: string | null;
  lines: DocumentLine[];
}

export interface EditedLine {
  productId: string;
  quantity: number;
  wastePercent: number;
}

export interface EditedRecipe {
  recipeId: string;
  outputQuantity: number;
  lines: EditedLine[];
}

export type RecipeProblem = 'incomplete' | 'self' | 'duplicate' | null;

/** What keeps an edited recipe from being saved, if anything. */
export function recipeProblem(r: EditedRecipe, productId: string): RecipeProblem {
  if (r.lines.length === 0 || !(r.outputQuantity > 0)) return 'incomplete';
  for (const l of r.lines) {
    if (l.productId === '' || !(l.quantity > 0) || !(l.wastePercent >= 0 && l.wastePercent < 100)) return 'incomplete';
  }
  if (productId !== '' && r.lines.some((l) => l.productId === productId)) return 'self';
  if (new Set(r.lines.map((l) => l.productId)).size !== r.lines.length) return 'duplicate';
  return null;
}

/** The cost of one output unit: components with their waste, divided by the yield. */
export function rolledCost(r: EditedRecipe, costOf: (productId: string) => number): number {
  if (!(r.outputQuantity > 0)) return 0;
  const total = r.lines.reduce((s, l) => s + l.quantity * (1 + l.wastePercent / 100) * costOf(l.productId), 0);
  return total / r.outputQuantity;
}

/** The article's recipe is its latest one; the others are older. */
export function currentRecipes(recipes: readonly Recipe[]): { current: Map<string, Recipe>; older: Recipe[] } {
  const current = new Map<string, Recipe>();
  for (const r of recipes) {
    const held = current.get(r.outputProductId);
    if (!held || r.updatedAt > held.updatedAt) current.set(r.outputProductId, r);
  }
  const older = recipes.filter((r) => current.get(r.outputProductId) !== r);
  return { current, older };
}

export type AssemblyKind = 'build' | 'break';

export interface PlanLine {
  productId: string;
  name: string;
  perUnit: number;
  moved: number;
  stock: number;
  after: number;
}

/** What n output units take out of (build) or put back into (break) each component's stock. */
export function assemblyPlan(recipe: Recipe, kind: AssemblyKind, n: number, stockOf: (id: string, fallback: number) => number): PlanLine[] {
  const yieldQty = recipe.outputQuantity > 0 ? recipe.outputQuantity : 1;
  return recipe.items.map((i) => {
    const perUnit = (i.quantity / yieldQty) * (kind === 'build' ? 1 + i.wastePercent / 100 : 1);
    const moved = perUnit * (Number.isFinite(n) ? n : 0);
    const stock = stockOf(i.componentProductId, i.stock);
    return { productId: i.componentProductId, name: i.componentProductName, perUnit, moved, stock, after: kind === 'build' ? stock - moved : stock + moved };
  });
}

/** The most units the components' stock allows building (whole units). */
export function maxBuilds(plan: readonly PlanLine[]): number {
  let max = Infinity;
  for (const l of plan) if (l.perUnit > TOL) max = Math.min(max, Math.floor((l.stock + TOL) / l.perUnit));
  return Number.isFinite(max) ? Math.max(0, max) : 0;
}

/** The most units that can be taken apart: the composite's whole stock, within the tolerance. */
export const maxBreaks = (compositeStock: number) => Math.max(0, Math.floor(compositeStock + TOL));

export type PlanBlock = { kind: 'quantity' } | { kind: 'short'; name: string; amount: number } | { kind: 'over'; stock: number } | null;

/** Why the plan cannot be posted, if it cannot. */
export function planBlock(plan: readonly PlanLine[], kind: AssemblyKind, n: number, compositeStock: number): PlanBlock {
  if (!(Number.isFinite(n) && n > 0)) return { kind: 'quantity' };
  if (kind === 'build') {
    const short = plan.find((l) => l.after < -TOL);
    return short ? { kind: 'short', name: short.name, amount: -short.after } : null;
  }
  return n > compositeStock + TOL ? { kind: 'over', stock: compositeStock } : null;
}
