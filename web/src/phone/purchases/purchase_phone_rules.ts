// What the phone's purchase screens work out on their own: a bon's totals
// (its discount kept within the lines' total), the prices still to type,
// what an order still lets a reception take, what stops a correction on the
// phone, the marks of a delivery note's lines and the order's message.
import type { Purchase, PurchaseDraft, DraftLine } from '../../purchases/purchase_rules';
import { cents, lineQuantity, linesTotal } from '../../purchases/purchase_rules';
import type { PurchaseOrder } from '../../purchases/purchase_data';
import type { Suggestion } from '../../purchases/OrdersTabs';
import type { ReviewLine } from '../../reading/document_lines';
import { choiceKeys } from '../../reading/document_lines';

const round2 = (n: number) => Math.round(n * 100) / 100;

export type DiscountKind = 'percent' | 'amount';

export interface BonTotals {
  lines: number;
  discount: number;
  costs: number;
  net: number;
  paid: number;
  left: number;
}

/**
 * The lines' total; the discount, a percentage kept within 0–100 of it or an
 * amount kept within 0 and the total, to the cent; the costs added; what is
 * left to pay after what was paid.
 */
export function bonTotals(lines: readonly DraftLine[], discount: number, kind: DiscountKind, costs: number, paid: number): BonTotals {
  const sum = round2(linesTotal(lines));
  const d = Number.isFinite(discount) ? discount : 0;
  const off = kind === 'percent' ? round2((sum * Math.min(100, Math.max(0, d))) / 100) : round2(Math.min(sum, Math.max(0, d)));
  const extra = Number.isFinite(costs) && costs > 0 ? round2(costs) : 0;
  const net = round2(sum - off + extra);
  const p = Number.isFinite(paid) && paid > 0 ? round2(paid) : 0;
  return { lines: sum, discount: off, costs: extra, net, paid: p, left: round2(net - p) };
}

/** Items and pieces of the bon, and the lines whose cost is still to type. */
export function bonCounts(lines: readonly DraftLine[]): { items: number; pieces: number; missingPrices: number } {
  return {
    items: lines.length,
    pieces: lines.reduce((s, l) => s + lineQuantity(l), 0),
    missingPrices: lines.filter((l) => !(l.unitCost > 0)).length,
  };
}

/** The line's quantity from cartons and loose pieces, or as typed. */
export const piecesOf = lineQuantity;

// ---- Receiving an order -------------------------------------------------------------

export type OrderLineProblem = { kind: 'notOrdered'; name: string } | { kind: 'tooMuch'; name: string; left: number };

/** The first line of a reception that its order does not allow: a product not ordered, or more than what is left. */
export function orderProblem(lines: readonly DraftLine[], order: Pick<PurchaseOrder, 'lines'>): OrderLineProblem | undefined {
  const left = new Map<string, number>();
  for (const l of order.lines) left.set(l.productId, (left.get(l.productId) ?? 0) + Math.max(0, l.remainingQuantity));
  const asked = new Map<string, number>();
  for (const l of lines) {
    if (!left.has(l.productId)) return { kind: 'notOrdered', name: l.name };
    asked.set(l.productId, (asked.get(l.productId) ?? 0) + lineQuantity(l));
    if ((asked.get(l.productId) as number) - (left.get(l.productId) as number) > 1e-6) return { kind: 'tooMuch', name: l.name, left: left.get(l.productId) as number };
  }
  return undefined;
}

// ---- Reorder suggestions -------------------------------------------------------------

/**
 * The bon line of a reorder suggestion taken at `packs` packs: in cartons of
 * the pack when it holds more than one unit, else in the units the packs
 * hold (four packs of 500 g of an article sold by the kilo are 2 kg, not 4).
 */
export function suggestionLine(s: Pick<Suggestion, 'productId' | 'productName' | 'unitsPerPack' | 'unitCost'>, packs: number, name = s.productName): DraftLine {
  const per = s.unitsPerPack > 1 ? s.unitsPerPack : 1;
  return { productId: s.productId, name, quantity: per > 1 ? 0 : packs * s.unitsPerPack, unitCost: s.unitCost, cases: per > 1 ? packs : 0, unitsPerCase: per, looseUnits: 0, expiryDate: null, salePrice: null, wholesalePrice: null };
}

// ---- Correcting a purchase -------------------------------------------------------------

export type CorrectionBlock = 'paidOrReturned' | 'orderReception';

