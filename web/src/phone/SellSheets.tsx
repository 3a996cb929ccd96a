// The sell screen's smaller sheets: a parent's variants, a free item or a
// surcharge, the customer picker with its short "Nouveau client" form, and
// saving the cart as a proforma or a customer order.
import { useEffect, useMemo, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { blankContact, type Contact } from '../contacts/contact_rules';
import { newContactId } from '../purchases/purchase_rules';
import { saveContact } from './contacts/contacts_data';
import { useT } from '../i18n/LanguageProvider';
import type { TillProduct } from '../till/pricing';
import { useMoney } from './OutboxList';
import { newCustomerSeed, pickCustomers, type PickerContact } from './sell_catalogue';
import type { PhoneCustomer } from './sell_rules';

export function VariantsSheet({
  parent,
  variants,
  offerParent,
  onPick,
  onClose,
}: {
  parent: TillProduct;
  variants: { product: TillProduct; label: string }[];
  /** "Sans variante" is offered when the parent has stock or is in the cart. */
  offerParent: boolean;
  onPick: (p: TillProduct) => void;
  onClose: () => void;
}) {
  const { t } = useT();
  const money = useMoney();
  return (
    <ModalDialog title={parent.name} className="phone-sheet" onClose={onClose} testId="variants-sheet">
      <ul className="phone-lines">
        {offerParent && (
          <li>
            <button type="button" className="ghost name" onClick={() => onPick(parent)}>
              {t('psell.noVariant')}
              <small>{money(parent.price)}</small>
            </button>
          </li>
        )}
        {variants.map((v) => (
          <li key={v.product.id}>
            <button type="button" className="ghost name" data-product-id={v.product.id} onClick={() => onPick(v.product)}>
              {v.label}
              <small>
                {money(v.product.price)} · {t('phone.sell.stock', { n: v.product.stock })}
              </small>
            </button>
          </li>
        ))}
      </ul>
    </ModalDialog>
  );
}

const readPrice = (text: string): number => Number(text.replace(/\s/g, '').replace(',', '.'));

/** A free item ("Article libre") or a surcharge ("Supplément"), added as a "misc-" line. */
export function FreeItemSheet({ surcharge, onAdd, onClose }: { surcharge: boolean; onAdd: (name: string, price: number) => void; onClose: () => void }) {
  const { t } = useT();
  const [name, setName] = useState('');
  const [price, setPrice] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const add = () => {
    const p = readPrice(price);
    if (price.trim() === '' || !Number.isFinite(p) || p <= 0 || p > 1e9) {
      setProblem(t(surcharge ? 'psell.surcharge.badAmount' : 'psell.free.badPrice'));
      return;
    }
    const given = name.trim();
    const base = t('psell.surcharge.title');
    onAdd(surcharge ? (given ? `${base} · ${given}` : base) : given || t('psell.free.default'), Math.round(p * 100) / 100);
  };
  return (
    <ModalDialog title={t(surcharge ? 'psell.surcharge.title' : 'psell.free.title')} className="phone-sheet" onClose={onClose} testId="free-item-sheet">
      <form
        className="ps-sheet-form"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <label>
          {t(surcharge ? 'psell.surcharge.amount' : 'psell.free.price')}
          <input inputMode="decimal" autoFocus value={price} onChange={(e) => setPrice(e.target.value)} />
        </label>
        <label>
          {t(surcharge ? 'psell.surcharge.reason' : 'psell.free.name')}
          <input maxLength={surcharge ? 40 : 60} value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        {surcharge && (
          <div className="phone-chips">
            {(['delivery', 'packing', 'service'] as const).map((r) => (
              <button key={r} type="button" onClick={() => setName(t(`psell.surcharge.${r}`))}>
                {t(`psell.surcharge.${r}`)}
              </button>
            ))}
          </div>
        )}
        {problem && (
          <p className="error" role="alert">
            {problem}
          </p>
        )}
        <div className="dialog-buttons">
          <button type="submit" className="primary">
            {t('psell.add')}
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}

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

export function SaveDocumentSheet({
  hasCustomer,
  onSave,
  onClose,
}: {
  hasCustomer: boolean;
  onSave: (kind: 'proforma' | 'order', validUntil: string, note: string) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useT();
  const [kind, setKind] = useState<'proforma' | 'order'>('proforma');
  const [validUntil, setValidUntil] = useState('');
  const [note, setNote] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | undefined>();
  const save = async () => {
    if (kind === 'order' && !hasCustomer) {
      setProblem(t('psell.save.needsCustomer'));
      return;
    }
    setBusy(true);
    try {
      await onSave(kind, validUntil, note);
    } catch {
      setProblem(t('psell.save.failed'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t('psell.save.title')} className="phone-sheet" onClose={onClose} testId="save-document-sheet">
      <div className="phone-chips" role="radiogroup" aria-label={t('psell.save.document')}>
        {(['proforma', 'order'] as const).map((k) => (
          <button key={k} type="button" role="radio" aria-checked={kind === k} onClick={() => (setKind(k), setProblem(undefined))}>
            {t(`psell.save.${k}`)}
          </button>
        ))}
      </div>
      <label>
        {t('psell.save.validUntil')}
        <input type="date" value={validUntil} onChange={(e) => setValidUntil(e.target.value)} />
      </label>
      <label>
        {t('psell.save.note')}
        <input value={note} maxLength={500} onChange={(e) => setNote(e.target.value)} />
      </label>
      {problem && (
        <p className="error" role="alert">
          {problem}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
          {t('journal.docs.save')}
        </button>
      </div>
    </ModalDialog>
  );
}
