// React hooks over the window's catalogue cache, the families and the
// brand and aisle references.
import { useCallback, useEffect, useState } from 'react';
import type { CatalogReference, Product } from '../data/catalog_types';
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { PAGE_EVENTS, onPageEvent } from '../data/page_events';
import { listen } from '../lib/ipc';
import { catalogueCache, type CatalogueStatus } from './catalogue_cache';
import { normalizeFamily, type ProductFamily } from './family_rules';

/** Whether the window's catalogue has come (or failed to): a code entered before is kept until then. */
export function catalogueArrived(): boolean {
  const status = catalogueCache().status;
  return status === 'ready' || status === 'error';
}

export interface CatalogueView {
  products: readonly Product[];
  status: CatalogueStatus;
  /** Bumped on every change, for memoised work over the list. */
  version: number;
}

export function useCatalogue(onLoadFailure?: (e: unknown) => void): CatalogueView {
  const cache = catalogueCache();
  const [view, setView] = useState<CatalogueView>(() => ({ products: cache.products, status: cache.status, version: 0 }));
  useEffect(() => {
    const sync = () => setView((v) => ({ products: cache.products, status: cache.status, version: v.version + 1 }));
    const stop = cache.subscribe(sync);
    if (cache.products !== view.products) sync(); // changed between the first paint and now
    cache.ensureLoaded().catch((e) => onLoadFailure?.(e));
    return stop;
  }, [cache]);
  return view;
}

/** Runs `cb` on every catalogue change of this window or of the core. */
function useCatalogueChanges(cb: () => void): void {
  useEffect(() => {
    const stops = [onPageEvent(PAGE_EVENTS.productsUpdated, cb)];
    try {
      stops.push(listen('inventory-update', cb));
    } catch {
      // no event channel: local changes only
    }
    return () => stops.forEach((s) => s());
  }, [cb]);
}

export function useFamilies(): { families: ProductFamily[]; reload: () => Promise<void> } {
  const [families, setFamilies] = useState<ProductFamily[]>([]);
  const reload = useCallback(async () => {
    try {
      const raw = await callCore<unknown>('get_product_families');
      setFamilies(Array.isArray(raw) ? raw.map(normalizeFamily) : []);
    } catch (e) {
      logEntry('error', 'Failed to load product families', { error: String(e) });
      setFamilies([]);
    }
  }, []);
  useEffect(() => {
    void reload();
  }, [reload]);
  useCatalogueChanges(useCallback(() => void reload(), [reload]));
  return { families, reload };
}

export type { CatalogReference };

export async function loadReferences(kind: 'brand' | 'aisle'): Promise<CatalogReference[]> {
  const raw = await callCore<unknown>('get_catalog_references', { kind });
  if (!Array.isArray(raw)) return [];
  return raw.map((r) => ({
    id: String(r?.id ?? ''),
    name: String(r?.name ?? ''),
    productCount: typeof r?.productCount === 'number' ? r.productCount : 0,
  }));
}
