// "/m/vendre": selling on the phone. The screen brings its pieces together:
// the catalogue and its codes, the cart and its lines, the customer, the
// payment and the documents a cart becomes; each follows the till's own
// rules, as the PC's and the console's tills do.
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useT } from '../../i18n/LanguageProvider';
import { useUserStore } from '../../signin/UserStoreProvider';
import { RepairDialog } from '../../till/services/RepairDialog';
import { SerialDialog } from '../../till/services/SerialDialog';
import { TopupDialog } from '../../till/services/TopupDialog';
import { repairLine } from '../../till/services/repair_line';
import { topupLine } from '../../till/services/service_plans';
import { randomUuid } from '../../data/new_id';
import { cartTotals, priceListPrices, repriceCart, type CartLine } from '../../till/pricing';
import { localDay } from '../../till/protocol/cash_control';
import { readPrefs } from '../kit/prefs';
import { ScanSheet, type ScanStatus } from '../kit/ScanSheet';
import { readLink } from '../link';
import { useMoney } from '../OutboxList';
import { mayDo } from '../routes';
import { CartSheet, ParkedSheet, type CartEntry } from './CartSheet';
import { CatalogueList } from './CatalogueList';
import { CustomerPicker } from './CustomerPicker';
import { DiscountSheet } from './DiscountSheet';
import { FreeItemSheet, VariantsSheet } from './ItemSheets';
import { LineSheet } from './LineSheet';
import { PaySheet } from './PaySheet';
import { SaleDoneSheet } from './SaleDoneSheet';
import { SaveDocumentSheet, saveCartDocument } from './SaveDocumentSheet';
import { openTariffPrices, tariffChoices } from './sell_catalogue';
import { emptyCart } from './sell_rules';
import { usePhoneCarts } from './use_phone_cart';
import { usePhoneCheckout } from './use_phone_checkout';
import { useSellCatalogue } from './use_sell_catalogue';
import { useSellLines, vibrate, type CodeResult } from './use_sell_lines';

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
  | { topup: string }
  | { repair: string }
  | null;

const UNDO_MS = 4_000;

interface Notice {
  text: string;
  bad?: boolean;
  undo?: () => void;
}

