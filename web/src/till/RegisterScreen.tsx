// The till screen: six carts, the action buttons, the totals, and the
// dialogs of payment, cash, drawer, day and handover. It is blocked until
// the register has an open day and no pending handover.
import { PriceTicketsDialog } from '../labels/PriceTicketsDialog';
import { basketTicketLine } from '../labels/ticket_lines';
import type { TicketLine } from '../labels/price_tickets';
import { Icon } from '../components/Icon';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { callCore, clearRuntimeAuthToken, invokeAsSignedIn } from '../data/commands';
import type { Product } from '../data/catalog_types';
import { subscribeLive } from '../data/live_relay';
import { PAGE_EVENTS, sendPageEvent } from '../data/page_events';
import { failureMessage } from '../data/refusal';
import { patchSettingsDoc, preferences, readSettingsDoc, realtimeBus } from '../data/runtime';
import { logFailure } from '../data/log';
import { isRightRefusal } from './line_removal';
import { useT } from '../i18n/LanguageProvider';
import { getPermissions, type Permissions } from '../shell/permissions';
import { controlTarget } from '../shell/guards';
import { useQuestions } from '../shell/QuestionDialog';
import { useRegisterBinding } from '../shell/RegisterBindingProvider';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useToast } from '../shell/Toasts';
import { useUserStore } from '../signin/UserStoreProvider';
import { allowed, hotKeys, TILL_ACTIONS, type ActionKey } from './actions';
import {
  activeCart,
  addLine,
  assignCustomer,
  changeLines,
  clearPaidCart,
  ensureAttemptId,
  moveLines,
  removeLine,
  selectLine,
  setDiscount,
  setQuantity,
  setCartSource,
  detachSource,
  switchCart,
  undo,
  voidCart,
  NO_DISCOUNT,
} from './cart/carts';
import { CART_NUMBERS, isUnpricedLine, type CartCustomer, type CartItem, type CartNumber, type DiscountType } from './cart/cart_types';
import { checkFreePrice } from './free_price';
import {
  actionButtonScale,
  actionColumns,
  addQuickKeyPage,
  assignQuickKey,
  buildCatalogueRows,
  buildCodeMap,
  buildSearchIndex,
  CataloguePane,
  fitCartColumns,
  type CartColumn,
  CATALOGUE_ENTRY_ATTRIBUTE,
  clearQuickKey,
  ConnectPhoneDialog,
  deleteQuickKeyPage,
  LineMenu,
  PaneResizer,
  readKeypadLayout,
  readPaneWidth,
  renameQuickKeyPage,
  ScaleKeypad,
  scaleKeypadCells,
  swapQuickKeys,
  WeighedDialog,
  type FacetChoice,
  type LineMenuEntry,
  type QuickKeyPage,
  MultiplierBadge,
  multiplierValue,
  keyAt,
  normalizeSerial,
  playTillSound,
  ProductButtons,
  ProductLookup,
  readQuickKeyPages,
  readQuickKeys,
  type QuickKey,
  resolveCode,
  scaleRuleFromProfile,
  useTillKeyboard,
  type LookupPick,
  type TillKeyAction,
} from './input';
import {
  applyLineDiscount,
  applyPriceTier,
  canOpenLoose,
  cartTotals,
  checkAllPriced,
  checkQuantity,
  checkTicketDiscount,
  packVariantLine,
  priceListPrices,
  productIdOfLine,
  productLine,
  readLooseValues,
  readPriceLists,
  readSalesRules,
  regroupQuantityOffers,
  repriceCart,
  LooseSaleDialog,
  useTillPricing,
  type PriceList,
  type SalesRules,
  type TillProduct,
} from './pricing';
import { CustomerDialog } from './cart/CustomerDialog';
import { HeldSalesDialog } from './cart/HeldSalesDialog';
import { useTillCarts } from './cart/useTillCarts';
import {
  checkoutPayload,
  newAttemptId,
  returnPayload,
  shortProducts,
  type TillContext,
} from './checkout/checkout_payload';
import { keptAttempt, type Attempt } from './checkout/attempt';
import { saleItems } from './checkout/sale_items';
import { CashMoveDialog } from './drawer/CashMoveDialog';
import { useDrawerCash } from './drawer/useDrawerCash';
import { DiscountTypeSwitch, NumberDialog, ReturnDialog } from './EditDialogs';
import { PaymentDialog, type PaymentChoice } from './payment/PaymentDialog';
import type { Checked, TicketDiscount } from './pricing/types';
import { roundCents } from './payment/payment_math';
import { DayDialog } from './protocol/DayDialog';
import { DrawerDialog } from './protocol/DrawerDialog';
import { HandoverDialog } from './protocol/HandoverDialog';
import { useTillProtocol } from './protocol/useTillProtocol';
import { useMoney } from './TillDialog';
import './till.css';
import { printAfterSale, printDeliveryNoteAfterSale } from './print_after_sale';
import { AddBarcodeDialog } from './AddBarcodeDialog';
import { nextLanguage, readTillLayout, stockAfterCart, tillAppearance } from './till_layout';
import { footerQuantities, isWeighed, measuredText, measuredUnit } from './quantities';
import { readJson } from '../data/storage';
import { printTestReceipt, readPrintSettings, readShopIdentity } from '../receipts';
import { catalogueCache } from '../products/catalogue_cache';
import { LockOverlay } from './LockOverlay';
import { readServicePlans, SERVICE_PLANS_KEY, topupLine, type FeeBracket, type ServicePlan } from './services/service_plans';
import { TopupDialog } from './services/TopupDialog';
import { RepairDialog } from './services/RepairDialog';
import { repairLine, type RepairTicketRef } from './services/repair_line';
import {
  findRepairService,
  freeCartForRepair,
  newRepairService,
  onRepairHandedToTill,
  plansWithRepair,
  type RepairTicket,
} from './services/repair_handoff';
import { SerialDialog } from './services/SerialDialog';
import { readTrackedProducts, type ProductUnit } from './services/serials';
import { currencyLabel, formatBusinessDate, formatTime } from '../i18n/formats';
import type { Sale } from '../data/sales_types';
import { SalesJournalDialog } from './journal/SalesJournalDialog';
import { SalesDocumentsDialog } from './journal/SalesDocumentsDialog';

interface PosOptions {
  skipQuickSaleConfirm: boolean;
  financialOnlyMode: boolean;
  allowNegativeStock: boolean;
  confirmSalesWithoutStock: boolean;
  weightedAveragePricing: boolean;
  enableStampDuty: boolean;
}
const DEFAULT_OPTIONS: PosOptions = {
  skipQuickSaleConfirm: false,
  financialOnlyMode: false,
  allowNegativeStock: true,
  confirmSalesWithoutStock: false,
  weightedAveragePricing: false,
  enableStampDuty: false,
};
const OPTIONS_POLL_MS = 15_000;
const SALES_RULES_KEY = 'sales-rules-v1';
const LOOSE_VALUES_KEY = 'loose-sale-values-v1';
const UNIT_TRACKING_KEY = 'unit-tracking-v1';
const SCALE_KEYPAD_KEY = 'scale.keypad';
const COLUMN_TEXT: Record<CartColumn, string> = {
  product: 'till.col.product',
  code: 'till.col.code',
  quantity: 'till.col.quantity',
  stock: 'till.col.stock',
  cost: 'till.col.cost',
  unitPrice: 'till.col.price',
  total: 'till.col.total',
};

/** A stored time as hours and minutes of the local day. */
function sessionStart(startTime: string | undefined): string {
  const at = startTime ? new Date(startTime) : null;
  return at && !Number.isNaN(at.getTime())
    ? `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`
    : '';
}

/** How long the session has run: two-digit hours, "h ", two-digit minutes and "m". */
function sessionLength(startTime: string | undefined, now: Date): string {
  const start = startTime ? Date.parse(startTime) : NaN;
  if (Number.isNaN(start)) return '';
  const minutes = Math.max(0, Math.floor((now.getTime() - start) / 60_000));
  return `${String(Math.floor(minutes / 60)).padStart(2, '0')}h ${String(minutes % 60).padStart(2, '0')}m`;
}

/** Product id → warranty months (0 to 120) of the unit-tracking rule set. */
function readWarranties(raw: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return out;
  for (const [id, rule] of Object.entries(raw as Record<string, unknown>)) {
    const months = Number((rule as { warrantyMonths?: unknown } | null)?.warrantyMonths);
    if (Number.isFinite(months) && months > 0) out[id] = Math.min(120, Math.floor(months));
  }
  return out;
}

/** The text of a cash key the account may not use (the core refuses the movement too), else nothing. */
function cashRefusal(key: ActionKey, permissions: Permissions): 'till.cashInDenied' | 'till.cashOutDenied' | undefined {
  if (key === 'action.deposit' && !permissions.canPerformCashIn) return 'till.cashInDenied';
  if (key === 'action.drawer' && !permissions.canPerformCashOut) return 'till.cashOutDenied';
  return undefined;
}

type Dialog =
  | { kind: 'payment'; text?: string }
  | { kind: 'quantity' }
  | { kind: 'discount'; type: DiscountType }
  | { kind: 'freePrice' }
  | { kind: 'return'; lines: CartItem[]; wholeCart: boolean }
  | { kind: 'cash'; type: 'add' | 'remove' }
  | { kind: 'carts' }
  | { kind: 'customer'; thenPay?: string }
  | { kind: 'loose'; line: CartItem }
  | { kind: 'topup'; service: TillProduct; brackets: FeeBracket[] }
  | { kind: 'repair'; service: TillProduct; ticket: RepairTicketRef | null }
  | { kind: 'serials'; product: TillProduct }
  | { kind: 'lineMenu'; lineId: string; at?: { x: number; y: number } }
  | { kind: 'addBarcode'; lineId: string }
  | { kind: 'printPrice'; ticket: TicketLine }
  | { kind: 'scaleKeypad' }
  | { kind: 'weighed'; product: TillProduct; code?: string }
  | { kind: 'phone' }
  | { kind: 'journal'; sale?: Sale | null }
  | { kind: 'documents' };

