// The till's list and offers, following the clock: which promotions and
// bundles are in force is checked every 30 s, and everything built from it
// changes only when that set (or the catalogue, or the rules) changes.
import { useEffect, useMemo, useState } from 'react';
import type { Product } from '../../data/catalog_types';
import { tillProducts } from './promotions';
import { quantityOffersInForce, type ActiveQuantityOffer } from './quantity_offers';
import { rulesInForce, type RulesInForce } from './rule_window';
import type { SalesRules, TillProduct } from './types';

export const RULES_CHECK_MS = 30_000;

export interface TillPricing {
  inForce: RulesInForce;
  /** Catalogue products with their promotion, then the bundles in force. */
  products: TillProduct[];
  productsById: ReadonlyMap<string, TillProduct>;
  offers: ReadonlyMap<string, ActiveQuantityOffer>;
}

export function useTillPricing(catalogue: readonly Product[], rules: SalesRules, now: () => Date = () => new Date()): TillPricing {
  const [inForce, setInForce] = useState(() => rulesInForce(rules, now()));
  useEffect(() => {
    const check = () => setInForce((held) => {
      const next = rulesInForce(rules, now());
      return next.key === held.key ? held : next;
    });
    // New rules apply at once; the clock is then checked every 30 s.
    setInForce(rulesInForce(rules, now()));
    const timer = setInterval(check, RULES_CHECK_MS);
    return () => clearInterval(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rules]);
  return useMemo(() => {
    const products = tillProducts(catalogue, inForce);
    return {
      inForce,
      products,
      productsById: new Map(products.map((p) => [p.id, p] as const)),
      offers: quantityOffersInForce(inForce),
    };
  }, [catalogue, inForce]);
}
