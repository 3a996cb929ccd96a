// Quick keys: pages of 20 keys, each adding one product with its quantity.
// Kept in the user's settings, sorted by page then slot.

export interface QuickKey {
  pageId: string;
  slot: number;
  kind: 'product';
  productId: string;
  quantity: number;
}

export interface QuickKeyPage {
  id: string;
  name: string;
}

export const KEYS_PER_PAGE = 20;
export const DEFAULT_QUICK_PAGES: readonly QuickKeyPage[] = [{ id: 'main', name: 'Principal' }];

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

export function sortQuickKeys(keys: readonly QuickKey[]): QuickKey[] {
  return [...keys].sort((a, b) => (a.pageId === b.pageId ? a.slot - b.slot : a.pageId < b.pageId ? -1 : 1));
}

/** The settings' `quickKeys`, keeping only well-formed product keys, one per slot. */
export function readQuickKeys(raw: unknown): QuickKey[] {
  const seen = new Set<string>();
  const out: QuickKey[] = [];
  for (const k of Array.isArray(raw) ? raw : []) {
    if (!isObj(k) || typeof k.pageId !== 'string' || typeof k.productId !== 'string' || k.productId === '') continue;
    const slot = Number(k.slot);
    if (!Number.isInteger(slot) || slot < 0 || slot >= KEYS_PER_PAGE || seen.has(`${k.pageId}#${slot}`)) continue;
    seen.add(`${k.pageId}#${slot}`);
    const q = Number(k.quantity);
    out.push({ pageId: k.pageId, slot, kind: 'product', productId: k.productId, quantity: Number.isFinite(q) && q > 0 ? q : 1 });
  }
  return sortQuickKeys(out);
}

export function readQuickKeyPages(raw: unknown): QuickKeyPage[] {
  const pages = (Array.isArray(raw) ? raw : []).filter(
    (p): p is QuickKeyPage => isObj(p) && typeof p.id === 'string' && p.id !== '' && typeof p.name === 'string',
  );
  return pages.length > 0 ? pages : [...DEFAULT_QUICK_PAGES];
}

export function keyAt(keys: readonly QuickKey[], pageId: string, slot: number): QuickKey | undefined {
  return keys.find((k) => k.pageId === pageId && k.slot === slot);
}

export function assignQuickKey(keys: readonly QuickKey[], pageId: string, slot: number, productId: string, quantity = 1): QuickKey[] {
  const rest = keys.filter((k) => !(k.pageId === pageId && k.slot === slot));
  return sortQuickKeys([...rest, { pageId, slot, kind: 'product', productId, quantity: quantity > 0 ? quantity : 1 }]);
}

export function clearQuickKey(keys: readonly QuickKey[], pageId: string, slot: number): QuickKey[] {
  return keys.filter((k) => !(k.pageId === pageId && k.slot === slot));
}

/** Dragging one key onto another slot swaps them (or moves it to an empty slot). */
export function swapQuickKeys(keys: readonly QuickKey[], pageId: string, from: number, to: number): QuickKey[] {
  return sortQuickKeys(
    keys.map((k) => {
      if (k.pageId !== pageId) return k;
      if (k.slot === from) return { ...k, slot: to };
      if (k.slot === to) return { ...k, slot: from };
      return k;
    }),
  );
}

export function addQuickKeyPage(pages: readonly QuickKeyPage[], newId: () => string = () => crypto.randomUUID()): QuickKeyPage[] {
  return [...pages, { id: `quick-${newId()}`, name: `Page ${pages.length + 1}` }];
}

/**
 * A page's name as the till shows it. The names the till gives the pages it
 * makes (the first page, "Page 2" added in edit mode) are stored as made and
 * read in the window's language; a name the shop typed shows as typed.
 */
export function quickPageName(page: QuickKeyPage, t: (key: string, values?: Record<string, unknown>) => string): string {
  const first = DEFAULT_QUICK_PAGES[0];
  if (page.id === first.id && page.name === first.name) return t('tillInput.mainPage');
  const made = /^Page (\d+)$/.exec(page.name);
  if (made && page.id.startsWith('quick-')) return t('tillInput.quickPage', { number: made[1] });
  return page.name;
}

export function renameQuickKeyPage(pages: readonly QuickKeyPage[], id: string, name: string): QuickKeyPage[] {
  const n = name.trim();
  return n === '' ? [...pages] : pages.map((p) => (p.id === id ? { ...p, name: n } : p));
}

/** Never the last page; its keys go with it. */
export function deleteQuickKeyPage(
  pages: readonly QuickKeyPage[],
  keys: readonly QuickKey[],
  id: string,
): { pages: QuickKeyPage[]; keys: QuickKey[] } {
  if (pages.length <= 1 || !pages.some((p) => p.id === id)) return { pages: [...pages], keys: [...keys] };
  return { pages: pages.filter((p) => p.id !== id), keys: keys.filter((k) => k.pageId !== id) };
}
