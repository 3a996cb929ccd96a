// A supplier's account as the purchase screen shows it: the payments not yet
// placed on an invoice, the limit of an allocation, and the statement of
// purchases, returns and payments with a running balance. Balances follow
// the contacts' convention: below zero is what the shop owes.
import { cents, type Purchase } from './purchase_rules';

export interface SupplierPayment {
  id: string;
  supplierId: string;
  supplierName?: string;
  amount: number;
  method: string;
  note?: string | null;
  userName?: string;
  businessDate?: string | null;
  timestamp: string;
  allocations: { purchaseId: string; amount: number }[];
}

export interface SupplierReturnRecord {
  id: string;
  supplier_id?: string | null;
  document_date: string;
  created_at: string;
  note?: string | null;
  total: number;
  refund_amount?: number;
  refund_method?: string;
}

export interface OpenPayment {
  payment: SupplierPayment;
  rest: number;
}

/** The payments with something left to place, oldest first, and what is left of each. */
export function unallocatedPayments(payments: readonly SupplierPayment[]): OpenPayment[] {
  const out: OpenPayment[] = [];
  for (const p of payments) {
    const placed = (p.allocations ?? []).reduce((s, a) => s + a.amount, 0);
    const rest = (cents(p.amount) - cents(placed)) / 100;
    if (rest > 0.005) out.push({ payment: p, rest });
  }
  return out.sort((a, b) => a.payment.timestamp.localeCompare(b.payment.timestamp));
}

/** An allocation is above 0 and at most what the invoice owes and what the payment has left, to the cent. */
export function allocationFits(amount: number, owed: number, rest: number): boolean {
  return Number.isFinite(amount) && amount > 0 && cents(amount) <= Math.min(cents(owed), cents(rest));
}

export type StatementKind = 'opening' | 'purchase' | 'return' | 'payment';

export interface StatementLine {
  /** The purchase, return or payment behind the line ("" for the opening line). */
  id: string;
  date: string;
  kind: StatementKind;
  /** Invoice number, note or reference; for a payment its note or method. */
  label: string;
  /** What raises the debt: a purchase's total, a refund received. */
  charged: number;
  /** What lowers it: paid at reception, goods sent back, a payment. */
  paid: number;
  /** The supplier's balance after the line, to the cent. */
  balance: number;
}

const dayOf = (documentDate: string | null | undefined, createdAt: string) => (documentDate || createdAt || '').slice(0, 10);

/**
 * The statement of one supplier by date. When the stored balance differs
 * from what the movements add up to by 0.005 or more (an opening balance,
 * history from before), an opening line carries the difference first.
 */
export function supplierStatement(
  balance: number,
  purchases: readonly Purchase[],
  returns: readonly SupplierReturnRecord[],
  payments: readonly SupplierPayment[],
  methodLabel: (method: string) => string,
): StatementLine[] {
  type Move = Omit<StatementLine, 'balance'> & { at: string };
  const moves: Move[] = [];
  for (const p of purchases)
    moves.push({
      id: p.id,
      at: p.created_at,
      date: dayOf(p.document_date, p.created_at),
      kind: 'purchase',
      label: p.terms?.invoice_number || p.note || `#${p.id.slice(-6)}`,
      charged: p.total,
      paid: p.amount_paid,
    });
  for (const r of returns)
    moves.push({
      id: r.id,
      at: r.created_at,
      date: dayOf(r.document_date, r.created_at),
      kind: 'return',
      label: r.note || `#${r.id.slice(-6)}`,
      charged: r.refund_amount ?? 0,
      paid: r.total,
    });
  for (const p of payments)
    moves.push({
      id: p.id,
      at: p.timestamp,
      date: dayOf(p.businessDate, p.timestamp),
      kind: 'payment',
      label: p.note || methodLabel(p.method),
      charged: 0,
      paid: p.amount,
    });
  moves.sort((a, b) => a.date.localeCompare(b.date) || a.at.localeCompare(b.at));
  const movedCents = moves.reduce((s, m) => s + cents(m.paid) - cents(m.charged), 0);
  const openingCents = cents(balance) - movedCents;
  const lines: StatementLine[] = [];
  let running = 0;
  if (Math.abs(openingCents) >= 1) {
    running = openingCents;
    lines.push({
      id: '',
      date: moves[0]?.date ?? '',
      kind: 'opening',
      label: '',
      charged: openingCents < 0 ? -openingCents / 100 : 0,
      paid: openingCents > 0 ? openingCents / 100 : 0,
      balance: running / 100,
    });
  }
  for (const { at: _at, ...m } of moves) {
    running += cents(m.paid) - cents(m.charged);
    lines.push({ ...m, balance: running / 100 });
  }
  return lines;
}
