// Saving the form's article: the payload cleaned by kind of article, codes
// checked against the catalogue before anything is sent, the article
// written, and a changed quantity of an existing article recorded as a
// counted stock adjustment (the core keeps stored stock on an article save).
import type { Product, ProductBarcode } from '../../data/catalog_types';
import { barcodeEntries, cleanPacks, collapseSpaces, newProductId, round, unitKind } from './product_rules';

export const STOCK_NOTE = "Corrigé depuis la fiche de l'article";

/** What can stop a save before anything is sent. */
export type SaveRefusal = { kind: 'noName' } | { kind: 'codeTaken'; code: string; owner: string };

export type Invoke = <T>(name: string, args: Record<string, unknown>) => Promise<T>;

export interface SaveDeps {
  /** Sends a command with the window's session. */
  invoke: Invoke;
  actor: { id: string; name: string } | undefined;
  now?: () => number;
}

export interface SaveInput {
  draft: Product;
  /** The article as it was when the form opened (none for a new one). */
  original: Product | null;
  catalogue: readonly Product[] | null;
  /** A service priced as amount + fees. */
  topUp?: boolean;
}

export type SaveOutcome =
  | { status: 'refused'; refusal: SaveRefusal }
  | { status: 'saved'; product: Product; stockError?: unknown };

/** The smallest key number ≥ 1 that no other active scale article uses. */
export function firstFreePlu(catalogue: readonly Product[], selfId: string): string {
  const used = new Set<number>();
  for (const p of catalogue)
    if (p.id !== selfId && p.isActive && p.scaleEnabled && /^\d+$/.test(p.plu.trim())) used.add(Number(p.plu.trim()));
  let n = 1;
  while (used.has(n)) n += 1;
  return String(n);
}

/** The article as it is sent: cleaned for its kind, codes and packs tidied. */
export function buildPayload(draft: Product, catalogue: readonly Product[] | null, topUp = false): Product {
  const service = draft.productType === 'service';
  const packs = service ? [] : cleanPacks(draft.packVariants, draft.unit);
  const packCodes = new Set(packs.flatMap((p) => p.barcodes ?? []));
  const entries: ProductBarcode[] = barcodeEntries({ ...draft, barcode: null }).filter((e) => !packCodes.has(e.code));
  if (entries.length && !entries.some((e) => e.primary)) entries[0].primary = true;
  const weighs = unitKind(draft.unit) === 'weight';
  const out: Product = {
    ...draft,
    name: collapseSpaces(draft.name),
    sku: (draft.sku ?? '').trim(),
    barcodes: entries.map((e) => e.code),
    barcodeMetadata: entries,
    barcode: entries.find((e) => e.primary)?.code ?? null,
    packVariants: packs,
    tags: draft.tags ?? [],
  };
  if (service) {
    out.stock = 0;
    out.minStock = 0;
    out.scaleEnabled = false;
    out.labelFormat = 'standard';
    // A top-up's price is the amount asked at the till; its fees are the gain.
    if (topUp) {
      out.price = 0;
      out.cost = 0;
    }
  } else {
    out.labelFormat = weighs ? 'weighted' : 'standard';
    out.scaleEnabled = weighs && draft.scaleEnabled === true;
    if (out.scaleEnabled && out.plu.trim() === '' && catalogue) out.plu = firstFreePlu(catalogue, draft.id);
  }
  return out;
}

/** The first code of the payload that another article already carries. */
export function takenCode(payload: Product, catalogue: readonly Product[]): { code: string; owner: string } | undefined {
  const mine = new Set(payload.barcodes.map((c) => c.trim()).filter((c) => c !== ''));
  for (const other of catalogue) {
    if (other.id === payload.id) continue;
    for (const raw of [...(other.barcodes ?? []), other.barcode ?? '']) {
      const code = raw.trim();
      if (code && mine.has(code)) return { code, owner: other.name };
    }
  }
  return undefined;
}

export async function saveProduct(input: SaveInput, deps: SaveDeps): Promise<SaveOutcome> {
  const { draft, original, catalogue } = input;
  if (collapseSpaces(draft.name) === '') return { status: 'refused', refusal: { kind: 'noName' } };
  const isNew = !original;
  const payload = buildPayload({ ...draft, id: draft.id || newProductId(deps.now?.()) }, catalogue, input.topUp === true);
  if (catalogue) {
    const taken = takenCode(payload, catalogue);
    if (taken) return { status: 'refused', refusal: { kind: 'codeTaken', ...taken } };
  }
  // The form's copy may be old: what the person left as the form showed it
  // is taken from the article as it stands now, so that another till's
  // change of those fields is kept.
  if (!isNew) {
    const now = await deps
      .invoke<Product[]>('products_by_ids', { ids: [payload.id] })
      .then((list) => (Array.isArray(list) ? list.find((p) => p.id === payload.id) : undefined))
      .catch(() => undefined);
    if (now) {
      const shown = buildPayload(original, catalogue, input.topUp === true) as unknown as Record<string, unknown>;
      const stored = buildPayload(now, catalogue, input.topUp === true) as unknown as Record<string, unknown>;
      const out = payload as unknown as Record<string, unknown>;
      for (const k of Object.keys(out)) if (k !== 'stock' && JSON.stringify(out[k]) === JSON.stringify(shown[k]) && k in stored) out[k] = stored[k];
    }
  }
  // An existing article's stock moves only through the stock journal.
  const stockTyped = payload.stock;
  const stockChanged = !isNew && payload.productType !== 'service' && round(stockTyped - original.stock, 3) !== 0;
  if (!isNew) payload.stock = original.stock;
  const saved = await deps.invoke<Product>('upsert_product', {
    product: payload,
    actorId: deps.actor?.id ?? null,
    actorName: deps.actor?.name ?? null,
    // A shop pricing at its batches' average shows that average in the form:
    // left as shown, the core keeps the article's own price.
    ...(isNew ? {} : { listedPrice: original.price }),
  });
  if (!stockChanged) return { status: 'saved', product: saved };
  const delta = round(stockTyped - saved.stock, 3);
  if (delta === 0) return { status: 'saved', product: saved };
  try {
    await deps.invoke('stock_adjust', { productId: saved.id, delta, reason: 'count', note: STOCK_NOTE });
    return { status: 'saved', product: { ...saved, stock: round(saved.stock + delta, 3) } };
  } catch (stockError) {
    return { status: 'saved', product: saved, stockError };
  }
}
