// Quantity offers ("2+1 offert", "3 pour 250 DA"): after every cart change a
// product's plain line and its "offer:" line are added up and split again
// into full groups, sold as one "offer:" line, and a plain remainder.
import { campaignPriority, type RulesInForce } from './rule_window';
import type { CartLine, Promotion, QuantityOfferRule } from './types';

const CENT = 0.005;
const round2 = (n: number) => Math.round(n * 100) / 100;

/** The quantity offer in force on a product, with its campaign. */
export interface ActiveQuantityOffer {
  promotion: Promotion;
  offer: QuantityOfferRule;
  campaignId?: string;
  campaignName?: string;
}

/** Per product: highest campaign priority, then rule name, then id. */
export function quantityOffersInForce(inForce: RulesInForce): Map<string, ActiveQuantityOffer> {
  const out = new Map<string, ActiveQuantityOffer & { priority: number }>();
  for (const promotion of inForce.promotions) {
    if (promotion.mode !== 'quantity' || !promotion.quantityOffer) continue;
    const priority = campaignPriority(promotion, inForce.campaigns);
    const held = out.get(promotion.productId);
    const wins =
      !held ||
      priority > held.priority ||
      (priority === held.priority &&
        (promotion.name < held.promotion.name || (promotion.name === held.promotion.name && promotion.id < held.promotion.id)));
    if (!wins) continue;
    const campaign = promotion.campaignId ? inForce.campaigns.get(promotion.campaignId) : undefined;
    out.set(promotion.productId, {
      promotion,
      offer: promotion.quantityOffer,
      priority,
      ...(campaign ? { campaignId: campaign.id, campaignName: campaign.name } : {}),
    });
  }
  return out;
}

function amountText(n: number): string {
  return Number.isInteger(n) ? String(n) : n.toFixed(2);
}

/** "2+1 offert", "2+2 offerts" or "3 pour 250 DA". */
export function quantityOfferText(offer: QuantityOfferRule, currency = 'DA'): string {
  if (offer.kind === 'buy-get-free' && 'buy' in offer) return `${offer.buy}+${offer.free} ${offer.free > 1 ? 'offerts' : 'offert'}`;
  const group = offer as { size: number; price: number };
  return `${group.size} pour ${amountText(group.price)} ${currency}`;
}

/** Group size and group price for a unit price. */
export function groupOf(offer: QuantityOfferRule, unitPrice: number): { size: number; price: number } {
  if (offer.kind === 'buy-get-free' && 'buy' in offer) return { size: offer.buy + offer.free, price: offer.buy * unitPrice };
  const group = offer as { size: number; price: number };
  return { size: group.size, price: group.price };
}

const retailOf = (line: CartLine) => line.retailPrice ?? line.originalPrice ?? line.price;

/** A plain line the offer may regroup. */
function regroupable(line: CartLine): boolean {
  return (
    !(line.serials && line.serials.length > 0) &&
    !(line.bundleComponents && line.bundleComponents.length > 0) &&
    Number.isInteger(line.quantity) &&
    line.quantity > 0 &&
    (line.priceTier === undefined || line.priceTier === 'retail') &&
    Math.abs(line.price - retailOf(line)) < CENT
  );
}

