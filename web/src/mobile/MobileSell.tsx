// "/m/sell": a quick sale straight to the PC. The sale's id is made when the
// cart starts and kept until the PC has taken it, so that sending again
// after a lost answer records it once.
import { useMemo, useRef, useState } from 'react';
import { Icon } from '../components/Icon';
import type { Product } from '../data/catalog_types';
import { LanError } from '../data/lan_client';
import { randomUuid } from '../data/new_id';
import { lanClient } from '../data/runtime';
import { useCachedValue } from '../data/use_cached';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { useToast } from '../shell/Toasts';
import { useLanSession } from '../signin/useLanSession';
import { BarcodeScannerDialog } from './BarcodeScannerDialog';
import { mobileProducts, refreshKinds } from './mobile_data';
import { shortLines, type SellLine } from './mobile_rules';

interface PosOptions {
  financialOnlyMode?: boolean;
  allowNegativeStock?: boolean;
  confirmSalesWithoutStock?: boolean;
}

/** What the PC answers: the sale as it recorded it. */
interface RecordedSale {
  total?: number;
  stampDuty?: number;
}

const round2 = (n: number) => Math.round(n * 100) / 100;

function matches(p: Product, q: string): boolean {
  if (q === '') return true;
  const low = q.toLowerCase();
  return p.name.toLowerCase().includes(low) || (p.barcode ?? '').includes(q) || p.barcodes.some((b) => b.includes(q));
}