export default function RegisterScreen() {
  const { binding } = useRegisterBinding();
  const { currentUser } = useUserStore();
  const registerId = String(binding?.registerId ?? binding?.id ?? '');
  if (!currentUser || registerId === '') return null;
  return <Till key={`${registerId}|${currentUser.id}`} registerId={registerId} user={currentUser} />;
}

function Till({ registerId, user }: { registerId: string; user: { id: string; name: string; role: string } }) {
  const { t, dir, language, formats } = useT();
  const { money, amount } = useMoney();
  const toast = useToast();
  const questions = useQuestions();
  const navigate = useNavigate();
  const store = useUserStore();
  const permissions: Permissions = useMemo(() => getPermissions(store.currentUser), [store.currentUser]);
  const owner = useMemo(() => ({ id: user.id, name: user.name }), [user.id, user.name]);

  const cashReload = useRef<() => void>(() => {});
  const protocol = useTillProtocol({ registerId, user: owner, onCashChanged: () => cashReload.current() });
  const cash = useDrawerCash(registerId, protocol.businessDate, protocol.session?.id ?? null);
  cashReload.current = cash.reload;
  const carts = useTillCarts(registerId, owner);
  const { till, update } = carts;
  const cart = activeCart(till);
  const customer = till.assignedClients[till.active];
  const totals = cartTotals(cart.lines, till.discount, customer?.vatRate);
  const { profile } = useStoreProfile();

  const [dialog, setDialog] = useState<Dialog | null>(null);
  // The change of the last cash sale, shown large until the next article.
  const [lastChange, setLastChange] = useState<number | null>(null);
  const [paying, setPaying] = useState(false);
  const running = useRef(false);
  const settings = readSettingsDoc();
  const [catalogue, setCatalogue] = useState<readonly Product[]>(() => catalogueCache().products);
  const [rules, setRules] = useState<SalesRules>(() => readSalesRules(null));
  const [priceLists, setPriceLists] = useState<PriceList[]>([]);
  // `assignSlot`: the search picks the product of that quick key instead of adding it.
  const [search, setSearch] = useState<{ initial: string; assignSlot?: number } | null>(null);
  const [locked, setLocked] = useState(false);
  // The settings document is read on each render; a write of the till's own
  // (quick keys) bumps this so the screen shows it at once.
  const [, setSettingsTick] = useState(0);
  const appearance = tillAppearance(settings.appearance, readJson(`kr-appearance:${user.id}`));
  const layout = useMemo(() => readTillLayout(appearance), [JSON.stringify(appearance ?? null)]);
  const hasCatalogue = layout.pieces.has('catalogue');
  const panelsLocked = settings.lockRegisterPanels === true;
  const [catalogueWidth, setCatalogueWidth] = useState(() => readPaneWidth('catalogue', user.id));
  const [actionsWidth, setActionsWidth] = useState(() => readPaneWidth('actions', user.id));
  const [catalogueSeed, setCatalogueSeed] = useState<{ char: string; n: number } | null>(null);
  const [editingKeys, setEditingKeys] = useState(false);
  const lastUnknown = useRef('');
  // The cart pane's width decides which of its columns fit.
  const cartPane = useRef<HTMLDivElement>(null);
  const [cartWidth, setCartWidth] = useState(900);
  useEffect(() => {
    const box = cartPane.current;
    if (!box || typeof ResizeObserver === 'undefined') return;
    const watch = new ResizeObserver(() => setCartWidth(box.clientWidth || 900));
    watch.observe(box);
    return () => watch.disconnect();
  }, []);
  const cartColumns = fitCartColumns(
    Array.isArray(settings.cartColumnOrder) ? (settings.cartColumnOrder as string[]) : null,
    [
      ...(Array.isArray(settings.hiddenCartColumns) ? (settings.hiddenCartColumns as string[]) : []),
      // Costs belong to the product area: an account that may not open it never sees them here.
      ...(permissions.canViewProducts ? [] : ['cost']),
    ],
    cartWidth,
  );
  const quickKeys = useMemo(() => readQuickKeys(settings.quickKeys), [settings.quickKeys]);
  const quickPages = useMemo(() => readQuickKeyPages(settings.quickKeyPages), [settings.quickKeyPages]);
  const [quickPage, setQuickPage] = useState(() =>
    typeof settings.activeQuickKeyPageId === 'string' ? settings.activeQuickKeyPageId : 'main',
  );
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const tick = setInterval(() => setNow(new Date()), 1_000);
    return () => clearInterval(tick);
  }, []);
  const [keypad, setKeypad] = useState(() => readKeypadLayout(null));
  const [looseValues, setLooseValues] = useState<Record<string, number>>({});
  const [warranties, setWarranties] = useState<Record<string, number>>({});
  const [tracked, setTracked] = useState<Set<string>>(() => new Set());
  const [servicePlans, setServicePlans] = useState<Map<string, ServicePlan>>(() => new Map());
  const options = useRef<PosOptions>(DEFAULT_OPTIONS);
  const [stampEnabled, setStampEnabled] = useState(false);
  const keys = useMemo(() => hotKeys(settings.customHotkeys as Record<string, unknown> | undefined), [settings.customHotkeys]);
  const hidden = new Set(Array.isArray(settings.hiddenActions) ? (settings.hiddenActions as string[]) : []);

  // ---- Data the till follows ----------------------------------------------------
  useEffect(() => {
    // The window's shared catalogue: read whole once, then only what changed.
    const cache = catalogueCache();
    const stopCatalogue = cache.subscribe(() => setCatalogue(cache.products));
    cache.ensureLoaded().then(setCatalogue, (failure) => logFailure('till catalogue load failed', failure));
    const loadRules = () =>
      callCore('settings_get', { key: SALES_RULES_KEY }).then(
        (value) => setRules(readSalesRules(value)),
        (failure) => logFailure('sales rules load failed', failure),
      );
    const loadLists = () =>
      callCore('get_price_lists').then(
        (value) => setPriceLists(readPriceLists(value)),
        (failure) => logFailure('price lists load failed', failure),
      );
    const loadLoose = () =>
      callCore('settings_get', { key: LOOSE_VALUES_KEY }).then(
        (value) => setLooseValues(readLooseValues(value)),
        (failure) => logFailure('loose values load failed', failure),
      );
    const loadTracking = () =>
      callCore('settings_get', { key: UNIT_TRACKING_KEY }).then(
        (value) => {
          setWarranties(readWarranties(value));
          setTracked(readTrackedProducts(value));
        },
        (failure) => logFailure('unit tracking load failed', failure),
      );
    const loadKeypad = () =>
      callCore('settings_get', { key: SCALE_KEYPAD_KEY }).then(
        (value) => setKeypad(readKeypadLayout(value)),
        (failure) => logFailure('scale keypad layout load failed', failure),
      );
    void loadKeypad();
    const loadPlans = () =>
      callCore('settings_get', { key: SERVICE_PLANS_KEY }).then(
        (value) => setServicePlans(readServicePlans(value)),
        (failure) => logFailure('service plans load failed', failure),
      );
    void loadPlans();
    const onPlans = (e: Event) => setServicePlans(readServicePlans((e as CustomEvent).detail));
    window.addEventListener('kr-service-plans-updated', onPlans);
    void loadRules();
    void loadLists();
    void loadLoose();
    void loadTracking();
    const onTracking = (e: Event) => {
      setWarranties(readWarranties((e as CustomEvent).detail));
      setTracked(readTrackedProducts((e as CustomEvent).detail));
    };
    window.addEventListener('kr-unit-tracking-updated', onTracking);
    const onRules = (e: Event) => setRules(readSalesRules((e as CustomEvent).detail));
    window.addEventListener('kr-sales-rules-updated', onRules);
    const stops = [
      subscribeLive(['products'], () => {
        cache.requestRefresh();
        void loadLists();
      }),
      subscribeLive(['settings'], () => {
        void loadRules();
        void loadLoose();
        void loadTracking();
        void loadPlans();
        void loadKeypad();
      }),
    ];
    return () => {
      window.removeEventListener('kr-sales-rules-updated', onRules);
      window.removeEventListener('kr-unit-tracking-updated', onTracking);
      window.removeEventListener('kr-service-plans-updated', onPlans);
      stops.forEach((stop) => stop());
      stopCatalogue();
    };
  }, []);

  // The till's list follows the offers in force, checked every 30 s.
  const { products: list, productsById: listById, offers } = useTillPricing(catalogue, rules);
  const codeMap = useMemo(() => buildCodeMap(list, tracked), [list, tracked]);
  const searchIndex = useMemo(() => buildSearchIndex(list), [list]);
  const catalogueRows = useMemo(() => (hasCatalogue ? buildCatalogueRows(list) : []), [hasCatalogue, list]);
  const facets = useMemo(() => {
    if (!hasCatalogue) return undefined;
    const family = new Map<string, string>();
    const brand = new Set<string>();
    const supplier = new Set<string>();
    const tag = new Set<string>();
    for (const p of list) {
      if (p.familyId) family.set(p.familyId, p.category || p.familyId);
      if (p.brand?.trim()) brand.add(p.brand);
      if (p.supplier?.trim()) supplier.add(p.supplier);
      for (const x of p.tags ?? []) if (x.trim()) tag.add(x);
    }
    const sorted = (xs: Iterable<[string, string]>): FacetChoice[] =>
      [...xs].map(([value, label]) => ({ value, label })).sort((a, b) => a.label.localeCompare(b.label));
    const same = (xs: Set<string>) => sorted([...xs].map((x) => [x, x] as [string, string]));
    return { family: sorted(family), brand: same(brand), supplier: same(supplier), tag: same(tag) };
  }, [hasCatalogue, list]);
  const customerPrices = useMemo(
    () => priceListPrices(priceLists, customer?.id, protocol.businessDate),
    [priceLists, customer?.id, protocol.businessDate],
  );
  const scaleRule = useMemo(() => scaleRuleFromProfile(profile), [profile]);
  const sounds = settings.registerSounds !== false;
  const regroup = useCallback(
    (lines: CartItem[]) => regroupQuantityOffers(lines.map(applyPriceTier), offers, profile.defaults.currency),
    [offers, profile.defaults.currency],
  );
  const trackedRef = useRef(tracked);
  trackedRef.current = tracked;
  const servicePlansRef = useRef(servicePlans);
  servicePlansRef.current = servicePlans;
  const warrantiesRef = useRef(warranties);
  warrantiesRef.current = warranties;
  const regroupRef = useRef(regroup);
  regroupRef.current = regroup;

  // Offers, catalogue prices, the customer or the day changed: the active cart is priced again.
  useEffect(() => {
    update((tl) => {
      const lines = activeCart(tl).lines;
      const repriced = repriceCart(lines, listById, customerPrices);
      const next = regroupRef.current([...repriced]);
      return next === lines || (repriced === lines && next.length === lines.length && next.every((l, i) => l === lines[i]))
        ? tl
        : changeLines(tl, [...next], { undoable: false });
    });
  }, [listById, customerPrices, update]);

  const readOptions = useCallback(async () => {
    try {
      const o = await callCore<Partial<PosOptions>>('pos_options_get');
      options.current = { ...DEFAULT_OPTIONS, ...(o ?? {}) };
      setStampEnabled(options.current.enableStampDuty);
    } catch (failure) {
      logFailure('sales options poll failed', failure);
    }
    return options.current;
  }, []);
  useEffect(() => {
    void readOptions();
    const timer = setInterval(() => void readOptions(), OPTIONS_POLL_MS);
    const onEvent = (e: Event) => {
      const detail = (e as CustomEvent<Partial<PosOptions>>).detail;
      if (detail && typeof detail === 'object') {
        options.current = { ...options.current, ...detail };
        setStampEnabled(options.current.enableStampDuty);
      }
    };
    window.addEventListener('kr-pos-options-updated', onEvent);
    const stop = subscribeLive(['settings'], () => void readOptions());
    return () => {
      clearInterval(timer);
      window.removeEventListener('kr-pos-options-updated', onEvent);
      stop();
    };
  }, [readOptions]);

  // While the payment dialog is open, the customer's balance and limit are read again;
  // an answer is applied only if the cart still has that customer.
  const paymentOpen = dialog?.kind === 'payment';
  const customerId = customer?.id;
  useEffect(() => {
    if (!paymentOpen || !customerId) return;
    let alive = true;
    const n = carts.current().active;
    callCore<CartCustomer[]>('get_contacts').then(
      (contacts) => {
        const fresh = Array.isArray(contacts) ? contacts.find((c) => c.id === customerId) : undefined;
        if (!alive || !fresh) return;
        update((tl) => (tl.assignedClients[n]?.id === customerId ? assignCustomer(tl, n, { ...tl.assignedClients[n], ...fresh }) : tl));
      },
      (failure) => logFailure('customer reload failed', failure),
    );
    return () => {
      alive = false;
    };
  }, [paymentOpen, customerId, carts, update]);

  // ---- Removed-lines journal -------------------------------------------------------
  const journalCall = useCallback(
    (line: CartItem, quantity: number, reason: 'deduct' | 'remove' | 'undo' | 'void') => {
      const s = protocol.session;
      return callCore('removed_lines_create', {
        line: {
          registerId,
          businessDate: protocol.businessDate,
          sessionId: s?.id ?? null,
          shiftId: protocol.shift?.id ?? null,
          userId: user.id,
          userName: user.name,
          productId: line.id,
          productName: line.name,
          quantity,
          unitPrice: line.price,
          lineTotal: quantity * line.price,
          reason,
          cartNumber: carts.current().active,
        },
      });
    },
    [registerId, protocol.session, protocol.businessDate, protocol.shift, user.id, user.name, carts],
  );
  const journal = useCallback(
    (line: CartItem, quantity: number, reason: 'deduct' | 'remove' | 'undo' | 'void') => {
      if (!(quantity > 0)) return;
      journalCall(line, quantity, reason).catch((failure) => logFailure('removed line report failed', failure));
    },
    [journalCall],
  );
  // A whole line out of the cart needs the right to void a sale. The core
  // checks it too: the line stays when the core refuses; any other failure
  // of the journal only goes to the console.
  const takeLineOut = useCallback(
    async (line: CartItem) => {
      const deny = () => {
        playTillSound('error', sounds);
        toast({ title: t('till.accessDenied'), description: t('till.accessDeniedText'), variant: 'destructive' });
      };
      if (!permissions.canVoidTransaction) {
        deny();
        return;
      }
      try {
        await journalCall(line, line.quantity, 'remove');
      } catch (failure) {
        if (isRightRefusal(failure)) {
          deny();
          return;
        }
        logFailure('removed line report failed', failure);
      }
      update((tl) => removeLine(tl, line.id, regroupRef.current));
    },
    [journalCall, permissions.canVoidTransaction, sounds, toast, t, update],
  );

  // ---- Adding products -------------------------------------------------------------
  const multiplierRef = useRef<{ value: () => number; reset: () => void }>({ value: () => 1, reset: () => {} });
  const addProduct = useCallback(
    (p: TillProduct, quantity: number, packVariantIndex: number | null, code?: string, asGiven = false, serials?: string[]) => {
      // A service priced by a plan asks for its amount first.
      const plan = p.productType === 'service' ? servicePlansRef.current.get(p.id) : undefined;
      if (plan?.kind === 'topup') {
        setDialog({ kind: 'topup', service: p, brackets: plan.brackets });
        return;
      }
      if (plan?.kind === 'repair') {
        // A cart handed over from a repair ticket prices that ticket.
        const source = activeCart(carts.current()).source;
        const ticket = source?.kind === 'repair' ? (repairTickets.current.get(source.id) ?? null) : null;
        setDialog({ kind: 'repair', service: p, ticket });
        return;
      }
      if (trackedRef.current.has(p.id) && !serials?.length) {
        setDialog({ kind: 'serials', product: p });
        return;
      }
      const onCart = new Set(activeCart(carts.current()).lines.flatMap((l) => l.serials ?? []));
      const repeated = serials?.find((x) => onCart.has(x));
      if (repeated) {
        playTillSound('error', sounds);
        toast({ title: t('till.serial.onSale', { serial: repeated }), variant: 'destructive' });
        return;
      }
      const multiplied = multiplierRef.current.value();
      const q = !asGiven && multiplied > 1 ? multiplied : quantity;
      const made =
        packVariantIndex !== null
          ? packVariantLine(p, packVariantIndex, q)
          : productLine(p, q, { priceList: customerPrices.get(p.id), barcode: code ?? null });
      if (!made) return;
      const line = serials?.length ? { ...made, quantity: serials.length, serials } : made;
      update((tl) => addLine(tl, line, regroupRef.current));
      multiplierRef.current.reset();
      setLastChange(null);
      playTillSound('scan', sounds);
      // The line itself shows the addition; a notice is kept for the article's own note.
      if (p.note && p.note.trim() !== '') toast({ title: p.note });
    },
    [update, toast, t, customerPrices, sounds, carts],
  );

  // ---- Repair tickets handed over from the repairs tab ----------------------------
  // The tickets behind the carts' repair sources, for the repair line's name and labour.
  const repairTickets = useRef(new Map<string, RepairTicketRef>());
  const listRef = useRef(list);
  listRef.current = list;
  const takeRepair = useCallback(
    async (ticket: RepairTicket) => {
      const refuseNoCart = () => toast({ title: t('till.repair.noFreeCart'), variant: 'destructive' });
      if (freeCartForRepair(carts.current()) === null) {
        refuseNoCart();
        return;
      }
      let service: TillProduct | undefined = findRepairService(listRef.current, servicePlansRef.current);
      if (!service) {
        try {
          const record = newRepairService();
          const stored = await invokeAsSignedIn<Product | null>('upsert_product', { product: record, actorId: user.id, actorName: user.name });
          const made: Product = stored && typeof stored === 'object' ? { ...record, ...stored } : record;
          const plans = plansWithRepair(await callCore('settings_get', { key: SERVICE_PLANS_KEY }), made.id);
          await invokeAsSignedIn('settings_save', { key: SERVICE_PLANS_KEY, value: plans });
          const read = readServicePlans(plans);
          servicePlansRef.current = read;
          setServicePlans(read);
          sendPageEvent('kr-service-plans-updated', plans);
          catalogueCache().noteWritten([made.id]);
          sendPageEvent(PAGE_EVENTS.productsUpdated, { written: [made.id] });
          service = made;
        } catch (failure) {
          logFailure('repair service creation failed', failure);
          toast({ title: t('till.repair.serviceFailed'), variant: 'destructive' });
          return;
        }
      }
      let customer: CartCustomer | null = null;
      if (ticket.customerId) {
        const contacts = await callCore<CartCustomer[]>('get_contacts').catch((failure) => {
          logFailure('contacts load failed', failure);
          return [] as CartCustomer[];
        });
        customer = (Array.isArray(contacts) ? contacts : []).find((c) => c.id === ticket.customerId) ?? {
          id: ticket.customerId,
          name: ticket.customerName,
          phone: ticket.customerPhone,
        };
      }
      // The carts may have changed while the service and the customer were fetched.
      const n = freeCartForRepair(carts.current());
      if (n === null) {
        refuseNoCart();
        return;
      }
      const ref: RepairTicketRef = { number: String(ticket.number ?? ''), device: String(ticket.device ?? ''), quote: Number(ticket.quote) };
      repairTickets.current.set(ticket.id, ref);
      update((tl) => setCartSource(assignCustomer(switchCart(tl, n), n, customer), n, { id: ticket.id, kind: 'repair', label: ref.number }));
      setDialog({ kind: 'repair', service, ticket: ref });
    },
    [carts, update, toast, t, user.id, user.name],
  );
  useEffect(() => onRepairHandedToTill((ticket) => void takeRepair(ticket)), [takeRepair]);

  const unknown = useCallback(
    (title: string, detail: string, values: Record<string, unknown>) => {
      playTillSound('error', sounds);
      toast({ title: t(title, values), description: t(detail, values), variant: 'destructive' });
    },
    [sounds, toast, t],
  );

  const scanned = useCallback(
    async (code: string) => {
      let r = resolveCode(codeMap, code, scaleRule);
      if (r.kind === 'receipt') {
        // A known receipt opens the sales journal on its sale.
        const sale = await callCore<Sale | null>('sale_find', { receipt: r.code }).catch(() => null);
        if (sale) {
          if (permissions.canViewSalesHistory) setDialog({ kind: 'journal', sale });
          else toast({ title: t('till.accessDenied'), variant: 'destructive' });
          return;
        }
        r = r.otherwise;
      }
      if (r.kind === 'serial') {
        const serial = normalizeSerial(code);
        const units = await callCore<ProductUnit[]>('product_units_find', { query: code }).catch(() => []);
        const unit = (Array.isArray(units) ? units : []).find((u) => normalizeSerial(u.serial) === serial);
        const product = unit && listById.get(unit.productId);
        if (unit && unit.status === 'sold') {
          playTillSound('error', sounds);
          const facts = [
            t('till.serial.soldOn', { date: formatBusinessDate(unit.soldAt ?? '', language) }),
            unit.customerName ?? '',
            unit.warrantyUntil ? t('till.serial.warranty', { date: formatBusinessDate(unit.warrantyUntil, language) }) : '',
          ].filter((x) => x !== '');
          toast({ title: `${unit.productName} · ${serial}`, description: facts.join(' · '), variant: 'destructive' });
          return;
        }
        if (product) {
          addProduct(product, 1, null, undefined, true, [serial]);
          return;
        }
        r = r.otherwise;
      }
      switch (r.kind) {
        case 'product':
          // A weighed article asks its weight, as when picked by name; a scale label carries it.
          if (r.packVariantIndex === null && r.quantity === 1 && isWeighed(r.product)) setDialog({ kind: 'weighed', product: r.product, code: r.code });
          else addProduct(r.product, r.quantity, r.packVariantIndex, r.code);
          break;
        case 'scale':
          addProduct(r.product, r.quantity, null, r.code, true);
          break;
        case 'unknown-scale':
          unknown('tillInput.unknownPlu', 'tillInput.unknownPluDetail', { plu: r.plu, code: r.code });
          break;
        case 'unknown':
          // Offered by "Ajouter un code-barres" in the line menu.
          lastUnknown.current = r.code;
          unknown('tillInput.unknownCode', 'tillInput.unknownCodeDetail', { code: r.code });
          break;
      }
    },
    [codeMap, scaleRule, addProduct, unknown, toast, t, listById, sounds, language, permissions.canViewSalesHistory],
  );

  // ---- Quick keys: kept in the settings document, sorted by page then slot ------------
  const saveQuickSetup = useCallback((next: { keys?: QuickKey[]; pages?: QuickKeyPage[] }) => {
    void patchSettingsDoc({
      ...(next.keys ? { quickKeys: next.keys } : {}),
      ...(next.pages ? { quickKeyPages: next.pages } : {}),
    });
    setSettingsTick((n) => n + 1);
  }, []);

  const picked = useCallback(
    (pick: LookupPick) => {
      const slot = search?.assignSlot;
      setSearch(null);
      if (slot !== undefined) {
        // The key keeps the multiplier as its quantity.
        const quantity = multiplierRef.current.value();
        saveQuickSetup({ keys: assignQuickKey(quickKeys, quickPage, slot, pick.product.id, quantity) });
        multiplierRef.current.reset();
        return;
      }
      if (pick.packVariantIndex === null && isWeighed(pick.product)) {
        setDialog({ kind: 'weighed', product: pick.product });
        return;
      }
      addProduct(pick.product, pick.quantity, pick.packVariantIndex, pick.code);
    },
    [addProduct, search, saveQuickSetup, quickKeys, quickPage],
  );

  const quickKey = useCallback(
    (key: QuickKey | undefined) => {
      const product = key && listById.get(key.productId);
      if (!key || !product) {
        playTillSound('error', sounds);
        return;
      }
      addProduct(product, key.quantity > 0 ? key.quantity : 1, null);
    },
    [listById, addProduct, sounds],
  );

  // ---- Context of a recorded operation -----------------------------------------------
  const context = useCallback(async (): Promise<TillContext | undefined> => {
    const session = await protocol.ensureSession();
    if (!session) return undefined;
    return {
      registerId,
      businessDate: session.businessDate || protocol.businessDate,
      sessionId: session.id,
      shiftId: protocol.shift?.id ?? null,
      cashier: owner,
    };
  }, [protocol, registerId, owner]);

  // ---- Checkout ---------------------------------------------------------------------
  const checkout = useCallback(
    async (choice: PaymentChoice, print: 'auto' | 'print' | 'skip' = 'auto') => {
      const start = carts.current();
      const n = start.active;
      const lines = start.carts[n].lines;
      if (lines.length === 0 || running.current) return;
      const priced = checkAllPriced(lines);
      if (!priced.ok) {
        setDialog(null);
        const { title, detail, values } = priced.refusal;
        toast({ title: t(title, values), description: detail && t(detail, values), variant: 'destructive' });
        return;
      }
      if (choice.method === 'credit' && !start.assignedClients[n]) {
        setDialog({ kind: 'customer' });
        return;
      }
      running.current = true;
      setPaying(true);
      try {
        const opts = await readOptions();
        let confirmedNoStock = false;
        if (!opts.financialOnlyMode) {
          const short = shortProducts(saleItems(lines, protocol.businessDate), (id) => {
            const p = listById.get(id);
            return p ? { stock: p.stock, service: p.productType === 'service' } : undefined;
          });
          if (short.length > 0 && !opts.allowNegativeStock) {
            toast({ title: t('till.pay.stockShort'), description: t('till.pay.stockShortText'), variant: 'destructive' });
            return;
          }
          if (short.length > 0 && opts.confirmSalesWithoutStock) {
            if (!(await questions.confirm({ title: t('till.pay.stockConfirm', { count: short.length }) }))) return;
            confirmedNoStock = true;
          }
        }
        const ctx = await context();
        if (!ctx) return;
        const { till: withAttempt, attemptId } = ensureAttemptId(carts.current(), newAttemptId);
        update(() => withAttempt);
        const payload = checkoutPayload(
          withAttempt,
          attemptId,
          ctx,
          { method: choice.method, creditLimitOverride: choice.override, confirmedNoStock, deposit: choice.deposit },
          new Date(),
          (productId) => warrantiesRef.current[productId] ?? 0,
        );
        let sale: unknown;
        try {
          sale = await callCore('sales_finalize_register_checkout', { payload });
        } catch (failure) {
          // The cart, its customer and its attempt id stay as they were: a
          // retry on the unchanged cart sends the same id.
          setDialog(null);
          playTillSound('error', sounds);
          toast({ title: t('till.pay.failed'), description: failureMessage(failure), variant: 'destructive' });
          return;
        }
        sendPageEvent(PAGE_EVENTS.salesUpdated, { saved: sale });
        cash.reload();
        update((tl) => clearPaidCart(tl, n));
        setDialog(null);
        const customerName = start.assignedClients[n]?.name ?? '';
        const given = choice.method === 'cash' ? choice.received : undefined;
        // The recorded total carries the stamp duty the core added to a cash sale.
        const recordedTotal = typeof (sale as Sale)?.total === 'number' ? (sale as Sale).total : payload.sale.total;
        const covered = given !== undefined && given >= recordedTotal - 0.005;
        const units: Record<string, string> = {};
        for (const l of lines) {
          const unit = listById.get(l.id)?.unit;
          if (unit) units[l.id] = unit;
        }
        if (hasCatalogue) {
          // A catalogue-pane layout prints a delivery note in place of the receipt.
          if (print !== 'skip')
            void printDeliveryNoteAfterSale(sale as Sale, language, profile.defaults.currency, (args) =>
              invokeAsSignedIn('delivery_note_issue', args),
            ).then(({ failure }) => {
              if (failure !== undefined)
                toast({
                  title: t('till.delivery.failed'),
                  description: `${failureMessage(failure)} — ${t('till.delivery.failedText')}`,
                  variant: 'destructive',
                });
            });
        } else void printAfterSale(
          sale as Sale,
          print,
          language,
          profile.defaults.currency,
          {
            customerName,
            cash: covered ? { given: roundCents(given), change: roundCents(given - recordedTotal) } : null,
            paidNow: choice.method === 'credit' ? (choice.deposit ?? 0) : null,
            creditUsed: choice.method === 'credit' ? (choice.creditUsed ?? 0) : null,
            units,
          },
          t('till.pay.noPrinter'),
        ).then(({ notice }) => {
          if (notice) toast({ title: notice.title, description: notice.message, variant: notice.destructive ? 'destructive' : 'default' });
        });
        playTillSound('success', sounds);
        const change =
          choice.method === 'cash'
            ? choice.received !== undefined
              ? roundCents(choice.received - recordedTotal)
              : 0
            : (choice.change ?? 0);
        const changeText = change > 0.005 ? t('till.pay.doneChange', { amount: money(change) }) : undefined;
        setLastChange(change > 0.005 ? change : null);
        const depositText =
          choice.method === 'credit' && (choice.deposit ?? 0) > 0
            ? t('till.pay.doneDeposit', {
                amount: money(choice.deposit),
                rest: money(choice.remainder ?? roundCents(payload.sale.total - (choice.deposit ?? 0))),
                name: customerName,
              })
            : undefined;
        toast({ title: t('till.pay.done'), description: [depositText, changeText].filter(Boolean).join(' · ') || undefined });
      } finally {
        running.current = false;
        setPaying(false);
      }
    },
    [carts, update, toast, t, readOptions, protocol.businessDate, listById, questions, context, cash, money, sounds, language, profile.defaults.currency, hasCatalogue],
  );

  const returnAttempt = useRef<Attempt | null>(null);
  const refund = useCallback(
    async (lines: CartItem[], wholeCart: boolean, reason: string) => {
      if (running.current) return;
      running.current = true;
      setPaying(true);
      try {
        const ctx = await context();
        if (!ctx) return;
        const now = carts.current();
        // The same return sent again (its reply lost) keeps its attempt id.
        returnAttempt.current = keptAttempt(
          returnAttempt.current,
          JSON.stringify([now.active, lines.map((l) => [l.id, l.quantity, l.price]), reason]),
          newAttemptId,
        );
        const payload = returnPayload(now, lines, returnAttempt.current.id, ctx, reason, new Date());
        try {
          const recorded = await callCore<Sale>('sales_finalize_register_checkout', { payload });
          void printAfterSale(recorded, 'auto', language, profile.defaults.currency, { customerName: now.assignedClients[now.active]?.name }, '').then(
            ({ notice }) => notice && toast({ title: notice.title, description: notice.message, variant: 'destructive' }),
          );
        } catch (failure) {
          toast({ title: t('till.return.failed'), description: failureMessage(failure), variant: 'destructive' });
          return;
        }
        const ids = new Set(lines.map((l) => l.id));
        update((tl) => {
          const next = changeLines(tl, activeCart(tl).lines.filter((l) => !ids.has(l.id)), { undoable: false });
          return wholeCart ? assignCustomer(next, tl.active, null) : next;
        });
        cash.reload();
        setDialog(null);
        toast({ title: t('till.return.done') });
      } finally {
        running.current = false;
        setPaying(false);
      }
    },
    [context, carts, update, cash, toast, t],
  );

  // ---- Actions ----------------------------------------------------------------------
  const selected = cart.lines.find((l) => l.id === cart.selectedId);
  const notYet = () => toast({ title: t('till.notAvailable') });

  const run = useCallback(
    (key: ActionKey) => {
      const action = TILL_ACTIONS.find((a) => a.key === key);
      if (!action) return;
      if (!allowed(action, permissions)) {
        toast({ title: t('till.accessDenied'), description: t('till.accessDeniedText'), variant: 'destructive' });
        return;
      }
      const now = carts.current();
      const c = activeCart(now);
      const sel = c.lines.find((l) => l.id === c.selectedId);
      switch (key) {
        case 'action.add':
          if (sel) update((tl) => setQuantity(tl, sel.id, sel.quantity + 1, regroupRef.current));
          break;
        case 'action.deduct':
          if (!sel) break;
          if (sel.quantity > 1) {
            journal(sel, 1, 'deduct');
            update((tl) => setQuantity(tl, sel.id, sel.quantity - 1, regroupRef.current));
          } else void takeLineOut(sel);
          break;
        case 'action.remove':
          if (sel) void takeLineOut(sel);
          break;
        case 'action.discount':
          if (c.lines.length > 0) setDialog({ kind: 'discount', type: 'percent' });
          break;
        case 'action.gift':
          if (sel) update((tl) => changeLines(tl, activeCart(tl).lines.map((l) => (l.id === sel.id ? { ...l, price: 0 } : l))));
          break;
        case 'action.void':
          if (c.lines.length === 0) break;
          void questions
            .confirm({
              title: t('till.void.confirmTitle'),
              description: t('till.void.confirmText', { count: c.lines.length }),
              confirmLabel: t('till.void.confirm'),
              destructive: true,
            })
            .then((yes) => {
              if (!yes) return;
              // The lines of the cart as it is when the cashier says yes.
              for (const l of activeCart(carts.current()).lines) journal(l, l.quantity, 'void');
              update((tl) => voidCart(tl, NO_DISCOUNT));
            });
          break;
        case 'action.return':
          if (c.lines.length === 0) break;
          setDialog({ kind: 'return', lines: sel ? [sel] : c.lines, wholeCart: !sel });
          break;
        case 'action.quantity':
          if (sel) setDialog({ kind: 'quantity' });
          break;
        case 'action.payment':
          if (c.lines.length === 0) break;
          if (options.current.skipQuickSaleConfirm && !now.assignedClients[now.active]) void checkout({ method: 'cash' });
          else setDialog({ kind: 'payment' });
          break;
        case 'action.deposit':
        case 'action.drawer': {
          const refused = cashRefusal(key, permissions);
          if (refused) {
            toast({ title: t('till.accessDenied'), description: t(refused), variant: 'destructive' });
            break;
          }
          setDialog({ kind: 'cash', type: key === 'action.deposit' ? 'add' : 'remove' });
          break;
        }
        case 'action.prixLibre':
          setDialog({ kind: 'freePrice' });
          break;
        case 'action.mergeCarts':
          setDialog({ kind: 'carts' });
          break;
        case 'action.treasury':
        case 'action.stop':
          protocol.setDrawerOpen(true);
          break;
        case 'action.client':
          setDialog({ kind: 'customer' });
          break;
        case 'action.salesHistory':
          setDialog({ kind: 'journal' });
          break;
        case 'action.printDraft':
          setDialog({ kind: 'documents' });
          break;
        case 'action.undo': {
          const back = undo(now);
          if (!back) {
            toast({ title: t('till.nothingToUndo') });
            break;
          }
          // What the undo takes off a line leaves the cart, and is journalled as such.
          const before = new Map(activeCart(back).lines.map((l) => [l.id, l.quantity] as const));
          for (const l of c.lines) journal(l, l.quantity - (before.get(l.id) ?? 0), 'undo');
          update(() => back);
          playTillSound('scan', sounds);
          break;
        }
        case 'action.lock':
          setLocked(true);
          break;
        case 'action.openLoose':
          if (sel && canOpenLoose(sel)) setDialog({ kind: 'loose', line: sel });
          break;
        case 'action.quickSaleTicket':
          void checkout({ method: 'cash' }, 'print');
          break;
        case 'action.quickSaleNoTicket':
          void checkout({ method: 'cash' }, 'skip');
          break;
        default:
          notYet();
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [permissions, carts, update, journal, takeLineOut, checkout, protocol, toast, t, sounds, questions],
  );

  // ---- Line menu ----------------------------------------------------------------------
  const openLineMenu = (lineId: string, at?: { x: number; y: number }) => {
    update((tl) => selectLine(tl, lineId));
    setDialog({ kind: 'lineMenu', lineId, ...(at ? { at } : {}) });
  };

  const chooseLineEntry = (line: CartItem, entry: LineMenuEntry) => {
    setDialog(null);
    switch (entry) {
      case 'quantity':
        run('action.quantity');
        break;
      case 'discount':
        run('action.discount');
        break;
      case 'gift':
        run('action.gift');
        break;
      case 'openLoose':
        run('action.openLoose');
        break;
      case 'addBarcode':
        setDialog({ kind: 'addBarcode', lineId: line.id });
        break;
      case 'copyBarcode': {
        const code = line.barcode ?? '';
        const copied = navigator.clipboard ? navigator.clipboard.writeText(code) : Promise.reject(new Error('no clipboard'));
        copied.then(
          () => toast({ title: t('till.lineMenu.copied'), description: code }),
          () => toast({ title: t('till.lineMenu.copyFailed'), variant: 'destructive' }),
        );
        break;
      }
      case 'remove':
        run('action.remove');
        break;
      case 'printPrice': {
        const ticket = basketTicketLine(line, catalogue.find((p) => p.id === productIdOfLine(line)), currencyLabel(profile.defaults.currency, language));
        if (ticket) setDialog({ kind: 'printPrice', ticket });
        break;
      }
      default:
        notYet();
    }
  };

  // ---- Navigation: control area, language, printer test ------------------------------
  // The control area is the shell's (as Alt+G): the first management screen
  // this account may see, or the shell's denial.
  const openControl = () => {
    const to = controlTarget({ openMode: store.isOpenMode, account: store.currentUser }, '/register');
    if (to) navigate(to);
    else toast({ title: t('shortcuts.denied', { label: t('shortcuts.control') }), description: t('shortcuts.deniedText'), variant: 'destructive' });
  };

  const switchLanguage = () => {
    const next = nextLanguage(language);
    if (preferences.current) preferences.write('me', 'language', next);
    else void patchSettingsDoc({ language: next });
  };

  const printerTest = async () => {
    const result = await printTestReceipt({
      identity: readShopIdentity(),
      settings: readPrintSettings(readSettingsDoc()),
      tillLanguage: language,
      currency: profile.defaults.currency,
    });
    if (result.notice) toast({ title: result.notice.title, description: result.notice.message || undefined, variant: 'destructive' });
    else toast({ title: t('till.nav.printerTestSent') });
  };

  // ---- Keyboard ---------------------------------------------------------------------
  const onKey = useCallback(
    (a: TillKeyAction) => {
      const tl = carts.current();
      const lines = activeCart(tl).lines;
      const at = lines.findIndex((l) => l.id === activeCart(tl).selectedId);
      switch (a.kind) {
        case 'scan':
          if (a.closeSearch) setSearch(null);
          void scanned(a.code);
          break;
        case 'search':
          if (hasCatalogue) {
            // The catalogue pane's entry field takes the letter instead of the search strip.
            setCatalogueSeed((s) => ({ char: a.char, n: (s?.n ?? 0) + 1 }));
            document.querySelector<HTMLInputElement>(`[${CATALOGUE_ENTRY_ATTRIBUTE}]`)?.focus();
          } else setSearch({ initial: a.char });
          break;
        case 'lineMenu':
          if (at >= 0) setDialog({ kind: 'lineMenu', lineId: lines[at].id });
          break;
        case 'scaleKeypad':
          setDialog({ kind: 'scaleKeypad' });
          break;
        case 'quickKey':
          // Key 1 is the page's first slot; Alt+0 is key 10.
          quickKey(keyAt(quickKeys, quickPage, a.number - 1));
          break;
        case 'action':
          run(a.action as ActionKey);
          break;
        case 'deleteLine':
          run('action.remove');
          break;
        case 'undo':
          run('action.undo');
          break;
        case 'escape':
          update((x) => selectLine(x, null));
          break;
        case 'selection': {
          if (lines.length === 0) break;
          const next =
            a.move === 'first' ? 0 : a.move === 'last' ? lines.length - 1 : (Math.max(at, 0) + (a.move === 'down' ? 1 : -1) + lines.length) % lines.length;
          update((x) => selectLine(x, lines[next].id));
          break;
        }
        case 'cart': {
          const n = ((((tl.active - 1 + a.move) % 6) + 6) % 6) + 1;
          update((x) => switchCart(x, n as CartNumber));
          break;
        }
        default:
          notYet();
      }
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [carts, scanned, run, update, quickKey, quickKeys, quickPage, hasCatalogue],
  );
  const { multiplier, resetMultiplier } = useTillKeyboard({
    enabled: !protocol.blocked,
    locked,
    hotKeys: keys,
    dialogOpen: () => dialog !== null || search !== null || protocol.drawerOpen,
    onAction: onKey,
  });
  multiplierRef.current = { value: () => multiplierValue(multiplier), reset: resetMultiplier };

  // ---- Leaving ----------------------------------------------------------------------
  const signOut = useCallback(() => {
    store.logout();
    navigate('/');
  }, [store, navigate]);

  const pause = async () => {
    const yes = await questions.confirm({
      title: t('till.pause.confirmTitle'),
      description: t('till.pause.confirmText'),
      confirmLabel: t('till.pause.confirm'),
    });
    if (!yes) return;
    protocol.setSession(null);
    signOut();
  };

  // ---- Render -----------------------------------------------------------------------
  const disabled = protocol.blocked;
  const canSeeBalance = permissions.canViewOwnExpectedCash;
  const columns = actionColumns(actionsWidth);
  // The measured unit of a line's article ("kg"…), null for pieces and lines without an article.
  const unitOfLine = (lineId: string) => {
    const p = listById.get(lineId);
    return p ? measuredUnit(p.unit) : null;
  };
  const cartCell = (l: CartItem, column: CartColumn) => {
    switch (column) {
      case 'product': {
        const badge = l.priceTier === 'price-list' ? l.priceListName : l.priceTier === 'promotion' ? l.promotionRuleName : undefined;
        return (
          <>
            {l.name}
            {l.shelf ? <span className="muted"> {t('till.shelf', { shelf: l.shelf })}</span> : null}
            {badge ? <span className="till-badge"> {badge}</span> : null}
            {isUnpricedLine(l) && <span className="destructive"> {t('till.unpriced')}</span>}
            {l.price === 0 && !isUnpricedLine(l) && <span> {t('till.gift')}</span>}
          </>
        );
      }
      case 'code':
        return l.barcode ?? '';
      case 'quantity':
        // The number itself opens the quantity dialog; the rest of the row only selects.
        return (
          <button
            type="button"
            className="till-qty"
            onClick={(e) => {
              e.stopPropagation();
              update((tl) => selectLine(tl, l.id));
              setDialog({ kind: 'quantity' });
            }}
          >
            {unitOfLine(l.id) ? measuredText(l.quantity, unitOfLine(l.id)!, language) : formats.quantity(l.quantity)}
          </button>
        );
      case 'stock': {
        const id = productIdOfLine(l);
        const p = listById.get(id);
        if (!p || p.productType === 'service' || l.productType === 'service') return '';
        if (!layout.basketStock) return formats.quantity(p.stock);
        const s = stockAfterCart(cart.lines, id, p.stock, (lineId) => productIdOfLine({ id: lineId } as CartItem));
        return (
          <span className={s.short ? 'destructive' : undefined}>
            {formats.quantity(s.left)} <span className="muted">{t('till.stock.of', { count: formats.quantity(s.onHand) })}</span>
          </span>
        );
      }
      case 'cost':
        return typeof l.cost === 'number' ? amount(l.cost) : '';
      case 'unitPrice':
        return (
          <>
            {(l.originalPrice ?? l.price) > l.price && <s className="muted">{amount(l.originalPrice)}</s>} {amount(l.price)}
          </>
        );
      case 'total':
        return amount(l.quantity * l.price);
    }
  };
  const quantities = footerQuantities(cart.lines, unitOfLine);
  const quantityText =
    quantities.measured.length === 0
      ? formats.quantity(quantities.pieces)
      : [
          ...(quantities.pieces !== 0 ? [t('till.footer.pieces', { count: formats.quantity(quantities.pieces) })] : []),
          ...quantities.measured.map((m) => measuredText(m.quantity, m.unit, language)),
        ].join(' · ');
  const menuLine = dialog?.kind === 'lineMenu' || dialog?.kind === 'addBarcode' ? cart.lines.find((l) => l.id === dialog.lineId) : undefined;
  const menuProduct = menuLine ? listById.get(productIdOfLine(menuLine)) : undefined;

  return (
    <div
      className={`till${hasCatalogue ? ' till-with-catalogue' : ''}`}
      dir={dir}
      data-testid="till"
      data-blocked={disabled ? 'true' : 'false'}
      style={{ ['--till-catalogue-w' as string]: `${catalogueWidth}px`, ['--till-actions-w' as string]: `${actionsWidth}px` }}
    >
      <header className="till-head">
        <h1 className="till-title">{t('screen.register')}</h1>
        <strong>{user.name}</strong> · {protocol.businessDate} · {formatTime(now, language, { hour: '2-digit', minute: '2-digit', second: '2-digit' })}
        <span className="muted" data-tour="register.session">
          {' '}
          ·{' '}
          {protocol.session
            ? t('till.sessionSince', {
                time: sessionStart(protocol.session.startTime),
                duration: sessionLength(protocol.session.startTime, now),
              })
            : protocol.shift
              ? t('till.sessionAtFirstOperation')
              : t('till.noSession')}
        </span>
        <nav className="till-nav">
          <button type="button" onClick={openControl} data-testid="till-control">
            {t('shortcuts.control')}
          </button>
          <button type="button" onClick={() => setDialog({ kind: 'phone' })} data-testid="till-connect-phone">
            {t('tillInput.connectPhone')}
          </button>
          <button type="button" onClick={switchLanguage} title={t('till.nav.language')} data-testid="till-language">
            {language.toUpperCase()}
          </button>
          <button type="button" onClick={() => void printerTest()} data-testid="till-printer-test">
            {t('till.nav.printerTest')}
          </button>
          <button type="button" onClick={() => navigate('/settings')}>
            {t('till.nav.settings')}
          </button>
          <button type="button" onClick={() => void pause()} data-testid="till-pause">
            {t('till.pauseSession')}
          </button>
        </nav>
      </header>

      {hasCatalogue && (
        <>
          <aside className="till-catalogue">
            <CataloguePane
              rows={catalogueRows}
              disabled={disabled}
              facets={facets}
              seed={catalogueSeed}
              onPick={(pick) => {
                // A quantity typed before the name ("1,5*") is the weight; else the weight is asked.
                if (pick.quantity === 1 && pick.packVariantIndex === null && isWeighed(pick.product))
                  setDialog({ kind: 'weighed', product: pick.product });
                else addProduct(pick.product, pick.quantity, pick.packVariantIndex, pick.code, pick.quantity !== 1);
              }}
            />
          </aside>
          <div className="till-catalogue-resizer">
            <PaneResizer piece="catalogue" width={catalogueWidth} userId={user.id} locked={panelsLocked} onWidth={setCatalogueWidth} />
          </div>
        </>
      )}

      {carts.restored && (
        <div className="till-banner" role="status" data-testid="restored-banner">
          <strong>{t('till.restored.title')}</strong>{' '}
          {t('till.restored.count', { count: carts.restored.count, time: sessionStart(carts.restored.updatedAt) })} ·{' '}
          {t('till.restored.text')}
          <button type="button" aria-label={t('common.close')} onClick={() => carts.setRestored(null)}>
            ×
          </button>
        </div>
      )}

      {(cart.source?.kind === 'proforma' || cart.source?.kind === 'order') && (
        <div className="till-banner" role="status" data-testid="document-banner">
          {t(cart.source.kind === 'order' ? 'journal.docs.banner.order' : 'journal.docs.banner.proforma', { id: cart.source.label })}{' '}
          <button type="button" onClick={() => update((tl) => detachSource(tl, tl.active))}>
            {t('journal.docs.detach')}
          </button>
        </div>
      )}
      {cart.source?.kind === 'repair' && (
        <div className="till-banner" role="status" data-testid="repair-banner">
          {t('till.repair.banner', { number: cart.source.label })}
        </div>
      )}

      <nav className="till-tabs" aria-label={t('till.cartTabs')} data-tour="register.cart-tabs">
        {CART_NUMBERS.map((n) => (
          <button
            key={n}
            type="button"
            className={n === till.active ? 'primary' : ''}
            onClick={() => update((tl) => switchCart(tl, n))}
            data-testid={`cart-tab-${n}`}
            data-tour={`register.cart-tab-${n}`}
          >
            {till.assignedClients[n]?.name ?? t('till.client', { number: n })}
            {n !== till.active && till.carts[n].lines.length > 0 ? ' •' : ''}
          </button>
        ))}
      </nav>

      {search ? (
        <ProductLookup
          index={searchIndex}
          codeMap={codeMap}
          view={layout.searchResults}
          disabled={disabled}
          initialText={search.initial}
          autoFocus
          onPick={picked}
          onCode={(code) => {
            setSearch(null);
            void scanned(code);
          }}
          onClose={() => setSearch(null)}
        />
      ) : (
        <input
          className="till-search"
          disabled={disabled}
          readOnly
          placeholder={disabled ? t('till.disabledHint') : t('till.search')}
          onFocus={() => !disabled && setSearch({ initial: '' })}
          data-testid="till-search"
        />
      )}
      <MultiplierBadge multiplier={multiplier} />

      <div className="till-cart" ref={cartPane} data-tour="register.cart">
      <table data-testid="cart">
        <colgroup>
          {cartColumns.map((c) => (
            <col key={c.column} style={{ width: `${c.percent}%` }} />
          ))}
        </colgroup>
        <thead>
          <tr>
            {cartColumns.map((c) => (
              <th key={c.column}>{t(COLUMN_TEXT[c.column])}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {cart.lines.length === 0 ? (
            <tr>
              <td colSpan={cartColumns.length} className="muted">
                {t('till.emptyCart')}
              </td>
            </tr>
          ) : (
            cart.lines.map((l) => (
              <tr
                key={l.id}
                className={l.id === cart.selectedId ? 'selected' : ''}
                onClick={() => update((tl) => selectLine(tl, l.id))}
                onContextMenu={(e) => {
                  e.preventDefault();
                  if (!disabled) openLineMenu(l.id, { x: e.clientX, y: e.clientY });
                }}
                data-testid="cart-line"
                data-tour="register.cart-line"
              >
                {cartColumns.map(({ column }) => (
                  <td key={column} data-col={column}>
                    {cartCell(l, column)}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
      </div>

      <section className="till-tiles">
        {!layout.hiddenSummaryTiles.has('net') && (
          <div>
            {t('till.tile.net')} <strong>{money(totals.net)}</strong>
          </div>
        )}
        {!layout.hiddenSummaryTiles.has('vat') && (
          <div>
            {t('till.tile.vat')} <strong>{money(totals.vat)}</strong>
          </div>
        )}
        {!layout.hiddenSummaryTiles.has('discount') && (
          <div>
            {t('till.tile.discount')}{' '}
            <strong>
              {totals.savings <= 0.004 ? amount(0) : `-${amount(totals.savings)}`}
              {till.discount.type === 'percent' && till.discount.value > 0 ? ` (${till.discount.value}%)` : ''}
            </strong>
          </div>
        )}
        {/* The total is never hidden: it is what the customer pays. */}
        <div className="till-tile-total">
          {t('till.tile.total')} <strong data-testid="till-total" data-tour="register.total">{money(totals.total)}</strong>
        </div>
        {lastChange !== null && (
          <div className="till-tile-change" role="status" data-testid="till-change">
            {t('till.pay.change')} <strong>{money(lastChange)}</strong>
          </div>
        )}
      </section>
      <footer className="till-footer muted">
        {[
          layout.hiddenFooterItems.has('articles') ? null : t('till.footer.articles', { count: cart.lines.length }),
          layout.hiddenFooterItems.has('quantity')
            ? null
            : t('till.footer.quantity', { count: quantityText }),
          layout.hiddenFooterItems.has('float') ? null : t('till.footer.float', { amount: money(protocol.shift?.openingFloat ?? 0) }),
          layout.hiddenFooterItems.has('balance') ? null : canSeeBalance ? t('till.footer.balanceSeeDrawer') : t('till.footer.balanceHidden'),
        ]
          .filter((x) => x !== null)
          .join(' · ')}
      </footer>

      <div className="till-actions-resizer">
        <PaneResizer piece="actions" width={actionsWidth} userId={user.id} locked={panelsLocked} direction={-1} onWidth={setActionsWidth} />
      </div>
      <div className="till-side">
      <div className="till-quick-keys">
        <ProductButtons
          pages={quickPages}
          activePageId={quickPage}
          keys={quickKeys}
          products={listById}
          columns={layout.quickKeyColumns}
          showPictures={layout.quickKeyPictures}
          disabled={disabled}
          editing={editingKeys}
          onPress={quickKey}
          onPageChange={setQuickPage}
          onAssign={(slot) => setSearch({ initial: '', assignSlot: slot })}
          onClear={(slot) => saveQuickSetup({ keys: clearQuickKey(quickKeys, quickPage, slot) })}
          onSwap={(from, to) => saveQuickSetup({ keys: swapQuickKeys(quickKeys, quickPage, from, to) })}
          onAddPage={() => {
            const pages = addQuickKeyPage(quickPages);
            saveQuickSetup({ pages });
            setQuickPage(pages[pages.length - 1].id);
          }}
          onRenamePage={(id, name) => saveQuickSetup({ pages: renameQuickKeyPage(quickPages, id, name) })}
          onDeletePage={(id) => {
            const page = quickPages.find((p) => p.id === id);
            if (!page) return;
            void questions.confirm({ title: t('tillInput.deletePage', { name: page.name }) }).then((yes) => {
              if (!yes) return;
              const next = deleteQuickKeyPage(quickPages, quickKeys, id);
              saveQuickSetup({ keys: next.keys, pages: next.pages });
              if (quickPage === id) setQuickPage(next.pages[0].id);
            });
          }}
        />
        <button type="button" className="till-keys-edit" disabled={disabled} onClick={() => setEditingKeys((e) => !e)} aria-pressed={editingKeys}>
          {editingKeys ? t('till.nav.doneQuickKeys') : t('till.nav.editQuickKeys')}
        </button>
      </div>
      <div
        className="till-actions"
        style={{
          gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
          fontSize: `${actionButtonScale(actionsWidth / columns)}em`,
        }}
      >
        {TILL_ACTIONS.filter((a) => !hidden.has(a.key)).map((a) => {
          // Cash in or out without its right is refused before any amount is typed, and the key says why.
          const refusedKey = cashRefusal(a.key, permissions);
          const refused = refusedKey ? t(refusedKey) : undefined;
          return (
            <button
              key={a.key}
              type="button"
              disabled={disabled || paying || refused !== undefined}
              className={a.key === 'action.payment' ? 'primary' : ''}
              onClick={() => run(a.key)}
              title={refused}
              data-action={a.key}
              data-tour={`register.${a.key}`}
            >
              <span className="till-action-label">
                {(!allowed(a, permissions) || refused) && <Icon name="lock" size={14} className="inline-icon" />}
                {t(`till.${a.key}`)}
              </span>
              {refused && <small className="till-action-reason">{refused}</small>}
            </button>
          );
        })}
      </div>
      </div>

      {protocol.dayDialogOpen && <DayDialog userName={user.name} onOpen={protocol.openDay} />}

      {protocol.handover && !protocol.loading && (
        <HandoverDialog
          handover={protocol.handover}
          onTaken={(s) => {
            protocol.setSession(s);
            protocol.setHandover(null);
            cash.reload();
            toast({ title: t('till.handover.taken'), description: t('till.handover.takenText') });
          }}
          onCleared={() => protocol.setHandover(null)}
          onManagerNeeded={(h) => {
            protocol.setHandover(h);
            toast({ title: t('till.handover.managerNotice'), description: t('till.handover.managerNoticeText'), variant: 'destructive' });
            // Signed out at once: the window's token goes now, the screen stays
            // on the disputed handover until the cashier goes back to sign-in.
            clearRuntimeAuthToken();
          }}
          onBackToSignIn={signOut}
        />
      )}

      {protocol.drawerOpen && (
        <DrawerDialog
          userName={user.name}
          businessDate={protocol.shift ? protocol.businessDate : null}
          mode={protocol.mode}
          session={protocol.session}
          registerId={registerId}
          permissions={permissions}
          balance={cash.balance}
          summaryFailed={cash.summaryFailed}
          movements={cash.movements}
          notice={protocol.notice}
          onClose={() => protocol.setDrawerOpen(false)}
          onCash={(type) => {
            protocol.setDrawerOpen(false);
            setDialog({ kind: 'cash', type });
          }}
          onSession={(s) => protocol.setSession(s)}
          onEnded={(handedOver) => {
            protocol.setSession(null);
            protocol.setDrawerOpen(false);
            setDialog(null);
            toast(
              handedOver
                ? { title: t('till.drawer.handedOver'), description: t('till.drawer.handedOverText') }
                : { title: t('till.drawer.ended'), description: t('till.drawer.endedText') },
            );
            signOut();
          }}
        />
      )}

      {dialog?.kind === 'payment' && (
        <PaymentDialog
          total={totals.total}
          stampEnabled={stampEnabled}
          customer={customer}
          creditFirst={cart.source?.kind === 'repair'}
          canOverrideLimit={permissions.canOverrideCreditLimit}
          busy={paying}
          initialText={dialog.text}
          onPay={(choice) => void checkout(choice)}
          onChooseCustomer={(typed) => setDialog({ kind: 'customer', thenPay: typed })}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'customer' && (
        <CustomerDialog
          current={customer}
          onPick={(c: CartCustomer | null) => {
            update((tl) => assignCustomer(tl, tl.active, c));
            setDialog(c && dialog.thenPay !== undefined ? { kind: 'payment', text: dialog.thenPay } : null);
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'quantity' && selected && (
        <NumberDialog
          title={t('till.quantity.title')}
          initial={String(selected.quantity)}
          check={checkQuantity}
          onDone={(q) => {
            if (q < selected.quantity) journal(selected, selected.quantity - q, 'deduct');
            update((tl) => setQuantity(tl, selected.id, q, regroupRef.current));
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
          testId="quantity-dialog"
          tour="quantity.dialog"
        />
      )}

      {dialog?.kind === 'discount' && (
        <NumberDialog
          key={dialog.type}
          title={t('till.discount.title')}
          check={(text): Checked<{ line?: CartItem; ticket?: TicketDiscount }> => {
            const discount = { type: dialog.type, value: text };
            if (selected) {
              const r = applyLineDiscount(selected, discount);
              return r.ok ? { ok: true, value: { line: r.value } } : r;
            }
            const r = checkTicketDiscount(cart.lines, discount);
            return r.ok ? { ok: true, value: { ticket: r.value } } : r;
          }}
          onDone={(v) => {
            if (v.ticket) update((tl) => setDiscount(tl, v.ticket!));
            else if (selected && v.line)
              update((tl) => changeLines(tl, activeCart(tl).lines.map((l) => (l.id === selected.id ? v.line! : l))));
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
          testId="discount-dialog"
          tour="discount.dialog"
        >
          <DiscountTypeSwitch type={dialog.type} onChange={(type) => setDialog({ kind: 'discount', type })} />
        </NumberDialog>
      )}

      {dialog?.kind === 'freePrice' && (
        <NumberDialog
          title={t('till.freePrice.title')}
          check={checkFreePrice}
          onDone={(price) => {
            if (selected && isUnpricedLine(selected)) {
              update((tl) =>
                changeLines(
                  tl,
                  activeCart(tl).lines.map((l) =>
                    l.id === selected.id ? { ...l, price, originalPrice: price, retailPrice: price } : l,
                  ),
                ),
              );
            } else {
              update((tl) =>
                addLine(tl, { id: `misc-${Date.now()}`, name: t('till.freePrice.misc'), quantity: 1, price, barcode: '0000' }, regroupRef.current),
              );
            }
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
          testId="free-price-dialog"
          tour="prixlibre.dialog"
        />
      )}

      {dialog?.kind === 'return' && (
        <ReturnDialog
          lines={dialog.lines}
          wholeCart={dialog.wholeCart}
          busy={paying}
          onConfirm={(reason) => void refund(dialog.lines, dialog.wholeCart, reason)}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'cash' && (
        <CashMoveDialog
          kind={dialog.type}
          balance={cash.balance}
          prepare={async () => {
            const ctx = await context();
            return ctx && { ...ctx, user: owner };
          }}
          onDone={(m) => {
            cash.append(m);
            cash.reload();
            setDialog(null);
            toast({ title: t('till.cash.recorded') });
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'loose' && (
        <LooseSaleDialog
          line={dialog.line}
          productName={listById.get(productIdOfLine(dialog.line))?.name ?? dialog.line.originalName ?? dialog.line.name}
          productPrice={listById.get(productIdOfLine(dialog.line))?.price ?? dialog.line.price}
          rememberedValues={looseValues}
          canEdit={permissions.canUsePrixLibre}
          currency={profile.defaults.currency}
          onConfirm={(loose, value, edited) => {
            const old = dialog.line;
            update((tl) =>
              changeLines(
                tl,
                activeCart(tl).lines.map((l) => (l.id === old.id ? loose : l)),
                { select: loose.id, regroup: regroupRef.current },
              ),
            );
            if (edited) {
              const next = { ...looseValues, [productIdOfLine(old)]: value };
              setLooseValues(next);
              callCore('settings_save', { key: LOOSE_VALUES_KEY, value: next }).catch((failure) =>
                logFailure('loose value save failed', failure),
              );
            }
            setDialog(null);
          }}
          onCancel={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'topup' && (
        <TopupDialog
          service={dialog.service}
          brackets={dialog.brackets}
          onAdd={(amount, fee) => {
            update((tl) => addLine(tl, topupLine(dialog.service, amount, fee, crypto.randomUUID()), regroupRef.current));
            playTillSound('scan', sounds);
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'repair' && (
        <RepairDialog
          service={dialog.service}
          ticket={dialog.ticket}
          products={list}
          onAdd={(input) => {
            update((tl) => addLine(tl, repairLine(dialog.service, input, crypto.randomUUID(), dialog.ticket), regroupRef.current));
            playTillSound('scan', sounds);
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'serials' && (
        <SerialDialog
          product={dialog.product}
          onSale={new Set(cart.lines.flatMap((l) => l.serials ?? []))}
          onAdd={(serials) => {
            setDialog(null);
            addProduct(dialog.product, serials.length, null, undefined, true, serials);
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'lineMenu' && menuLine && (
        <LineMenu
          line={menuLine}
          product={menuProduct}
          flags={{
            canApplyDiscount: permissions.canApplyDiscount,
            canApplyGift: permissions.canApplyGift,
            canViewProducts: permissions.canViewProducts,
          }}
          at={dialog.at}
          onChoose={(entry) => chooseLineEntry(menuLine, entry)}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'printPrice' && (
        <PriceTicketsDialog
          lines={[dialog.ticket]}
          fromBasket
          onClose={() => setDialog(null)}
          onPrinted={(empty) => {
            // A basket filled only to print prices: emptied, Ctrl+Z brings it back.
            if (!empty) return;
            for (const l of activeCart(carts.current()).lines) journal(l, l.quantity, 'void');
            update((tl) => voidCart(tl, NO_DISCOUNT));
          }}
        />
      )}
      {dialog?.kind === 'addBarcode' && menuProduct && (
        <AddBarcodeDialog
          product={menuProduct}
          record={catalogue.find((p) => p.id === menuProduct.id)}
          codeMap={codeMap}
          initialCode={lastUnknown.current}
          save={(product) => invokeAsSignedIn('upsert_product', { product, actorId: user.id, actorName: user.name })}
          onSaved={(code) => {
            if (lastUnknown.current === code) lastUnknown.current = '';
            catalogueCache().noteWritten([menuProduct.id]);
            sendPageEvent(PAGE_EVENTS.productsUpdated, { written: [menuProduct.id] });
            setDialog(null);
            toast({ title: t('till.lineMenu.barcodeAdded', { code, name: menuProduct.name }) });
          }}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'scaleKeypad' && (
        <ScaleKeypad
          cells={scaleKeypadCells(list, keypad)}
          layout={keypad}
          onPick={(product) => setDialog({ kind: 'weighed', product })}
          onClose={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'weighed' && (
        <WeighedDialog
          product={dialog.product}
          currency={profile.defaults.currency}
          onConfirm={(quantity) => {
            setDialog(null);
            addProduct(dialog.product, quantity, null, dialog.code, true);
          }}
          onCancel={() => setDialog(null)}
        />
      )}

      {dialog?.kind === 'journal' && (
        <SalesJournalDialog canRefund={permissions.canProcessRefund} canOverrideCreditLimit={permissions.canOverrideCreditLimit} isManager={user.role === 'manager'} ensureSession={protocol.ensureSession} openOn={dialog.sale} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === 'documents' && (
        <SalesDocumentsDialog
          cart={{ lines: cart.lines, customer: customer ?? null, subtotal: totals.subtotal, discount: till.discount.value, discountType: till.discount.type, total: totals.total }}
          user={owner}
          onResume={(doc, contact) => {
            const lines = (Array.isArray(doc.items) ? doc.items : []) as CartItem[];
            const discount = { type: doc.discountType === 'fixed' ? 'fixed' : 'percent', value: doc.discount } as const;
            const kind = doc.kind === 'order' ? 'order' : 'proforma';
            update((tl) => {
              const n = tl.active;
              const withCustomer = assignCustomer(setDiscount(changeLines(tl, lines), discount), n, contact);
              return setCartSource(withCustomer, n, { id: doc.id, kind, label: doc.id.slice(-6) });
            });
            setDialog(null);
          }}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === 'phone' && <ConnectPhoneDialog lan={null} onOpen={() => realtimeBus.connect()} onClose={() => setDialog(null)} />}

      {locked && (
        <LockOverlay
          onUnlocked={(name) => {
            setLocked(false);
            toast({ title: t('till.lock.unlocked', { name }) });
          }}
        />
      )}

      {dialog?.kind === 'carts' && (
        <HeldSalesDialog
          till={till}
          onSwitch={(n: CartNumber) => update((tl) => switchCart(tl, n))}
          onMove={(from, ids, to) => {
            update((tl) => moveLines(tl, from, ids, to));
            toast({ title: t('till.carts.moved', { count: ids.size }), description: t('till.carts.movedTo', { cart: to }) });
          }}
          onTaken={(state, from) => {
            carts.replace(state);
            setDialog(null);
            toast({ title: t('till.held.taken'), description: t('till.held.takenFrom', { register: from }) });
          }}
          onClose={() => setDialog(null)}
        />
      )}
    </div>
  );
}
