// Putting articles in the phone's cart: a tap, a code read (typed or
// scanned: what it means is the till's rule, read the same on every till),
// a numbered article's serials, a quantity changed or a line taken out (and
// put back while "Annuler" shows).
import { useCallback, useEffect, useRef } from 'react';
import { useNavigate } from 'react-router-dom';
import { callCore } from '../../data/commands';
import type { Sale } from '../../data/sales_types';
import { useT } from '../../i18n/LanguageProvider';
import { formatBusinessDate } from '../../i18n/formats';
import { normalizeSerial, type CodeEntry } from '../../till/input';
import { lookUpCodeInCore } from '../../till/input/code_lookup';
import { readScan } from '../../till/input/scan_rule';
import { packVariantLine, productLine, type CartLine, type PriceListPrice, type TillProduct } from '../../till/pricing';
import type { ProductUnit } from '../../till/services/serials';
import { repricedByRules, withLine, type PhoneCart, type TariffPrices } from './sell_rules';
import type { SellCatalogue } from './use_sell_catalogue';

export function vibrate(ms: number) {
  try {
    navigator.vibrate?.(ms);
  } catch {
    // no vibration on this device
  }
}

/**
 * What reading a code did: a line added (and what it said), a problem (an
 * unknown code among them), or it went elsewhere (a sale opened, a question
 * asked).
 */
export type CodeResult = { kind: 'added'; text: string; quantity: number } | { kind: 'problem'; text: string; unknown?: boolean } | { kind: 'elsewhere' };

/** A question an article asks before it is added: its serials, or the details of its service plan. */
export type AddQuestion = { serials: string } | { topup: string } | { repair: string };

/** The active article whose key number (PLU) is `code`, one on the scale first. */
export function articleOfKey(products: Iterable<TillProduct>, code: string): TillProduct | undefined {
  let found: TillProduct | undefined;
  for (const p of products) {
    if (p.isActive === false || typeof p.plu !== 'string' || p.plu.trim() !== code) continue;
    if (p.scaleEnabled === true) return p;
    found ??= p;
  }
  return found;
}

