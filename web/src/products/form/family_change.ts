// A new article moved to another family takes that family's defaults for
// every field the person has not changed: a field still holding the old
// family's default (or the empty article's value) follows the new family.
import type { Product } from '../../data/catalog_types';
import { emptyProduct, unitKind } from './product_rules';

export const DEFAULT_FIELDS = ['unit', 'vatRate', 'targetMargin', 'minStock', 'supplier', 'maxDiscountPercent', 'allowPriceOverride'] as const;
type DefaultField = (typeof DEFAULT_FIELDS)[number];

export function withFamilyDefaults(draft: Product, oldDefaults: Partial<Product>, newDefaults: Partial<Product>): Product {
  const empty = emptyProduct();
  const next: Product = { ...draft };
  const patch = next as unknown as Record<DefaultField, unknown>;
  for (const k of DEFAULT_FIELDS) {
    const before = k in oldDefaults ? oldDefaults[k] : empty[k];
    if (draft[k] !== before) continue;
    patch[k] = k in newDefaults ? newDefaults[k] : empty[k];
  }
  // A new article reaches the scale only when ticked: a change of unit can take it off, never put it on.
  if (next.unit !== draft.unit) next.scaleEnabled = next.productType !== 'service' && unitKind(next.unit) === 'weight' && draft.scaleEnabled === true;
  return next;
}
