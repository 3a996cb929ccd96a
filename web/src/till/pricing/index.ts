// Cart pricing: pure functions the till screen (and the phone's sell
// screen) run on their own, before anything reaches the core.
//
// How the till uses them:
// - Keep the rule set with `readSalesRules(settings_get "sales-rules-v1")`
//   and the lists with `readPriceLists(get_price_lists)`.
// - Every 30 s (and when rules or the catalogue change) compute
//   `rulesInForce(rules, new Date())`; when its `key` changed, rebuild the
//   till's list with `tillProducts(catalogue, inForce)` and
//   `quantityOffersInForce(inForce)`, rebuild the code map and search
//   index (../input), and run `repriceCart` on every cart.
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