/** Why a purchase cannot be corrected on the phone, if it cannot. */
export function correctionBlock(p: Purchase): CorrectionBlock | undefined {
  if (p.terms?.purchase_order_id) return 'orderReception';
  if ((p.allocated_paid ?? 0) > 0.005 || (p.returned_total ?? 0) > 0.005 || (p.allocated_credit ?? 0) > 0.005) return 'paidOrReturned';
  return undefined;
}

export type BonPaymentFields = { discountText: string; costsText: string; paidText: string; method: 'cash' | 'cheque' | 'transfer'; invoiceText: string };

const amountText = (n: number | undefined) => (typeof n === 'number' && Number.isFinite(n) && n > 0 ? String(n) : '');

/**
 * The bon's payment fields as the purchase to correct has them: the
 * correction sends its discount and its payment's method from them, and the
 * core keeps the method of a payment made at reception.
 */
export function correctionFields(p: Purchase): BonPaymentFields {
  const m = p.terms?.payment_method;
  return {
    discountText: amountText(p.discount),
    costsText: amountText(p.terms?.additional_costs),
    paidText: amountText(p.amount_paid),
    method: m === 'cheque' || m === 'transfer' ? m : 'cash',
    invoiceText: amountText(p.terms?.invoice_total),
  };
}

/** The corrected total may not go under what was paid at reception. */
export const correctedTotalFits = (net: number, paidAtReception: number) => cents(net) >= cents(paidAtReception);

// The core's refusals of a correction made on a purchase that changed since
// it was read: shown as they are, and the bon starts again from the purchase.
const CHANGED_SINCE_READ = new Set([
  'La facture a changé. Rechargez-la avant de corriger.',
  'Les lignes de la facture ont changé. Rechargez-la.',
  'Cette facture a reçu un règlement ou un retour. Rechargez-la.',
]);

export type CorrectionRefusal = { kind: 'sold'; name: string; sold: string } | { kind: 'negative'; name: string } | { kind: 'changed'; text: string };

/** The core's refusals of a correction, read back as the phone's texts. */
export function correctionRefusal(message: string): CorrectionRefusal | undefined {
  if (CHANGED_SINCE_READ.has(message.trim())) return { kind: 'changed', text: message.trim() };
  const sold = /^(.+?): ([\d.,]+) unite\(s\) deja vendues/.exec(message);
  if (sold) return { kind: 'sold', name: sold[1], sold: sold[2] };
  const negative = /^(.+?): la correction ferait passer le stock sous zero/.exec(message);
  if (negative) return { kind: 'negative', name: negative[1] };
  return undefined;
}

// ---- A delivery note's review --------------------------------------------------------------

export type LineMark = 'barcode' | 'reference' | 'remembered' | 'check' | 'chosen' | 'new' | 'unknown';

/**
 * How a read line is marked: matched by its barcode, its reference or a
 * remembered choice; proposed by name ("à vérifier"); chosen by the person;
 * to be created; or not recognised.
 */
export function lineMark(line: ReviewLine, remembered: Readonly<Record<string, string>>, barcodeOf: (articleId: string) => readonly string[]): LineMark {
  const { read, match, choice } = line;
  if (choice.kind === 'new') return 'new';
  if (choice.kind === 'skip') return 'unknown';
  if (match.sure && match.articleId === choice.articleId) {
    if (choiceKeys(read).some((k) => remembered[k] === choice.articleId)) return 'remembered';
    if (read.barcode && barcodeOf(choice.articleId).includes(read.barcode)) return 'barcode';
    return 'reference';
  }
  if (!match.sure && match.proposals[0]?.articleId === choice.articleId) return 'check';
  return 'chosen';
}

/** "{sure} reconnus · {check} à vérifier · {open} sans article". */
export function reviewCounts(marks: readonly LineMark[]): { sure: number; check: number; open: number } {
  let sure = 0;
  let check = 0;
  let open = 0;
  for (const m of marks) {
    if (m === 'check') check += 1;
    else if (m === 'unknown') open += 1;
    else sure += 1;
  }
  return { sure, check, open };
}

// ---- The order's message ------------------------------------------------------------------

/** An order line as the supplier reads it: cartons of so many plus loose pieces, or pieces. */
export function orderLineText(quantity: number, perCase: number, words: { cases: (n: number, per: number) => string; pieces: (n: number) => string }): string {
  if (perCase > 1 && quantity >= perCase) {
    const cases = Math.floor(quantity / perCase);
    const loose = quantity - cases * perCase;
    return loose > 0 ? `${words.cases(cases, perCase)} + ${words.pieces(loose)}` : words.cases(cases, perCase);
  }
  return words.pieces(quantity);
}

/** The draft as the purchase-draft store keeps it, with the phone's bon fields. */
export type Bon = PurchaseDraft;
