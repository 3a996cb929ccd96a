// "Identité légale": the shop's legal identity in three groups, as the PC's
// shop-information screen has it. A manager (or anyone in open mode) saves
// it once no field has an error; the save reads the profile again and
// replaces only the legal identity, so another till's change to the rest
// of the profile is kept.
import { useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { LEGAL_FORMS, savedProfile, type Identity } from '../../store/store_rules';
import { Field, PhonePage } from '../kit/ui';
import { ON_PC_KEY } from '../kit/linked';
import { useLink } from '../link_state';
import { identityErrors, identityFailure, type IdentityError } from './settings_rules';

const GROUPS: { title: string; fields: { key: string; type?: string; numeric?: boolean }[] }[] = [
  {
    title: 'pset.identity.company',
    fields: [{ key: 'legalName' }, { key: 'tradeName' }, { key: 'activity' }, { key: 'legalForm' }, { key: 'shareCapital', numeric: true }],
  },
  {
    title: 'pset.identity.address',
    fields: [{ key: 'address' }, { key: 'city' }, { key: 'postalCode', numeric: true }, { key: 'wilaya' }, { key: 'phone', type: 'tel' }, { key: 'email', type: 'email' }],
  },
  {
    title: 'pset.identity.tax',
    fields: [{ key: 'rc' }, { key: 'nif', numeric: true }, { key: 'nis', numeric: true }, { key: 'ai', numeric: true }, { key: 'bankName' }, { key: 'rib', numeric: true }, { key: 'taxRegime' }, { key: 'exemptionReason' }],
  },
];

const asText = (v: unknown) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v));

export default function IdentityPage() {
  const { t } = useT();
  const toast = useToast();
  const store = useUserStore();
  const { profile, reload } = useStoreProfile();
  // On a mirror the identity is the PC's copy, changed on the PC: the next
  // copy of the shop would undo a change made here.
  const onPc = !!useLink()?.mirror;
  const mayChange = !onPc && (store.isOpenMode || store.currentUser?.role === 'manager');
  const [form, setForm] = useState<Identity | null>(null);
  const [errors, setErrors] = useState<Record<string, IdentityError>>({});
  const [failure, setFailure] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (form) return;
    const legal = profile.legalIdentity as unknown as Record<string, unknown>;
    const out: Identity = {};
    for (const g of GROUPS) for (const f of g.fields) out[f.key] = asText(legal[f.key]);
    out.taxRegime = out.taxRegime === 'exempt' ? 'exempt' : 'vat';
    setForm(out);
  }, [form, profile]);

  if (!form) return <PhonePage title={t('pset.identity')} parent="/m/plus/parametres">{null}</PhonePage>;

  const set = (key: string, value: string) => {
    setForm({ ...form, [key]: value });
    setErrors((e) => {
      const { [key]: _gone, ...rest } = e;
      return rest;
    });
    setFailure(undefined);
  };
  const label = (key: string) => t(`store.${key}`);
  const errorText = (key: string) => {
    const e = errors[key];
    if (!e) return undefined;
    return e.kind === 'required' ? t('pset.required') : t('store.digits', { field: label(key), count: e.count });
  };

  const save = async () => {
    if (!mayChange) return setFailure(t(onPc ? ON_PC_KEY : 'pset.managerOnly'));
    const found = identityErrors(form);
    setErrors(found);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    try {
      const current = (await callCore<Record<string, unknown>>('profile_get_active')) ?? {};
      const currency = asText((current.defaults as Record<string, unknown> | undefined)?.currency);
      await callCore('profile_save_active', { profile: savedProfile(current, form, currency) });
      await reload();
      toast({ title: t('pset.identity.saved') });
    } catch (error) {
      const message = String(error instanceof Error ? error.message : error);
      logEntry('warn', '[phone] the legal identity could not be saved', { error: message });
      setFailure(t(identityFailure(message)));
    } finally {
      setBusy(false);
    }
  };

  const control = (key: string, type?: string, numeric?: boolean) => {
    if (key === 'legalForm') {
      return (
        <select value={form.legalForm} disabled={!mayChange} onChange={(e) => set('legalForm', e.target.value)}>
          <option value="">—</option>
          {LEGAL_FORMS.map((f) => (
            <option key={f} value={f}>
              {t(`store.form.${f}`)}
            </option>
          ))}
        </select>
      );
    }
    if (key === 'taxRegime') {
      return (
        <select value={form.taxRegime} disabled={!mayChange} onChange={(e) => set('taxRegime', e.target.value)}>
          <option value="vat">{t('store.regime.vat')}</option>
          <option value="exempt">{t('store.regime.exempt')}</option>
        </select>
      );
    }
    return <input type={type ?? 'text'} inputMode={numeric ? 'numeric' : undefined} value={form[key]} disabled={!mayChange} onChange={(e) => set(key, e.target.value)} />;
  };

  return (
    <PhonePage
      title={t('pset.identity')}
      parent="/m/plus/parametres"
      testId="identity-page"
      footer={
        <>
          {failure && (
            <p className="ps-error" role="alert">
              {failure}
            </p>
          )}
          <button type="button" className="primary" disabled={busy || !mayChange} onClick={() => void save()}>
            {t('ps.save')}
          </button>
        </>
      }
    >
      {onPc ? <p className="ps-note">{t(ON_PC_KEY)}</p> : !mayChange && <p className="muted">{t('pset.managerOnly')}</p>}
      {GROUPS.map((g) => (
        <section key={g.title} className="phone-card ps-sheet-form">
          <h2>{t(g.title)}</h2>
          {g.fields
            .filter((f) => f.key !== 'exemptionReason' || form.taxRegime === 'exempt')
            .map((f) => (
              <Field key={f.key} label={label(f.key)} error={errorText(f.key)}>
                {control(f.key, f.type, f.numeric)}
              </Field>
            ))}
        </section>
      ))}
    </PhonePage>
  );
}
