// "/m/vendre": selling on the phone. The sale is recorded by the phone's own
// core like a till's checkout (on its own data, or the mirror of the PC's),
// then, on a linked phone, queued for the PC. Every attempt of a cart's
// checkout carries the same id, so a retried one is recorded once, here and
// on the PC.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { randomUuid } from '../data/new_id';
import type { Product } from '../data/catalog_types';
import type { Sale } from '../data/sales_types';
import { useT } from '../i18n/LanguageProvider';
import { catalogueCache, normalizeProduct } from '../products/catalogue_cache';
import { useQuestions } from '../shell/QuestionDialog';
import { useRegisterBinding, useRegisterBindingRecovery } from '../shell/RegisterBindingProvider';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { saleItems } from '../till/checkout/sale_items';
import { buildCodeMap, normalizeSerial, scaleRuleFromProfile, type CodeEntry } from '../till/input';
import { readScan } from '../till/input/scan_rule';
import { SerialDialog } from '../till/services/SerialDialog';
import type { ProductUnit } from '../till/services/serials';
import { salesDocumentDraft, type SalesDocumentRecord } from '../till/journal/document_rules';
import { callCoreOnce } from '../data/write_once';
import { formatBusinessDate } from '../i18n/formats';
import { lookUpCodeInCore } from '../till/input/code_lookup';
import { classifyReceived, roundCents, type PaymentMethod } from '../till/payment/payment_math';
import { applyLineDiscount, cartTotals, checkQuantity, checkTicketDiscount, packVariantLine, priceListPrices, productLine, repriceCart, useTillPricing, type CartLine, type TillProduct } from '../till/pricing';
import { printAfterSale } from '../till/print_after_sale';
import { useTillFeeds } from '../till/register/feeds';
import { CASH_CONTROL_KEY, localDay, readCashControlMode, readRememberedFloat, rememberedFloatKey, type RegisterShift } from '../till/protocol/cash_control';
import { ScanSheet } from './kit/ScanSheet';
import { MIRROR_REFRESHED_EVENT, linkEnded, readLink } from './link';
import { useMoney } from './OutboxList';
import { mayDo } from './routes';
import {
  checkDeposit,
  checkoutFailureKey,
  discountRefusalKey,
  emptyCart,
  keptAttempt,
  paymentView,
  readCarts,
  saveCarts,
  shortArticles,
  withLine,
  type PhoneCart,
  type PhoneCarts,
} from './sell_rules';
import { queueForPc } from './sync';
import { CustomerPicker, FreeItemSheet, SaveDocumentSheet, VariantsSheet } from './SellSheets';
import { bestSellers, bestSellersFrom, chipSet, isBundle, shows, tariffChoices, variantsByParent, type SellChip, type VariantLink } from './sell_catalogue';

const FIRST_ROWS = 30;
const MORE_ROWS = 40;
const MOST_ROWS = 200;
const CART_SAVE_MS = 250;

interface Context {
  registerId: string;
  businessDate: string;
  sessionId: string;
  shiftId: string | null;
}

interface Done {
  sale: Sale;
  change: number;
  customer: string | null;
  deposit: number;
  depositFailed: boolean;
  unsaved: boolean;
}

type Sheet =
  | 'cart'
  | 'pay'
  | 'discount'
  | 'parked'
  | 'scan'
  | 'customer'
  | 'free'
  | 'surcharge'
  | 'save'
  | { line: string }
  | { variants: string }
  | { serials: string }
  | { float: number | undefined }
  | null;

function vibrate(ms: number) {
  try {
    navigator.vibrate?.(ms);
  } catch {
    // no vibration on this device
  }
}

