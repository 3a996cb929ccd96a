// Cart pricing: pure functions the till screen (and the phone's sell
// screen) run on their own, before anything reaches the core.
//
// How the till uses them:
// - Keep the rule set with `readSalesRules(settings_get "sales-rules-v1")`
//   and the lists with `readPriceLists(get_price_lists)`.
// - `useTillPricing(catalogue, rules)` gives the till's list (`products`,
//   `productsById`) and the quantity `offers` in force, checked every 30 s
//   and changed only when the set in force changes (it wraps
//   `rulesInForce`, `tillProducts` and `quantityOffersInForce`). When
//   `products` changes, run `repriceCart` then `regroupQuantityOffers` on
//   every cart; ../input `useTillLookup(products, …)` rebuilds the code map
//   and the search texts.
// - When the cart's customer or the business date changes:
//   `priceListPrices(lists, customerId, businessDate)` then `repriceCart`.
// - Adding a product: `productLine(product, quantity, { priceList, barcode })`
//   (or `packVariantLine`); merging into an existing line changes its
//   quantity, then `applyPriceTier(line)`.
// - After every change of a cart's lines: `regroupQuantityOffers(lines,
//   offers)`; it returns the same array when nothing moved.
// - Typed input: `checkQuantity`, `applyLineDiscount`, `checkTicketDiscount`,
//   `checkAllPriced` answer `{ ok, value }` or `{ ok: false, refusal }`
//   whose `title`/`detail` are text keys (tables till_input_*), filled
//   with `values`.
// - Totals for the tiles and the checkout: `cartTotals(lines, discount,
//   customerVatRate)` → `PricedCart`.
export type {
  BundleComponent,
  BundleRule,
  Campaign,
  CartLine,
  Checked,
  PriceList,
  PriceListItem,
  PriceListPrice,
  PriceTier,
  Promotion,
  QuantityOfferRef,
  QuantityOfferRule,
  RepeatWindow,
  SalesRules,
  TicketDiscount,
  TillProduct,
  TillRefusal,
} from './types';
export { readLooseValues, readPriceLists, readSalesRules } from './read_rules';
export { datedRuleInForce, readClockTime, ruleInForce, rulesInForce, windowAllows, type RulesInForce } from './rule_window';
export { priceListPrices } from './price_lists';
export { promotionPriceOf, tillProducts, winningPromotions } from './promotions';
export { applyPriceTier, isAutomaticallyPriced, isFixedKind } from './tiers';
export {
  groupOf,
  quantityOfferText,
  quantityOffersInForce,
  regroupQuantityOffers,
  type ActiveQuantityOffer,
} from './quantity_offers';
export {
  applyLineDiscount,
  cartSubtotal,
  checkAllPriced,
  checkDiscountValue,
  checkQuantity,
  checkTicketDiscount,
  isUnpricedLine,
  MAX_QUANTITY,
  readTypedNumber,
} from './discounts';
export {
  canOpenLoose,
  isValidPackVariant,
  looseLine,
  looseUnits,
  MAX_LOOSE_VALUE,
  packVariantCode,
  packVariantLine,
  productIdOfLine,
  productLine,
  validPackVariants,
} from './lines';
export { repriceCart } from './reprice';
export { cartTotals, type PricedCart } from './totals';
export { RULES_CHECK_MS, useTillPricing, type TillPricing } from './use_till_pricing';
export { default as LooseSaleDialog, type LooseSaleDialogProps } from './LooseSaleDialog';
