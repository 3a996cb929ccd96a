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

const randomBase36 = (n: number) =>
  Array.from(crypto.getRandomValues(new Uint8Array(n)), (b) => (b % 36).toString(36)).join('');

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
  const [contacts, setContacts] = useState<Contact[]>([]);
  const [text, setText] = useState('');
  const [phone, setPhone] = useState('');
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    callCore<Contact[]>('get_contacts').then(
      (list) => setContacts(Array.isArray(list) ? list : []),
      (failure) => setError(failureMessage(failure)),
    );
  }, []);

  const found = matchCustomers(contacts, text);
  const create = async () => {
    if (text.trim() === '') return;
    const contact = {
      id: `ct-${randomBase36(9)}`,
      type: 'client',
      name: text.trim(),
      phone: phone.trim(),
      email: '',
      address: '',
      notes: '',
      balance: 0,
    };
    try {
      const stored = await callCore<Contact>('upsert_contact', { contact });
      onPick(stored && typeof stored === 'object' ? stored : contact);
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
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && found[0]) onPick(found[0]);
        }}
      />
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
