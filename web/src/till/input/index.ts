// Till input: scanner and keypad, code resolution, product search, quick
// keys and the layout's sizes. Pure functions plus a few components; the
// till screen owns the carts and calls the core.
//
// How the till uses them:
// - Whenever the till's list (../pricing `tillProducts`) changes, build once
//   `buildCodeMap(list, trackedIds)`, `buildSearchIndex(list)` and, with a
//   catalogue pane, `buildCatalogueRows(list)`. Scans and keystrokes then
//   never walk the catalogue.
// - `useTillKeyboard({ enabled, locked, hotKeys, dialogOpen, onAction })`
//   reads every key of the window; `onAction` gets `TillKeyAction`s ("scan"
//   with the code, "search" with the first letter, "quickKey" 1–10,
//   "selection", "cart", "lineMenu", "deleteLine", "undo", "escape",
//   "scaleKeypad", "action" with an action key). It returns the multiplier
//   (show it with <MultiplierBadge>; the quantity of the next addition is
//   `multiplierValue(multiplier)`) and `resetMultiplier()` to call after
//   each addition. Mark the catalogue pane's field with
//   CATALOGUE_ENTRY_ATTRIBUTE.
// - A scan: `resolveCode(codeMap, code, scaleRuleFromProfile(profile))` →
//   "product" (add `quantity`, or the pack variant), "scale" (add the
//   label's quantity), "receipt" (ask `sale_find` {receipt}, else handle
//   `otherwise`), "serial" (ask `product_units_find`, match with
//   `normalizeSerial`, else `otherwise`), "unknown" / "unknown-scale" (error
//   sound and the notice tillInput.unknownCode / tillInput.unknownPlu with
//   their details, 8 s).
// - <ProductLookup> is the search strip; its `onPick` gives a LookupPick
//   {product, packVariantIndex, quantity}. <CataloguePane> is the optional
//   catalogue pane (its pick adds `quantity` units, "12*" typed first).
//   <ProductButtons> shows the quick keys of a page.
// - Layout sizes: `readPaneWidth`/`clampPaneWidth`/<PaneResizer>,
//   `actionColumns`, `actionButtonScale`, `fitCartColumns`.
// - Space: <ScaleKeypad cells={scaleKeypadCells(list, readKeypadLayout(
//   settings "scale.keypad"))}>, then <WeighedDialog> whose quantity is
//   added as given (not replaced by the multiplier).
// - The line menu: <LineMenu> (entries by `lineMenuEntries`); "Ajouter un
//   code-barres" checks `newBarcodeRefusal` then saves
//   `withAddedBarcode(product, code)` through `upsert_product`.
// - The lock: <LockOverlay onUnlock> (only a manager's passkey unlocks);
//   pass `locked` to useTillKeyboard meanwhile.
// - After `repriceCart`, run `regroupQuantityOffers` too: offer lines keep
//   their own price until the next regrouping.
// - `playTillSound('scan' | 'error' | 'success', registerSounds)`.
export { buildCodeMap, codeEntry, newBarcodeRefusal, normalizeSerial, unknownCodeNotice, resolveCode, type CodeEntry, type CodeMap, type CodeResolution, type UnknownCode } from './code_map';
export { DEFAULT_SCALE_RULE, readScaleLabel, scaleLabelQuantity, scaleRuleFromProfile, type ScaleLabel, type ScaleLabelRule } from './scale_label';
export {
  BURST_GAP_MS,
  hasMultiplier,
  isBurstChar,
  MIN_SCAN_LENGTH,
  multiplierStep,
  multiplierValue,
  NO_MULTIPLIER,
  ScanBurst,
  type Multiplier,
  type MultiplierKey,
} from './scanner';
export { keyCombo, TillKeyboard, type KeyContext, type KeyLike, type KeyOutcome, type TillKeyAction } from './keyboard';
export { CATALOGUE_ENTRY_ATTRIBUTE, useTillKeyboard, type TillKeyboardOptions } from './use_till_keyboard';
export {
  buildSearchIndex,
  CARD,
  cardPage,
  foldText,
  LIST_MATCHES,
  LIST_ROWS,
  productCodes,
  searchAll,
  searchList,
  type LookupRow,
  type SearchIndex,
  type SearchMode,
} from './search';
export {
  buildCatalogueRows,
  catalogueSearch,
  readQuantityPrefix,
  type Availability,
  type CatalogueFilters,
  type CatalogueRow,
  type CatalogueSort,
  type CatalogueSortKey,
} from './catalogue_search';
export { pickOfRow, rowLabel, rowPrice, type LookupPick } from './lookup_pick';
export {
  actionButtonScale,
  actionColumns,
  CART_COLUMNS,
  clampPaneWidth,
  fitCartColumns,
  paneLimit,
  paneWidthKey,
  readPaneWidth,
  savePaneWidth,
  type CartColumn,
  type PaneLimit,
} from './layout';
export {
  MAX_WEIGHED_QUANTITY,
  priceForWeight,
  readWeighedEntry,
  saveWeighedEntry,
  weighedQuantity,
  weightForPrice,
  WEIGHED_ENTRY_KEY,
  type WeighedEntry,
} from './weighed';
export {
  addQuickKeyPage,
  assignQuickKey,
  clearQuickKey,
  DEFAULT_QUICK_PAGES,
  deleteQuickKeyPage,
  keyAt,
  KEYS_PER_PAGE,
  readQuickKeyPages,
  quickPageName,
  readQuickKeys,
  renameQuickKeyPage,
  sortQuickKeys,
  swapQuickKeys,
  type QuickKey,
  type QuickKeyPage,
} from './quick_keys';
export { playTillSound, TILL_SOUNDS, type TillSound } from './sounds';
export { default as ProductLookup, type ProductLookupProps } from './ProductLookup';
export { default as ProductButtons, type ProductButtonsProps } from './ProductButtons';
export { default as MultiplierBadge } from './MultiplierBadge';
export { default as PaneResizer, type PaneResizerProps } from './PaneResizer';
export { default as CataloguePane, FILTERS_OPEN_KEY, type CataloguePaneProps, type FacetChoice } from './CataloguePane';
export { DEFAULT_KEYPAD, readKeypadLayout, scaleKeyOf, scaleKeypadCells, type KeypadLayout } from './scale_keypad';
export { default as ScaleKeypad, type ScaleKeypadProps } from './ScaleKeypad';
export { default as WeighedDialog, type WeighedDialogProps } from './WeighedDialog';
export { default as LockOverlay, unlocks, type LockOverlayProps, type PasskeyOwner } from './LockOverlay';
export { lineMenuEntries, withAddedBarcode, type LineMenuEntry, type LineMenuFlags } from './line_menu';
export { default as LineMenu, type LineMenuProps } from './LineMenu';
export { default as ConnectPhoneDialog, phoneAppUrl, type ConnectPhoneDialogProps, type LanAddress } from './ConnectPhoneDialog';
export { useTillLookup, type TillLookup } from './use_till_lookup';
