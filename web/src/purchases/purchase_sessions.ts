// A received purchase opened again in the three-step editor: corrected
// ("Correction du bon") or partly sent back ("Retour au fournisseur"). The
// editor works on a draft built from the purchase; these rules build it and
// turn it back into what the core is sent.
import { draftAmountsReadable, lineQuantity, mergeLines, newDraft, splitLanded, type DraftLine, type Purchase, type PurchaseDraft } from './purchase_rules';

export type EditorMode = 'draft' | 'correction' | 'return';

const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

function linesOf(p: Purchase, returning: boolean, factor: number): DraftLine[] {
  return p.items.map((i) => ({
    productId: i.product_id,
    name: i.name,
    quantity: returning ? 0 : i.quantity,
    unitCost: returning ? round4(i.unit_cost * factor) : i.unit_cost,
    cases: returning ? 0 : i.cases ?? 0,
    unitsPerCase: returning ? 1 : i.units_per_case > 0 ? i.units_per_case : 1,
    looseUnits: returning ? 0 : i.cases > 0 || i.loose_units > 0 ? i.loose_units : i.quantity,
    expiryDate: i.expiry_date ?? null,
    // A correction rewrites every line: one sent without its sale price
    // would lose the price the line recorded (a correction sets no article's
    // price). A return sets none.
    salePrice: returning ? null : i.sale_price ?? null,
    wholesalePrice: null,
  }));
}

/** The purchase as it stands, to be corrected (its own id kept apart from the draft's). */
export function correctionDraftOf(p: Purchase, storeId: string, userId: string): PurchaseDraft {
  const d = newDraft(storeId, userId);
  const { request_id: _r, ...terms } = p.terms ?? {};
  return {
    ...d,
    supplierId: p.supplier_id ?? null,
    supplierName: p.supplier_name ?? null,
    documentDate: (p.document_date || p.created_at || '').slice(0, 10),
    note: p.note ?? null,
    discount: p.discount ?? 0,
    amountPaid: p.amount_paid,
    items: { lines: linesOf(p, false, 1), terms, productCreation: null },
  };
}

/** The unit cost of a returned line: net of the document's discount, its tax included. */
export function returnFactor(p: Purchase): number {
  const linesSum = p.items.reduce((s, l) => s + l.total, 0);
  return (linesSum > 0 ? 1 - (p.discount ?? 0) / linesSum : 1) * (1 + (p.terms?.tax_rate ?? 0) / 100);
}

/** A return: every line at 0, costs net of discount with tax, no note, today, nothing paid. */
export function returnDraftOf(p: Purchase, storeId: string, userId: string, today: string): PurchaseDraft {
  const d = newDraft(storeId, userId);
  return {
    ...d,
    supplierId: p.supplier_id ?? null,
    supplierName: p.supplier_name ?? null,
    documentDate: today,
    items: { lines: linesOf(p, true, returnFactor(p)), terms: { payment_method: 'cash' }, productCreation: null },
  };
}

/** The most of each source line that can go back: min(stock now, the line's quantity, what is still returnable). */
export function returnLimits(p: Purchase, stockOf: (productId: string) => number): number[] {
  return p.items.map((l) => Math.max(0, Math.min(stockOf(l.product_id), l.quantity, p.returnable_quantities?.[l.product_id] ?? l.quantity)));
}

export const returnValue = (d: PurchaseDraft) => Math.round(d.items.lines.reduce((s, l) => s + lineQuantity(l) * l.unitCost, 0) * 100) / 100;

export type SessionRefusal = 'invalidLine' | 'unreadable' | 'overStock' | 'empty' | 'landed' | 'refund';

/** What stops a correction or a return from being sent. */
export function sessionRefusal(mode: 'correction' | 'return', d: PurchaseDraft, limits: readonly number[], refund = 0): SessionRefusal | null {
  const lines = d.items.lines;
  if (mode === 'correction') {
    if (lines.length === 0) return 'empty';
    if (lines.some((l) => !(lineQuantity(l) > 0) || !Number.isFinite(l.unitCost) || l.unitCost < 0)) return 'invalidLine';
    if (!draftAmountsReadable(d)) return 'unreadable';
    const charges = d.items.terms.landed_charges ?? [];
    if (charges.length > 0 && !splitLanded(charges, lines, d.items.terms.additional_costs ?? 0, d.items.terms.line_weights ?? []).ok) return 'landed';
    return null;
  }
  if (lines.some((l) => !(lineQuantity(l) >= 0) || !Number.isFinite(lineQuantity(l)))) return 'invalidLine';
  if (lines.some((l, i) => lineQuantity(l) > (limits[i] ?? 0) + 1e-9)) return 'overStock';
  if (!lines.some((l) => lineQuantity(l) > 0)) return 'empty';
  if (!(refund >= 0) || Math.round(refund * 100) > Math.round(returnValue(d) * 100)) return 'refund';
  return null;
}

type Actor = { id?: string; name?: string } | undefined;

const itemsOf = (lines: readonly DraftLine[]) =>
  lines.map((l) => ({
    productId: l.productId,
    quantity: lineQuantity(l),
    unitCost: l.unitCost,
    cases: l.cases,
    unitsPerCase: l.unitsPerCase,
    looseUnits: l.looseUnits,
    expiryDate: l.expiryDate,
    salePrice: l.salePrice,
  }));

/**
 * `purchase_update`: the whole purchase again, its payment at reception unchanged. It names the
 * version of the purchase the editor opened: the core refuses it when another PC corrected the
 * purchase since, where it would write the older lines and their stock back.
 */
export function correctionPayload(p: Purchase, d: PurchaseDraft, actor: Actor) {
  return {
    ...(typeof p.version === 'number' ? { expectedVersion: p.version } : {}),
    id: p.id,
    terms: d.items.terms,
    supplierId: d.supplierId,
    supplierName: d.supplierName,
    items: itemsOf(mergeLines(d.items.lines)),
    note: d.note,
    documentDate: d.documentDate,
    discount: d.discount,
    amountPaid: p.amount_paid,
    actorId: actor?.id ?? null,
    actorName: actor?.name ?? null,
  };
}

/** `purchase_return_create`: the lines sent back (0 left out), the refund and its method. */
export function returnPayload(p: Purchase, d: PurchaseDraft, refund: number, method: string, actor: Actor) {
  return {
    terms: { payment_method: method },
    refundAmount: refund,
    supplierId: p.supplier_id ?? null,
    supplierName: p.supplier_name ?? null,
    items: itemsOf(d.items.lines.filter((l) => lineQuantity(l) > 0)),
    note: d.note,
    documentDate: d.documentDate,
    sourcePurchaseId: p.id,
    actorId: actor?.id ?? null,
    actorName: actor?.name ?? null,
  };
}
