// "Clients" and "Fournisseurs": what they owe or are owed in all, the chips
// (everyone, those owing or owed), a search by name or phone, and the list
// ordered by amount owed.
import { useMemo, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { useT } from '../../i18n/LanguageProvider';
import { Amount, Chips, LoadFailed, PhonePage, useLoaded, useWindowEvents } from '../kit/ui';
import { MIRROR_REFRESHED_EVENT } from '../link';
import { contactList, owedOf, owingCount, ofKind, totalOwed, type ContactKind, type ListChip } from './contact_phone_rules';
import { KIND_PATH } from './contact_phone_rules';
import { loadContacts } from './contacts_data';

export default function ContactList({ kind }: { kind: ContactKind }) {
  const { t } = useT();
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const [chip, setChip] = useState<ListChip>(query.get('filtre') === 'credit' ? 'owing' : 'all');
  const [search, setSearch] = useState('');
  const contacts = useLoaded(loadContacts, [], 'the contacts');
  useWindowEvents([MIRROR_REFRESHED_EVENT], contacts.reload);
  const all = useMemo(() => contacts.data ?? [], [contacts.data]);
  const rows = useMemo(() => contactList(all, kind, chip, search), [all, kind, chip, search]);
  const ofThisKind = all.filter((c) => ofKind(c, kind)).length;
  const customers = kind === 'customers';
  const base = KIND_PATH[kind];
  return (
    <PhonePage
      title={t(customers ? 'phone.more.clients' : 'phone.more.suppliers')}
      parent="/m/plus"
      testId="contact-list"
      actions={
        <button type="button" className="primary" onClick={() => navigate(`${base}/nouveau`)}>
          {t(customers ? 'pcon.newCustomer' : 'pcon.newSupplier')}
        </button>
      }
    >
      {contacts.failed && <LoadFailed onRetry={contacts.reload} />}
      <div className="ps-tile" data-testid="contacts-owed">
        <small>{t(customers ? 'pcon.theyOwe' : 'pcon.youOwe')}</small>
        <strong>
          <Amount value={totalOwed(all, kind)} />
        </strong>
      </div>
      <Chips
        label={t('pcat.filters')}
        value={chip}
        onChange={setChip}
        chips={[
          { key: 'all', label: t('pcat.filter.all'), count: ofThisKind },
          { key: 'owing', label: t(customers ? 'pcon.onCredit' : 'pcon.toPay'), count: owingCount(all, kind) },
        ]}
      />
      <input type="search" aria-label={t('pcon.search')} placeholder={t('pcon.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
      {contacts.data && ofThisKind === 0 && (
        <div className="ps-empty">
          <strong>{t(customers ? 'pcon.noCustomers' : 'pcon.noSuppliers')}</strong>
          {t(customers ? 'pcon.noCustomersText' : 'pcon.noSuppliersText')}
        </div>
      )}
      {ofThisKind > 0 && rows.length === 0 && <p className="ps-empty">{t('pcon.noMatch')}</p>}
      <ul className="ps-list" data-testid="contact-rows">
        {rows.map((c) => (
          <li key={c.id}>
            <button type="button" onClick={() => navigate(`${base}/${encodeURIComponent(c.id)}`)}>
              <strong>{c.name}</strong>
              <span className="ps-side">{owedOf(c) > 0 ? <Amount value={owedOf(c)} /> : <span className="muted">{t('pcon.upToDate')}</span>}</span>
              <small>{[c.type === 'reseller' ? t('pcon.reseller') : '', c.phone].filter(Boolean).join(' · ')}</small>
            </button>
          </li>
        ))}
      </ul>
    </PhonePage>
  );
}