function offerLine(unit: CartLine, active: ActiveQuantityOffer, size: number, groupPrice: number, groups: number, currency: string): CartLine {
  const unitPrice = retailOf(unit);
  const baseName = unit.originalName ?? unit.name;
  const line: CartLine = {
    id: `offer:${unit.id}`,
    name: `${baseName} (${quantityOfferText(active.offer, currency)})`,
    originalName: baseName,
    quantity: groups,
    price: groupPrice,
    originalPrice: groupPrice,
    retailPrice: groupPrice,
    priceTier: 'promotion',
    promotionSavings: round2(size * unitPrice - groupPrice),
    promotionRuleId: active.promotion.id,
    promotionRuleName: active.promotion.name,
    barcode: unit.barcode ?? null,
    packSize: 1,
    packVariantIndex: -1,
    cost: unit.cost,
    shelf: unit.shelf,
    productType: unit.productType,
    vatRate: unit.vatRate ?? 0,
    maxDiscountPercent: unit.maxDiscountPercent ?? 100,
    bundleComponents: [
      { productId: unit.id, name: baseName, quantity: size, unitPrice, barcode: unit.barcode ?? null, vatRate: unit.vatRate ?? 0 },
    ],
    quantityOffer: { productId: unit.id, groupSize: size, unit: { ...unit, quantity: 1 } },
  };
  if (typeof unit.stockAvailable === 'number') line.stockAvailable = Math.floor(unit.stockAvailable / size);
  if (active.campaignId) {
    line.promotionCampaignId = active.campaignId;
    line.promotionCampaignName = active.campaignName;
  }
  return line;
}

const sameLine = (a: CartLine, b: CartLine) =>
  a.id === b.id &&
  a.quantity === b.quantity &&
  Math.abs(a.price - b.price) < CENT &&
  a.name === b.name &&
  a.promotionRuleId === b.promotionRuleId &&
  a.promotionCampaignId === b.promotionCampaignId;

/**
 * Regroups every product that has an offer in force (and dissolves "offer:"
 * lines whose offer is gone). Returns `lines` itself when nothing moved, so
 * that screens do not redraw for nothing.
 */
export function regroupQuantityOffers(
  lines: readonly CartLine[],
  offers: ReadonlyMap<string, ActiveQuantityOffer>,
  currency = 'DA',
): readonly CartLine[] {
  const byId = new Map(lines.map((l, i) => [l.id, i] as const));
  const products = new Set<string>();
  for (const l of lines) {
    if (l.id.startsWith('offer:') && l.quantityOffer) products.add(l.quantityOffer.productId);
    else if (offers.has(l.id)) products.add(l.id);
  }
  if (products.size === 0) return lines;

  let current: readonly CartLine[] = lines;
  for (const productId of products) {
    const plainAt = byId.get(productId);
    const groupAt = byId.get(`offer:${productId}`);
    const plain = plainAt === undefined ? undefined : current[plainAt];
    const group = groupAt === undefined ? undefined : current[groupAt];
    if (plain && !regroupable(plain)) continue;
    const unit = plain ?? group?.quantityOffer?.unit;
    if (!unit) continue;
    const groupSize = group?.quantityOffer?.groupSize ?? 0;
    const total = (group ? group.quantity * groupSize : 0) + (plain ? plain.quantity : 0);
    if (!Number.isInteger(total) || total <= 0) continue;

    const active = offers.get(productId);
    const unitPrice = retailOf(unit);
    const g = active ? groupOf(active.offer, unitPrice) : null;
    const useful = !!g && g.size > 1 && g.price < g.size * unitPrice - CENT;
    const groups = useful && g ? Math.floor(total / g.size) : 0;

    const wanted: CartLine[] = [];
    const plainOf = (quantity: number): CartLine =>
      plain && plain.quantity === quantity ? plain : { ...unit, quantity, price: unitPrice, originalPrice: unitPrice };
    if (groups >= 1 && g && active) {
      const made = offerLine(unit, active, g.size, g.price, groups, currency);
      wanted.push(group && sameLine(group, made) ? group : made);
      const rest = total - groups * g.size;
      if (rest > 0) wanted.push(plainOf(rest));
    } else {
      wanted.push(plainOf(total));
    }

    const at = [groupAt, plainAt].filter((i): i is number => i !== undefined).sort((a, b) => a - b);
    if (at.length === wanted.length && wanted.every((w, k) => current[at[k]] === w)) continue;
    // The lines take the place of the first of them: nothing before it moves.
    const first = at[0];
    const kept = current.filter((_, i) => !at.includes(i));
    current = [...kept.slice(0, first), ...wanted, ...kept.slice(first)];
    byId.clear();
    current.forEach((l, i) => byId.set(l.id, i));
  }
  return current;
}