export default function MobileSell() {
  const { t, formats } = useT();
  const toast = useToast();
  const questions = useQuestions();
  const session = useLanSession();
  const products = useCachedValue(mobileProducts, ['products']);
  const [search, setSearch] = useState('');
  const [lines, setLines] = useState<SellLine[]>([]);
  const [scanning, setScanning] = useState(false);
  const [busy, setBusy] = useState(false);
  // The sale's own id, from the first article to the PC's answer.
  const saleId = useRef<string | undefined>(undefined);

  const shown = useMemo(() => {
    const q = search.trim();
    return products.data.filter((p) => p.isActive !== false && matches(p, q)).slice(0, 20);
  }, [products.data, search]);

  const add = (p: Product) => {
    saleId.current ??= `sale-${randomUuid()}`;
    setLines((ls) => {
      const at = ls.findIndex((l) => l.product.id === p.id);
      if (at < 0) return [...ls, { product: p, qty: 1 }];
      return ls.map((l, i) => (i === at ? { ...l, qty: l.qty + 1 } : l));
    });
  };
  const setQty = (id: string, qty: number) =>
    setLines((ls) => (qty <= 0 ? ls.filter((l) => l.product.id !== id) : ls.map((l) => (l.product.id === id ? { ...l, qty } : l))));
  const clear = () => {
    setLines([]);
    saleId.current = undefined;
  };

  const scanned = (code: string) => {
    const found = products.data.find((p) => p.barcode === code || p.barcodes.includes(code));
    if (found) {
      add(found);
      toast({ title: t('m.sell.added', { name: found.name }) });
    } else {
      toast({ title: t('m.sell.notFound'), variant: 'destructive' });
      setSearch(code);
    }
  };

  const total = round2(lines.reduce((sum, l) => sum + l.qty * l.product.price, 0));

  const collectText = (sale: RecordedSale | undefined): string | undefined => {
    if (!sale || typeof sale.total !== 'number' || !Number.isFinite(sale.total)) return undefined;
    const collect = t('m.sell.collect', { amount: formats.amountWithCode(sale.total) });
    const stamp = typeof sale.stampDuty === 'number' && sale.stampDuty > 0 ? sale.stampDuty : 0;
    return stamp > 0 ? `${collect} · ${t('m.sell.stamp', { amount: formats.amountWithCode(stamp) })}` : collect;
  };

  const pay = async (method: 'cash' | 'card') => {
    if (lines.length === 0 || busy || !session.user) return;
    setBusy(true);
    try {
      const options = await lanClient.get<PosOptions>('/pos-options');
      let confirmedNoStock = false;
      if (!options.financialOnlyMode) {
        const short = shortLines(lines);
        if (short.length > 0 && !options.allowNegativeStock) {
          toast({ title: t('m.sell.noStock'), description: t('m.sell.noStockText'), variant: 'destructive' });
          return;
        }
        if (short.length > 0 && options.confirmSalesWithoutStock) {
          if (!(await questions.confirm({ title: t('m.sell.negative', { count: short.length }), confirmLabel: t('common.yes') }))) return;
          confirmedNoStock = true;
        }
      }
      saleId.current ??= `sale-${randomUuid()}`;
      const recorded = await lanClient.post<RecordedSale>('/sales', {
        user_id: session.user.id,
        user_name: session.user.name,
        items: lines.map((l) => ({
          product_id: l.product.id,
          name: l.product.name,
          quantity: l.qty,
          unit_price: l.product.price,
          total: round2(l.qty * l.product.price),
        })),
        subtotal: total,
        discount: 0,
        total,
        payment_method: method,
        confirmed_no_stock: confirmedNoStock,
        sale_id: saleId.current,
      });
      // The PC adds the stamp duty to a cash sale and books the whole in the
      // drawer: the cashier collects what it recorded, not the cart's total.
      toast({ title: t('m.sell.done'), description: method === 'cash' ? collectText(recorded) : undefined });
      clear();
      refreshKinds(['sales', 'products', 'cash']);
    } catch (error) {
      toast({ title: t('m.sell.failed'), description: failureText(error), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="m-sell">
      <div className="m-search">
        <input
          type="search"
          value={search}
          placeholder={t('m.sell.search')}
          aria-label={t('m.sell.search')}
          onChange={(e) => setSearch(e.target.value)}
        />
        <button type="button" onClick={() => setScanning(true)} aria-label={t('m.scan.title')}>
          <Icon name="scan" />
        </button>
      </div>
      <div className="m-products">
        {shown.map((p) => (
          <button key={p.id} type="button" className="m-product" onClick={() => add(p)}>
            <span className="name">{p.name}</span>
            <small className="muted">{t('m.stock.label', { stock: formats.quantity(p.stock) })}</small>
            <strong>{formats.amountWithCode(p.price)}</strong>
          </button>
        ))}
      </div>
      <div className="m-cart" data-testid="m-cart">
        <div className="m-cart-head">
          <h2>{t('m.sell.cart', { count: lines.length })}</h2>
          {lines.length > 0 && (
            <button type="button" className="ghost" onClick={clear}>
              {t('m.sell.clear')}
            </button>
          )}
        </div>
        {lines.length === 0 ? (
          <p className="muted">{t('m.sell.empty')}</p>
        ) : (
          <ul>
            {lines.map((l) => (
              <li key={l.product.id}>
                <span className="name">{l.product.name}</span>
                <small>
                  {formats.amountWithCode(l.product.price)} × {formats.quantity(l.qty)} = {formats.amountWithCode(round2(l.qty * l.product.price))}
                </small>
                <span className="m-stepper">
                  <button type="button" aria-label={t('m.less')} onClick={() => setQty(l.product.id, l.qty - 1)}>
                    −
                  </button>
                  <button type="button" aria-label={t('m.more')} onClick={() => setQty(l.product.id, l.qty + 1)}>
                    +
                  </button>
                  <button type="button" aria-label={t('m.remove')} onClick={() => setQty(l.product.id, 0)}>
                    <Icon name="trash" />
                  </button>
                </span>
              </li>
            ))}
          </ul>
        )}
        <div className="m-total">
          <span>{t('m.sell.total')}</span>
          <strong data-testid="m-total">{formats.amountWithCode(total)}</strong>
        </div>
        <div className="m-pay">
          {/* No sale on account here: this cart names no customer, and the PC refuses one without. */}
          {(['cash', 'card'] as const).map((m) => (
            <button key={m} type="button" className="primary" disabled={busy || lines.length === 0} onClick={() => void pay(m)}>
              {t(`m.sell.${m}`)}
            </button>
          ))}
        </div>
      </div>
      {scanning && <BarcodeScannerDialog onCode={scanned} onClose={() => setScanning(false)} />}
    </section>
  );
}

/** The PC's own words when it gave any. */
export function failureText(error: unknown): string {
  if (error instanceof LanError) return error.message;
  return error instanceof Error ? error.message : String(error);
}
