// A cart line's sheet: how it is sold ("Vendu par"), its price list
// ("Tarif"), its serials, its quantity, its price (with "Offrir") and a
// discount on the line, each shown with its right and checked by the till's
// own rules.
import { useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { useT } from '../../i18n/LanguageProvider';
import { roundCents } from '../../till/payment/payment_math';
import { applyLineDiscount, checkQuantity, packVariantLine, productLine, type CartLine, type TillProduct } from '../../till/pricing';
import { useMoney } from '../OutboxList';
import { discountRefusalKey } from './sell_rules';

export function LineSheet({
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
  // What the typed discount makes of the line's price, while it reads as one.
  const typed = discount.trim() === '' ? undefined : applyLineDiscount(line, { type: 'percent', value: discount });
  const afterDiscount = typed?.ok ? roundCents(typed.value.price) : undefined;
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
          {afterDiscount !== undefined && <small className="muted">{t('phone.line.afterDiscount', { price: money(afterDiscount) })}</small>}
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
