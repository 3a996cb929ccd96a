// "/m/vendre": selling on the phone. The sale is recorded by the phone's own
// core like a till's checkout (on its own data, or the mirror of the PC's),
// then, on a linked phone, queued for the PC. Every attempt of a cart's
// checkout carries the same id, so a retried one is recorded once, here and
// on the PC.
import { useEffect, useMemo, useRef, useState } from 'react';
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
import { buildCodeMap, resolveCode, scaleRuleFromProfile, type CodeEntry } from '../till/input';
import { lookUpCodeInCore } from '../till/input/code_lookup';
import { classifyReceived, roundCents, type PaymentMethod } from '../till/payment/payment_math';
import { applyLineDiscount, cartTotals, checkQuantity, checkTicketDiscount, packVariantLine, productLine, useTillPricing, type CartLine, type TillProduct } from '../till/pricing';
import { printAfterSale } from '../till/print_after_sale';
import { useTillFeeds } from '../till/register/feeds';
import { CASH_CONTROL_KEY, localDay, readCashControlMode, readRememberedFloat, rememberedFloatKey, type RegisterShift } from '../till/protocol/cash_control';
import { ScanSheet } from './kit/ScanSheet';
import { MIRROR_REFRESHED_EVENT, readLink } from './link';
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
  scannedReceipt,
  shortArticles,
  type PhoneCart,
  type PhoneCarts,
  type PhoneCustomer,
} from './sell_rules';
import { queueForPc } from './sync';

const FIRST_ROWS = 30;
const MORE_ROWS = 40;
const MOST_ROWS = 200;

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

