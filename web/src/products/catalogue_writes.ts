// Every catalogue write of the article screens. Each goes with the window's
// session (a window without one gets "Authentification requise" and sends
// nothing), and each successful write tells the window's catalogue cache,
// which remembers the written ids until the change journal reports them.
import type { Product } from '../data/catalog_types';
import { invokeAsSignedIn } from '../data/commands';
import { callCoreOnce } from '../data/write_once';
import { announceCatalogueChange, normalizeProduct } from './catalogue_cache';
import { normalizeFamily, type ProductFamily } from './family_rules';

/** The text of a failure, whatever form it took on the way. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

export interface Actor {
  id: string;
  name: string;
}

/** A code of the article that another article already carries. */
export class DuplicateCode extends Error {
  constructor(
    readonly code: string,
    readonly owner: string,
  ) {
    super(`« ${code} » → ${owner}`);
  }
}

/** The first non-empty code of `p` (its list and its single code) that another article of `catalogue` carries. */
export function findDuplicateCode(p: Product, catalogue: readonly Product[]): { code: string; owner: Product } | null {
  const mine = [...(p.barcodes ?? []), p.barcode ?? ''].map((c) => (c ?? '').trim()).filter((c) => c !== '');
  if (mine.length === 0) return null;
  const wanted = new Set(mine);
  for (const other of catalogue) {
    if (other.id === p.id) continue;
    for (const c of [...(other.barcodes ?? []), other.barcode ?? '']) {
      const t = (c ?? '').trim();
      if (t !== '' && wanted.has(t)) return { code: t, owner: other };
    }
  }
  return null;
}

/** Saves one article; refuses, sending nothing, a code held by another article. */
export async function saveProduct(p: Product, catalogue: readonly Product[], actor: Actor | undefined): Promise<Product> {
  const dup = findDuplicateCode(p, catalogue);
  if (dup) throw new DuplicateCode(dup.code, dup.owner.name);
  const saved = normalizeProduct(
    await invokeAsSignedIn('upsert_product', { product: p, actorId: actor?.id ?? null, actorName: actor?.name ?? null }),
  );
  announceCatalogueChange([saved.id]);
  return saved;
}

/** Saves several articles one by one (never as an import, whose rows would replace stock). */
export async function saveEach(list: readonly Product[], actor: Actor | undefined): Promise<{ saved: Product[]; failure?: unknown }> {
  const saved: Product[] = [];
  try {
    for (const p of list) {
      saved.push(
        normalizeProduct(await invokeAsSignedIn('upsert_product', { product: p, actorId: actor?.id ?? null, actorName: actor?.name ?? null })),
      );
    }
  } catch (e) {
    return { saved, failure: e };
  } finally {
    if (saved.length) announceCatalogueChange(saved.map((p) => p.id));
  }
  return { saved };
}

export async function adjustStock(productId: string, delta: number, note: string): Promise<void> {
  await callCoreOnce('stock_adjust', { productId, delta, reason: 'count', note });
  announceCatalogueChange([productId]);
}

export async function deleteProduct(id: string, actor: Actor | undefined): Promise<void> {
  await invokeAsSignedIn('delete_product', { id, actorName: actor?.name ?? null });
  announceCatalogueChange([id]);
}

export async function bulkDelete(ids: readonly string[], actor: Actor | undefined): Promise<number> {
  const n = await invokeAsSignedIn<number>('bulk_delete_products', { ids, actorName: actor?.name ?? null });
  announceCatalogueChange(ids);
  return n;
}

export async function moveToFamily(productIds: readonly string[], familyId: string): Promise<number> {
  const n = await invokeAsSignedIn<number>('move_products_to_family', { productIds, familyId });
  announceCatalogueChange(productIds);
  return n;
}

/**
 * Moves articles and answers how to move them back: one call per former
 * family, each with the articles that came from it.
 */
export async function moveWithUndo(
  products: readonly Product[],
  familyId: string,
): Promise<{ count: number; undo: () => Promise<void> }> {
  const former = new Map<string, string[]>();
  for (const p of products) {
    if (!p.familyId || p.familyId === familyId) continue;
    former.set(p.familyId, [...(former.get(p.familyId) ?? []), p.id]);
  }
  const count = await moveToFamily(
    products.map((p) => p.id),
    familyId,
  );
  return {
    count,
    undo: async () => {
      for (const [back, ids] of former) await moveToFamily(ids, back);
    },
  };
}

export async function restoreArchived(id: string): Promise<void> {
  await invokeAsSignedIn('archived_product_restore', { id });
  announceCatalogueChange([id]);
}

export async function purgeArchived(id: string): Promise<void> {
  await invokeAsSignedIn('archived_product_purge', { id });
}

// ---- Families, brands and aisles ----------------------------------------------------------

/** A new family goes with an empty id; the core's id comes back in the reply. */
export async function saveFamily(family: ProductFamily): Promise<ProductFamily> {
  // A new family sent again after a lost reply keeps its request id: the
  // family made answers, not a refusal that its name is taken.
  const reply = family.id === '' ? await callCoreOnce('upsert_product_family', { family }) : await invokeAsSignedIn('upsert_product_family', { family });
  const saved = normalizeFamily(reply);
  announceCatalogueChange();
  return saved;
}

export async function setFamilyParent(familyId: string, parentId: string | null): Promise<void> {
  await invokeAsSignedIn('set_product_family_parent', { familyId, parentId });
  announceCatalogueChange();
}

export async function reorderFamilies(orderedIds: readonly string[]): Promise<void> {
  await invokeAsSignedIn('reorder_product_families', { orderedIds });
  announceCatalogueChange();
}

export async function mergeFamilies(sourceId: string, targetId: string): Promise<number> {
  const n = await invokeAsSignedIn<number>('merge_product_families', { sourceId, targetId });
  announceCatalogueChange();
  return n;
}

export type ReferenceKind = 'brand' | 'aisle';

export async function saveReference(kind: ReferenceKind, id: string | null, name: string): Promise<void> {
  await invokeAsSignedIn('save_catalog_reference', { kind, id, name });
  announceCatalogueChange();
}

export async function mergeReferences(kind: ReferenceKind, sourceId: string, targetId: string): Promise<number> {
  const n = await invokeAsSignedIn<number>('merge_catalog_references', { kind, sourceId, targetId });
  announceCatalogueChange();
  return n;
}
