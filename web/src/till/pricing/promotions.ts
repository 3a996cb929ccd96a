// The till's list of products: catalogue products carrying the promotion in
// force, and the bundle offers in force shown as articles of their own.
import type { Product } from '../../data/catalog_types';
import { tightestCap } from '../services/service_plans';
import { campaignPriority, type RulesInForce } from './rule_window';
import type { BundleComponent, BundleRule, Promotion, TillProduct } from './types';

const round2 = (n: number) => Math.round(n * 100) / 100;

/** The price a promotion gives a product priced `price`. */
export function promotionPriceOf(promotion: Promotion, price: number): number {
  if (promotion.mode === 'percent') return Math.max(0, price * (1 - promotion.value / 100));
  return Math.max(0, promotion.value);
}

/**
 * The winning product promotion (any mode but "quantity") of each product:
 * highest campaign priority, then lowest price, then name, then id.
 */
export function winningPromotions(
  inForce: RulesInForce,
  priceOf: (productId: string) => number | undefined,
): Map<string, { promotion: Promotion; price: number }> {
  const out = new Map<string, { promotion: Promotion; price: number; priority: number }>();
  for (const promotion of inForce.promotions) {
    if (promotion.mode === 'quantity') continue;
    const base = priceOf(promotion.productId);
    if (base === undefined) continue;
    const price = promotionPriceOf(promotion, base);
    const priority = campaignPriority(promotion, inForce.campaigns);
    const held = out.get(promotion.productId);
    const wins =
      !held ||
      priority > held.priority ||
      (priority === held.priority &&
        (price < held.price ||
          (price === held.price &&
            (promotion.name < held.promotion.name || (promotion.name === held.promotion.name && promotion.id < held.promotion.id)))));
    if (wins) out.set(promotion.productId, { promotion, price, priority });
  }
  return out;
}

function bundleArticle(bundle: BundleRule, byId: ReadonlyMap<string, Product>, inForce: RulesInForce): TillProduct | null {
  const components: BundleComponent[] = [];
  let stock = Infinity;
  let worth = 0;
  // A discount on the bundle is one on each article it holds, which the core
  // judges by that article's own cap.
  let cap = 100;
  for (const c of bundle.components) {
    const p = byId.get(c.productId);
    if (!p) return null;
    cap = Math.min(cap, tightestCap([p]));
    components.push({ productId: p.id, name: p.name, quantity: c.quantity, unitPrice: p.price, barcode: p.barcode ?? p.barcodes[0] ?? null, vatRate: p.vatRate ?? 0 });
    worth += p.price * c.quantity;
    if (p.productType !== 'service') stock = Math.min(stock, Math.floor(p.stock / c.quantity));
  }
  const campaign = bundle.campaignId ? inForce.campaigns.get(bundle.campaignId) : undefined;
  return {
    id: `bundle:${bundle.id}`,
    productType: 'stock',
    barcodes: bundle.barcode ? [bundle.barcode] : [],
    barcodeMetadata: [],
    barcode: bundle.barcode ?? null,
    name: bundle.name,
    familyId: null,
    category: 'Offres',
    brand: '',
    price: bundle.price,
    cost: 0,
    stock: Number.isFinite(stock) ? Math.max(0, stock) : 0,
    minStock: 0,
    unit: 'bundle',
    plu: '',
    wholesaleEnabled: false,
    wholesalePrice: 0,
    wholesaleMinQty: 0,
    vatRate: 0,
    supplier: '',
    image: '',
    shortLabel: '',
    buttonColor: '',
    allowPriceOverride: false,
    isActive: true,
    packSize: 1,
    maxDiscountPercent: cap,
    targetMargin: null,
    note: null,
    sku: null,
    promotionSavings: Math.max(0, round2(worth - bundle.price)),
    promotionRuleId: bundle.id,
    promotionRuleName: bundle.name,
    ...(campaign ? { promotionCampaignId: campaign.id, promotionCampaignName: campaign.name } : {}),
    bundleComponents: components,
  };
}

/**
 * The till's list: active catalogue products with their promotion in force,
 * followed by the bundle offers in force. Products that no promotion touches
 * are passed through as the same objects. An article switched off is out of
 * sale: the catalogue still holds it (and its codes, which a newer article
 * may share), but no scan, search or quick key may add it.
 */
export function tillProducts(products: readonly Product[], inForce: RulesInForce): TillProduct[] {
  const byId = new Map(products.map((p) => [p.id, p] as const));
  const wins = winningPromotions(inForce, (id) => byId.get(id)?.price);
  const out: TillProduct[] = products.filter((p) => p.isActive !== false).map((p) => {
    const win = wins.get(p.id);
    if (!win) return p;
    const campaign = win.promotion.campaignId ? inForce.campaigns.get(win.promotion.campaignId) : undefined;
    return {
      ...p,
      promotionPrice: win.price,
      promotionSavings: Math.max(0, round2(p.price - win.price)),
      promotionRuleId: win.promotion.id,
      promotionRuleName: win.promotion.name,
      ...(campaign ? { promotionCampaignId: campaign.id, promotionCampaignName: campaign.name } : {}),
    };
  });
  for (const bundle of inForce.bundles) {
    const article = bundleArticle(bundle, byId, inForce);
    if (article) out.push(article);
  }
  return out;
}