/** A free item ("misc-" and the time): barcode "0000", one of it, at the given price. */
function freeLine(name: string, price: number): CartLine {
  return {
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
}

export default function PhoneSell() {
  const { t, language } = useT();
  const money = useMoney();
  const store = useUserStore();
  const person = store.currentUser;
  const allowed = (right: string) => mayDo(right, person, store.isOpenMode);
  const catalogue = useSellCatalogue(language);
  const { feeds, productsById } = catalogue;
  const { carts, cart, change, park, resume, drop } = usePhoneCarts();
  const [search, setSearch] = useState('');
  const [sheet, setSheet] = useState<Sheet>(null);
  const [notice, setNotice] = useState<Notice | undefined>();
  // The sheet the customer picker goes back to.
  const [pickedFrom, setPickedFrom] = useState<'cart' | 'pay'>('cart');
  const tell = (text: string, bad = false, undo?: () => void) => {
    setNotice({ text, bad, undo });
    if (bad) vibrate(60);
  };

  // "Annuler" stays offered for 4 s.
  useEffect(() => {
    if (!notice?.undo) return;
    const shown = notice;
    const timer = setTimeout(() => setNotice((n) => (n === shown ? { ...n, undo: undefined } : n)), UNDO_MS);
    return () => clearTimeout(timer);
  }, [notice]);

  // The customer's own prices, for the lines added while the customer is chosen.
  const customerPrices = useMemo(() => priceListPrices(feeds.priceLists, cart.customer?.id, localDay(new Date())), [feeds.priceLists, cart.customer?.id]);
  const tariffPrices = useMemo(() => openTariffPrices(feeds.priceLists, localDay(new Date())), [feeds.priceLists]);
  const lines = useSellLines({
    catalogue,
    cart,
    change,
    customerPrices,
    tariffPrices,
    maySeeSales: allowed('canViewSalesHistory'),
    tell,
    ask: (question) => setSheet(question),
  });
  const pay = usePhoneCheckout({ cart, change, productsById, warranties: feeds.warranties, tell, allowed });

  // The home's "Scanner" opens this screen with ?scan=1: the code is read at
  // once, then the address is the sell screen's own again.
  const navigate = useNavigate();
  const location = useLocation();
  useEffect(() => {
    if (new URLSearchParams(location.search).get('scan') !== '1') return;
    openScan();
    navigate('/m/vendre', { replace: true });
  }, [location.search, navigate]);

  /** A code typed or scanned: its result said, the search emptied unless the code is unknown. */
  const readCode = async (code: string) => {
    const result: CodeResult = await lines.readCode(code);
    if (result.kind === 'added') tell(result.text);
    else if (result.kind === 'problem') tell(result.text, true);
    if (result.kind !== 'problem' || !result.unknown) setSearch('');
  };

  // Continuous scanning (the default): the reader stays open, each code says
  // what it did (the count from the second code on), a problem in red.
  const scanned = useRef(0);
  const openScan = () => {
    scanned.current = 0;
    setSheet('scan');
  };
  const continuous = useMemo(() => sheet === 'scan' && readPrefs().continuousScan, [sheet]);
  const scannedCode = async (code: string): Promise<ScanStatus | void> => {
    if (!continuous) {
      setSheet(null);
      return void readCode(code);
    }
    const result = await lines.readCode(code);
    if (result.kind === 'elsewhere') return;
    if (result.kind === 'problem') {
      tell(result.text, true);
      return { text: result.text, tone: 'bad' };
    }
    scanned.current += 1;
    tell(result.text);
    const count = scanned.current >= 2 ? ` · ${t('psell.scan.count', { n: scanned.current })}` : '';
    return { text: `${result.text}${count}`, tone: 'ok', again: `+ ${result.quantity}` };
  };

  const said = (result: CodeResult) => {
    if (result.kind === 'added') tell(result.text);
  };

  const onEntry = async (entry: CartEntry) => {
    switch (entry) {
      case 'customer':
        setPickedFrom('cart');
        return setSheet('customer');
      case 'park':
        if (park()) {
          setSheet(null);
          tell(t('phone.sell.parked'));
        }
        return;
      case 'return':
        if (await pay.returnWithoutReceipt()) setSheet(null);
        return;
      case 'clear':
        change(emptyCart());
        return setSheet(null);
      case 'pay':
        // A phone without a register cannot sell: said before anything is asked.
        if ((await pay.boundRegister()) === '') {
          setSheet(null);
          return tell(t('phone.sell.noRegister'), true);
        }
        return setSheet('pay');
      default:
        return setSheet(entry);
    }
  };

  const totals = cartTotals(cart.items, cart.discount, cart.customer?.vatRate);
  const count = cart.items.reduce((n, l) => n + l.quantity, 0);
  const openLine = typeof sheet === 'object' && sheet && 'line' in sheet ? cart.items.find((l) => l.id === sheet.line) : undefined;
  const variantSheet = typeof sheet === 'object' && sheet && 'variants' in sheet ? productsById.get(sheet.variants) : undefined;
  const serialSheet = typeof sheet === 'object' && sheet && 'serials' in sheet ? productsById.get(sheet.serials) : undefined;
  const topupSheet = typeof sheet === 'object' && sheet && 'topup' in sheet ? productsById.get(sheet.topup) : undefined;
  const topupPlan = topupSheet ? feeds.servicePlans.get(topupSheet.id) : undefined;
  const repairSheet = typeof sheet === 'object' && sheet && 'repair' in sheet ? productsById.get(sheet.repair) : undefined;

  return (
    <section className="phone-page phone-sell">
      <CatalogueList
        catalogue={catalogue}
        search={search}
        onSearch={setSearch}
        onCode={(code) => void readCode(code)}
        onTap={(p) => (catalogue.variants.has(p.id) ? setSheet({ variants: p.id }) : said(lines.add(p, 1)))}
        parked={carts.parked.length}
        onParked={() => setSheet('parked')}
        onScan={openScan}
      />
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
        <CartSheet
          cart={cart}
          allowed={allowed}
          onLine={(id) => setSheet({ line: id })}
          onQuantity={lines.setQuantity}
          onEntry={(entry) => void onEntry(entry)}
          onClose={() => setSheet(null)}
        />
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
      {(sheet === 'free' || sheet === 'surcharge') && (
        <FreeItemSheet
          surcharge={sheet === 'surcharge'}
          onAdd={(name, price) => {
            setSheet('cart');
            said(lines.addLine(freeLine(name, price)));
          }}
          onClose={() => setSheet('cart')}
        />
      )}
      {sheet === 'save' && (
        <SaveDocumentSheet
          hasCustomer={!!cart.customer}
          onSave={async (kind, validUntil, note, id) => {
            await saveCartDocument(cart, kind, validUntil, note, { id: person?.id ?? '', name: person?.name ?? '' }, id);
            change(emptyCart(), true);
            setSheet(null);
            tell(t('psell.save.done', { kind: t(kind === 'order' ? 'psell.save.order' : 'psell.save.proforma') }));
          }}
          onClose={() => setSheet('cart')}
        />
      )}
      {variantSheet && (
        <VariantsSheet
          parent={variantSheet}
          variants={catalogue.variants.get(variantSheet.id) ?? []}
          offerParent={variantSheet.stock > 0 || cart.items.some((l) => l.id === variantSheet.id)}
          onPick={(p) => {
            setSheet(null);
            said(lines.add(p, 1));
          }}
          onClose={() => setSheet(null)}
        />
      )}
      {serialSheet && (
        <SerialDialog
          product={serialSheet}
          onSale={lines.serialsOnSale()}
          onAdd={(serials) => {
            setSheet(null);
            said(lines.addSerials(serialSheet, serials));
          }}
          onClose={() => setSheet(null)}
        />
      )}
      {topupSheet && topupPlan?.kind === 'topup' && (
        <TopupDialog
          service={topupSheet}
          brackets={topupPlan.brackets}
          onAdd={(amount, fee) => {
            setSheet(null);
            said(lines.addLine(topupLine(topupSheet, amount, fee, randomUuid())));
          }}
          onClose={() => setSheet(null)}
        />
      )}
      {repairSheet && (
        <RepairDialog
          service={repairSheet}
          products={catalogue.list}
          onAdd={(input) => {
            setSheet(null);
            said(lines.addLine(repairLine(repairSheet, input, randomUuid())));
          }}
          onClose={() => setSheet(null)}
        />
      )}
      {sheet === 'scan' && (
        <ScanSheet title={t('pcat.scan')} continuous={continuous} onCode={scannedCode} onClose={() => setSheet(null)} />
      )}
      {openLine && (
        <LineSheet
          line={openLine}
          product={productsById.get(openLine.id.replace(/^pack:/, '').split(':')[0])}
          tariffs={(id) => tariffChoices(feeds.priceLists, id, localDay(new Date()))}
          allowed={allowed}
          onClose={() => setSheet('cart')}
          onSave={(line) => {
            change({ ...cart, items: cart.items.map((l) => (l.id === openLine.id ? line : l)), attemptId: undefined });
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
          busy={pay.busy}
          onChooseCustomer={() => (setPickedFrom('pay'), setSheet('customer'))}
          onClose={() => setSheet('cart')}
          onPay={async (method, received, deposit, shownDue) => {
            if (await pay.checkout(method, received, deposit, false, shownDue)) setSheet(null);
          }}
        />
      )}
      {sheet === 'parked' && (
        <ParkedSheet
          parked={carts.parked}
          currentInUse={cart.items.length > 0}
          onResume={(id) => resume(id) && setSheet('cart')}
          onDrop={drop}
          onClose={() => setSheet(null)}
        />
      )}
      {pay.dialogs}
      {pay.done && <SaleDoneSheet done={pay.done} onClose={pay.closeDone} />}
    </section>
  );
}
