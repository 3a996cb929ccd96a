// The shop's legal identity and currency (`/management/store`), printed on
// tickets and documents, in five sections each marked complete or not. The
// save re-reads the shared profile and lays over it only the fields typed
// here, so another PC's change to any other field is kept.
import { useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { keepEdited } from '../data/form_edits';
import { failureMessage } from '../data/refusal';
import { useT } from '../i18n/LanguageProvider';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import {
  DIGIT_FIELDS,
  LEGAL_FORMS,
  capitalRequired,
  digitsOnly,
  readyForDocuments,
  savedProfile,
  sections,
  wrongIdentifiers,
  type Identity,
  type SectionKey,
} from './store_rules';
import '../cash/cash.css';
import './store.css';

interface Field {
  key: string;
  label: string;
  digits?: number;
  type?: string;
}

const SECTIONS: { key: SectionKey; fields: Field[] }[] = [
  {
    key: 'company',
    fields: [
      { key: 'legalName', label: 'store.legalName' },
      { key: 'tradeName', label: 'store.tradeName' },
      { key: 'activity', label: 'store.activity' },
      { key: 'logoUrl', label: 'store.logoUrl' },
    ],
  },
  {
    key: 'address',
    fields: [
      { key: 'address', label: 'store.address' },
      { key: 'city', label: 'store.city' },
      { key: 'wilaya', label: 'store.wilaya' },
      { key: 'postalCode', label: 'store.postalCode' },
    ],
  },
  {
    key: 'contact',
    fields: [
      { key: 'phone', label: 'store.phone', type: 'tel' },
      { key: 'email', label: 'store.email', type: 'email' },
      { key: 'fax', label: 'store.fax', type: 'tel' },
    ],
  },
  {
    key: 'tax',
    fields: [
      { key: 'rc', label: 'store.rc' },
      { key: 'nif', label: 'store.nif', digits: DIGIT_FIELDS.nif },
      { key: 'nis', label: 'store.nis', digits: DIGIT_FIELDS.nis },
      { key: 'ai', label: 'store.ai', digits: DIGIT_FIELDS.ai },
    ],
  },
  {
    key: 'documents',
    fields: [
      { key: 'bankName', label: 'store.bankName' },
      { key: 'rib', label: 'store.rib', digits: DIGIT_FIELDS.rib },
      { key: 'openingHours', label: 'store.openingHours' },
    ],
  },
];

export default function StoreScreen() {
  const { t, dir } = useT();
  const { profile, reload } = useStoreProfile();
  const [form, setForm] = useState<Identity>({});
  const [currency, setCurrency] = useState('DA');
  const [tab, setTab] = useState<SectionKey>('company');
  const [message, setMessage] = useState<{ title: string; text?: string; bad: boolean } | null>(null);
  const [busy, setBusy] = useState(false);
  // The fields (and "currency") changed since the last save: a read that
  // comes after the person started typing fills only the others.
  const edited = useRef(new Set<string>());
  const edit = (key: string, value: string) => {
    if ((form[key] ?? '') !== value) edited.current.add(key);
    setForm((f) => ({ ...f, [key]: value }));
  };

  // Refilled whenever the profile changes (another PC's save arrives as a live
  // change). The shared profile keeps only the identity fields the documents
  // print, so the form reads the whole stored identity (legal form, capital,
  // wilaya, bank…) from the core.
  useEffect(() => {
    let stale = false;
    const fill = (identity: Record<string, unknown>) => {
      const text: Identity = {};
      for (const [k, v] of Object.entries(identity)) if (typeof v === 'string') text[k] = v;
      const read = { taxRegime: 'vat', ...text, ...(text.taxRegime ? {} : { taxRegime: 'vat' }) };
      setForm((f) => keepEdited(read, f, edited.current));
    };
    fill(profile.legalIdentity as unknown as Record<string, unknown>);
    if (!edited.current.has('currency')) setCurrency(profile.defaults.currency || 'DA');
    callCore<Record<string, unknown>>('profile_get_active').then(
      (raw) => {
        const identity = raw?.legalIdentity;
        if (!stale && identity && typeof identity === 'object') fill(identity as Record<string, unknown>);
      },
      () => undefined,
    );
    return () => {
      stale = true;
    };
  }, [profile]);

  const ready = readyForDocuments(form);
  const done = sections(form);
  const blank = (form.legalName ?? '').trim() === '' && (form.tradeName ?? '').trim() === '';
  const needsCapital = capitalRequired(form.legalForm);
  const forms: string[] = [...LEGAL_FORMS];
  if (form.legalForm && !forms.includes(form.legalForm)) forms.push(form.legalForm);

  const save = async () => {
    if (busy) return;
    if (blank) {
      setMessage({ title: t('store.incomplete'), text: t('store.incompleteText'), bad: true });
      return;
    }
    const wrong = wrongIdentifiers(form);
    if (wrong.length > 0) {
      setMessage({
        title: t('store.fixIds'),
        text: wrong.map((w) => t('store.digits', { field: t(`store.${w.field}`), count: w.count })).join(' · '),
        bad: true,
      });
      return;
    }
    setBusy(true);
    try {
      const current = (await callCore<Record<string, unknown>>('profile_get_active')) ?? {};
      await callCore('profile_save_active', { profile: savedProfile(current, form, currency, edited.current) });
      edited.current.clear();
      await reload();
      setMessage({ title: t('store.saved'), text: t(ready ? 'store.savedReady' : 'store.savedNotReady'), bad: false });
    } catch (failure) {
      setMessage({ title: t('store.saveFailed'), text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  const input = (f: Field) => (
    <label key={f.key}>
      {t(f.label)}
      <input
        type={f.type ?? 'text'}
        value={form[f.key] ?? ''}
        inputMode={f.digits ? 'numeric' : undefined}
        onChange={(e) => edit(f.key, f.digits ? digitsOnly(e.target.value, f.digits) : e.target.value)}
      />
    </label>
  );
  const section = SECTIONS.find((s) => s.key === tab)!;
  const saveButton = (label: string, tour?: string) => (
    <button type="button" className="primary" disabled={busy || blank} onClick={() => void save()} data-tour={tour}>
      {t(label)}
    </button>
  );

  return (
    <section className="screen treasury" dir={dir} data-screen="store">
      <header className="store-head">
        <h1>{t('store.title')}</h1>
        {saveButton('store.save', 'store.save')}
      </header>
      <p data-testid="store-readiness">{t(ready ? 'store.ready' : 'store.notReady')}</p>
      {message && (
        <p className={message.bad ? 'destructive' : 'success'} role={message.bad ? 'alert' : 'status'} data-testid="store-message">
          <strong>{message.title}</strong>
          {message.text && ` ${message.text}`}
        </p>
      )}
      <div role="tablist" className="store-tabs">
        {SECTIONS.map((s) => (
          <button
            key={s.key}
            type="button"
            role="tab"
            id={`store-tab-${s.key}`}
            aria-selected={tab === s.key}
            aria-controls="store-section"
            data-complete={done[s.key]}
            data-tour={s.key === 'tax' ? 'store.section-tax' : undefined}
            className={tab === s.key ? 'primary' : undefined}
            onClick={() => setTab(s.key)}
          >
            {t(`store.section.${s.key}`)} <span aria-label={t(done[s.key] ? 'store.complete' : 'store.incompleteMark')}>{done[s.key] ? '✓' : '•'}</span>
            <small className="muted"> {t(`store.sectionSub.${s.key}`)}</small>
          </button>
        ))}
      </div>
      <div className="treasury-form" role="tabpanel" id="store-section" aria-label={t(`store.section.${tab}`)} data-tour={tab === 'company' ? 'store.identity' : tab === 'tax' ? 'store.tax' : undefined}>
        {section.fields.map(input)}
        {tab === 'company' && (
          <>
            <label>
              {t('store.legalForm')}
              <select value={form.legalForm ?? ''} onChange={(e) => edit('legalForm', e.target.value)}>
                <option value="" />
                {forms.map((f) => (
                  <option key={f} value={f}>
                    {(LEGAL_FORMS as readonly string[]).includes(f) ? t(`store.form.${f}`) : f}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {`${t('store.shareCapital')} ${t(needsCapital ? 'store.required' : 'store.ifApplicable')}`}
              <input inputMode="decimal" value={form.shareCapital ?? ''} onChange={(e) => edit('shareCapital', e.target.value)} />
            </label>
          </>
        )}
        {tab === 'tax' && (
          <>
            <label>
              {t('store.taxRegime')}
              <select value={form.taxRegime ?? 'vat'} onChange={(e) => edit('taxRegime', e.target.value)}>
                <option value="vat">{t('store.regime.vat')}</option>
                <option value="exempt">{t('store.regime.exempt')}</option>
              </select>
            </label>
            {form.taxRegime === 'exempt' && (
              <label>
                {t('store.exemptionReason')}
                <input value={form.exemptionReason ?? ''} onChange={(e) => edit('exemptionReason', e.target.value)} />
              </label>
            )}
          </>
        )}
        {tab === 'documents' && (
          <label>
            {t('store.currency')}
            <input value={currency} onChange={(e) => {
                if (e.target.value !== currency) edited.current.add('currency');
                setCurrency(e.target.value);
              }} />
          </label>
        )}
      </div>
      <p className="muted">{t('store.issuedKeep')}</p>
      {saveButton('store.saveProfile')}
    </section>
  );
}
