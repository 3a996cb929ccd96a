// The entry order: the fields that Tab and Enter walk through in the form,
// in the order a person chose, kept for that person or for the whole shop.

export const ENTRY_FIELDS = [
  'name',
  'reference',
  'family',
  'saleMode',
  'type',
  'caseCost',
  'caseUnits',
  'cost',
  'price',
  'margin',
  'vat',
  'maxDiscount',
  'targetMargin',
  'quantity',
  'minStock',
  'supplier',
  'barcode',
  'active',
  'openPrice',
  'tracked',
  'warranty',
  'note',
  'tillLabel',
  'brand',
  'aisle',
  'tags',
  'wholesalePrice',
  'wholesaleMin',
  'tare',
] as const;

export type EntryField = (typeof ENTRY_FIELDS)[number];

/** The element id of each field in the form. */
export const ENTRY_FIELD_IDS: Record<EntryField, string> = {
  name: 'pf-name',
  reference: 'pf-sku',
  family: 'pf-family',
  saleMode: 'pf-mode',
  type: 'pf-type',
  caseCost: 'pf-case-cost',
  caseUnits: 'pf-case-units',
  cost: 'pf-cost',
  price: 'pf-price',
  margin: 'pf-margin',
  vat: 'pf-vat',
  maxDiscount: 'pf-max-discount',
  targetMargin: 'pf-target-margin',
  quantity: 'pf-quantity',
  minStock: 'pf-min-stock',
  supplier: 'pf-supplier',
  barcode: 'pf-barcode',
  active: 'pf-active',
  openPrice: 'pf-open-price',
  tracked: 'pf-tracked',
  warranty: 'pf-warranty',
  note: 'pf-note',
  tillLabel: 'pf-till-label',
  brand: 'pf-brand',
  aisle: 'pf-aisle',
  tags: 'pf-tags',
  wholesalePrice: 'pf-wholesale-price',
  wholesaleMin: 'pf-wholesale-min',
  tare: 'pf-tare',
};

export const SHOP_ENTRY_ORDER_KEY = 'products.entryOrder';

/** A stored order: known field names, each once; anything else is no order. */
export function normalizeOrder(raw: unknown): EntryField[] | null {
  if (!Array.isArray(raw)) return null;
  const out: EntryField[] = [];
  for (const v of raw) if ((ENTRY_FIELDS as readonly unknown[]).includes(v) && !out.includes(v as EntryField)) out.push(v as EntryField);
  return out.length ? out : null;
}

/** Clicking a field: removed when chosen, else added at the end. */
export function toggleField(order: readonly EntryField[], field: EntryField): EntryField[] {
  return order.includes(field) ? order.filter((f) => f !== field) : [...order, field];
}

/**
 * The field that Tab (1) or Shift+Tab (−1) reaches from `current` among the
 * chosen fields present in the form; from a field outside the order, the
 * first (or last). None past either end: the last field's Enter saves.
 */
export function nextField(
  order: readonly EntryField[],
  present: (f: EntryField) => boolean,
  current: EntryField | undefined,
  direction: 1 | -1,
): EntryField | undefined {
  const shown = order.filter(present);
  if (!shown.length) return undefined;
  const at = current ? shown.indexOf(current) : -1;
  if (at === -1) return direction > 0 ? shown[0] : shown[shown.length - 1];
  return shown[at + direction];
}

/** The field an element belongs to, by its id. */
export function fieldOfElement(id: string | undefined): EntryField | undefined {
  if (!id) return undefined;
  return ENTRY_FIELDS.find((f) => ENTRY_FIELD_IDS[f] === id);
}
