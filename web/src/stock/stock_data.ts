// Reads and writes of the stock tab. Every call carries the window's session
// (`callCore` adds it); a write tells the catalogue cache what changed.
import { useCallback, useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { newId } from '../data/new_id';
import { callCoreOnce, oneWritePerOpening } from '../data/write_once';
import { logEntry } from '../data/log';
import { announceCatalogueChange } from '../products/catalogue_cache';
import type { AssemblyDocument, Recipe } from './assembly_rules';
import type { Batch, Movement, SerialUnit, StocktakeLine, StocktakeSession } from './stock_rules';

/** Every active article, one family, or a list of chosen articles. */
export type StocktakeScope = 'all' | 'family' | 'products';

export interface StocktakeDetail {
  session: StocktakeSession;
  lines: StocktakeLine[];
}

const list = <T,>(raw: unknown): T[] => (Array.isArray(raw) ? (raw as T[]) : []);

export const loadMovements = async () => list<Movement>(await callCore('stock_movements_list'));
export const loadBatches = async () => list<Batch>(await callCore('list_inventory_batches'));
export const loadUnits = async () => list<SerialUnit>(await callCore('product_units_list', { productId: null }));
export const loadStocktakes = async () => list<StocktakeSession>(await callCore('stocktakes_list'));
export const loadRecipes = async () => list<Recipe>(await callCore('assembly_recipes_list'));
export const loadDocuments = async () => list<AssemblyDocument>(await callCore('assembly_documents_list'));

/**
 * `attempt` names one opening of the dialog: sent again from it after a lost
 * reply, even with a field changed meanwhile, the correction keeps its
 * request id, and the core answers the first or refuses the changed one
 * rather than correcting twice.
 */
export async function postAdjustment(productId: string, delta: number, reason: string, note: string, attempt?: string): Promise<void> {
  await callCoreOnce('stock_adjust', adjustmentArgs(productId, delta, reason, note), attempt);
  announceCatalogueChange([productId]);
}

/** A correction as the core takes it: a blank note is none. */
const adjustmentArgs = (productId: string, delta: number, reason: string, note: string) => ({
  productId,
  delta,
  reason,
  note: note.trim() === '' ? null : note.trim(),
});

/**
 * The one correction of a sheet's opening: sent again after a lost reply,
 * its quantity or note edited or not, the stock moves once, and the try the
 * core finds already stored is answered with the movement it made.
 */
export function adjustmentOfOpening(): (productId: string, delta: number, reason: string, note: string) => Promise<Movement> {
  const send = oneWritePerOpening<Movement>('stock_adjust', newId('adjust'));
  return async (productId, delta, reason, note) => {
    const movement = await send(adjustmentArgs(productId, delta, reason, note));
    announceCatalogueChange([productId]);
    return movement;
  };
}

export async function setBatchExpiry(batchId: number, expiryDate: string | null): Promise<void> {
  await callCore('inventory_batch_set_expiry', { batchId, expiryDate });
}

export const stocktake = {
  get: (id: string) => callCore<StocktakeDetail>('stocktake_get', { id }),
  create: (name: string, scopeKind: StocktakeScope, scopeId: string | null, blindCount: boolean, productIds: readonly string[] = []) =>
    callCore<StocktakeDetail>('stocktake_create', {
      name,
      scopeKind,
      scopeId,
      blindCount,
      productIds: scopeKind === 'products' ? productIds : null,
    }),
  count: (sessionId: string, productId: string, countedQuantity: number, varianceReason: string | null) =>
    callCore<StocktakeDetail>('stocktake_count_line', { sessionId, productId, countedQuantity, varianceReason, note: null }),
  /** With `leaveOutUncounted`, the lines nobody counted leave the stocktake as it goes to review. */
  submit: (id: string, leaveOutUncounted = false) => callCore<StocktakeDetail>('stocktake_submit', { id, leaveOutUncounted }),
  post: async (id: string) => {
    const d = await callCore<StocktakeDetail>('stocktake_post', { id });
    announceCatalogueChange();
    return d;
  },
  cancel: (id: string) => callCore<StocktakeDetail>('stocktake_cancel', { id }),
};

export async function addUnits(productId: string, serials: string[]): Promise<void> {
  await callCore('product_units_add', { productId, serials, purchaseId: null });
}
export async function removeUnit(productId: string, serial: string): Promise<void> {
  await callCore('product_unit_remove', { productId, serial });
}

export interface AssemblyRequest {
  recipeId: string;
  kind: 'build' | 'break';
  outputQuantity: number;
  note: string | null;
  userId: string;
  userName: string;
}

/**
 * The one build or break of a dialog's opening: sent again after a lost
 * reply, its quantity or note edited or not, the components are consumed
 * once, and the try the core finds already stored is answered with the
 * document it numbered.
 */
export function assemblyOfOpening(): (request: AssemblyRequest) => Promise<AssemblyDocument> {
  const send = oneWritePerOpening<AssemblyDocument>('assembly_post', newId('assembly'));
  return async (request) => {
    const doc = await send({ request });
    announceCatalogueChange();
    return doc;
  };
}
export async function archiveRecipe(id: string, userId: string): Promise<void> {
  await callCore('assembly_recipe_archive', { id, userId });
}

/** A list read once and again on `reload` or when `key` changes; failures log and leave it empty. */
export function useLoaded<T>(load: () => Promise<T[]>, key: unknown, what: string): { items: T[]; error: string | null; reload: () => void } {
  const [items, setItems] = useState<T[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    let live = true;
    load()
      .then((v) => {
        if (!live) return;
        setItems(v);
        setError(null);
      })
      .catch((e) => {
        logEntry('error', `[stock] ${what} failed to load`, { error: String(e) });
        if (live) setError(e instanceof Error ? e.message : String(e));
      });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, tick]);
  return { items, error, reload: useCallback(() => setTick((n) => n + 1), []) };
}
