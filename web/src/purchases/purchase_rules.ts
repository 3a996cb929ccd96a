// The purchase screen's own arithmetic: what a purchase still owes, the
// invoice net, the merge of draft lines, the split of landed charges and the
// checks made before a reception is sent. Amounts are compared in cents so
// that 1000.01 against 1000 is not lost to binary fractions.

export interface LandedCharge {
  kind: 'freight' | 'customs' | 'handling' | 'other';
  amount: number;
  basis: 'quantity' | 'value' | 'weight';
}

export interface InvoiceTerms {
  invoice_number?: string;
  due_date?: string;
  tax_rate?: number;
  additional_costs?: number;
  landed_charges?: LandedCharge[];
  line_weights?: number[];
  payment_method?: string;
  request_id?: string;
  purchase_order_id?: string;
  register_id?: string;
  business_date?: string;
  wholesale_prices?: Record<string, number>;
  invoice_total?: number;
}

export interface PurchaseItem {
  product_id: string;
  name: string;
  quantity: number;
  unit_cost: number;
  total: number;
  cases: number;
  units_per_case: number;
  loose_units: number;
  expiry_date?: string | null;
  sale_price?: number | null;
}

export interface Purchase {
  id: string;
  supplier_id?: string | null;
  supplier_name?: string | null;
  document_date: string;
  created_at: string;
  note?: string | null;
  total: number;
  discount: number;
  amount_paid: number;
  allocated_paid: number;
  allocated_credit: number;
  returned_total: number;
  refunded_total: number;
  status: string;
  user_name: string;
  items: PurchaseItem[];
  terms: InvoiceTerms;
  returnable_quantities?: Record<string, number>;
  /** Corrections kept for it (0 until its first); absent from an older core. */
  version?: number;
}

export interface DraftLine {
  productId: string;
  name: string;
  quantity: number;
  unitCost: number;
  cases: number;
  unitsPerCase: number;
  looseUnits: number;
  expiryDate: string | null;
  salePrice: number | null;
  wholesalePrice: number | null;
}

export interface PurchaseDraft {
  id: string;
  storeId: string;
  userId: string;
  supplierId: string | null;
  supplierName: string | null;
  documentDate: string;
  note: string | null;
  discount: number;
  amountPaid: number;
  items: { lines: DraftLine[]; terms: InvoiceTerms; productCreation: unknown };
  updatedAt: string;
}

export const cents = (amount: number) => Math.round(amount * 100);
const round4 = (n: number) => Math.round(n * 10_000) / 10_000;