export function useSellLines({
  catalogue,
  cart,
  change,
  customerPrices,
  tariffPrices,
  maySeeSales,
  tell,
  ask,
}: {
  catalogue: SellCatalogue;
  cart: PhoneCart;
  /** Given a function, the cart is made from the one last set (a look-up may end after another code's line was added). */
  change: (next: PhoneCart | ((current: PhoneCart) => PhoneCart), now?: boolean) => void;
  customerPrices: ReadonlyMap<string, PriceListPrice>;
  /** The tariffs "Tarif" offers today, which keep the lines sold at them. */
  tariffPrices: TariffPrices;
  maySeeSales: boolean;
  /** Says what was done; `undo` is offered with it. */
  tell: (text: string, bad?: boolean, undo?: () => void) => void;
  ask: (question: AddQuestion) => void;
}) {
  const { t, language } = useT();
  const navigate = useNavigate();
  const { feeds, codes, scaleRule, productsById, whole, pricing } = catalogue;

  const addedText = (name: string, n: number) => (n === 1 ? t('phone.sell.added', { name }) : t('phone.sell.addedMany', { name, n }));

  const addLine = (line: CartLine): CodeResult => {
    change((current) => withLine(current, line));
    vibrate(12);
    return { kind: 'added', text: addedText(line.name, line.quantity), quantity: line.quantity };
  };

  /** One article added, unless it first asks its plan's details or its serials (as on the PC's till). */
  const add = (p: TillProduct, quantity: number, barcode?: string): CodeResult => {
    const plan = p.productType === 'service' ? feeds.servicePlans.get(p.id) : undefined;
    if (plan?.kind === 'topup' || plan?.kind === 'repair') {
      ask(plan.kind === 'topup' ? { topup: p.id } : { repair: p.id });
      return { kind: 'elsewhere' };
    }
    if (feeds.tracked.has(p.id)) {
      ask({ serials: p.id });
      return { kind: 'elsewhere' };
    }
    return addLine(productLine(p, quantity, { priceList: customerPrices.get(p.id), ...(barcode ? { barcode } : {}) }));
  };

  const serialsOnSale = () => new Set(cart.items.flatMap((l) => (l.serials ?? []).map(normalizeSerial)));

  const addSerials = (p: TillProduct, serials: string[]): CodeResult => {
    if (serials.length === 0) return { kind: 'elsewhere' };
    // A unit read twice while its first reading was still being looked up is
    // on the sale once: the cart as it now stands is checked again.
    let fresh: string[] = [];
    change((current) => {
      const onSale = new Set(current.items.flatMap((l) => (l.serials ?? []).map(normalizeSerial)));
      fresh = serials.filter((s, i) => !onSale.has(normalizeSerial(s)) && serials.findIndex((o) => normalizeSerial(o) === normalizeSerial(s)) === i);
      if (fresh.length === 0) return current;
      const at = current.items.findIndex((l) => l.id === p.id);
      const items =
        at >= 0
          ? current.items.map((l, i) => (i === at ? { ...l, serials: [...(l.serials ?? []), ...fresh], quantity: (l.serials?.length ?? 0) + fresh.length } : l))
          : [...current.items, { ...productLine(p, fresh.length, { priceList: customerPrices.get(p.id) }), serials: fresh }];
      return { ...current, items, attemptId: undefined };
    });
    if (fresh.length === 0) return { kind: 'problem', text: t('psell.serial.onSale', { serial: serials[0] }) };
    vibrate(12);
    return { kind: 'added', text: addedText(p.name, fresh.length), quantity: fresh.length };
  };

  const addFound = (found: CodeEntry, code: string): CodeResult | undefined => {
    if (found.packVariantIndex === null) return add(found.product, found.quantity, code);
    const line = packVariantLine(found.product, found.packVariantIndex);
    return line ? addLine(line) : undefined;
  };

  const readCode = async (raw: string): Promise<CodeResult> => {
    const code = raw.trim();
    if (code === '') return { kind: 'elsewhere' };
    const r = await readScan(code, {
      codeMap: codes,
      scaleRule,
      productsById,
      receipts: maySeeSales,
      serialsOnSale: serialsOnSale(),
      findSale: (receipt) => callCore<Sale | null>('sale_find', { receipt }),
      findUnits: (query) => callCore<ProductUnit[]>('product_units_find', { query }),
      lookupCode: whole ? undefined : (c) => lookUpCodeInCore(c, pricing.inForce),
    });
    switch (r.kind) {
      case 'receipt':
        navigate(`/m/ventes?vente=${encodeURIComponent(r.sale.id)}`);
        return { kind: 'elsewhere' };
      case 'product': {
        const done = addFound(r, code);
        if (done) return done;
        break;
      }
      case 'scale': {
        const quantity = Math.round(r.quantity * 1000) / 1000;
        if (!(quantity > 0)) break;
        return addLine(productLine(r.product, quantity, { barcode: code, priceList: customerPrices.get(r.product.id) }));
      }
      case 'serial':
        return addSerials(r.product, [r.serial]);
      case 'serial-sold': {
        const date = formatBusinessDate((r.unit.soldAt ?? '').slice(0, 10), language);
        const sold = r.unit.customerName ? t('psell.serial.sold', { serial: r.serial, date, name: r.unit.customerName }) : t('psell.serial.soldNoName', { serial: r.serial, date });
        const warranty = r.unit.warrantyUntil ? ` · ${t('psell.serial.warranty', { date: formatBusinessDate(r.unit.warrantyUntil.slice(0, 10), language) })}` : '';
        return { kind: 'problem', text: sold + warranty };
      }
      case 'serial-on-sale':
        return { kind: 'problem', text: t('psell.serial.onSale', { serial: r.serial }) };
      case 'unknown':
      case 'unknown-scale': {
        // A key number typed by hand (the scale's PLU): one of its article.
        const keyed = articleOfKey(productsById.values(), code);
        if (keyed) return add(keyed, 1);
        break;
      }
    }
    return { kind: 'problem', text: t('phone.sell.unknown', { code }), unknown: true };
  };

  /** A line's quantity; 0 takes it out, with "Annuler" to put it back. */
  const setQuantity = useCallback(
    (id: string, quantity: number) => {
      const removed = cart.items.find((l) => l.id === id);
      if (quantity <= 0 && removed) {
        const before = cart;
        change({ ...cart, items: cart.items.filter((l) => l.id !== id), attemptId: undefined });
        tell(t('phone.sell.removed', { name: removed.name }), false, () => change(before));
        return;
      }
      change({ ...cart, items: cart.items.map((l) => (l.id === id ? { ...l, quantity } : l)), attemptId: undefined });
    },
    [cart, change, tell, t],
  );

  // The rules in force (checked every 30 s), the catalogue's prices or the
  // customer's changed: the cart is priced again, once the whole catalogue
  // is in (a bundle missing from the first rows has not ended), and once a
  // checkout sent under the cart's id is settled or the person changed it.
  const cartRef = useRef(cart);
  cartRef.current = cart;
  const attemptId = cart.attemptId;
  useEffect(() => {
    if (!whole) return;
    const next = repricedByRules(cartRef.current, productsById, customerPrices, tariffPrices);
    if (next !== cartRef.current) change(next);
  }, [whole, productsById, customerPrices, tariffPrices, change, attemptId]);

  return { add, addLine, addSerials, readCode, setQuantity, serialsOnSale };
}
