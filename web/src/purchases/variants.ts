// Variants on a purchase line: a line may target the main article or one of
// the variants made under it from this screen (a colour, a size), so that a
// delivery of blue and red shirts lands on the right stock.

export interface VariantLink {
  productId: string;
  parentId: string;
  label: string;
}

export interface VariantChoice {
  parentId: string;
  /** The line targets a variant rather than the main article. */
  isVariant: boolean;
  /** The main article first (empty label), then the variants by label. */
  options: { id: string; label: string }[];
}

/** What a line of `productId` may target, from the variant links. */
export function variantChoice(productId: string, links: readonly VariantLink[]): VariantChoice {
  const own = links.find((l) => l.productId === productId);
  const parentId = own ? own.parentId : productId;
  const children = links
    .filter((l) => l.parentId === parentId)
    .sort((a, b) => a.label.localeCompare(b.label))
    .map((l) => ({ id: l.productId, label: l.label }));
  return { parentId, isVariant: !!own, options: [{ id: parentId, label: '' }, ...children] };
}
