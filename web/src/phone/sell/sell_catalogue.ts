// What the phone's sell screen lists: the chips over the catalogue (stock,
// bundles, families, tags), the variant children kept under their parent,
// the best sellers of the last 30 days, the lines of a "Tarif" choice, and
// the customers the picker offers.
import type { Sale } from '../../data/sales_types';
import type { PriceList, TillProduct } from '../../till/pricing';

export type SellChip =
  | { kind: 'stock' }
  | { kind: 'all' }
  | { kind: 'bundles' }
  /** A family by its name; null is "Sans famille". */
  | { kind: 'family'; name: string | null }
  | { kind: 'tag'; tag: string };

export const isBundle = (p: { id: string }): boolean => p.id.startsWith('bundle:');

export interface ChipSet {
  bundles: boolean;
  families: (string | null)[];
  tags: string[];
}

/** The chips the catalogue offers: bundles when any, each family name present, each tag. */
export function chipSet(products: readonly TillProduct[], familyName: (id: string | null) => string | null, collator: Intl.Collator): ChipSet {
  let bundles = false;
  const families = new Set<string | null>();
  const tags = new Set<string>();
  for (const p of products) {
    if (isBundle(p)) bundles = true;
    families.add(familyName(p.familyId));
    for (const t of p.tags ?? []) if (t.trim() !== '') tags.add(t.trim());
  }
  const named = [...families].filter((f): f is string => f !== null).sort(collator.compare);
  return { bundles, families: families.has(null) ? [...named, null] : named, tags: [...tags].sort(collator.compare) };
}

export interface ListFilter {
  search: string;
  chip: SellChip;
  familyName: (id: string | null) => string | null;
  /** Ids of variant children whose parent is in the catalogue. */
  variantChildren: ReadonlySet<string>;
  /** Parents that have variants. */
  variantParents: ReadonlySet<string>;
}

/** Whether `p` shows in the list under `f`: children of a variant parent only while searching. */
export function shows(p: TillProduct, f: ListFilter): boolean {
  const q = f.search.trim().toLowerCase();
  if (q === '' && f.variantChildren.has(p.id)) return false;
  switch (f.chip.kind) {
    case 'stock':
      if (p.productType !== 'service' && !f.variantParents.has(p.id) && !(p.stock > 0)) return false;
      break;
    case 'bundles':
      if (!isBundle(p)) return false;
      break;
    case 'family':
      if (f.familyName(p.familyId) !== f.chip.name) return false;
      break;
    case 'tag': {
      const tag = f.chip.tag;
      if (!(p.tags ?? []).some((t) => t.trim() === tag)) return false;
      break;
    }
  }
  if (q === '') return true;
  return p.name.toLowerCase().includes(q) || (p.barcode ?? '').toLowerCase().includes(q) || p.barcodes.some((b) => b.toLowerCase().includes(q));
}

export interface VariantLink {
  productId: string;
  parentId: string;
  label: string;
}

/** Parent id → its variants present in the catalogue, sorted by label in numeric order. */
export function variantsByParent(
  links: readonly VariantLink[],
  byId: ReadonlyMap<string, TillProduct>,
  language: string,
): Map<string, { product: TillProduct; label: string }[]> {
  const collator = new Intl.Collator(language, { numeric: true });
  const out = new Map<string, { product: TillProduct; label: string }[]>();
  for (const l of links) {
    const product = byId.get(l.productId);
    if (!product || !byId.has(l.parentId) || product.isActive === false) continue;
    const list = out.get(l.parentId) ?? [];
    list.push({ product, label: l.label });
    out.set(l.parentId, list);
  }
  for (const list of out.values()) list.sort((a, b) => collator.compare(a.label, b.label));
  return out;
}

const DAY_MS = 86_400_000;

/**
 * The 6 active articles sold most over the 30 days up to `today`: quantities
 * of the positive lines of sales that were not refunded, by day of sale.
 */
export function bestSellers(sales: readonly Sale[], byId: ReadonlyMap<string, TillProduct>, today: string, count = 6): TillProduct[] {
  const from = bestSellersFrom(today);
  const sold = new Map<string, number>();
  for (const s of sales) {
    if (s.fullyRefunded || s.total < 0) continue;
    const day = (s.businessDate ?? s.timestamp ?? '').slice(0, 10);
    if (day < from || day > today) continue;
    const refunded = new Set(s.refundedItems ?? []);
    for (const line of s.items) {
      if (!(line.quantity > 0) || refunded.has(line.id)) continue;
      sold.set(line.id, (sold.get(line.id) ?? 0) + line.quantity);
    }
  }
  return [...sold.entries()]
    .filter(([id]) => byId.get(id)?.isActive !== false && byId.has(id))
    .sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : 1))
    .slice(0, count)
    .map(([id]) => byId.get(id)!);
}

/** The first day of the best sellers' window, for the sales to read. */
export function bestSellersFrom(today: string): string {
  return new Date(new Date(`${today}T00:00:00Z`).getTime() - 29 * DAY_MS).toISOString().slice(0, 10);
}

// The lists a cart line may be sold at by hand ("Tarif"): active, in force
// today and given to no customer.
function openTariffsInForce(lists: readonly PriceList[], today: string): PriceList[] {
  return lists
    .filter((l) => l.active && l.customerIds.length === 0)
    .filter((l) => !(l.effectiveFrom && l.effectiveFrom.slice(0, 10) > today) && !(l.effectiveTo && l.effectiveTo.slice(0, 10) < today));
}

/** The prices of the lists "Tarif" offers today: list id → product id → price. */
export function openTariffPrices(lists: readonly PriceList[], today: string): Map<string, Map<string, number>> {
  return new Map(openTariffsInForce(lists, today).map((l) => [l.id, new Map(l.items.map((i) => [i.productId, i.price]))]));
}

/**
 * The lists "Tarif" offers for `productId`, by priority (highest first), then
 * name, then id, each with its price of the article.
 */
export function tariffChoices(lists: readonly PriceList[], productId: string, today: string): { id: string; name: string; price: number }[] {
  return openTariffsInForce(lists, today)
    .sort((a, b) => b.priority - a.priority || (a.name < b.name ? -1 : a.name > b.name ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0))
    .flatMap((l) => {
      const item = l.items.find((i) => i.productId === productId);
      return item ? [{ id: l.id, name: l.name, price: item.price }] : [];
    });
}

export interface PickerContact {
  id: string;
  name: string;
  phone?: string | null;
  type?: string;
  balance?: number;
  creditLimit?: number;
  vatRate?: number | null;
}

/** Customers and resellers matching `query` by name or phone (spaces ignored), by name, at most 100. */
export function pickCustomers(contacts: readonly PickerContact[], query: string, collator: Intl.Collator): PickerContact[] {
  const q = query.trim().toLowerCase();
  const digits = q.replace(/\s/g, '');
  return contacts
    .filter((c) => c.id && (c.type === 'client' || c.type === 'reseller'))
    .filter((c) => q === '' || c.name.toLowerCase().includes(q) || (digits !== '' && (c.phone ?? '').replace(/\s/g, '').includes(digits)))
    .sort((a, b) => collator.compare(a.name, b.name))
    .slice(0, 100);
}

/** What a "Nouveau client" form starts with: a search of at least 6 digits, spaces or "+" is a phone. */
export function newCustomerSeed(search: string): { name: string; phone: string } {
  const s = search.trim();
  return /^[\d\s+]{6,}$/.test(s) && (s.match(/\d/g) ?? []).length > 0 ? { name: '', phone: s } : { name: s, phone: '' };
}
