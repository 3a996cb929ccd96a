// The active cart's customer in the console till: a search among customers
// and resellers (name or phone, six results, arrows to choose, Enter takes
// the chosen one, Escape leaves), or the associated customer with a way to
// take it off. The same association as the standard customer dialog.
import { useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { onPageEvent, PAGE_EVENTS } from '../data/page_events';
import { subscribeLive } from '../data/live_relay';
import { useT } from '../i18n/LanguageProvider';
import { matchCustomers } from '../till/cart/CustomerDialog';
import type { CartCustomer } from '../till/cart/cart_types';
import { moveSelection } from './console_panes';

type Contact = CartCustomer & { type?: string };

export const CUSTOMER_RESULTS = 6;

export function ConsoleCartCustomer({
  cart,
  customer,
  disabled,
  onPick,
}: {
  cart: number;
  customer: CartCustomer | undefined;
  disabled: boolean;
  onPick(customer: CartCustomer | null): void;
}) {
  const { t } = useT();
  const [contacts, setContacts] = useState<Contact[] | null>(null);
  const [text, setText] = useState('');
  const [pick, setPick] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const wanted = contacts !== null;

  // Read on first use, then kept fresh while the till stays open.
  const read = useRef(() => {
    callCore<Contact[]>('get_contacts').then(
      (list) => setContacts(Array.isArray(list) ? list : []),
      () => setContacts((c) => c ?? []),
    );
  });
  useEffect(() => {
    if (!wanted) return;
    const stopLive = subscribeLive(['contacts'], () => read.current());
    const stopSales = onPageEvent(PAGE_EVENTS.salesUpdated, () => read.current());
    return () => {
      stopLive();
      stopSales();
    };
  }, [wanted]);

  const found = text.trim() === '' || !contacts ? [] : matchCustomers(contacts, text).slice(0, CUSTOMER_RESULTS);
  const take = (c: Contact | undefined) => {
    if (!c) return;
    setText('');
    setPick(0);
    onPick(c);
    field.current?.blur();
  };

  if (customer) {
    return (
      <p className="console-cart-customer">
        <span data-testid="console-cart-customer">{customer.name}</span>
        <button type="button" className="console-chip" disabled={disabled} onClick={() => onPick(null)} aria-label={t('till.customer.remove')} title={t('till.customer.remove')}>
          ×
        </button>
      </p>
    );
  }
  return (
    <div className="console-cart-customer">
      <span className="muted" data-testid="console-cart-customer">
        {t('cs.till.anonymous', { n: cart })}
      </span>
      <input
        ref={field}
        type="search"
        disabled={disabled}
        value={text}
        placeholder={t('till.customer.search')}
        aria-label={t('till.customer.title')}
        onFocus={() => contacts === null && read.current()}
        onChange={(e) => {
          setText(e.target.value);
          setPick(0);
        }}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            setPick((p) => moveSelection(p, e.key === 'ArrowDown' ? 1 : -1, found.length));
          } else if (e.key === 'Enter') {
            e.preventDefault();
            e.stopPropagation();
            take(found[Math.max(0, pick)]);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            setText('');
            field.current?.blur();
          }
        }}
      />
      {found.length > 0 && (
        <ul className="console-rows console-picks" role="listbox" data-testid="console-customers">
          {found.map((c, i) => (
            <li
              key={c.id}
              role="option"
              aria-selected={i === pick}
              className={i === pick ? 'selected' : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                take(c);
              }}
            >
              {c.name}
              {c.phone ? <span className="muted console-num"> · {c.phone}</span> : null}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
