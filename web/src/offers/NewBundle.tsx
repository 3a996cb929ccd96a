// A bundle started from the product list ("Composé en caisse"): the bundle
// editor over the shop's rule set, read when it opens.
import { useEffect, useState } from 'react';
import type { Product } from '../data/catalog_types';
import type { EditedRecipe } from '../stock/assembly_rules';
import type { Campaign } from '../till/pricing';
import { loadRules } from './offers_data';
import { BundleEditor } from './RuleEditors';

export function NewBundle({
  products,
  onClose,
  onPrepared,
}: {
  products: readonly Product[];
  onClose: () => void;
  onPrepared: (initial: Partial<Product>, recipe: EditedRecipe) => void;
}) {
  const [campaigns, setCampaigns] = useState<Campaign[] | null>(null);
  useEffect(() => {
    let live = true;
    loadRules().then(
      (r) => live && setCampaigns(r.campaigns),
      () => live && setCampaigns([]),
    );
    return () => {
      live = false;
    };
  }, []);
  if (campaigns === null) return null;
  return <BundleEditor products={products} campaigns={campaigns} onSaved={() => undefined} onClose={onClose} onPrepared={onPrepared} />;
}
