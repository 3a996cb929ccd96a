// An exchange from the journal: what comes back, what leaves, who pays the
// difference, and the one attempt id every try of the same dialog is sent
// under, so that a retry after a lost reply cannot record it twice.
import { bookCents } from '../../data/book_cents';
import type { ExchangeReply, Sale } from '../../data/sales_types';
import { reasonValid, refundableShare } from './journal_rules';

// To the cent as the core books the exchange (a half cent away from zero).
const cents = (x: number): number => bookCents(x) || 0;

export interface Replacement {
  productId: string;
  name: string;
  price: number;
  quantity: number;
  /** Stock on hand when it was picked. */
  stock: number;
}

export interface ExchangeTotals {
  returned: number;
  replacement: number;
  /** Replacement less returned: above 0 the customer pays, below 0 is paid back. */
  difference: number;
  settlement: 'collect' | 'refund' | 'none';
}

export function exchangeTotals(sale: Sale, returnedIds: readonly string[], replacements: readonly Replacement[]): ExchangeTotals {
  const returned = refundableShare(sale, returnedIds);
  const replacement = cents(replacements.reduce((sum, r) => sum + r.price * r.quantity, 0));
  const difference = cents(replacement - returned);
  return { returned, replacement, difference, settlement: difference > 0.005 ? 'collect' : difference < -0.005 ? 'refund' : 'none' };
}

/** A quantity changed by − or +, never below 0. */
export const stepQuantity = (quantity: number, delta: number): number => Math.max(0, quantity + delta);

/** Replacements asked beyond their stock (none when the shop tracks money only). */
export function shortReplacements(replacements: readonly Replacement[], financialOnly: boolean): Replacement[] {
  if (financialOnly) return [];
  return replacements.filter((r) => r.quantity > r.stock + 0.0001);
}

export type ExchangeProblem = 'journal.exchange.reasonLength' | 'journal.exchange.noReplacement';

/** What stops the exchange from being sent, if anything. */
export function exchangeProblem(reason: string, replacements: readonly Replacement[]): ExchangeProblem | null {
  if (!reasonValid(reason)) return 'journal.exchange.reasonLength';
  if (!replacements.some((r) => r.quantity > 0)) return 'journal.exchange.noReplacement';
  return null;
}

export interface ExchangeInput {
  sale: Sale;
  returnedIds: readonly string[];
  replacements: readonly Replacement[];
  reason: string;
  creditLimitOverride: boolean;
  confirmedNoStock: boolean;
}

export type ExchangeCall = (name: 'sales_exchange', args: Record<string, unknown>) => Promise<ExchangeReply>;

/**
 * The sender of one exchange dialog: its attempt id is drawn once, when the
 * dialog opens, and every try (a retry, the credit-limit override) carries it.
 */
export function exchangeSender(call: ExchangeCall, makeId: () => string) {
  const attemptId = makeId();
  return {
    attemptId,
    send(input: ExchangeInput): Promise<ExchangeReply> {
      return call('sales_exchange', {
        attemptId,
        sourceSaleId: input.sale.id,
        returnedItemIds: [...input.returnedIds],
        replacements: input.replacements.filter((r) => r.quantity > 0).map((r) => ({ productId: r.productId, quantity: r.quantity })),
        reason: input.reason.trim(),
        creditLimitOverride: input.creditLimitOverride,
        confirmedNoStock: input.confirmedNoStock,
      });
    },
  };
}

export interface SearchableProduct {
  id: string;
  name: string;
  price: number;
  stock?: number;
  barcodes?: readonly string[];
  barcode?: string | null;
  plu?: string | null;
  isActive?: boolean;
}

/** Active products whose name, barcode or codes hold the text: 8 at most. */
export function searchReplacements<P extends SearchableProduct>(products: readonly P[], text: string, limit = 8): P[] {
  const q = text.trim().toLowerCase();
  if (q === '') return [];
  const out: P[] = [];
  for (const p of products) {
    if (p.isActive === false) continue;
    const codes = [...(p.barcodes ?? []), p.barcode ?? '', p.plu ?? ''];
    if (p.name.toLowerCase().includes(q) || codes.some((c) => c !== '' && c.toLowerCase().includes(q))) out.push(p);
    if (out.length >= limit) break;
  }
  return out;
}

/**
 * What Enter in the search box adds, as at the till: the article whose code
 * is exactly the text (a scanner types the code and Enter), else the only
 * article the search shows; nothing when several are left to choose from.
 */
export function articleForEnter<P extends SearchableProduct>(products: readonly P[], text: string): P | undefined {
  const q = text.trim().toLowerCase();
  if (q === '') return undefined;
  const exact = products.find(
    (p) => p.isActive !== false && [...(p.barcodes ?? []), p.barcode ?? '', p.plu ?? ''].some((c) => c !== '' && c.toLowerCase() === q),
  );
  if (exact) return exact;
  const found = searchReplacements(products, text, 2);
  return found.length === 1 ? found[0] : undefined;
}