function randomUuid(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A draft id: its reception is posted under it, so two tills never share one. */
export const newDraftId = () => `bc-${randomUuid()}`;
/** A new contact's id, random so that two tills creating a supplier at once never overwrite each other. */
export const newContactId = () => `ct-${randomUuid()}`;

/** One id for each contact being created until its creation is known done:
 *  a click again after a reply that never came sends the same id, so the
 *  contact the first click made is the one answered, not a second one. */
export function creationIds(make: () => string = newContactId) {
  const pending = new Map<string, string>();
  return {
    idFor(key: string): string {
      let id = pending.get(key);
      if (id === undefined) {
        id = make();
        pending.set(key, id);
      }
      return id;
    },
    done(key: string): void {
      pending.delete(key);
    },
  };
}

export function localDay(d: Date = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function newDraft(storeId: string, userId: string, now: Date = new Date()): PurchaseDraft {
  return {
    id: newDraftId(),
    storeId,
    userId,
    supplierId: null,
    supplierName: null,
    documentDate: localDay(now),
    note: null,
    discount: 0,
    amountPaid: 0,
    items: { lines: [], terms: {}, productCreation: null },
    updatedAt: now.toISOString(),
  };
}

/** What the purchase still owes after payments, allocations, returns and credit. */
export function owedOf(p: Purchase): number {
  const owed = p.total - p.amount_paid - (p.allocated_paid ?? 0) - (p.returned_total ?? 0) + (p.refunded_total ?? 0) - (p.allocated_credit ?? 0);
  return Math.max(0, Math.round(owed * 100) / 100);
}

export type DueState = 'paid' | 'pending' | 'overdue' | 'soon';

export function dueState(p: Purchase, today: string): DueState {
  if (owedOf(p) < 0.005) return 'paid';
  const due = p.terms?.due_date;
  if (!due) return 'pending';
  if (due < today) return 'overdue';
  const limit = new Date(`${today}T00:00:00Z`);
  limit.setUTCDate(limit.getUTCDate() + 7);
  return due <= limit.toISOString().slice(0, 10) ? 'soon' : 'pending';
}

export function lineQuantity(l: Pick<DraftLine, 'cases' | 'unitsPerCase' | 'looseUnits' | 'quantity'>): number {
  if (l.cases > 0 || l.looseUnits > 0) return l.cases * (l.unitsPerCase > 0 ? l.unitsPerCase : 1) + l.looseUnits;
  return l.quantity;
}

/**
 * A line with `patch` applied. A change of its cartons, pieces per carton or
 * loose pieces sets its quantity to what they count: a line emptied to 0 of
 * each would otherwise fall back on the quantity it started with, unseen.
 */
export function patchedLine(l: DraftLine, patch: Partial<DraftLine>): DraftLine {
  const next = { ...l, ...patch };
  if ('cases' in patch || 'unitsPerCase' in patch || 'looseUnits' in patch)
    next.quantity = next.cases * (next.unitsPerCase > 0 ? next.unitsPerCase : 1) + next.looseUnits;
  return next;
}

export const lineTotal = (l: DraftLine) => lineQuantity(l) * l.unitCost;
export const linesTotal = (lines: readonly DraftLine[]) => lines.reduce((s, l) => s + lineTotal(l), 0);
export const unitCostFromCase = (casePrice: number, unitsPerCase: number) =>
  round4(casePrice / (unitsPerCase > 0 ? unitsPerCase : 1));

/** The net to pay: lines less the discount, taxed, plus the additional costs, to the cent. */
export function invoiceNet(linesSum: number, discount: number, taxRate: number, additional: number): number {
  return Math.round((Math.max(0, linesSum - discount) * (1 + taxRate / 100) + additional) * 100) / 100;
}

function mergeKey(l: DraftLine): string {
  return [l.productId, l.unitsPerCase > 0 ? l.unitsPerCase : 1, round4(l.unitCost), l.expiryDate ?? ''].join('|');
}

/** Lines of one article at one cost, packing and expiry become one; other lines stay apart, in order. */
export function mergeLines(lines: readonly DraftLine[]): DraftLine[] {
  const out: DraftLine[] = [];
  const at = new Map<string, number>();
  for (const l of lines) {
    const key = mergeKey(l);
    const i = at.get(key);
    if (i === undefined) {
      at.set(key, out.length);
      out.push({ ...l, quantity: lineQuantity(l) });
      continue;
    }
    const m = out[i];
    // What each counts, whatever it is counted in: a line of pieces alone
    // beside one in cartons becomes loose pieces, or the cartons' count
    // would leave it out.
    const quantity = m.quantity + lineQuantity(l);
    const cases = m.cases + l.cases;
    const counted = cases > 0 || m.looseUnits + l.looseUnits > 0;
    out[i] = {
      ...m,
      quantity,
      cases,
      looseUnits: counted ? quantity - cases * (l.unitsPerCase > 0 ? l.unitsPerCase : 1) : 0,
      salePrice: l.salePrice ?? m.salePrice,
      wholesalePrice: l.wholesalePrice ?? m.wholesalePrice,
    };
  }
  return out;
}

/** The numbers of the other lines holding the same article (1-based), for the "repeated" flag. */
export function repeatsOf(lines: readonly DraftLine[], index: number): number[] {
  const id = lines[index]?.productId;
  return lines.flatMap((l, i) => (i !== index && l.productId === id ? [i + 1] : []));
}

export type LandedResult = { ok: true; shares: number[] } | { ok: false; error: 'landed.err.cents' | 'landed.err.total' | 'landed.err.lines' | 'landed.err.weights' };

/**
 * Spreads each landed charge over the lines by its basis, in whole cents:
 * each line takes its rounded part (never more than what is left) and the
 * last line the rest. The charges must add up to the additional costs.
 */
export function splitLanded(
  charges: readonly LandedCharge[],
  lines: readonly DraftLine[],
  additionalCosts: number,
  lineWeights: readonly number[] = [],
): LandedResult {
  const shares = lines.map(() => 0);
  let sum = 0;
  for (const c of charges) {
    const amountCents = c.amount * 100;
    if (!Number.isFinite(c.amount) || c.amount < 0 || Math.abs(amountCents - Math.round(amountCents)) > 1e-6)
      return { ok: false, error: 'landed.err.cents' };
    if (lines.length === 0) return { ok: false, error: 'landed.err.lines' };
    const total = Math.round(amountCents);
    sum += total;
    const weights = lines.map((l, i) =>
      c.basis === 'quantity' ? lineQuantity(l) : c.basis === 'value' ? lineTotal(l) : (lineWeights[i] ?? 0),
    );
    if (c.basis === 'weight' && weights.some((w) => !(w > 0))) return { ok: false, error: 'landed.err.weights' };
    const totalWeight = weights.reduce((s, w) => s + w, 0);
    let rest = total;
    weights.forEach((w, i) => {
      const part = i === weights.length - 1 ? rest : Math.min(rest, totalWeight > 0 ? Math.round((total * w) / totalWeight) : 0);
      shares[i] += part;
      rest -= part;
    });
  }
  if (charges.length > 0 && sum !== cents(additionalCosts)) return { ok: false, error: 'landed.err.total' };
  return { ok: true, shares: shares.map((s) => s / 100) };
}

export type ReceptionRefusal = 'empty' | 'invalidLine' | 'unreadable' | 'overpaid' | 'sheetOpen';

/** Whether the bon's own amounts (paid, discount, tax, costs) all read as numbers: an unreadable one is no 0. */
export function draftAmountsReadable(draft: PurchaseDraft): boolean {
  const t = draft.items.terms;
  return [draft.amountPaid, draft.discount, t.tax_rate ?? 0, t.additional_costs ?? 0].every((v) => Number.isFinite(v));
}

/** Why a reception cannot be sent, checked in the order the person meets them. */
export function receptionRefusal(draft: PurchaseDraft, net: number, sheetOpen = false): ReceptionRefusal | null {
  if (sheetOpen) return 'sheetOpen';
  const lines = draft.items.lines;
  if (lines.length === 0) return 'empty';
  if (lines.some((l) => !(lineQuantity(l) > 0) || !Number.isFinite(l.unitCost) || l.unitCost < 0)) return 'invalidLine';
  if (!draftAmountsReadable(draft)) return 'unreadable';
  if (cents(draft.amountPaid) - cents(net) > 1) return 'overpaid';
  return null;
}

/** An amount typed by hand ("12,5" reads as 12.5, "1 000" as 1000); NaN when unreadable. */
export function readAmount(text: string): number {
  const t = text.replace(/\s+/g, '').replace(',', '.');
  if (t === '' || !/^-?\d*(\.\d*)?$/.test(t)) return Number.NaN;
  return Number(t);
}

/** A payment of at most `limit` and above 0, with one cent of slack for rounding. */
export function amountWithin(amount: number, limit: number): boolean {
  return Number.isFinite(amount) && amount > 0 && cents(amount) - cents(limit) <= 1;
}

/** The `purchase_create` arguments of a draft: lines merged, the draft's id as the request id. */
export function receptionPayload(
  draft: PurchaseDraft,
  net: number,
  extra: { registerId?: string; businessDate?: string; actorId?: string; actorName?: string; today: string },
) {
  const lines = mergeLines(draft.items.lines);
  const method = draft.items.terms.payment_method || 'cash';
  const wholesale: Record<string, number> = {};
  for (const l of lines) if (l.wholesalePrice !== null && l.wholesalePrice !== undefined) wholesale[l.productId] = l.wholesalePrice;
  const terms: InvoiceTerms = {
    ...draft.items.terms,
    payment_method: method,
    request_id: draft.id,
    wholesale_prices: wholesale,
  };
  if (extra.registerId) terms.register_id = extra.registerId;
  if (method === 'cash' && extra.businessDate) terms.business_date = extra.businessDate;
  return {
    terms,
    supplierId: draft.supplierId,
    supplierName: draft.supplierName,
    items: lines.map((l) => ({
      productId: l.productId,
      quantity: l.quantity,
      unitCost: l.unitCost,
      cases: l.cases,
      unitsPerCase: l.unitsPerCase,
      looseUnits: l.looseUnits,
      expiryDate: l.expiryDate,
      salePrice: l.salePrice,
    })),
    total: net,
    note: draft.note,
    documentDate: draft.documentDate || extra.today,
    discount: draft.discount,
    amountPaid: draft.amountPaid,
    actorId: extra.actorId ?? null,
    actorName: extra.actorName ?? null,
  };
}

/** Server drafts already received (their id is a purchase's request id) are dropped. */
export function openDrafts(drafts: readonly PurchaseDraft[], purchases: readonly Purchase[]): PurchaseDraft[] {
  // The drafts are few and the purchases many: look each purchase up among the drafts.
  const ids = new Set(drafts.map((d) => d.id));
  const received = new Set<string>();
  for (let i = 0; i < purchases.length; i += 1) {
    const id = purchases[i].terms?.request_id;
    if (id && ids.has(id)) received.add(id);
  }
  return received.size === 0 ? drafts.slice() : drafts.filter((d) => !received.has(d.id));
}

/** The text a purchase is searched in: invoice number, supplier, note, id and line names, lower-cased. */
export function searchTextOf(p: Purchase): string {
  const hay = [p.terms?.invoice_number, p.supplier_name, p.note, p.id, ...p.items.map((i) => i.name)];
  return hay.filter((h) => typeof h === 'string' && h !== '').join('\u0001').toLowerCase();
}

/**
 * The search texts of a loaded list, built once per load rather than at
 * every keystroke, and all of them in one text, one after another with a
 * separator: a keystroke is then one pass of the engine's own search over
 * that text instead of one call per purchase.
 */
export interface PurchaseSearchIndex {
  readonly texts: readonly string[];
  readonly all: string;
  /** Where each text starts in `all`, and one more entry past the end. */
  readonly starts: readonly number[];
}

/** Between two texts in `all`: a typed text without it cannot match across two purchases. */
const TEXT_END = '\u0000';

export function searchIndex(purchases: readonly Purchase[]): PurchaseSearchIndex {
  const texts = purchases.map(searchTextOf);
  const starts: number[] = new Array(texts.length + 1);
  let at = 0;
  for (let i = 0; i < texts.length; i += 1) {
    starts[i] = at;
    at += texts[i].length + 1;
  }
  starts[texts.length] = at;
  return { texts, all: texts.join(TEXT_END), starts };
}

/** The positions of the purchases whose search text holds the typed text (all of them when it is empty). */
export function searchPositions(index: PurchaseSearchIndex | readonly string[], needle: string): number[] {
  const n = needle.trim().toLowerCase();
  const texts = isTextList(index) ? index : index.texts;
  const out: number[] = [];
  if (isTextList(index) || n === '' || n.includes(TEXT_END)) {
    for (let i = 0; i < texts.length; i += 1) if (!n || texts[i].includes(n)) out.push(i);
    return out;
  }
  const { all, starts } = index;
  for (let from = 0, k = 0; ; ) {
    const at = all.indexOf(n, from);
    if (at < 0) return out;
    k = textAt(starts, at, k);
    out.push(k);
    // One position per purchase: the search goes on from the next text.
    k += 1;
    from = starts[k];
  }
}

const isTextList = (index: PurchaseSearchIndex | readonly string[]): index is readonly string[] => Array.isArray(index);

/** The text holding offset `at` of `all`, searched from text `from` on. */
function textAt(starts: readonly number[], at: number, from: number): number {
  let lo = from;
  let hi = starts.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= at) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

export function purchaseMatches(p: Purchase, needle: string): boolean {
  return searchPositions([searchTextOf(p)], needle).length === 1;
}
