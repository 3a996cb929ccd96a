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

/** The shop's order (an app setting, mirrored in local storage under the same key). */
export const SHOP_ENTRY_ORDER_KEY = 'products.entryRoute';
/** An account's own order: the screen preference (scope, key). */
export const OWN_ENTRY_ORDER = ['productForm', 'entryRoute'] as const;

const known = (v: unknown): v is EntryField => (ENTRY_FIELDS as readonly unknown[]).includes(v);

/** A stored value: the known names once each, in their order; anything that is not a list is the empty list. */
export function readEntryOrder(raw: unknown): EntryField[] {
  if (!Array.isArray(raw)) return [];
  const out: EntryField[] = [];
  for (const v of raw) if (known(v) && !out.includes(v)) out.push(v);
  return out;
}

/** A list of known names without repeats. */
export function isValidEntryOrder(raw: unknown): raw is EntryField[] {
  return Array.isArray(raw) && raw.every(known) && new Set(raw).size === raw.length;
}

/** A stored order to walk: none when empty (Tab then follows the screen). */
export function normalizeOrder(raw: unknown): EntryField[] | null {
  const order = readEntryOrder(raw);
  return order.length ? order : null;
}

export type EntryModel = 'quick' | 'delivery' | 'screen';
export const ENTRY_MODELS: Readonly<Record<EntryModel, readonly EntryField[]>> = {
  quick: ['barcode', 'name', 'cost', 'price', 'quantity'],
  delivery: ['barcode', 'name', 'family', 'caseCost', 'caseUnits', 'price', 'quantity', 'minStock'],
  screen: [],
};

/** The model the order equals exactly, in the same order. */
export function modelOf(order: readonly EntryField[]): EntryModel | undefined {
  return (Object.keys(ENTRY_MODELS) as EntryModel[]).find(
    (m) => ENTRY_MODELS[m].length === order.length && ENTRY_MODELS[m].every((f, i) => order[i] === f),
  );
}

/** Clicking a field: removed when chosen, else added at the end. */
export function toggleField(order: readonly EntryField[], field: EntryField): EntryField[] {
  return order.includes(field) ? order.filter((f) => f !== field) : [...order, field];
}

const rank = (f: EntryField) => ENTRY_FIELDS.indexOf(f);

/**
 * The field that Tab (1) or Shift+Tab (−1) reaches from `current` among the
 * chosen fields present in the form. From a chosen field: its neighbour, and
 * nothing past either end (the last field's Enter saves). With no current
 * field: forward the first, backward nothing. From a field outside the
 * order: forward the first chosen one after it in catalogue order (else the
 * first), backward the last chosen one before it (else nothing).
 */
export function nextField(
  order: readonly EntryField[],
  present: (f: EntryField) => boolean,
  current: EntryField | undefined,
  direction: 1 | -1,
): EntryField | undefined {
  const shown = order.filter(present);
  if (!shown.length) return undefined;
  if (current === undefined) return direction > 0 ? shown[0] : undefined;
  const at = shown.indexOf(current);
  if (at !== -1) return shown[at + direction];
  if (direction > 0) return shown.find((f) => rank(f) > rank(current)) ?? shown[0];
  return [...shown].reverse().find((f) => rank(f) < rank(current));
}

/** The first (1) or last (−1) chosen field present in the form. */
export function edgeField(order: readonly EntryField[], present: (f: EntryField) => boolean, direction: 1 | -1): EntryField | undefined {
  const shown = order.filter(present);
  return direction > 0 ? shown[0] : shown[shown.length - 1];
}

/** The field an element belongs to, by its id. */
export function fieldOfElement(id: string | undefined): EntryField | undefined {
  if (!id) return undefined;
  return ENTRY_FIELDS.find((f) => ENTRY_FIELD_IDS[f] === id);
}
