// "/m/purchase": a supplier's delivery received from the phone. Inside the
// desktop runtime it is posted by the core's own command (with the LAN
// session's token, which is this PC's session token), elsewhere over the
// LAN API. The request id lives from the first line to the PC's answer, so a
// purchase sent again after a lost answer is booked once.
import { useMemo, useRef, useState } from 'react';
import { Icon } from '../components/Icon';
import { getDesktopInvoke, hasDesktopRuntime } from '../data/commands';
import { LAN_TOKEN_KEY } from '../data/lan_client';
import { randomUuid } from '../data/new_id';
import { lanClient } from '../data/runtime';
import { readKey } from '../data/storage';
import { useCachedValue } from '../data/use_cached';
import { useT } from '../i18n/LanguageProvider';
import { useMoney } from '../shell/money';
import { useToast } from '../shell/Toasts';
import { useLanSession } from '../signin/useLanSession';
import { mobileContacts, mobileProducts, refreshKinds } from './mobile_data';
import { amountReadable, lineUnits, purchaseSums, readAmount, type PurchaseLine } from './mobile_rules';
import { failureText } from './MobileSell';

interface Line extends PurchaseLine {
  key: number;
  /** The fields as typed. */
  texts: { cases: string; unitsPerCase: string; looseUnits: string; unitCost: string };
}

const localToday = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