type Sheet = 'cart' | 'pay' | 'discount' | 'parked' | 'scan' | { line: string } | { float: number | undefined } | null;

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
  const codes = useMemo(() => buildCodeMap(list), [list]);
  const scaleRule = useMemo(() => scaleRuleFromProfile(profile), [profile]);
  const [carts, setCarts] = useState<PhoneCarts>(readCarts);
  const cart = carts.current;
  const [search, setSearch] = useState('');
  const [chip, setChip] = useState<'stock' | 'all'>('all');
  const [rows, setRows] = useState(FIRST_ROWS);
  const [sheet, setSheet] = useState<Sheet>(null);
  const [notice, setNotice] = useState<{ text: string; bad?: boolean; undo?: () => void } | undefined>();
  const [done, setDone] = useState<Done | undefined>();
  const [busy, setBusy] = useState(false);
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

  const change = (next: PhoneCart) => {
    const all = { ...carts, current: next };
    setCarts(all);
    saveCarts(all);
  };

  // Sorted once per catalogue; a keystroke only walks it until the rows shown are found.
  const sorted = useMemo(() => {
    const collator = new Intl.Collator(language);
    return list.filter((p) => p.isActive !== false).sort((a, b) => collator.compare(a.name, b.name));
  }, [list, language]);
  const shown = useMemo(() => {
    const q = search.trim().toLowerCase();
    const out: TillProduct[] = [];
    for (const p of sorted) {
      if (chip === 'stock' && p.productType !== 'service' && !(p.stock > 0)) continue;
      if (q !== '' && !p.name.toLowerCase().includes(q) && !p.barcodes.some((b) => b.includes(q)) && !(p.barcode ?? '').includes(q)) continue;
      out.push(p);
      if (out.length >= rows) break;
    }
    return out;
  }, [sorted, search, chip, rows]);

  const announce = (text: string, bad = false, undo?: () => void) => {
    setNotice({ text, bad, undo });
    if (bad) vibrate(60);
  };

  const addLine = (line: CartLine) => {
    const at = cart.items.findIndex((l) => l.id === line.id);
    const items = at >= 0 ? cart.items.map((l, i) => (i === at ? { ...l, quantity: l.quantity + line.quantity } : l)) : [...cart.items, line];
    change({ ...cart, items, attemptId: undefined });
    vibrate(12);
    announce(line.quantity === 1 ? t('phone.sell.added', { name: line.name }) : t('phone.sell.addedMany', { name: line.name, n: line.quantity }));
  };

  const tap = (p: TillProduct) => addLine(productLine(p, 1));

  const readArticle = (code: string) => {
    const found = resolveCode(codes, code, scaleRule);
    if (found.kind === 'unknown' && !whole) {
      void lookUpCodeInCore(code, inForce).then((entry) => {
        if (entry) addFound(entry, code);
        else announce(t('phone.sell.unknown', { code }), true);
      });
      return;
    }
    if (found.kind === 'product' && addFound(found, code)) return;
    if (found.kind === 'scale') {
      addLine(productLine(found.product, Math.round(found.quantity * 1000) / 1000, { barcode: code }));
      setSearch('');
      return;
    }
    announce(t('phone.sell.unknown', { code }), true);
  };

  const addFound = (found: CodeEntry, code: string): boolean => {
    const line = found.packVariantIndex !== null ? packVariantLine(found.product, found.packVariantIndex) : productLine(found.product, found.quantity, { barcode: code });
    if (!line) return false;
    addLine(line);
    setSearch('');
    return true;
  };

  // A receipt's code opens its sale; one of no sale is read as an article's.
  const readCode = (raw: string) => {
    const code = raw.trim();
    if (code === '') return;
    const receipt = scannedReceipt(code, allowed('canViewSalesHistory'));
    if (!receipt) return readArticle(code);
    setSearch('');
    void callCore<Sale | null>('sale_find', { receipt }).then(
      (sale) => (sale ? navigate(`/m/ventes?vente=${encodeURIComponent(sale.id)}`) : readArticle(code)),
      () => readArticle(code),
    );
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
    if (shift && shift.businessDate !== businessDate) throw new Error(t('phone.sell.staleDay', { date: shift.businessDate }));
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

  const checkout = async (method: PaymentMethod, receivedText: string, depositText: string) => {
    if (busy || cart.items.length === 0) return;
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
      if (attempt.cart !== cart) change(attempt.cart);
      const attemptId = attempt.id;
      const sale = {
        id: attemptId,
        ...ctx,
        items: saleItems(cart.items, ctx.businessDate),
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
      const session = {
        registerId: ctx.registerId,
        activeClient: 1,
        discount: 0,
        discountType: 'percent',
        clientCarts: { 1: [] },
        assignedClients: { 1: null },
        updatedAt: new Date().toISOString(),
        ownerUserId: person?.id ?? null,
        ownerUserName: person?.name ?? null,
      };
      const recorded = await callCore<Sale>('sales_finalize_register_checkout', {
        payload: {
          sale,
          session,
          ...ctx,
          creditLimitOverride: false,
          confirmedNoStock,
          sourceDocumentId: cart.sourceDocument?.id ?? null,
          ...(deposit.value > 0 ? { deposit: deposit.value } : {}),
        },
      });
      if (!recorded) throw new Error(t('phone.sell.notRecorded'));
      let unsavedDoc = false;
      if (readLink()) {
        unsavedDoc = !queueForPc({ kind: 'sale', sale: recorded as unknown as { id: string; total: number; items: { id: string; quantity: number }[] } });
        if (deposit.value > 0 && cart.customer) {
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
      change(emptyCart());
      vibrate(30);
      setSheet(null);
      setDone({
        sale: recorded,
        change: received.kind === 'change' ? received.change : 0,
        customer: method === 'credit' ? (cart.customer?.name ?? null) : null,
        deposit: deposit.value,
        depositFailed: false,
        unsaved: unsavedDoc,
      });
      catalogueCache().requestRefresh();
    } catch (error) {
      logEntry('warn', '[phone] checkout failed', { error: String(error) });
      const text = error instanceof Error && error.message === '' ? undefined : error instanceof Error && /^(Ce téléphone|La journée)/.test(error.message) ? error.message : t(checkoutFailureKey(error));
      if (text) announce(text, true);
    } finally {
      setBusy(false);
    }
  };

  const park = () => {
    if (cart.items.length === 0) return;
    const all: PhoneCarts = { current: emptyCart(), parked: [...carts.parked, { ...cart, id: `cart-${randomUuid()}`, parkedAt: new Date().toISOString() }] };
    setCarts(all);
    saveCarts(all);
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
    saveCarts(all);
    setSheet('cart');
  };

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
      <div className="phone-chips">
        <button type="button" aria-pressed={chip === 'stock'} onClick={() => setChip('stock')}>
          {t('phone.sell.inStock')}
        </button>
        <button type="button" aria-pressed={chip === 'all'} onClick={() => setChip('all')}>
          {t('phone.sell.all')}
        </button>
      </div>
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
          {shown.map((p) => (
            <li key={p.id}>
              <button type="button" data-product-id={p.id} onClick={() => tap(p)}>
                <span className="name">{p.name}</span>
                <small className="muted">{t('phone.sell.stock', { n: p.stock })}</small>
                <strong>{money(p.price)}</strong>
              </button>
            </li>
          ))}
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
          <ul className="phone-lines">
            {cart.items.map((l) => (
              <li key={l.id}>
                <button type="button" className="ghost name" onClick={() => setSheet({ line: l.id })}>
                  {l.name}
                  <small>{money(l.price)}</small>
                </button>
                <span className="phone-stepper">
                  <button type="button" aria-label={t('phone.less')} onClick={() => setQuantity(l.id, l.quantity - 1)}>
                    −
                  </button>
                  <output>{l.quantity}</output>
                  <button type="button" aria-label={t('phone.more')} onClick={() => setQuantity(l.id, l.quantity + 1)}>
                    +
                  </button>
                </span>
              </li>
            ))}
          </ul>
          <div className="phone-cart-entries">
            {allowed('canApplyDiscount') && (
              <button type="button" onClick={() => setSheet('discount')}>
                {cart.discount.value > 0 ? t('phone.cart.discountShown', { amount: money(totals.discountAmount) }) : t('phone.cart.addDiscount')}
              </button>
            )}
            <button type="button" onClick={park}>
              {t('phone.cart.park')}
            </button>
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
          allowed={allowed}
          onClose={() => setSheet('cart')}
          onSave={(line) => {
            change({ ...cart, items: cart.items.map((l) => (l.id === line.id ? line : l)), attemptId: undefined });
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
          onCustomer={(customer) => change({ ...cart, customer, attemptId: undefined })}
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
                      saveCarts(all);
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
  allowed,
  onClose,
  onSave,
}: {
  line: CartLine | undefined;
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
  if (!line) return null;
  const free = line.id.startsWith('misc-') || !!line.bundleComponents?.length;
  const save = () => {
    const q = checkQuantity(qty);
    const p = Number(price.replace(',', '.'));
    if (!q.ok || !Number.isFinite(p) || p < 0 || (p === 0 && line.price !== 0 && !allowed('canApplyGift'))) {
      setProblem(t('phone.line.check'));
      return;
    }
    let next: CartLine = { ...line, quantity: q.value, price: p };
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
      <label>
        {t('phone.line.quantity')}
        <input inputMode="decimal" value={qty} onChange={(e) => setQty(e.target.value)} />
      </label>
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
  onCustomer,
  onClose,
  onPay,
}: {
  total: number;
  cart: PhoneCart;
  busy: boolean;
  onCustomer: (c: PhoneCustomer | null) => void;
  onClose: () => void;
  onPay: (method: PaymentMethod, received: string, deposit: string) => void;
}) {
  const { t } = useT();
  const money = useMoney();
  const [method, setMethod] = useState<PaymentMethod>('cash');
  const [received, setReceived] = useState('');
  const [deposit, setDeposit] = useState('');
  const [stamp, setStamp] = useState(false);
  const [customers, setCustomers] = useState<PhoneCustomer[] | undefined>();
  useEffect(() => {
    void callCore<{ enableStampDuty?: boolean }>('pos_options_get').then(
      (o) => setStamp(!!o?.enableStampDuty),
      () => undefined,
    );
  }, []);
  useEffect(() => {
    if (method !== 'credit' || customers) return;
    void callCore<(PhoneCustomer & { type: string })[]>('get_contacts').then(
      (list) => setCustomers(list.filter((c) => c.type === 'client' || c.type === 'reseller')),
      () => setCustomers([]),
    );
  }, [method, customers]);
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
          <label>
            {t('phone.pay.customer')}
            <select value={cart.customer?.id ?? ''} onChange={(e) => onCustomer(customers?.find((c) => c.id === e.target.value) ?? null)}>
              <option value="">{t('phone.pay.chooseCustomer')}</option>
              {(customers ?? []).map((c) => (
                <option key={c.id} value={c.id}>
                  {c.name}
                </option>
              ))}
            </select>
          </label>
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
