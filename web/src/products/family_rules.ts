// The families' tree as the panel shows it (two levels at most) and the
// rule of a family drop: where it lands, or why it may not.
import type { ProductFamily } from '../data/catalog_types';

export type { ProductFamily };

export const DEFAULT_FAMILY_COLOR = '#64748b';

export function normalizeFamily(raw: unknown): ProductFamily {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  const optText = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
  return {
    id: typeof r.id === 'string' ? r.id : '',
    name: typeof r.name === 'string' ? r.name : '',
    color: optText(r.color),
    rank: typeof r.rank === 'number' ? r.rank : 0,
    visible: r.visible !== false,
    favourite: r.favourite === true,
    parentId: optText(r.parentId),
    archivedAt: optText(r.archivedAt),
    mergedIntoId: optText(r.mergedIntoId),
  };
}

export const isLiveFamily = (f: ProductFamily) => !f.archivedAt && !f.mergedIntoId;

/**
 * Sorted by rank then name, walked depth first from the main families (each
 * followed by its sub-families); families whose parent is missing come last.
 */
export function displayOrder(families: readonly ProductFamily[], locale = 'fr'): ProductFamily[] {
  const collator = new Intl.Collator(locale, { sensitivity: 'base', numeric: true });
  const sorted = [...families].sort((a, b) => a.rank - b.rank || collator.compare(a.name, b.name));
  const ids = new Set(sorted.map((f) => f.id));
  const out: ProductFamily[] = [];
  const placed = new Set<string>();
  const walk = (f: ProductFamily) => {
    if (placed.has(f.id)) return;
    placed.add(f.id);
    out.push(f);
    for (const c of sorted) if (c.parentId === f.id) walk(c);
  };
  for (const f of sorted) if (f.parentId === null) walk(f);
  for (const f of sorted) if (!placed.has(f.id) && (f.parentId === null || !ids.has(f.parentId))) walk(f);
  for (const f of sorted) if (!placed.has(f.id)) walk(f);
  return out;
}

/** The family and all its descendants. */
export function branchOf(families: readonly ProductFamily[], id: string): Set<string> {
  const out = new Set<string>([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const f of families) {
      if (f.parentId !== null && out.has(f.parentId) && !out.has(f.id)) {
        out.add(f.id);
        grew = true;
      }
    }
  }
  return out;
}

export type DropPosition = 'before' | 'after' | 'inside';

export type DropPlan =
  | { ok: false; key: string }
  | { ok: true; parentChange: { familyId: string; parentId: string | null } | null; order: string[]; newParent: string | null };

/** Where a pointer at `fraction` (0 at the top) of the target's height drops. */
export function dropPositionAt(fraction: number): DropPosition {
  if (fraction < 0.28) return 'before';
  if (fraction > 0.72) return 'after';
  return 'inside';
}

/** Moving family `sourceId` relative to `targetId`, computed on the display order. */
export function planFamilyDrop(order: readonly ProductFamily[], sourceId: string, targetId: string, position: DropPosition): DropPlan {
  const source = order.find((f) => f.id === sourceId);
  const target = order.find((f) => f.id === targetId);
  if (!source || !target || source.id === target.id) return { ok: false, key: 'families.drop.invalid' };
  const branch = branchOf(order, source.id);
  if (branch.has(target.id)) return { ok: false, key: 'families.drop.ownBranch' };
  if (position === 'inside' && target.parentId !== null) return { ok: false, key: 'families.drop.twoLevels' };
  const newParent = position === 'inside' ? target.id : target.parentId;
  const hasChildren = order.some((f) => f.parentId === source.id);
  if (newParent !== null && hasChildren) return { ok: false, key: 'families.drop.hasChildren' };
  const moved = order.filter((f) => branch.has(f.id));
  const rest = order.filter((f) => !branch.has(f.id));
  let at = rest.findIndex((f) => f.id === target.id);
  if (position !== 'before') {
    at += 1;
    while (at < rest.length && rest[at].parentId === target.id) at += 1;
  }
  const next = [...rest.slice(0, at), ...moved, ...rest.slice(at)].map((f) => f.id);
  const parentChange = newParent !== source.parentId ? { familyId: source.id, parentId: newParent } : null;
  return { ok: true, parentChange, order: next, newParent };
}

/** The families a selected family may move under: main families other than itself. */
export function parentChoices(order: readonly ProductFamily[], id: string): ProductFamily[] {
  return order.filter((f) => f.parentId === null && f.id !== id && isLiveFamily(f));
}

/** The previous or next family of the same parent, for "Monter" / "Descendre". */
export function sibling(order: readonly ProductFamily[], id: string, step: -1 | 1): ProductFamily | undefined {
  const me = order.find((f) => f.id === id);
  if (!me) return undefined;
  const same = order.filter((f) => f.parentId === me.parentId);
  return same[same.indexOf(me) + step];
}

/** The name the core gives the family of an article saved without one. */
export const NO_FAMILY_NAME = 'Sans famille';

/** A family's name as shown: the core's "Sans famille" in the page's language, any other as stored. */
export function familyLabel(name: string | null | undefined, t: (key: 'products.family.none') => string): string {
  const text = name ?? '';
  return text.trim() === NO_FAMILY_NAME ? t('products.family.none') : text;
}
