// Saved views of the article list: a name over a set of filters, with the
// sort and the columns when asked. Shop views live under "kr-views:articles",
// each user's own under "kr-views:articles:<user id>"; every write goes to
// local storage at once and to the shop setting of the same key, and on
// reading the shop setting wins.
import { filtersEqual, normalizeFilters, type Filters } from './product_rules';
import type { SortState } from './list_columns';

export interface SavedView {
  id: string;
  name: string;
  filters: Filters;
  sort: SortState | null;
  columns: string[] | null;
  shared: boolean;
  authorId: string;
  authorName: string;
  createdAt: string;
}

export const VIEWS_LIST = 'articles';
export const MAX_VIEWS = 40;
export const MAX_VIEW_NAME = 40;
export const shopViewsKey = () => `kr-views:${VIEWS_LIST}`;
export const ownViewsKey = (userId: string) => `kr-views:${VIEWS_LIST}:${userId}`;

function normalizeSort(raw: unknown): SortState | null {
  if (!raw || typeof raw !== 'object') return null;
  const r = raw as Record<string, unknown>;
  if (typeof r.column !== 'string') return null;
  return { column: r.column, dir: r.dir === 'desc' ? 'desc' : 'asc' };
}

/** A stored list: entries with an id and a name, no starter ids, the last 40. */
export function normalizeViews(raw: unknown): SavedView[] {
  if (!Array.isArray(raw)) return [];
  const out: SavedView[] = [];
  for (const item of raw) {
    if (!item || typeof item !== 'object') continue;
    const r = item as Record<string, unknown>;
    if (typeof r.id !== 'string' || r.id === '' || r.id.startsWith('starter:')) continue;
    if (typeof r.name !== 'string' || r.name.trim() === '') continue;
    out.push({
      id: r.id,
      name: r.name.trim().slice(0, MAX_VIEW_NAME),
      filters: normalizeFilters(r.filters),
      sort: normalizeSort(r.sort),
      columns: Array.isArray(r.columns) ? r.columns.filter((c): c is string => typeof c === 'string') : null,
      shared: r.shared === true,
      authorId: typeof r.authorId === 'string' ? r.authorId : '',
      authorName: typeof r.authorName === 'string' ? r.authorName : '',
      createdAt: typeof r.createdAt === 'string' ? r.createdAt : '',
    });
  }
  return out.slice(-MAX_VIEWS);
}

export interface StarterView {
  id: string;
  nameKey: string;
  filters: Filters;
  sort: SortState | null;
}

export function starterViews(empty: Filters): StarterView[] {
  return [
    { id: 'starter:to-order', nameKey: 'products.views.toOrder', filters: { ...empty, state: 'toOrder' }, sort: { column: 'stock', dir: 'asc' } },
    { id: 'starter:no-barcode', nameKey: 'products.views.noBarcode', filters: { ...empty, state: 'noBarcode' }, sort: null },
  ];
}

export function newViewId(now = Date.now(), random = Math.random): string {
  let tail = '';
  for (let i = 0; i < 6; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `${now.toString(36)}-${tail}`;
}

/** Whether another view (of either scope) already carries the name, without case. */
export function nameTaken(name: string, views: readonly SavedView[], exceptId?: string): boolean {
  const wanted = name.trim().toLocaleLowerCase('fr');
  return views.some((v) => v.id !== exceptId && v.name.trim().toLocaleLowerCase('fr') === wanted);
}

/** A view is active when its filters equal the current ones, and its kept sort and columns too. */
export function viewMatches(
  view: { filters: Filters; sort: SortState | null; columns?: string[] | null },
  filters: Filters,
  sort: SortState,
  columns: readonly string[],
): boolean {
  if (!filtersEqual(view.filters, filters)) return false;
  if (view.sort && (view.sort.column !== sort.column || view.sort.dir !== sort.dir)) return false;
  if (view.columns && view.columns.join('|') !== columns.join('|')) return false;
  return true;
}

export function canEditView(view: SavedView, user: { id: string; role: string } | undefined): boolean {
  if (!user) return false;
  return view.authorId === user.id || (view.shared && user.role === 'manager');
}

/** Puts the view into the list of its scope and takes it out of the other. */
export function placeView(view: SavedView, shop: readonly SavedView[], own: readonly SavedView[]): { shop: SavedView[]; own: SavedView[] } {
  const without = (l: readonly SavedView[]) => l.filter((v) => v.id !== view.id);
  return view.shared
    ? { shop: [...without(shop), view].slice(-MAX_VIEWS), own: without(own) }
    : { shop: without(shop), own: [...without(own), view].slice(-MAX_VIEWS) };
}

// ---- Other users' copies (used when user accounts are managed) ------------------------

export interface ViewSettings {
  get(key: string): Promise<unknown>;
  save(key: string, value: unknown): Promise<unknown>;
}

/** Copies one user's own views to another, as the other's own, with new ids; the target keeps its own and the last 40 stay. */
export async function copyUserViews(settings: ViewSettings, fromUserId: string, to: { id: string; name: string }): Promise<number> {
  const source = normalizeViews(await settings.get(ownViewsKey(fromUserId)));
  if (source.length === 0) return 0;
  const target = normalizeViews(await settings.get(ownViewsKey(to.id)));
  const copies = source.map((v) => ({ ...v, id: newViewId(), shared: false, authorId: to.id, authorName: to.name }));
  await settings.save(ownViewsKey(to.id), [...target, ...copies].slice(-MAX_VIEWS));
  return copies.length;
}

export async function clearUserViews(settings: ViewSettings, userId: string): Promise<void> {
  await settings.save(ownViewsKey(userId), []);
}

export async function countUserViews(settings: ViewSettings, userId: string): Promise<number> {
  return normalizeViews(await settings.get(ownViewsKey(userId))).length;
}
