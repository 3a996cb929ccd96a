// A customer's or supplier's form (/nouveau, /:id/modifier): the checks of
// the phone's form, then the record saved (a known contact read again first,
// so that its balance is the one recorded now) and its card opened.
import { useEffect, useRef, useState } from 'react';
import { useNavigate, useParams } from 'react-router-dom';
import type { Contact } from '../../contacts/contact_rules';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { useToast } from '../../shell/Toasts';
import { useLinked } from '../kit/linked';
import { Field, PhonePage, Switch, useLoaded } from '../kit/ui';
import { contactOf, formOf, formProblems, type ContactForm, type ContactKind, type FormField, type FormProblem } from './contact_phone_rules';
import { KIND_PATH } from './contact_phone_rules';
import { loadContacts, saveContact } from './contacts_data';

const PROBLEM_KEYS: Record<FormProblem, string> = {
  required: 'pcon.form.required',
  taken: 'pcon.form.taken',
  shortPhone: 'pcon.form.shortPhone',
  badEmail: 'pcon.form.badEmail',
  notAmount: 'pcon.form.notAmount',
  notWhole: 'pcon.form.notWhole',
};

export default function ContactFormPage({ kind }: { kind: ContactKind }) {
  const { id } = useParams();
  const { t } = useT();
  const navigate = useNavigate();
  const toast = useToast();
  const linked = useLinked();
  const contacts = useLoaded(loadContacts, [], 'the contacts');
  const existing = id ? contacts.data?.find((c) => c.id === id) : undefined;
  const [form, setForm] = useState<ContactForm | null>(id ? null : formOf(undefined));
  const [problems, setProblems] = useState<Partial<Record<FormField, FormProblem>>>({});
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  // The contact as the form opened on it: an edit sends the PC what changed from it.
  const opened = useRef<Contact | undefined>(undefined);
  useEffect(() => {
    if (!form && existing) {
      opened.current = existing;
      setForm(formOf(existing));
    }
  }, [form, existing]);
  const customers = kind === 'customers';
  const base = KIND_PATH[kind];
  const parent = id ? `${base}/${encodeURIComponent(id)}` : base;
  const title = id ? t('pcat.edit') : t(customers ? 'pcon.newCustomer' : 'pcon.newSupplier');
  if (!form) return <PhonePage title={title} parent={parent}>{null}</PhonePage>;

  const set = (patch: Partial<ContactForm>) => {
    setForm({ ...form, ...patch });
    setProblems({});
    setFailed(false);
  };
  const error = (f: FormField) => (problems[f] ? t(PROBLEM_KEYS[problems[f] as FormProblem]) : undefined);

  const save = async () => {
    setBusy(true);
    try {
      const fresh = await loadContacts();
      const found = formProblems(form, kind, fresh, id);
      if (Object.keys(found).length > 0) {
        setProblems(found);
        return;
      }
      const stored: Contact | undefined = id ? fresh.find((c) => c.id === id) : undefined;
      const contact = contactOf(form, kind, stored);
      await saveContact(contact, !id, linked, opened.current ? contactOf(formOf(opened.current), kind, opened.current) : undefined);
      toast({ title: t('pcon.form.saved') });
      navigate(`${base}/${encodeURIComponent(contact.id)}`, { replace: true });
    } catch (e) {
      logEntry('warn', '[phone] saving a contact failed', { error: String(e) });
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <PhonePage
      title={title}
      parent={parent}
      testId="contact-form"
      footer={
        <>
          {failed && (
            <p className="ps-error" role="alert">
              {t('pcat.form.failed')}
            </p>
          )}
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {t('ps.save')}
          </button>
        </>
      }
    >
      <Field label={t('pcon.form.name')} error={error('name')}>
        <input value={form.name} onChange={(e) => set({ name: e.target.value })} />
      </Field>
      <Field label={t('pcon.form.phone')} error={error('phone')}>
        <input type="tel" value={form.phone} onChange={(e) => set({ phone: e.target.value })} />
      </Field>
      <Field label={t('pcon.form.email')} error={error('email')}>
        <input type="email" value={form.email} onChange={(e) => set({ email: e.target.value })} />
      </Field>
      <Field label={t('pcon.form.address')}>
        <input value={form.address} onChange={(e) => set({ address: e.target.value })} />
      </Field>
      <Field label={t('pcon.form.note')}>
        <textarea value={form.notes} onChange={(e) => set({ notes: e.target.value })} />
      </Field>
      {customers && (
        <>
          <Switch label={t('pcon.reseller')} hint={t('pcon.form.resellerHint')} checked={form.reseller} onChange={(on) => set({ reseller: on })} />
          <Field label={t('pcon.creditLimit')} hint={t('pcon.form.creditHint')} error={error('creditLimit')}>
            <input inputMode="decimal" value={form.creditLimit} onChange={(e) => set({ creditLimit: e.target.value })} />
          </Field>
          <Field label={t('pcon.form.terms')} error={error('paymentTermsDays')}>
            <input inputMode="numeric" value={form.paymentTermsDays} onChange={(e) => set({ paymentTermsDays: e.target.value })} />
          </Field>
          {!id && (
            <Field label={t('pcon.form.opening')} hint={t('pcon.form.openingHint')} error={error('openingDebt')}>
              <input inputMode="decimal" value={form.openingDebt} onChange={(e) => set({ openingDebt: e.target.value })} />
            </Field>
          )}
        </>
      )}
    </PhonePage>
  );
}
