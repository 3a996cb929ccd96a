// The shop's legal identity and currency (`/management/store`), printed on
// tickets and documents. The save re-reads the shared profile and replaces
// only these, so another PC's change to the rest of it is kept.
import { useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { failureMessage } from '../data/refusal';
import { useT } from '../i18n/LanguageProvider';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { DIGIT_FIELDS, digitsOnly, readyForDocuments, savedIdentity, sections, wrongIdentifiers, type Identity } from './store_rules';
import '../cash/cash.css';

const FIELDS: { key: string; label: string; digits?: number }[] = [
  { key: 'legalName', label: 'store.legalName' },
  { key: 'tradeName', label: 'store.tradeName' },
  { key: 'activity', label: 'store.activity' },
  { key: 'legalForm', label: 'store.legalForm' },
  { key: 'shareCapital', label: 'store.shareCapital' },
  { key: 'address', label: 'store.address' },
  { key: 'city', label: 'store.city' },
  { key: 'wilaya', label: 'store.wilaya' },
  { key: 'postalCode', label: 'store.postalCode' },
  { key: 'phone', label: 'store.phone' },
  { key: 'email', label: 'store.email' },
  { key: 'rc', label: 'store.rc' },
  { key: 'nif', label: 'store.nif', digits: DIGIT_FIELDS.nif },
  { key: 'nis', label: 'store.nis', digits: DIGIT_FIELDS.nis },
  { key: 'ai', label: 'store.ai', digits: DIGIT_FIELDS.ai },
  { key: 'bankName', label: 'store.bankName' },
  { key: 'rib', label: 'store.rib', digits: DIGIT_FIELDS.rib },
  { key: 'openingHours', label: 'store.openingHours' },
];

export default function StoreScreen() {
  const { t, dir } = useT();
  const { profile, reload } = useStoreProfile();
  const [form, setForm] = useState<Identity>({});
  const [currency, setCurrency] = useState('DA');
  const [message, setMessage] = useState<{ title: string; text?: string; bad: boolean } | null>(null);
  const [busy, setBusy] = useState(false);

  // Refilled whenever the profile changes (another PC's save arrives as a live change).
  useEffect(() => {
    setForm({ taxRegime: 'vat', ...(profile.legalIdentity as unknown as Identity) });
    setCurrency(profile.defaults.currency || 'DA');
  }, [profile]);

  const ready = readyForDocuments(form);
  const done = sections(form);
  const blank = (form.legalName ?? '').trim() === '' && (form.tradeName ?? '').trim() === '';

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
      const defaults = { ...((current.defaults as Record<string, unknown>) ?? {}), currency: currency.trim() || 'DA' };
      const legalIdentity = { ...((current.legalIdentity as Record<string, unknown>) ?? {}), ...savedIdentity(form) };
      await callCore('profile_save_active', { profile: { ...current, defaults, legalIdentity } });
      await reload();
      setMessage({ title: t('store.saved'), text: t(ready ? 'store.savedReady' : 'store.savedNotReady'), bad: false });
    } catch (failure) {
      setMessage({ title: t('store.saveFailed'), text: failureMessage(failure), bad: true });
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="screen treasury" dir={dir} data-screen="store">
      <h1>{t('store.title')}</h1>
      <p data-testid="store-readiness">{t(ready ? 'store.ready' : 'store.notReady')}</p>
      <p className="muted">
        {(['company', 'address', 'contact', 'tax'] as const).map((k) => `${t(`store.section.${k}`)} ${done[k] ? '✓' : '•'}`).join(' · ')}
      </p>
      {message && (
        <p className={message.bad ? 'destructive' : 'success'} role={message.bad ? 'alert' : 'status'} data-testid="store-message">
          <strong>{message.title}</strong>
          {message.text && ` ${message.text}`}
        </p>
      )}
      <div className="treasury-form">
        {FIELDS.map((f) => (
          <label key={f.key}>
            {t(f.label)}
            <input
              value={form[f.key] ?? ''}
              inputMode={f.digits ? 'numeric' : undefined}
              onChange={(e) => setForm({ ...form, [f.key]: f.digits ? digitsOnly(e.target.value, f.digits) : e.target.value })}
            />
          </label>
        ))}
        <label>
          {t('store.taxRegime')}
          <select value={form.taxRegime ?? 'vat'} onChange={(e) => setForm({ ...form, taxRegime: e.target.value })}>
            <option value="vat">{t('store.regime.vat')}</option>
            <option value="exempt">{t('store.regime.exempt')}</option>
          </select>
        </label>
        {form.taxRegime === 'exempt' && (
          <label>
            {t('store.exemptionReason')}
            <input value={form.exemptionReason ?? ''} onChange={(e) => setForm({ ...form, exemptionReason: e.target.value })} />
          </label>
        )}
        <label>
          {t('store.currency')}
          <input value={currency} onChange={(e) => setCurrency(e.target.value)} />
        </label>
      </div>
      <p className="muted">{t('store.issuedKeep')}</p>
      <button type="button" className="primary" disabled={busy || blank} onClick={() => void save()}>
        {t('store.save')}
      </button>
    </section>
  );
}
