// "Associer un client": find a customer by name or phone, create one, or
// take the cart's customer off.
import { useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { TillDialog, useMoney } from '../TillDialog';
import type { CartCustomer } from './cart_types';

interface Contact extends CartCustomer {
  type?: string;
}

/** Customers and resellers whose name (any case) or phone holds the text. */
export function matchCustomers(contacts: readonly Contact[], text: string): Contact[] {
  const q = text.trim().toLowerCase();
  return contacts.filter(
    (c) =>
      (c.type === 'client' || c.type === 'reseller') &&
      (q === '' || c.name.toLowerCase().includes(q) || (c.phone ?? '').includes(q)),
  );
}

/**
 * What Enter on `text` picks: the first customer found, none, or "wait"
 * while the list (null) has not come yet, so the Enter is kept for it.
 */
export function enterPick(contacts: readonly Contact[] | null, text: string): Contact | 'wait' | null {
  if (contacts === null) return 'wait';
  return matchCustomers(contacts, text)[0] ?? null;
}

const randomBase36 = (n: number) =>
  Array.from(crypto.getRandomValues(new Uint8Array(n)), (b) => (b % 36).toString(36)).join('');

/**
 * « Créer et associer »: one id for the dialog's creation attempt, drawn at
 * its first click, so a click again after a reply that never came answers
 * the customer already made instead of making a second one. A click while
 * one is on its way gives undefined (nothing sent).
 */
function customerCreator(
  send: (contact: Contact) => Promise<unknown>,
  newId: () => string = () => `ct-${randomBase36(9)}`,
): (name: string, phone: string) => Promise<Contact> | undefined {
  let id: string | undefined;
  let running = false;
  return (name, phone) => {
    if (running) return undefined;
    running = true;
    id ??= newId();
    const contact: Contact = { id, type: 'client', name, phone, email: '', address: '', notes: '', balance: 0 };
    return send(contact)
      .then((stored) => (stored && typeof stored === 'object' ? (stored as Contact) : contact))
      .finally(() => {
        running = false;
      });
  };
}

export function CustomerDialog({
  current,
  onPick,
  onClose,
}: {
  current?: CartCustomer;
  onPick(customer: CartCustomer | null): void;
  onClose(): void;
}) {
  const { t } = useT();
  const { money } = useMoney();
  // null until the core's list has come.
  const [contacts, setContacts] = useState<Contact[] | null>(null);
  const [text, setText] = useState('');
  // The text Enter was pressed on while the list was on its way.
  const [enterOn, setEnterOn] = useState<string | null>(null);
  const [phone, setPhone] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    callCore<Contact[]>('get_contacts').then(
      (list) => setContacts(Array.isArray(list) ? list : []),
      (failure) => {
        setContacts([]);
        setError(failureMessage(failure));
      },
    );
  }, []);

  // The list has come after an Enter: it picks as it would have then.
  useEffect(() => {
    if (enterOn === null || contacts === null) return;
    setEnterOn(null);
    const pick = enterPick(contacts, enterOn);
    if (pick && pick !== 'wait') onPick(pick);
  }, [contacts, enterOn, onPick]);

  const [createCustomer] = useState(() => customerCreator((contact) => callCore('upsert_contact', { contact })));
  const found = matchCustomers(contacts ?? [], text);
  const create = async () => {
    if (text.trim() === '') return;
    const creation = createCustomer(text.trim(), phone.trim());
    if (!creation) return;
    try {
      onPick(await creation);
    } catch (failure) {
      setError(failureMessage(failure));
    }
  };

  return (
    <TillDialog title={t('till.customer.title')} onClose={onClose} testId="customer-dialog" tour="client.dialog">
      <input
        autoFocus
        value={text}
        placeholder={t('till.customer.search')}
        onChange={(e) => {
          setText(e.target.value);
          setEnterOn(null);
        }}
        onKeyDown={(e) => {
          if (e.key !== 'Enter') return;
          const pick = enterPick(contacts, text);
          if (pick === 'wait') setEnterOn(text);
          else if (pick) onPick(pick);
        }}
      />
      {contacts === null && (
        <p className="muted small" role="status" data-testid="customer-loading">
          {t(enterOn === null ? 'till.customer.loading' : 'till.customer.loadingEnter')}
        </p>
      )}
      <ul className="till-customers">
        {found.slice(0, 20).map((c) => (
          <li key={c.id}>
            <button type="button" onClick={() => onPick(c)}>
              {c.name} {c.phone ? `· ${c.phone}` : ''} · {money(c.balance ?? 0)}
            </button>
          </li>
        ))}
      </ul>
      <label>
        {t('till.customer.phone')}
        <input value={phone} onChange={(e) => setPhone(e.target.value)} />
      </label>
      {error && (
        <p className="destructive" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        {current && (
          <button type="button" onClick={() => onPick(null)}>
            {t('till.customer.remove')}
          </button>
        )}
        <button type="button" disabled={text.trim() === ''} onClick={() => void create()}>
          {t('till.customer.create')}
        </button>
        <button type="button" onClick={onClose}>
          {t('common.cancel')}
        </button>
      </div>
    </TillDialog>
  );
}
