// Service products priced by the shop's service plans ("service-plans-v1"):
// a top-up whose fee depends on the amount, a repair, or a fixed price.
import type { CartItem } from '../cart/cart_types';
import type { TillProduct } from '../pricing/types';
import { roundCents } from '../payment/payment_math';

export interface FeeBracket {
  from: number;
  fee: number;
}
export type ServicePlan = { kind: 'fixed' } | { kind: 'repair' } | { kind: 'topup'; brackets: FeeBracket[] };

export const SERVICE_PLANS_KEY = 'service-plans-v1';
const DEFAULT_BRACKETS: FeeBracket[] = [
  { from: 100, fee: 10 },
  { from: 1000, fee: 20 },
];
export const TOPUP_QUICK_AMOUNTS = [100, 200, 500, 1000, 2000];

/** Positive starts only, one fee per start, ascending; none at all gives the default brackets. */
export function cleanBrackets(raw: unknown): FeeBracket[] {
  const byFrom = new Map<number, number>();
  for (const b of Array.isArray(raw) ? raw : []) {
    const from = Number((b as FeeBracket)?.from);
    const fee = Number((b as FeeBracket)?.fee);
    if (Number.isFinite(from) && from > 0 && Number.isFinite(fee) && !byFrom.has(from)) byFrom.set(from, fee);
  }
  const out = [...byFrom].map(([from, fee]) => ({ from, fee })).sort((a, b) => a.from - b.from);
  return out.length > 0 ? out : DEFAULT_BRACKETS.map((b) => ({ ...b }));
}

/** Product id → plan; products without an entry are "fixed". */
export function readServicePlans(raw: unknown): Map<string, ServicePlan> {
  const out = new Map<string, ServicePlan>();
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [id, plan] of Object.entries(raw as Record<string, unknown>)) {
    const kind = (plan as { kind?: unknown } | null)?.kind;
    if (kind === 'repair') out.set(id, { kind: 'repair' });
    else if (kind === 'topup') out.set(id, { kind: 'topup', brackets: cleanBrackets((plan as { brackets?: unknown }).brackets) });
  }
  return out;
}

/** The fee of the last bracket starting at or below the amount; undefined below the first. */
export function topupFee(brackets: readonly FeeBracket[], amount: number): number | undefined {
  let fee: number | undefined;
  for (const b of brackets) if (b.from <= amount + 0.0001) fee = b.fee;
  return fee;
}

/** The brackets as "100 – 999: +10 · à partir de 1000: +20" pieces, for the caller to join. */
export function describeBrackets(brackets: readonly FeeBracket[]): { from: number; to?: number; fee: number }[] {
  return brackets.map((b, i) => (i < brackets.length - 1 ? { from: b.from, to: brackets[i + 1].from - 1, fee: b.fee } : { from: b.from, fee: b.fee }));
}

/**
 * The discount cap of a line that sells several articles: the tightest of
 * theirs, as the core judges a discount by each article the sale holds.
 */
export function tightestCap(products: readonly { maxDiscountPercent?: number }[]): number {
  let cap = 100;
  for (const p of products) {
    const own = p.maxDiscountPercent;
    if (typeof own === 'number' && Number.isFinite(own)) cap = Math.min(cap, Math.max(0, own));
  }
  return cap;
}

/** The sale line of a top-up of `amount`: priced amount plus fee, the amount kept as the service's cost. */
export function topupLine(service: TillProduct, amount: number, fee: number, id: string): CartItem {
  const price = roundCents(amount + fee);
  return {
    id: `service:${id}`,
    name: `${service.name} ${amount}`,
    quantity: 1,
    price,
    originalPrice: price,
    originalName: `${service.name} ${amount}`,
    packSize: 1,
    packVariantIndex: -1,
    productType: 'service',
    vatRate: service.vatRate ?? 0,
    maxDiscountPercent: tightestCap([service]),
    priceTier: 'retail',
    bundleComponents: [
      { productId: service.id, name: service.name, quantity: 1, unitPrice: price, barcode: service.barcode ?? null, vatRate: service.vatRate ?? 0, serviceCost: amount },
    ],
  };
}
