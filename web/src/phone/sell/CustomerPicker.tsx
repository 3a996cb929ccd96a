// Choosing the cart's customer ("Choisir un client"), with the short
// "Nouveau client" form whose contact goes to the PC too on a linked phone.
import { useEffect, useMemo, useState } from 'react';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { blankContact, type Contact } from '../../contacts/contact_rules';
import { newContactId } from '../../purchases/purchase_rules';
import { saveContact } from '../contacts/contacts_data';
import { useT } from '../../i18n/LanguageProvider';
import { useMoney } from '../OutboxList';
import { newCustomerSeed, pickCustomers, type PickerContact } from './sell_catalogue';
import type { PhoneCustomer } from './sell_rules';

export function CustomerPicker({
  current,
  onPick,
  linked,
  onClose,
}: {
  current: PhoneCustomer | null;
  onPick: (c: PhoneCustomer | null) => void;
  /** Whether a contact made here goes to the PC too. */
  linked: boolean;
  onClose: () => void;
}) {
  const { t, language } = useT();
  const money = useMoney();
  const [contacts, setContacts] = useState<PickerContact[] | undefined>();
  const [query, setQuery] = useState('');
  const [form, setForm] = useState<{ name: string; phone: string } | null>(null);
  const [problem, setProblem] = useState<string | undefined>();
  useEffect(() => {
    void callCore<PickerContact[]>('get_contacts').then(
      (list) => setContacts(Array.isArray(list) ? list : []),
      (error: unknown) => {
        logEntry('warn', '[phone] the customers could not be read', { error: String(error) });
        setContacts([]);
      },
    );
  }, []);
  const collator = useMemo(() => new Intl.Collator(language), [language]);
  const shown = useMemo(() => pickCustomers(contacts ?? [], query, collator), [contacts, query, collator]);
  const pick = (c: PickerContact) => onPick({ id: c.id, name: c.name, vatRate: c.vatRate ?? null, balance: c.balance, creditLimit: c.creditLimit });

  const create = async () => {
    if (!form) return;
    const name = form.name.trim();
    if (name === '') {
      setProblem(t('psell.customer.nameRequired'));
      return;
    }
    const contact: Contact = { ...blankContact('client'), id: newContactId(), name: name.slice(0, 80), phone: form.phone.trim().slice(0, 24) };
    try {
      await saveContact(contact, true, linked);
      onPick({ id: contact.id, name: contact.name, vatRate: null, balance: 0 });
    } catch (error) {
      logEntry('warn', '[phone] a new customer could not be saved', { error: String(error) });
      setProblem(t('psell.customer.failed'));
    }
  };

  if (form) {
    return (
      <ModalDialog title={t('psell.customer.new')} className="phone-sheet" onClose={() => setForm(null)} testId="new-customer-sheet">
        <form
          className="ps-sheet-form"
          onSubmit={(e) => {
            e.preventDefault();
            void create();
          }}
        >
          <label>
            {t('psell.customer.name')}
            <input maxLength={80} value={form.name} autoFocus onChange={(e) => setForm({ ...form, name: e.target.value })} />
          </label>
          <label>
            {t('psell.customer.phone')}
            <input maxLength={24} inputMode="tel" value={form.phone} onChange={(e) => setForm({ ...form, phone: e.target.value })} />
          </label>
          {problem && (
            <p className="error" role="alert">
              {problem}
            </p>
          )}
          <div className="dialog-buttons">
            <button type="submit" className="primary">
              {t('psell.customer.create')}
            </button>
          </div>
        </form>
      </ModalDialog>
    );
  }
  return (
    <ModalDialog title={t('psell.customer.choose')} className="phone-sheet" onClose={onClose} testId="customer-picker">
      <input type="search" value={query} placeholder={t('psell.customer.search')} aria-label={t('psell.customer.search')} onChange={(e) => setQuery(e.target.value)} />
      <div className="phone-chips">
        {current && (
          <button type="button" onClick={() => onPick(null)}>
            {t('psell.customer.none')}
          </button>
        )}
        <button type="button" onClick={() => setForm(newCustomerSeed(query))}>
          {t('psell.customer.new')}
        </button>
      </div>
      <ul className="phone-lines" aria-busy={contacts === undefined}>
        {shown.map((c) => (
          <li key={c.id}>
            <button type="button" className="ghost name" aria-pressed={current?.id === c.id} onClick={() => pick(c)}>
              {c.name}
              {(c.balance ?? 0) < 0 && <small className="error">{t('psell.customer.owes', { amount: money(-(c.balance ?? 0)) })}</small>}
            </button>
          </li>
        ))}
      </ul>
    </ModalDialog>
  );
}
