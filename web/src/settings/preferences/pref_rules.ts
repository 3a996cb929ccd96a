// What an account has personalised, and copying areas of one account's
// preferences into another's.
import { areaOf, type Area, type PrefDoc } from '../../data/preferences';

export interface Personalised {
  articleColumns: boolean;
  listColumns: number;
  dashboardCards: number | null;
  entryRoute: boolean;
  startScreen: boolean;
  display: boolean;
  /** Screens with a remembered sort, filter, period or tab. */
  rememberedScreens: number;
}

export function personalised(doc: PrefDoc): Personalised {
  let remembered = 0;
  for (const [scope, entries] of Object.entries(doc)) {
    if (scope === 'me') continue;
    if (Object.keys(entries).some((k) => areaOf(scope, k) === 'remember')) remembered += 1;
  }
  const layout = doc.dashboard?.layout;
  return {
    articleColumns: doc.productList?.columns !== undefined,
    listColumns: Object.keys(doc.listColumns ?? {}).length,
    dashboardCards: Array.isArray(layout) ? layout.length : layout !== undefined ? 0 : null,
    entryRoute: doc.productForm?.entryRoute !== undefined,
    startScreen: doc.me?.startScreen !== undefined,
    display: doc.me?.language !== undefined || doc.me?.zoom !== undefined,
    rememberedScreens: remembered,
  };
}

/** The document without the entries of the given areas (the "me" scope's last path is kept). */
export function withoutAreas(doc: PrefDoc, areas: readonly Area[]): PrefDoc {
  const out: PrefDoc = {};
  for (const [scope, entries] of Object.entries(doc)) {
    const kept = Object.fromEntries(
      Object.entries(entries).filter(([k]) => (scope === 'me' && k === 'lastPath') || !areas.includes(areaOf(scope, k))),
    );
    if (Object.keys(kept).length > 0) out[scope] = kept;
  }
  return out;
}

/** The target's preferences with the chosen areas taken from the source; its other areas are kept. */
export function copyAreas(from: PrefDoc, to: PrefDoc, areas: readonly Area[]): PrefDoc {
  const out = withoutAreas(to, areas);
  for (const [scope, entries] of Object.entries(from)) {
    for (const [k, v] of Object.entries(entries)) {
      if (scope === 'me' && k === 'lastPath') continue;
      if (!areas.includes(areaOf(scope, k))) continue;
      out[scope] = { ...(out[scope] ?? {}), [k]: v };
    }
  }
  return out;
}

/** The areas that a sharing "for the whole shop" may carry. */
export const SHOP_AREAS: readonly Area[] = ['columns', 'dashboard', 'entryRoute', 'startScreen'];