export default function PhoneSell() {
  const { t, language } = useT();
  const money = useMoney();
  const questions = useQuestions();
  const store = useUserStore();
  const { binding } = useRegisterBinding();
  const { refresh: refreshBinding } = useRegisterBindingRecovery();
  const { profile } = useStoreProfile();
  const feeds = useTillFeeds();
  // A large shop's whole catalogue takes a while to arrive: its first rows by
  // name are shown meanwhile, and a code typed meanwhile is asked of the core.
  const whole = feeds.catalogue.length > 0 || catalogueCache().status === 'ready';
  const [firstRows, setFirstRows] = useState<readonly Product[]>([]);
  useEffect(() => {
    if (catalogueCache().products.length > 0) return;
    let alive = true;
    callCore<unknown[]>('products_first_by_name', { limit: FIRST_ROWS }).then(
      (raw) => {
        if (alive && Array.isArray(raw)) setFirstRows(raw.map(normalizeProduct));
      },
      (error: unknown) => logEntry('warn', '[phone] the first articles did not come', { error: String(error) }),
    );
    return () => {
      alive = false;
    };
  }, []);
  const { products: list, productsById, inForce } = useTillPricing(whole ? feeds.catalogue : firstRows, feeds.rules);
  const codes = useMemo(() => buildCodeMap(list, feeds.tracked), [list, feeds.tracked]);
  // Families by id, the variant links and the last 30 days' sales: what the
  // chips, the variants sheet and "Les plus vendus" are made of.
  const [families, setFamilies] = useState<ReadonlyMap<string, string>>(new Map());
  const [links, setLinks] = useState<VariantLink[]>([]);
  const [recent, setRecent] = useState<Sale[]>([]);
  useEffect(() => {
    const today = localDay(new Date());
    const quietly = <T,>(what: string, p: Promise<T>, use: (v: T) => void) =>
      p.then(use, (error: unknown) => logEntry('warn', `[phone] ${what} could not be read`, { error: String(error) }));
    void quietly('the families', callCore<{ id: string; name: string }[]>('get_product_families'), (v) => setFamilies(new Map((Array.isArray(v) ? v : []).map((f) => [f.id, f.name]))));
    void quietly('the variants', callCore<VariantLink[]>('purchase_variants_list'), (v) => setLinks(Array.isArray(v) ? v : []));
    void quietly('the recent sales', callCore<Sale[]>('sales_between', { from: bestSellersFrom(today), to: today }), (v) => setRecent(Array.isArray(v) ? v : []));
  }, []);
  const scaleRule = useMemo(() => scaleRuleFromProfile(profile), [profile]);
  const [carts, setCarts] = useState<PhoneCarts>(readCarts);
  const cart = carts.current;
  // The customer's own prices, for the lines added while the customer is chosen.
  const customerPrices = useMemo(() => priceListPrices(feeds.priceLists, carts.current.customer?.id, localDay(new Date())), [feeds.priceLists, carts.current.customer?.id]);
  const [search, setSearch] = useState('');
  const [chip, setChip] = useState<SellChip>({ kind: 'all' });
  const [rows, setRows] = useState(FIRST_ROWS);
  const [sheet, setSheet] = useState<Sheet>(null);
  const [notice, setNotice] = useState<{ text: string; bad?: boolean; undo?: () => void } | undefined>();
  const [done, setDone] = useState<Done | undefined>();
  const [busy, setBusy] = useState(false);
  // The sheet the customer picker goes back to.
  const [pickedFrom, setPickedFrom] = useState<'cart' | 'pay'>('cart');
  const floatAnswer = useRef<((v: number | undefined) => void) | undefined>(undefined);
  const person = store.currentUser;
  const allowed = (right: string) => mayDo(right, person, store.isOpenMode);
  const navigate = useNavigate();
  // The home's "Scanner" opens this screen with ?scan=1: the code is read at
  // once, then the address is the sell screen's own again.
  const location = useLocation();
  useEffect(() => {
    if (new URLSearchParams(location.search).get('scan') !== '1') return;
    setSheet('scan');
    navigate('/m/vendre', { replace: true });
  }, [location.search, navigate]);

  // The catalogue follows what the PC's changes brought in.
  useEffect(() => {
    // Rows the PC's changes brought in are not in this phone's own journal.
    const again = () => void catalogueCache().reload();
    window.addEventListener(MIRROR_REFRESHED_EVENT, again);
    return () => window.removeEventListener(MIRROR_REFRESHED_EVENT, again);
  }, []);

  // The cart is written out at most every 250 ms while it changes (a scan
  // burst writes it a few times, not once per code), and at once when the
  // page goes away and for what a checkout depends on.
  const pendingSave = useRef<PhoneCarts | undefined>(undefined);
  const saveTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const flushSave = useCallback(() => {
    clearTimeout(saveTimer.current);
    saveTimer.current = undefined;
    const pending = pendingSave.current;
    pendingSave.current = undefined;
    if (pending) saveCarts(pending);
  }, []);
  useEffect(() => {
    const hidden = () => document.visibilityState === 'hidden' && flushSave();
    window.addEventListener('pagehide', flushSave);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      window.removeEventListener('pagehide', flushSave);
      document.removeEventListener('visibilitychange', hidden);
      flushSave();
    };
  }, [flushSave]);
  const saveNow = (all: PhoneCarts) => {
    pendingSave.current = all;
    flushSave();
  };
  const change = (next: PhoneCart, now = false) => {
    const all = { ...carts, current: next };
    setCarts(all);
    if (now) return saveNow(all);
    pendingSave.current = all;
    saveTimer.current ??= setTimeout(flushSave, CART_SAVE_MS);
  };

  // Sorted once per catalogue; a keystroke only walks it until the rows shown are found.
  const sorted = useMemo(() => {
    const collator = new Intl.Collator(language);
    return list.filter((p) => p.isActive !== false).sort((a, b) => collator.compare(a.name, b.name));
  }, [list, language]);
  const familyName = useMemo(() => (id: string | null) => (id ? (families.get(id) ?? null) : null), [families]);
  const variants = useMemo(() => variantsByParent(links, productsById, language), [links, productsById, language]);
  const variantChildren = useMemo(() => new Set([...variants.values()].flatMap((l) => l.map((v) => v.product.id))), [variants]);
  const variantParents = useMemo(() => new Set(variants.keys()), [variants]);
  const chips = useMemo(() => chipSet(sorted, familyName, new Intl.Collator(language)), [sorted, familyName, language]);
  const shown = useMemo(() => {
    const filter = { search, chip, familyName, variantChildren, variantParents };
    const out: TillProduct[] = [];
    for (const p of sorted) {
      if (!shows(p, filter)) continue;
      out.push(p);
      if (out.length >= rows) break;
    }
    return out;
  }, [sorted, search, chip, rows, familyName, variantChildren, variantParents]);
  const best = useMemo(
    () => (search.trim() === '' && chip.kind === 'all' ? bestSellers(recent, productsById, localDay(new Date())) : []),
    [recent, productsById, search, chip],
  );
  const sameChip = (a: SellChip, b: SellChip) => JSON.stringify(a) === JSON.stringify(b);
  // A second tap on a family or tag chip clears it.
  const toggleChip = (c: SellChip) => setChip(sameChip(chip, c) && (c.kind === 'family' || c.kind === 'tag') ? { kind: 'all' } : c);

  const announce = (text: string, bad = false, undo?: () => void) => {
    setNotice({ text, bad, undo });
    if (bad) vibrate(60);
  };

  const addLine = (line: CartLine) => {
    change(withLine(cart, line));
    vibrate(12);
    announce(line.quantity === 1 ? t('phone.sell.added', { name: line.name }) : t('phone.sell.addedMany', { name: line.name, n: line.quantity }));
  };

  // A variant parent opens its variants; a numbered article asks its serials first.
  const tap = (p: TillProduct) => {
    if (variants.has(p.id)) return setSheet({ variants: p.id });
    add(p, 1);
  };
  const add = (p: TillProduct, quantity: number, barcode?: string) => {
    if (feeds.tracked.has(p.id)) return setSheet({ serials: p.id });
    addLine(productLine(p, quantity, { priceList: customerPrices.get(p.id), ...(barcode ? { barcode } : {}) }));
  };
  const serialsOnSale = () => new Set(cart.items.flatMap((l) => (l.serials ?? []).map(normalizeSerial)));
  const addSerials = (p: TillProduct, serials: string[]) => {
    if (serials.length === 0) return;
    const at = cart.items.findIndex((l) => l.id === p.id);
    const items =
      at >= 0
        ? cart.items.map((l, i) => (i === at ? { ...l, serials: [...(l.serials ?? []), ...serials], quantity: (l.serials?.length ?? 0) + serials.length } : l))
        : [...cart.items, { ...productLine(p, serials.length, { priceList: customerPrices.get(p.id) }), serials }];
    change({ ...cart, items, attemptId: undefined });
    vibrate(12);
    announce(serials.length === 1 ? t('phone.sell.added', { name: p.name }) : t('phone.sell.addedMany', { name: p.name, n: serials.length }));
  };

  // What a code means is the till's rule; this screen only says what it does with it.
  const readCode = (raw: string) => {
    const code = raw.trim();
    if (code === '') return;
    void readScan(code, {
      codeMap: codes,
      scaleRule,
      productsById,
      receipts: allowed('canViewSalesHistory'),
      serialsOnSale: serialsOnSale(),
      findSale: (receipt) => callCore<Sale | null>('sale_find', { receipt }),
      findUnits: (query) => callCore<ProductUnit[]>('product_units_find', { query }),
      lookupCode: whole ? undefined : (c) => lookUpCodeInCore(c, inForce),
    }).then((r) => {
      switch (r.kind) {
        case 'receipt':
          setSearch('');
          navigate(`/m/ventes?vente=${encodeURIComponent(r.sale.id)}`);
          return;
        case 'product':
          if (addFound(r, code)) return;
          break;
        case 'scale': {
          const quantity = Math.round(r.quantity * 1000) / 1000;
          if (!(quantity > 0)) break;
          addLine(productLine(r.product, quantity, { barcode: code, priceList: customerPrices.get(r.product.id) }));
          setSearch('');
          return;
        }
        case 'serial':
          addSerials(r.product, [r.serial]);
          setSearch('');
          return;
        case 'serial-sold': {
          const date = formatBusinessDate((r.unit.soldAt ?? '').slice(0, 10), language);
          const sold = r.unit.customerName ? t('psell.serial.sold', { serial: r.serial, date, name: r.unit.customerName }) : t('psell.serial.soldNoName', { serial: r.serial, date });
          const warranty = r.unit.warrantyUntil ? ` · ${t('psell.serial.warranty', { date: formatBusinessDate(r.unit.warrantyUntil.slice(0, 10), language) })}` : '';
          setSearch('');
          announce(sold + warranty, true);
          return;
        }
        case 'serial-on-sale':
          setSearch('');
          announce(t('psell.serial.onSale', { serial: r.serial }), true);
          return;
      }
      announce(t('phone.sell.unknown', { code }), true);
    });
  };

  const addFound = (found: CodeEntry, code: string): boolean => {
    if (found.packVariantIndex === null && feeds.tracked.has(found.product.id)) {
      setSheet({ serials: found.product.id });
      setSearch('');
      return true;
    }
    const line = found.packVariantIndex !== null ? packVariantLine(found.product, found.packVariantIndex) : productLine(found.product, found.quantity, { barcode: code, priceList: customerPrices.get(found.product.id) });
    if (!line) return false;
    addLine(line);
    setSearch('');
    return true;
  };

  const setQuantity = (id: string, quantity: number) => {
    const removed = cart.items.find((l) => l.id === id);
    if (quantity <= 0 && removed) {
      const before = cart;
      change({ ...cart, items: cart.items.filter((l) => l.id !== id), attemptId: undefined });
      announce(t('phone.sell.removed', { name: removed.name }), false, () => change(before));
      return;
    }
    change({ ...cart, items: cart.items.map((l) => (l.id === id ? { ...l, quantity } : l)), attemptId: undefined });
  };

  const totals = cartTotals(cart.items, cart.discount, cart.customer?.vatRate);
  const count = cart.items.reduce((n, l) => n + l.quantity, 0);

  // ---- Preparing the till ---------------------------------------------------------

  const askFloat = (remembered: number | undefined) =>
    new Promise<number | undefined>((resolve) => {
      floatAnswer.current = resolve;
      setSheet({ float: remembered });
    });

  const prepare = async (): Promise<Context> => {
    let registerId = String(binding?.registerId ?? '');
    if (registerId === '') {
      // The screen learns its register as the app starts; a sale tapped
      // before that asks the core rather than refusing.
      const status = await callCore<{ binding?: { registerId?: unknown } | null }>('register_binding_status');
      registerId = String(status?.binding?.registerId ?? '');
      if (registerId !== '') void refreshBinding();
    }
    if (registerId === '') throw new Error(t('phone.sell.noRegister'));
    if (!person) throw new Error(t('phone.checkout.permission'));
    const businessDate = localDay(new Date());
    let shift = await callCore<RegisterShift | null>('shift_get_active', { registerId, businessDate });
    if (shift && shift.businessDate !== businessDate) throw new Error(t('phone.sell.staleDay', { date: formatBusinessDate(shift.businessDate, language) }));
    if (!shift) {
      const mode = readCashControlMode(await callCore('settings_get', { key: CASH_CONTROL_KEY }).catch(() => null));
      const remembered = readRememberedFloat(await callCore('settings_get', { key: rememberedFloatKey(registerId) }).catch(() => null));
      const float = mode === 'full' ? await askFloat(remembered) : (remembered ?? 0);
      if (float === undefined) throw new Error('');
      shift = await callCore<RegisterShift | null>('shift_ensure_active', {
        registerId,
        userId: person.id,
        userName: person.name,
        openingFloat: float,
        businessDate,
      });
      if (!shift) throw new Error(t('phone.sell.dayNotOpened'));
      void callCore('settings_save', { key: rememberedFloatKey(registerId), value: float }).catch(() => undefined);
    }
    const session =
      (await callCore<{ id: string } | null>('session_get_active', { registerId, businessDate })) ??
      (await callCore<{ id: string }>('session_start', { registerId, businessDate }));
    return { registerId, businessDate, sessionId: session.id, shiftId: shift.id };
  };

  // ---- The checkout -------------------------------------------------------------

  const tillSession = (registerId: string) => ({
    registerId,
    activeClient: 1,
    discount: 0,
    discountType: 'percent',
    clientCarts: { 1: [] },
    assignedClients: { 1: null },
    updatedAt: new Date().toISOString(),
    ownerUserId: person?.id ?? null,
    ownerUserName: person?.name ?? null,
  });

  const checkout = async (method: PaymentMethod, receivedText: string, depositText: string, override = false) => {
    if (busy || cart.items.length === 0) return;
    // A phone the PC removed (or whose link ended otherwise) takes no new
    // sale: it says so and what to do; what already waits stays queued.
    const link = readLink();
    if (link && linkEnded(link)) {
      announce(`${t('phone.ended.title', { name: link.storeName })} ${t(`phone.ended.${link.endedBecause ?? 'expired'}`)}`, true);
      return;
    }
    let askOverride = false;
    setBusy(true);
    try {
      const ctx = await prepare();
      const options = await callCore<{ financialOnlyMode?: boolean; allowNegativeStock?: boolean; confirmSalesWithoutStock?: boolean; enableStampDuty?: boolean }>(
        'pos_options_get',
      ).catch(() => ({}) as Record<string, boolean>);
      let confirmedNoStock = false;
      if (!options.financialOnlyMode) {
        const short = shortArticles(cart.items, (id) => productsById.get(id)?.stock);
        if (short.length > 0 && options.allowNegativeStock === false) {
          announce(t('phone.sell.noStock', { names: short.join(', ') }), true);
          return;
        }
        if (short.length > 0 && options.confirmSalesWithoutStock) {
          if (!(await questions.confirm({ title: t('phone.sell.negative', { names: short.join(', ') }), confirmLabel: t('phone.sell.goOn') }))) return;
          confirmedNoStock = true;
        }
      }
      const view = paymentView(totals.total, method, !!options.enableStampDuty);
      const deposit = method === 'credit' ? checkDeposit(depositText, view.due) : { ok: true as const, value: 0 };
      if (!deposit.ok) {
        announce(t('phone.pay.depositTooBig'), true);
        return;
      }
      // One id for every attempt of this cart.
      const attempt = keptAttempt(cart, () => `sale-${randomUuid()}`);
      if (attempt.cart !== cart) change(attempt.cart, true);
      const attemptId = attempt.id;
      const sale = {
        id: attemptId,
        ...ctx,
        items: saleItems(cart.items, ctx.businessDate, (id) => feeds.warranties[id] ?? 0),
        subtotal: totals.subtotal,
        discount: cart.discount.value,
        discountType: cart.discount.type,
        total: totals.total,
        paymentMethod: method,
        clientNumber: 1,
        clientName: cart.customer?.name ?? null,
        clientId: cart.customer?.id ?? null,
        cashierName: person?.name ?? '',
        cashierId: person?.id ?? '',
      };
      const session = tillSession(ctx.registerId);
      const recorded = await callCore<Sale>('sales_finalize_register_checkout', {
        payload: {
          sale,
          session,
          ...ctx,
          creditLimitOverride: method === 'credit' && override,
          confirmedNoStock,
          sourceDocumentId: cart.items.length > 0 ? (cart.sourceDocument?.id ?? null) : null,
        },
      });
      if (!recorded) throw new Error(t('phone.sell.notRecorded'));
      // The deposit is a customer payment of its own: the sale stays recorded when it fails.
      let depositFailed = false;
      if (method === 'credit' && deposit.value > 0 && cart.customer) {
        try {
          await callCoreOnce('contacts_settle_credit', {
            contactId: cart.customer.id,
            amount: deposit.value,
            userId: person?.id ?? '',
            userName: person?.name ?? '',
            registerId: ctx.registerId,
            businessDate: ctx.businessDate,
          }, `deposit-${recorded.id}`);
        } catch (error) {
          logEntry('warn', '[phone] the deposit was not taken', { error: String(error) });
          depositFailed = true;
        }
      }
      let unsavedDoc = false;
      if (readLink()) {
        unsavedDoc = !queueForPc({ kind: 'sale', sale: recorded as unknown as { id: string; total: number; items: { id: string; quantity: number }[] } });
        if (deposit.value > 0 && cart.customer && !depositFailed) {
          unsavedDoc =
            !queueForPc({
              kind: 'payment',
              movementId: `cash-deposit-${recorded.id}`,
              contactId: cart.customer.id,
              contactName: cart.customer.name,
              amount: deposit.value,
            }) || unsavedDoc;
        }
      }
      const received = classifyReceived(receivedText, totals.total, view.due);
      change(emptyCart(), true);
      vibrate(30);
      setSheet(null);
      setDone({
        sale: recorded,
        change: received.kind === 'change' ? received.change : 0,
        customer: method === 'credit' ? (cart.customer?.name ?? null) : null,
        deposit: depositFailed ? 0 : deposit.value,
        depositFailed,
        unsaved: unsavedDoc,
      });
      catalogueCache().requestRefresh();
    } catch (error) {
      logEntry('warn', '[phone] checkout failed', { error: String(error) });
      askOverride = method === 'credit' && !override && checkoutFailureKey(error) === 'phone.checkout.creditLimit' && allowed('canOverrideCreditLimit');
      const text = error instanceof Error && error.message === '' ? undefined : error instanceof Error && /^(Ce téléphone|La journée)/.test(error.message) ? error.message : t(checkoutFailureKey(error));
      if (text && !askOverride) announce(text, true);
    } finally {
      setBusy(false);
    }
    if (
      askOverride &&
      (await questions.confirm({ title: t('phone.checkout.creditLimit'), description: t('psell.overrideText'), confirmLabel: t('psell.override') }))
    ) {
      await checkout(method, receivedText, depositText, true);
    }
  };

  const park = () => {
    if (cart.items.length === 0) return;
    const all: PhoneCarts = { current: emptyCart(), parked: [...carts.parked, { ...cart, id: `cart-${randomUuid()}`, parkedAt: new Date().toISOString() }] };
    setCarts(all);
    saveNow(all);
    setSheet(null);
    announce(t('phone.sell.parked'));
  };

  const resume = (id: string) => {
    const chosen = carts.parked.find((p) => p.id === id);
    if (!chosen) return;
    const rest = carts.parked.filter((p) => p.id !== id);
    const parked = cart.items.length > 0 ? [...rest, { ...cart, id: `cart-${randomUuid()}`, parkedAt: new Date().toISOString() }] : rest;
    const { id: _id, parkedAt: _at, ...current } = chosen;
    const all = { current: { ...current, attemptId: undefined }, parked };
    setCarts(all);
    saveNow(all);
    setSheet('cart');
  };

  const productRow = (p: TillProduct) => (
    <li key={p.id}>
      <button type="button" data-product-id={p.id} onClick={() => tap(p)}>
        <span className="name">{p.name}</span>
        <small className="muted">{isBundle(p) || variants.has(p.id) ? '' : t('phone.sell.stock', { n: p.stock })}</small>
        <strong>{money(p.price)}</strong>
      </button>
    </li>
  );

  const addFree = (name: string, price: number) => {
    const line: CartLine = {
      id: `misc-${Date.now()}`,
      name,
      quantity: 1,
      price,
      originalPrice: price,
      originalName: name,
      barcode: '0000',
      packSize: 1,
      packVariantIndex: -1,
      cost: 0,
      shelf: null,
      stockAvailable: 0,
      productType: 'service',
      vatRate: 0,
      maxDiscountPercent: 100,
      retailPrice: price,
      priceTier: 'retail',
    };
    setSheet('cart');
    addLine(line);
  };

  const saveDocument = async (kind: 'proforma' | 'order', validUntil: string, note: string) => {
    const draft = salesDocumentDraft(
      kind,
      { lines: cart.items, customer: cart.customer, subtotal: totals.subtotal, discount: cart.discount.value, discountType: cart.discount.type, total: totals.total },
      validUntil,
      note,
      { id: person?.id ?? '', name: person?.name ?? '' },
    );
    if (!draft.ok) throw new Error(draft.error);
    const saved = await callCore<SalesDocumentRecord>('sales_document_save', { document: draft.document });
    if (!saved) throw new Error('not saved');
    change(emptyCart(), true);
    setSheet(null);
    announce(t('psell.save.done', { kind: t(kind === 'order' ? 'psell.save.order' : 'psell.save.proforma') }));
  };

  // A return without receipt: the cart's positive lines come back, paid out in cash.
  const returnWithoutReceipt = async () => {
    const back = cart.items.filter((l) => l.quantity > 0);
    if (back.length === 0 || busy) return;
    const amount = roundCents(back.reduce((n, l) => n + l.price * l.quantity, 0));
    const n = back.reduce((k, l) => k + l.quantity, 0);
    const ok = await questions.confirm({
      title: t('psell.return.title'),
      description: t('psell.return.text', { n, amount: money(amount) }),
      confirmLabel: t('psell.return.confirm', { amount: money(amount) }),
    });
    if (!ok) return;
    setBusy(true);
    try {
      const ctx = await prepare();
      const attempt = keptAttempt(cart, () => `sale-${randomUuid()}`);
      if (attempt.cart !== cart) change(attempt.cart, true);
      const negated = back.map((l) => ({ ...l, quantity: -l.quantity }));
      const sale = {
        id: attempt.id,
        ...ctx,
        items: saleItems(negated, ctx.businessDate),
        subtotal: -amount,
        discount: 0,
        discountType: 'percent',
        total: -amount,
        paymentMethod: 'cash',
        clientNumber: 1,
        clientName: cart.customer?.name ?? null,
        clientId: cart.customer?.id ?? null,
        cashierName: person?.name ?? '',
        cashierId: person?.id ?? '',
      };
      const recorded = await callCore<Sale>('sales_finalize_register_checkout', {
        payload: { sale, session: tillSession(ctx.registerId), ...ctx, creditLimitOverride: false, confirmedNoStock: true, sourceDocumentId: null },
      });
      if (!recorded) throw new Error('not recorded');
      if (readLink()) queueForPc({ kind: 'sale', sale: recorded as unknown as { id: string; total: number; items: { id: string; quantity: number }[] } });
      change(emptyCart(), true);
      setSheet(null);
      announce(t('psell.return.done', { amount: money(amount) }));
      catalogueCache().requestRefresh();
    } catch (error) {
      logEntry('warn', '[phone] the return without receipt failed', { error: String(error) });
      announce(error instanceof Error && /^(Ce téléphone|La journée)/.test(error.message) ? error.message : t('psell.return.failed'), true);
    } finally {
      setBusy(false);
    }
  };

  // Where a line's price comes from, after " · ".
  const lineOrigin = (l: CartLine) => {
    if (l.priceListName) return ` · ${t('psell.line.list', { name: l.priceListName })}`;
    if (l.priceTier === 'wholesale') return ` · ${t('psell.line.wholesale')}`;
    if (l.promotionRuleId && l.originalPrice !== undefined && l.originalPrice > l.price) return ` · ${t('psell.line.promo')} ${money(l.originalPrice)}`;
    if (l.originalPrice !== undefined && Math.abs(l.originalPrice - l.price) > 0.004) return ` · ${money(l.originalPrice)}`;
    return '';
  };

  const variantSheet = typeof sheet === 'object' && sheet && 'variants' in sheet ? productsById.get(sheet.variants) : undefined;
  const serialSheet = typeof sheet === 'object' && sheet && 'serials' in sheet ? productsById.get(sheet.serials) : undefined;

  return (
    <section className="phone-page phone-sell">
      <form
        className="phone-search"
        onSubmit={(e) => {
          e.preventDefault();
          readCode(search);
        }}
      >
        <input type="search" value={search} placeholder={t('phone.sell.search')} aria-label={t('phone.sell.search')} onChange={(e) => setSearch(e.target.value)} />
        {carts.parked.length > 0 && (
          <button type="button" onClick={() => setSheet('parked')} aria-label={t('phone.sell.parkedList')}>
            ⏱ {carts.parked.length}
          </button>
        )}
      </form>
      <div className="phone-chips" data-testid="sell-chips">
        <button type="button" aria-pressed={chip.kind === 'stock'} onClick={() => setChip({ kind: 'stock' })}>
          {t('phone.sell.inStock')}
        </button>
        <button type="button" aria-pressed={chip.kind === 'all'} onClick={() => setChip({ kind: 'all' })}>
          {t('phone.sell.all')}
        </button>
        {chips.bundles && (
          <button type="button" aria-pressed={chip.kind === 'bundles'} onClick={() => setChip({ kind: 'bundles' })}>
            {t('psell.bundles')}
          </button>
        )}
        {chips.families.map((name) => (
          <button key={`f-${name ?? ''}`} type="button" aria-pressed={sameChip(chip, { kind: 'family', name })} onClick={() => toggleChip({ kind: 'family', name })}>
            {name ?? t('psell.noFamily')}
          </button>
        ))}
        {chips.tags.map((tag) => (
          <button key={`t-${tag}`} type="button" aria-pressed={sameChip(chip, { kind: 'tag', tag })} onClick={() => toggleChip({ kind: 'tag', tag })}>
            # {tag}
          </button>
        ))}
      </div>
      {best.length > 0 && (
        <>
          <h2>{t('psell.bestSellers')}</h2>
          <ul className="phone-products" data-testid="best-sellers">
            {best.map(productRow)}
          </ul>
        </>
      )}
      <h2>{t('phone.sell.allProducts')}</h2>
      {list.length === 0 ? (
        whole && <p className="muted">{t('phone.sell.emptyCatalogue')}</p>
      ) : shown.length === 0 ? (
        whole && <p className="muted">{t('phone.sell.noMatch')}</p>
      ) : (
        <ul
          className="phone-products"
          aria-busy={!whole}
          onScroll={(e) => {
            const el = e.currentTarget;
            if (el.scrollHeight - el.scrollTop - el.clientHeight < 900) setRows((r) => Math.min(MOST_ROWS, r + MORE_ROWS));
          }}
        >
          {shown.map(productRow)}
        </ul>
      )}
      {notice && (
        <p className={`phone-notice${notice.bad ? ' bad' : ''}`} role="status" data-testid="sell-notice">
          {notice.text}
          {notice.undo && (
            <button
              type="button"
              onClick={() => {
                notice.undo?.();
                setNotice(undefined);
              }}
            >
              {t('phone.sell.undo')}
            </button>
          )}
        </p>
      )}
      {cart.items.length > 0 && (
        <button type="button" className="phone-cart-bar primary" onClick={() => setSheet('cart')} data-testid="cart-bar">
          <span>{t('phone.sell.items', { n: count })}</span>
          <strong>{money(totals.total)}</strong>
        </button>
      )}
      {sheet === 'cart' && (
        <ModalDialog title={t('phone.cart.title')} className="phone-sheet" onClose={() => setSheet(null)} testId="cart-sheet">
          <button type="button" className="ghost" data-testid="cart-customer" onClick={() => (setPickedFrom('cart'), setSheet('customer'))}>
            {cart.customer ? cart.customer.name : t('psell.customer.choose')}
          </button>
          <ul className="phone-lines">
            {cart.items.map((l) => (
              <li key={l.id}>
                <button type="button" className="ghost name" onClick={() => setSheet({ line: l.id })}>
                  {l.name}
                  <small>
                    {money(l.price)}
                    {lineOrigin(l)}
                  </small>
                  {l.serials && l.serials.length > 0 && <small className="muted">{l.serials.join(', ')}</small>}
                </button>
                {l.serials && l.serials.length > 0 ? (
                  <output>× {l.serials.length}</output>
                ) : (
                <span className="phone-stepper">
                  <button type="button" aria-label={t('phone.less')} onClick={() => setQuantity(l.id, l.quantity - 1)}>
                    −
                  </button>
                  <output>{l.quantity}</output>
                  <button type="button" aria-label={t('phone.more')} onClick={() => setQuantity(l.id, l.quantity + 1)}>
                    +
                  </button>
                </span>
                )}
              </li>
            ))}
          </ul>
          <div className="phone-cart-entries">
            {allowed('canApplyDiscount') && (
              <button type="button" onClick={() => setSheet('discount')}>
                {cart.discount.value > 0 ? t('phone.cart.discountShown', { amount: money(totals.discountAmount) }) : t('phone.cart.addDiscount')}
              </button>
            )}
            {allowed('canUsePrixLibre') && (
              <>
                <button type="button" onClick={() => setSheet('surcharge')}>
                  {t('psell.surcharge.entry')}
                </button>
                <button type="button" onClick={() => setSheet('free')}>
                  {t('psell.free.title')}
                </button>
              </>
            )}
            <button type="button" onClick={() => setSheet('save')}>
              {t('psell.save.entry')}
            </button>
            <button type="button" onClick={park}>
              {t('phone.cart.park')}
            </button>
            {allowed('canProcessRefund') && (
              <button type="button" onClick={() => void returnWithoutReceipt()}>
                {t('psell.return.entry')}
              </button>
            )}
            <button
              type="button"
              className="ghost"
              onClick={async () => {
                if (await questions.confirm({ title: `${t('phone.cart.clear')} ?`, destructive: true })) {
                  change(emptyCart());
                  setSheet(null);
                }
              }}
            >
              {t('phone.cart.clear')}
            </button>
          </div>
          <dl className="phone-totals">
            {totals.discountAmount > 0 && (
              <>
                <dt>{t('phone.cart.subtotal')}</dt>
                <dd>{money(totals.subtotal)}</dd>
              </>
            )}
            {totals.vat > 0.004 && (
              <>
                <dt>{t('phone.cart.vat')}</dt>
                <dd>{money(totals.vat)}</dd>
              </>
            )}
            <dt>{t('phone.sell.items', { n: count })}</dt>
            <dd data-testid="cart-total">{money(totals.total)}</dd>
          </dl>
          <button type="button" className="primary" onClick={() => setSheet('pay')}>
            {t('phone.cart.checkout')}
          </button>
        </ModalDialog>
      )}
      {sheet === 'customer' && (
        <CustomerPicker
          current={cart.customer}
          linked={!!readLink()}
          onPick={(customer) => {
            // The lines take the prices of the customer's price list (or lose those of the last one).
            const prices = priceListPrices(feeds.priceLists, customer?.id, localDay(new Date()));
            change({ ...cart, customer, items: [...repriceCart(cart.items, productsById, prices)], attemptId: undefined });
            setSheet(pickedFrom);
          }}
          onClose={() => setSheet(pickedFrom)}
        />
      )}
      {(sheet === 'free' || sheet === 'surcharge') && <FreeItemSheet surcharge={sheet === 'surcharge'} onAdd={addFree} onClose={() => setSheet('cart')} />}
      {sheet === 'save' && <SaveDocumentSheet hasCustomer={!!cart.customer} onSave={saveDocument} onClose={() => setSheet('cart')} />}
      {variantSheet && (
        <VariantsSheet
          parent={variantSheet}
          variants={variants.get(variantSheet.id) ?? []}
          offerParent={variantSheet.stock > 0 || cart.items.some((l) => l.id === variantSheet.id)}
          onPick={(p) => {
            setSheet(null);
            add(p, 1);
          }}
          onClose={() => setSheet(null)}
        />
      )}
      {serialSheet && (
        <SerialDialog
          product={serialSheet}
          onSale={serialsOnSale()}
          onAdd={(serials) => {
            setSheet(null);
            addSerials(serialSheet, serials);
          }}
          onClose={() => setSheet(null)}
        />
      )}
      {sheet === 'scan' && (
        <ScanSheet
          title={t('pcat.scan')}
          onCode={(code) => {
            setSheet(null);
            readCode(code);
          }}
          onClose={() => setSheet(null)}
        />
      )}
      {typeof sheet === 'object' && sheet && 'line' in sheet && (
        <LineSheet
          line={cart.items.find((l) => l.id === sheet.line)}
          product={productsById.get(cart.items.find((l) => l.id === sheet.line)?.id.replace(/^pack:/, '').split(':')[0] ?? '')}
          tariffs={(id) => tariffChoices(feeds.priceLists, id, localDay(new Date()))}
          allowed={allowed}
          onClose={() => setSheet('cart')}
          onSave={(line) => {
            const was = sheet.line;
            change({ ...cart, items: cart.items.map((l) => (l.id === was ? line : l)), attemptId: undefined });
            setSheet('cart');
          }}
        />
      )}
      {sheet === 'discount' && (
        <DiscountSheet
          cart={cart}
          onClose={() => setSheet('cart')}
          onSave={(discount) => {
            change({ ...cart, discount, attemptId: undefined });
            setSheet('cart');
          }}
        />
      )}
      {sheet === 'pay' && (
        <PaySheet
          total={totals.total}
          cart={cart}
          busy={busy}
          onChooseCustomer={() => (setPickedFrom('pay'), setSheet('customer'))}
          onClose={() => setSheet('cart')}
          onPay={(method, received, deposit) => void checkout(method, received, deposit)}
        />
      )}
      {sheet === 'parked' && (
        <ModalDialog title={t('phone.parked.title')} className="phone-sheet" onClose={() => setSheet(null)}>
          <ul className="phone-lines">
            {carts.parked.map((p) => (
              <li key={p.id}>
                <span className="name">
                  {p.customer?.name ?? t('phone.parked.walkIn')} · {new Date(p.parkedAt).toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit' })}
                  <small>{money(cartTotals(p.items, p.discount).total)}</small>
                </span>
                <button type="button" onClick={() => resume(p.id)}>
                  {t('phone.parked.resume')}
                </button>
                <button
                  type="button"
                  className="ghost"
                  onClick={async () => {
                    if (await questions.confirm({ title: t('phone.parked.drop'), description: t('phone.parked.dropText', { n: p.items.length }), destructive: true })) {
                      const all = { ...carts, parked: carts.parked.filter((x) => x.id !== p.id) };
                      setCarts(all);
                      saveNow(all);
                    }
                  }}
                >
                  {t('phone.parked.dropShort')}
                </button>
              </li>
            ))}
          </ul>
        </ModalDialog>
      )}
      {typeof sheet === 'object' && sheet && 'float' in sheet && (
        <FloatSheet
          remembered={sheet.float}
          onDone={(v) => {
            setSheet(null);
            floatAnswer.current?.(v);
            floatAnswer.current = undefined;
          }}
        />
      )}
      {done && (
        <ModalDialog title={t('phone.done.title')} className="phone-sheet" onClose={() => setDone(undefined)} testId="sale-done">
          <p className="phone-done-total">{money(done.sale.total)}</p>
          <p data-testid="sale-ticket">{t('phone.done.ticket', { ref: done.sale.id.slice(-6) })}</p>
          {done.change > 0 && <p>{t('phone.done.change', { amount: money(done.change) })}</p>}
          {done.customer && <p>{t('phone.done.onAccount', { name: done.customer })}</p>}
          {done.deposit > 0 && (
            <p>
              {t('phone.done.deposit', { amount: money(done.deposit) })} · {t('phone.done.rest', { amount: money(done.sale.total - done.deposit) })}
            </p>
          )}
          {done.depositFailed && <p className="error">{t('psell.depositFailed')}</p>}
          {done.unsaved && <p className="error">{t('phone.done.unsaved')}</p>}
          <div className="dialog-buttons">
            <button
              type="button"
              onClick={async () => {
                const outcome = await printAfterSale(done.sale, 'print', language, profile.defaults.currency, {}, t('phone.done.noPrinter'));
                if (outcome.notice) announce(outcome.notice.title, true);
              }}
            >
              {t('phone.done.print')}
            </button>
            <button type="button" className="primary" onClick={() => setDone(undefined)}>
              {t('phone.done.next')}
            </button>
          </div>
        </ModalDialog>
      )}
    </section>
  );
}

