// The cart sheet ("Panier"): the customer, each line with where its price
// comes from and its stepper, the entries each shown with its right, the
// totals and "Encaisser"; and the parked carts ("Ventes en attente").
import type { ReactNode } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { numberFormats } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import { useQuestions } from '../../shell/QuestionDialog';
import { cartTotals, type CartLine } from '../../till/pricing';
import { useMoney } from '../OutboxList';
import type { ParkedCart, PhoneCart } from './sell_rules';

export type CartEntry = 'customer' | 'discount' | 'surcharge' | 'free' | 'save' | 'park' | 'return' | 'clear' | 'pay';

export function CartSheet({
  cart,
  allowed,
  onLine,
  onQuantity,
  onEntry,
  onClose,
}: {
  cart: PhoneCart;
  allowed: (right: string) => boolean;
  onLine: (id: string) => void;
  onQuantity: (id: string, quantity: number) => void;
  onEntry: (entry: CartEntry) => void;
  onClose: () => void;
}) {
  const { t, language } = useT();
  const money = useMoney();
  const questions = useQuestions();
  const totals = cartTotals(cart.items, cart.discount, cart.customer?.vatRate);
  const count = cart.items.reduce((n, l) => n + l.quantity, 0);

  // Where a line's price comes from, after " · ": a price list, the
  // wholesale price, a promotion (the catalogue price struck through), or a
  // price changed by hand (the price it had struck through).
  const lineOrigin = (l: CartLine): ReactNode => {
    if (l.priceListName) return ` · ${t('psell.line.list', { name: l.priceListName })}`;
    if (l.priceTier === 'wholesale') return ` · ${t('psell.line.wholesale')}`;
    const catalogue = l.retailPrice ?? l.originalPrice;
    if (l.priceTier === 'promotion' && catalogue !== undefined && catalogue - l.price > 0.004) {
      return (
        <>
          {' · '}
          {t('psell.line.promo')} <s>{money(catalogue)}</s>
        </>
      );
    }
    if (l.originalPrice !== undefined && Math.abs(l.originalPrice - l.price) > 0.004) {
      return (
        <>
          {' · '}
          <s>{money(l.originalPrice)}</s>
        </>
      );
    }
    return null;
  };
  // The ticket discount as an amount and the share of the subtotal it takes.
  const discountPercent = totals.subtotal > 0 ? Math.min(100, (totals.discountAmount / totals.subtotal) * 100) : 0;

  return (
    <ModalDialog title={t('phone.cart.title')} className="phone-sheet" onClose={onClose} testId="cart-sheet">
      <button type="button" className="ghost" data-testid="cart-customer" onClick={() => onEntry('customer')}>
        {cart.customer ? cart.customer.name : t('psell.customer.choose')}
      </button>
      <ul className="phone-lines">
        {cart.items.map((l) => (
          <li key={l.id}>
            <button type="button" className="ghost name" onClick={() => onLine(l.id)}>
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
                <button type="button" aria-label={t('phone.less')} onClick={() => onQuantity(l.id, l.quantity - 1)}>
                  −
                </button>
                <output>{l.quantity}</output>
                <button type="button" aria-label={t('phone.more')} onClick={() => onQuantity(l.id, l.quantity + 1)}>
                  +
                </button>
              </span>
            )}
          </li>
        ))}
      </ul>
      <div className="phone-cart-entries">
        {allowed('canApplyDiscount') && (
          <button type="button" onClick={() => onEntry('discount')}>
            {cart.discount.value > 0
              ? t('phone.cart.discountShown', { amount: money(totals.discountAmount), percent: numberFormats(language).quantity(Math.round(discountPercent * 100) / 100) })
              : t('phone.cart.addDiscount')}
          </button>
        )}
        {allowed('canUsePrixLibre') && (
          <>
            <button type="button" onClick={() => onEntry('surcharge')}>
              {t('psell.surcharge.entry')}
            </button>
            <button type="button" onClick={() => onEntry('free')}>
              {t('psell.free.title')}
            </button>
          </>
        )}
        <button type="button" onClick={() => onEntry('save')}>
          {t('psell.save.entry')}
        </button>
        <button type="button" onClick={() => onEntry('park')}>
          {t('phone.cart.park')}
        </button>
        {allowed('canProcessRefund') && (
          <button type="button" onClick={() => onEntry('return')}>
            {t('psell.return.entry')}
          </button>
        )}
        <button
          type="button"
          className="ghost"
          onClick={async () => {
            if (await questions.confirm({ title: `${t('phone.cart.clear')} ?`, destructive: true })) onEntry('clear');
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
      <button type="button" className="primary" onClick={() => onEntry('pay')}>
        {t('phone.cart.checkout')}
      </button>
    </ModalDialog>
  );
}

export function ParkedSheet({
  parked,
  currentInUse,
  onResume,
  onDrop,
  onClose,
}: {
  parked: readonly ParkedCart[];
  /** The current cart has lines: resuming parks it in the resumed one's place. */
  currentInUse: boolean;
  onResume: (id: string) => void;
  onDrop: (id: string) => void;
  onClose: () => void;
}) {
  const { t, language } = useT();
  const money = useMoney();
  const questions = useQuestions();
  return (
    <ModalDialog title={t('phone.parked.title')} className="phone-sheet" onClose={onClose} testId="parked-sheet">
      {currentInUse && <p className="muted">{t('phone.parked.resumeNote')}</p>}
      <ul className="phone-lines">
        {parked.map((p) => (
          <li key={p.id}>
            <span className="name">
              {p.customer?.name ?? t('phone.parked.walkIn')} · {new Date(p.parkedAt).toLocaleTimeString(language, { hour: '2-digit', minute: '2-digit' })}
              <small>
                {t('phone.sell.items', { n: p.items.reduce((n, l) => n + l.quantity, 0) })} · {p.items.map((l) => l.name).join(', ')}
              </small>
              <small>{money(cartTotals(p.items, p.discount).total)}</small>
            </span>
            <button type="button" onClick={() => onResume(p.id)}>
              {t('phone.parked.resume')}
            </button>
            <button
              type="button"
              className="ghost"
              onClick={async () => {
                if (await questions.confirm({ title: t('phone.parked.drop'), description: t('phone.parked.dropText', { n: p.items.length }), destructive: true })) onDrop(p.id);
              }}
            >
              {t('phone.parked.dropShort')}
            </button>
          </li>
        ))}
      </ul>
    </ModalDialog>
  );
}
