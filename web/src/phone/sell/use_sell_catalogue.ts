// What the sell screen sells from: the till's catalogue with the rules in
// force (the same pricing as the PC's and the console's tills), the codes it
// reads, and what its chips, its variants sheet and "Les plus vendus" are
// made of. A large shop's whole catalogue takes a while to arrive: its first
// rows by name are shown meanwhile, and a code typed meanwhile is asked of
// the core.
import { useEffect, useMemo, useState } from 'react';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import type { Product } from '../../data/catalog_types';
import type { Sale } from '../../data/sales_types';
import { catalogueCache, normalizeProduct } from '../../products/catalogue_cache';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { buildCodeMap, scaleRuleFromProfile } from '../../till/input';
import { useTillPricing, type TillProduct } from '../../till/pricing';
import { useTillFeeds } from '../../till/register/feeds';
import { localDay } from '../../till/protocol/cash_control';
import { bestSellersFrom, chipSet, variantsByParent, type VariantLink } from './sell_catalogue';

export const FIRST_ROWS = 30;

export function useSellCatalogue(language: string) {
  const feeds = useTillFeeds();
  const whole = feeds.catalogue.length > 0 || catalogueCache().status === 'ready';
  const [firstRows, setFirstRows] = useState<readonly Product[]>([]);
  useEffect(() => {
    if (catalogueCache().products.length > 0) return;
    let alive = true;
    callCore<unknown[]>('products_first_by_name', { limit: FIRST_ROWS }).then(
      (raw) => {
        if (alive && Array.isArray(raw)) setFirstRows(raw.map(normalizeProduct));
      },
      (error: unknown) => logEntry('warn', '[phone] the first articles did not come', { error: String(error) }),
    );
    return () => {
      alive = false;
    };
  }, []);
  const pricing = useTillPricing(whole ? feeds.catalogue : firstRows, feeds.rules);
  const { products: list, productsById } = pricing;
  // Any code no article holds may be a unit's serial, whether or not its
  // article is flagged as numbered: units registered by serial sell by it.
  const codes = useMemo(() => ({ ...buildCodeMap(list, feeds.tracked), serialLookup: true }), [list, feeds.tracked]);
  const { profile } = useStoreProfile();
  const scaleRule = useMemo(() => scaleRuleFromProfile(profile), [profile]);

  // Families by id, the variant links and the last 30 days' sales.
  const [families, setFamilies] = useState<ReadonlyMap<string, string>>(new Map());
  const [links, setLinks] = useState<VariantLink[]>([]);
  const [recent, setRecent] = useState<Sale[]>([]);
  useEffect(() => {
    const today = localDay(new Date());
    const quietly = <T,>(what: string, p: Promise<T>, use: (v: T) => void) =>
      p.then(use, (error: unknown) => logEntry('warn', `[phone] ${what} could not be read`, { error: String(error) }));
    void quietly('the families', callCore<{ id: string; name: string }[]>('get_product_families'), (v) => setFamilies(new Map((Array.isArray(v) ? v : []).map((f) => [f.id, f.name]))));
    void quietly('the variants', callCore<VariantLink[]>('purchase_variants_list'), (v) => setLinks(Array.isArray(v) ? v : []));
    void quietly('the recent sales', callCore<Sale[]>('sales_between', { from: bestSellersFrom(today), to: today }), (v) => setRecent(Array.isArray(v) ? v : []));
  }, []);

  // Sorted once per catalogue; a keystroke only walks it until the rows shown are found.
  const sorted = useMemo(() => {
    const collator = new Intl.Collator(language);
    return list.filter((p) => p.isActive !== false).sort((a, b) => collator.compare(a.name, b.name));
  }, [list, language]);
  const familyName = useMemo(() => (id: string | null) => (id ? (families.get(id) ?? null) : null), [families]);
  const variants = useMemo(() => variantsByParent(links, productsById, language), [links, productsById, language]);
  const variantChildren = useMemo(() => new Set([...variants.values()].flatMap((l) => l.map((v) => v.product.id))), [variants]);
  const variantParents = useMemo(() => new Set(variants.keys()), [variants]);
  const chips = useMemo(() => chipSet(sorted, familyName, new Intl.Collator(language)), [sorted, familyName, language]);

  return { feeds, whole, pricing, list, productsById, codes, scaleRule, recent, sorted, familyName, variants, variantChildren, variantParents, chips };
}

export type SellCatalogue = ReturnType<typeof useSellCatalogue>;
export type { TillProduct };