export default function MobilePurchase() {
  const { t, formats } = useT();
  const toast = useToast();
  const session = useLanSession();
  const products = useCachedValue(mobileProducts, ['products']);
  const contacts = useCachedValue(mobileContacts, ['contacts']);
  const suppliers = useMemo(() => contacts.data.filter((c) => c.type === 'supplier'), [contacts.data]);
  const [supplierId, setSupplierId] = useState('');
  const [lines, setLines] = useState<Line[]>([]);
  const [discountText, setDiscountText] = useState('');
  const [paidText, setPaidText] = useState('');
  const [busy, setBusy] = useState(false);
  const keyNo = useRef(0);
  const requestId = useRef<string | undefined>(undefined);

  const lineFor = (productId: string): Line => {
    const p = products.data.find((x) => x.id === productId);
    const per = p && p.packSize > 1 ? p.packSize : 1;
    const cost = p?.cost ?? 0;
    return {
      key: ++keyNo.current,
      productId,
      cases: 1,
      unitsPerCase: per,
      looseUnits: 0,
      unitCost: cost,
      texts: { cases: '1', unitsPerCase: String(per), looseUnits: '0', unitCost: String(cost) },
    };
  };
  const addLine = () => {
    const first = products.data[0];
    if (!first) return;
    requestId.current ??= `phone-purchase-${randomUuid()}`;
    setLines((ls) => [...ls, lineFor(first.id)]);
  };
  const change = (key: number, field: keyof Line['texts'], text: string) =>
    setLines((ls) => ls.map((l) => (l.key === key ? { ...l, [field]: readAmount(text), texts: { ...l.texts, [field]: text } } : l)));

  const discount = readAmount(discountText);
  const paid = readAmount(paidText);
  const sums = purchaseSums(lines, discount, paid);
  const { money } = useMoney();

  const save = async () => {
    if (lines.length === 0 || busy) return;
    // A figure that reads as no number is refused: sent, it would count 0.
    if (![...lines.flatMap((l) => Object.values(l.texts)), discountText, paidText].every(amountReadable)) {
      toast({ title: t('m.purchase.failed'), description: t('m.purchase.unreadable'), variant: 'destructive' });
      return;
    }
    setBusy(true);
    const supplier = suppliers.find((s) => s.id === supplierId);
    requestId.current ??= `phone-purchase-${randomUuid()}`;
    // Paid at reception: from the PC's drawer, today, as the PC's own reception
    // pays a draft by default (the PC refuses a payment of no method).
    const terms = paid > 0 ? { request_id: requestId.current, payment_method: 'cash', business_date: localToday() } : { request_id: requestId.current };
    try {
      if (hasDesktopRuntime()) {
        await getDesktopInvoke()('purchase_create', {
          terms,
          supplierId: supplier?.id ?? null,
          supplierName: supplier?.name ?? null,
          items: lines.map((l) => ({
            productId: l.productId,
            quantity: lineUnits(l),
            unitCost: l.unitCost,
            cases: l.cases,
            unitsPerCase: l.unitsPerCase,
            looseUnits: l.looseUnits,
          })),
          total: sums.net,
          note: null,
          documentDate: localToday(),
          discount,
          amountPaid: paid,
          actorId: session.user?.id ?? null,
          actorName: session.user?.name ?? null,
          authToken: readKey(LAN_TOKEN_KEY) ?? '',
        });
      } else {
        await lanClient.post('/purchases', {
          terms,
          supplier_id: supplier?.id ?? null,
          supplier_name: supplier?.name ?? null,
          note: null,
          total: sums.net,
          document_date: localToday(),
          discount,
          amount_paid: paid,
          items: lines.map((l) => ({
            product_id: l.productId,
            name: '',
            quantity: lineUnits(l),
            unit_cost: l.unitCost,
            total: lineUnits(l) * l.unitCost,
            cases: l.cases,
            units_per_case: l.unitsPerCase,
            loose_units: l.looseUnits,
            expiry_date: null,
            sale_price: null,
          })),
        });
      }
      toast({ title: t('m.purchase.done'), description: t('m.purchase.doneText') });
      setLines([]);
      setDiscountText('');
      setPaidText('');
      requestId.current = undefined;
      refreshKinds(['contacts', 'purchases', 'products']);
    } catch (error) {
      toast({ title: t('m.purchase.failed'), description: failureText(error), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="m-purchase">
      <label>
        {t('m.purchase.supplier')}
        <select value={supplierId} onChange={(e) => setSupplierId(e.target.value)}>
          <option value="">{t('m.purchase.choose')}</option>
          {suppliers.map((s) => (
            <option key={s.id} value={s.id}>
              {s.name}
            </option>
          ))}
        </select>
      </label>
      {supplierId === '' && sums.due > 0.01 && <p className="m-banner">{t('m.purchase.noSupplier')}</p>}
      {lines.map((l) => (
        <fieldset key={l.key} className="m-purchase-line">
          <select
            aria-label={t('m.purchase.article')}
            value={l.productId}
            onChange={(e) => setLines((ls) => ls.map((x) => (x.key === l.key ? { ...lineFor(e.target.value), key: l.key } : x)))}
          >
            {products.data.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </select>
          {(['cases', 'unitsPerCase', 'looseUnits', 'unitCost'] as const).map((f) => (
            <label key={f}>
              {t(`m.purchase.${f}`)}
              <input inputMode="decimal" value={l.texts[f]} onChange={(e) => change(l.key, f, e.target.value)} />
            </label>
          ))}
          <small>
            {t('m.purchase.units', { count: formats.quantity(lineUnits(l)) })} · {money(lineUnits(l) * l.unitCost)}
          </small>
          <button type="button" className="ghost" aria-label={t('m.remove')} onClick={() => setLines((ls) => ls.filter((x) => x.key !== l.key))}>
            <Icon name="trash" />
          </button>
        </fieldset>
      ))}
      <button type="button" onClick={addLine} disabled={products.data.length === 0}>
        {t('m.purchase.addLine')}
      </button>
      <dl className="m-sums">
        <dt>{t('m.purchase.linesTotal')}</dt>
        <dd>{money(sums.lines)}</dd>
      </dl>
      <label>
        {t('m.purchase.discount')}
        <input inputMode="decimal" value={discountText} onChange={(e) => setDiscountText(e.target.value)} />
      </label>
      <label>
        {t('m.purchase.paid')}
        <input inputMode="decimal" value={paidText} onChange={(e) => setPaidText(e.target.value)} />
      </label>
      <dl className="m-sums">
        <dt>{t('m.purchase.due')}</dt>
        <dd data-testid="m-due">{money(sums.due)}</dd>
      </dl>
      {sums.overpaid && <p className="error">{t('m.purchase.overpaid')}</p>}
      <button type="button" className="primary" disabled={lines.length === 0 || busy} onClick={() => void save()}>
        {t('m.purchase.save', { net: money(sums.net) })}
      </button>
    </section>
  );
}