function LineSheet({
  line,
  product,
  tariffs,
  allowed,
  onClose,
  onSave,
}: {
  line: CartLine | undefined;
  /** The line's article, for its packs and price lists. */
  product: TillProduct | undefined;
  tariffs: (productId: string) => { id: string; name: string; price: number }[];
  allowed: (right: string) => boolean;
  onClose: () => void;
  onSave: (line: CartLine) => void;
}) {
  const { t } = useT();
  const money = useMoney();
  const [qty, setQty] = useState(String(line?.quantity ?? 1));
  const [price, setPrice] = useState(String(line?.price ?? 0));
  const [discount, setDiscount] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [serials, setSerials] = useState<string[]>(line?.serials ?? []);
  if (!line) return null;
  const free = line.id.startsWith('misc-') || !!line.bundleComponents?.length;
  const packs = product && !free ? (product.packVariants ?? []).map((v, i) => ({ v, line: packVariantLine(product, i) })).filter((x) => x.line) : [];
  const lists = product && !free ? tariffs(product.id) : [];
  const numbered = (line.serials?.length ?? 0) > 0;
  // "Vendu par" and "Tarif" give the line a new base; the fields below then apply to it.
  const rebase = (next: CartLine) => {
    onSave({ ...next, quantity: line.quantity, serials: line.serials });
  };
  const save = () => {
    const q = numbered ? { ok: serials.length > 0, value: serials.length } : checkQuantity(qty);
    const p = Number(price.replace(',', '.'));
    if (!q.ok || !Number.isFinite(p) || p < 0 || (p === 0 && line.price !== 0 && !allowed('canApplyGift'))) {
      setProblem(t('phone.line.check'));
      return;
    }
    let next: CartLine = { ...line, quantity: q.value, price: p, ...(numbered ? { serials } : {}) };
    if (discount.trim() !== '') {
      const d = applyLineDiscount(line, { type: 'percent', value: discount });
      if (!d.ok) {
        const [key, values] = discountRefusalKey(d.refusal);
        setProblem(t(key, values));
        return;
      }
      next = { ...d.value, quantity: q.value, price: roundCents(d.value.price) };
    }
    onSave(next);
  };
  return (
    <ModalDialog title={line.name} className="phone-sheet" onClose={onClose} testId="line-sheet">
      {product && packs.length > 0 && (
        <fieldset className="phone-chips">
          <legend>{t('psell.line.soldBy')}</legend>
          <button type="button" aria-pressed={line.packVariantIndex === -1 || line.packVariantIndex === undefined} onClick={() => rebase(productLine(product, 1))}>
            {t('psell.line.unit')}
          </button>
          {packs.map(({ v, line: packLine }, i) => (
            <button key={i} type="button" aria-pressed={line.id === packLine!.id} onClick={() => rebase(packLine!)}>
              {v.name} · {money(v.price)}
            </button>
          ))}
        </fieldset>
      )}
      {product && lists.length > 0 && (
        <fieldset className="phone-chips">
          <legend>{t('psell.line.tariff')}</legend>
          <button type="button" aria-pressed={!line.priceListId} onClick={() => rebase(productLine(product, 1))}>
            {t('psell.line.normal')}
          </button>
          {lists.map((l) => (
            <button
              key={l.id}
              type="button"
              aria-pressed={line.priceListId === l.id}
              onClick={() => rebase(productLine(product, 1, { priceList: { price: l.price, priceListId: l.id, priceListName: l.name } }))}
            >
              {l.name} · {money(l.price)}
            </button>
          ))}
        </fieldset>
      )}
      {numbered ? (
        <ul className="phone-lines">
          {serials.map((serial) => (
            <li key={serial}>
              <span className="name">{serial}</span>
              <button type="button" className="ghost" onClick={() => setSerials(serials.filter((x) => x !== serial))}>
                {t('psell.line.removeSerial', { serial })}
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <label>
          {t('phone.line.quantity')}
          <input inputMode="decimal" value={qty} onChange={(e) => setQty(e.target.value)} />
        </label>
      )}
      {allowed('canUsePrixLibre') && !free && (
        <label>
          {t('phone.line.price')}
          <input inputMode="decimal" value={price} onChange={(e) => setPrice(e.target.value)} />
          {line.originalPrice !== undefined && Math.abs(line.originalPrice - Number(price)) > 0.004 && (
            <small className="muted">{t('phone.line.catalogue', { price: money(line.originalPrice) })}</small>
          )}
        </label>
      )}
      {allowed('canApplyGift') && (
        <button type="button" onClick={() => setPrice('0')}>
          {t('phone.line.gift')}
        </button>
      )}
      {allowed('canApplyDiscount') && (
        <label>
          {t('phone.line.discount')}
          <input inputMode="decimal" value={discount} onChange={(e) => setDiscount(e.target.value)} />
        </label>
      )}
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" className="primary" onClick={save}>
          {t('phone.save')}
        </button>
      </div>
    </ModalDialog>
  );
}

function DiscountSheet({ cart, onClose, onSave }: { cart: PhoneCart; onClose: () => void; onSave: (d: { type: 'percent' | 'fixed'; value: number }) => void }) {
  const { t } = useT();
  const money = useMoney();
  const [type, setType] = useState<'percent' | 'fixed'>(cart.discount.type);
  const [value, setValue] = useState(cart.discount.value ? String(cart.discount.value) : '');
  const checked = checkTicketDiscount(cart.items, { type, value: value === '' ? 0 : value });
  const problem = checked.ok ? undefined : t(...discountRefusalKey(checked.refusal));
  const after = checked.ok ? cartTotals(cart.items, checked.value, cart.customer?.vatRate).total : undefined;
  return (
    <ModalDialog title={t('phone.discount.title')} className="phone-sheet" onClose={onClose}>
      <div className="phone-chips">
        <button type="button" aria-pressed={type === 'percent'} onClick={() => setType('percent')}>
          {t('phone.discount.percent')}
        </button>
        <button type="button" aria-pressed={type === 'fixed'} onClick={() => setType('fixed')}>
          {t('phone.discount.amount')}
        </button>
      </div>
      <input inputMode="decimal" value={value} aria-label={t('phone.discount.title')} onChange={(e) => setValue(e.target.value)} />
      {type === 'percent' && (
        <div className="phone-chips">
          {[5, 10, 15, 20].map((v) => (
            <button key={v} type="button" onClick={() => setValue(String(v))}>
              {v} %
            </button>
          ))}
        </div>
      )}
      {problem ? (
        <p className="error" role="alert">
          {problem}
        </p>
      ) : (
        after !== undefined && <p className="muted">{t('phone.discount.newTotal', { amount: money(after) })}</p>
      )}
      <div className="dialog-buttons">
        <button type="button" className="primary" disabled={!checked.ok} onClick={() => checked.ok && onSave(checked.value)}>
          {t('phone.save')}
        </button>
      </div>
    </ModalDialog>
  );
}

function PaySheet({
  total,
  cart,
  busy,
  onChooseCustomer,
  onClose,
  onPay,
}: {
  total: number;
  cart: PhoneCart;
  busy: boolean;
  onChooseCustomer: () => void;
  onClose: () => void;
  onPay: (method: PaymentMethod, received: string, deposit: string) => void;
}) {
  const { t } = useT();
  const money = useMoney();
  const [method, setMethod] = useState<PaymentMethod>('cash');
  const [received, setReceived] = useState('');
  const [deposit, setDeposit] = useState('');
  const [stamp, setStamp] = useState(false);
  useEffect(() => {
    void callCore<{ enableStampDuty?: boolean }>('pos_options_get').then(
      (o) => setStamp(!!o?.enableStampDuty),
      () => undefined,
    );
  }, []);
  const view = paymentView(total, method, stamp);
  const got = classifyReceived(received, total, view.due);
  const depositOk = checkDeposit(deposit, view.due);
  const missing = method === 'cash' && (got.kind === 'invalid' || got.kind === 'part' || got.kind === 'short-of-stamp');
  const needsCustomer = method === 'credit' && !cart.customer;
  return (
    <ModalDialog title={t('phone.pay.title')} className="phone-sheet" onClose={onClose} testId="pay-sheet">
      <p className="phone-due">
        {t('phone.pay.due')} <strong>{money(view.due)}</strong>
      </p>
      {view.stamp > 0 && <p className="muted">{t('phone.pay.stamp', { amount: money(view.stamp) })}</p>}
      <div className="phone-chips" role="radiogroup" aria-label={t('phone.pay.method')}>
        {(['cash', 'card', 'credit'] as const).map((m) => (
          <button key={m} type="button" role="radio" aria-checked={method === m} onClick={() => setMethod(m)}>
            {t(`phone.pay.${m}`)}
          </button>
        ))}
      </div>
      {method === 'cash' && (
        <>
          <label>
            {t('phone.pay.received')}
            <input inputMode="decimal" value={received} onChange={(e) => setReceived(e.target.value)} />
          </label>
          <div className="phone-chips">
            <button type="button" onClick={() => setReceived('')}>
              {t('phone.pay.exact')}
            </button>
            {view.quick.map((q) => (
              <button key={q} type="button" onClick={() => setReceived(String(q))}>
                {money(q)}
              </button>
            ))}
          </div>
          {got.kind === 'change' && <p>{t('phone.pay.change', { amount: money(got.change) })}</p>}
          {(got.kind === 'part' || got.kind === 'short-of-stamp') && (
            <p className="error">{t('phone.pay.missing', { amount: money(got.kind === 'part' ? view.due - got.received : got.missing) })}</p>
          )}
        </>
      )}
      {method === 'credit' && (
        <>
          <button type="button" data-testid="pay-customer" onClick={onChooseCustomer}>
            {t('phone.pay.customer')} : {cart.customer?.name ?? t('phone.pay.chooseCustomer')}
          </button>
          {needsCustomer && <p className="error">{t('phone.pay.customerRequired')}</p>}
          <label>
            {t('phone.pay.deposit')} <small className="muted">{t('phone.pay.optional')}</small>
            <input inputMode="decimal" value={deposit} onChange={(e) => setDeposit(e.target.value)} />
          </label>
          {depositOk.ok ? (
            <p className="muted">{t('phone.pay.rest', { amount: money(view.due - depositOk.value) })}</p>
          ) : (
            <p className="error" role="alert">
              {t('phone.pay.depositTooBig')}
            </p>
          )}
        </>
      )}
      <div className="dialog-buttons">
        <button
          type="button"
          className="primary"
          disabled={busy || missing || needsCustomer || (method === 'credit' && !depositOk.ok)}
          onClick={() => onPay(method, received, deposit)}
        >
          {method === 'credit' ? t('phone.pay.onCredit', { amount: money(view.due) }) : t('phone.pay.confirm', { amount: money(view.due) })}
        </button>
      </div>
    </ModalDialog>
  );
}

function FloatSheet({ remembered, onDone }: { remembered: number | undefined; onDone: (v: number | undefined) => void }) {
  const { t } = useT();
  const [value, setValue] = useState(remembered === undefined ? '' : String(remembered));
  return (
    <ModalDialog title={t('phone.float.title')} className="phone-sheet" onClose={() => onDone(undefined)}>
      <p>{t('phone.float.text')}</p>
      <input inputMode="decimal" value={value} aria-label={t('phone.float.title')} onChange={(e) => setValue(e.target.value)} />
      <div className="dialog-buttons">
        <button
          type="button"
          className="primary"
          onClick={() => {
            const n = Number(value.replace(/\s/g, '').replace(',', '.'));
            onDone(Number.isFinite(n) && n >= 0 ? n : 0);
          }}
        >
          {t('phone.float.open')}
        </button>
      </div>
    </ModalDialog>
  );
}
