// The supplier picker of the product form: the shop's supplier contacts, the
// stored name kept when it matches none, and "Créer un fournisseur", whose
// typed name selects the supplier of the same name or creates the contact.
import { useEffect, useState } from 'react';
import { invokeAsSignedIn } from '../../data/commands';
import { failureMessage } from '../../data/refusal';
import { useT } from '../../i18n/LanguageProvider';
import { newContactId } from '../../purchases/purchase_rules';
import { CreatePopover, Field } from './form_field';
import { sameSupplier, supplierChoices } from './supplier_rules';

interface SupplierContact {
  id: string;
  type: string;
  name: string;
}

export function SupplierPicker({ value, onChange, onOpenChange }: { value: string; onChange(name: string): void; onOpenChange(open: boolean): void }) {
  const { t } = useT();
  const [contacts, setContacts] = useState<SupplierContact[]>([]);
  const [popover, setPopoverState] = useState<{ name: string; error?: string } | null>(null);
  const setPopover = (v: { name: string; error?: string } | null) => {
    setPopoverState(v);
    onOpenChange(v !== null);
  };
  useEffect(() => {
    invokeAsSignedIn<SupplierContact[]>('get_contacts').then(
      (list) => setContacts(Array.isArray(list) ? list.filter((c) => c.type === 'supplier') : []),
      () => setContacts([]),
    );
  }, []);
  const { names, legacy, selected } = supplierChoices(contacts.map((c) => c.name), value);

  const create = async () => {
    if (!popover) return;
    const found = sameSupplier(contacts.map((c) => c.name), popover.name);
    if (found.kind === 'empty') return;
    if (found.kind === 'existing') {
      onChange(found.name);
      setPopover(null);
      return;
    }
    const contact = { id: newContactId(), type: 'supplier', name: found.name, phone: '', email: '', address: '', notes: '', balance: 0, creditLimit: 0, paymentTermsDays: 0, vatRate: null };
    try {
      const stored = await invokeAsSignedIn<SupplierContact>('upsert_contact', { contact });
      const made = stored && typeof stored.name === 'string' ? stored : contact;
      setContacts((l) => [...l, made]);
      onChange(made.name);
      setPopover(null);
    } catch (e) {
      // The popover stays open with the name typed.
      setPopover({ name: popover.name, error: failureMessage(e) });
    }
  };

  return (
    <Field
      id="pf-supplier"
      label={t('productForm.supplier')}
      note={
        <>
          <button type="button" className="link" onClick={() => setPopover({ name: '' })}>
            {t('productForm.createSupplier')}
          </button>
          {popover && (
            <CreatePopover
              label={t('productForm.newSupplier')}
              hint={t('productForm.newSupplierHint')}
              submitLabel={t('productForm.createAndSelect')}
              value={popover}
              onType={(name) => setPopover({ name })}
              onSubmit={() => void create()}
              onClose={() => setPopover(null)}
            />
          )}
        </>
      }
    >
      <select id="pf-supplier" value={selected} onChange={(e) => onChange(e.target.value)}>
        <option value="">{t('products.filter.noSupplier')}</option>
        {names.map((n) => (
          <option key={n} value={n}>
            {n}
          </option>
        ))}
        {legacy && <option value={legacy}>{legacy}</option>}
      </select>
    </Field>
  );
}
