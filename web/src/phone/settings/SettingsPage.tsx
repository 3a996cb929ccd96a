// "Paramètres": the shop and its legal identity, the selling options and the
// cash control (a manager's, or anyone's in open mode; each change read
// again and applied alone over what the shop holds now), the phone's lock,
// one's own code and the fingerprint, scanning, the morning reminder, the
// backup, the cache, the language and the version.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { ModalDialog } from '../../components/ModalDialog';
import { callCore, invokeAsSignedIn } from '../../data/commands';
import { logEntry } from '../../data/log';
import { useT } from '../../i18n/LanguageProvider';
import { savePosOption, readPosOptions, type PosOptions } from '../../settings/till/till_rules';
import { LanguageSwitch } from '../../shell/LanguageSwitch';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { useUserStore } from '../../signin/UserStoreProvider';
import { CASH_CONTROL_KEY, readCashControlMode, type CashControlMode } from '../../till/protocol/cash_control';
import { useLink } from '../link_state';
import { ON_PC_KEY } from '../kit/linked';
import { changePrefs, readPrefs, type PhonePrefs } from '../kit/prefs';
import { useShopName } from '../kit/shop';
import { Field, LinkRow, PhonePage, Row, Switch, Whole, useLoaded } from '../kit/ui';
import { writeAccount } from './accounts';
import { cacheSize, identityErrors } from './settings_rules';

const OPTIONS: { key: keyof PosOptions; label: string; hint: string }[] = [
  { key: 'allowNegativeStock', label: 'pset.opt.negative', hint: 'pset.opt.negative.hint' },
  { key: 'confirmSalesWithoutStock', label: 'pset.opt.confirm', hint: 'pset.opt.confirm.hint' },
  { key: 'financialOnlyMode', label: 'pset.opt.money', hint: 'pset.opt.money.hint' },
  { key: 'enableStampDuty', label: 'pset.opt.stamp', hint: 'pset.opt.stamp.hint' },
];
const MODES: CashControlMode[] = ['off', 'light', 'full'];

/** A refusal of a shared setting: the manager text when the core says so, else the general one. */
const settingFailure = (error: unknown) => (/gérant|manager|responsable/i.test(String(error instanceof Error ? error.message : error)) ? 'pset.managerOnly' : 'pset.setting.failed');

function Section({ title, children, testId }: { title: string; children: React.ReactNode; testId?: string }) {
  return (
    <section className="phone-card ps-sheet-form" data-testid={testId}>
      <h2>{title}</h2>
      {children}
    </section>
  );
}

export default function SettingsPage() {
  const { t } = useT();
  const toast = useToast();
  const navigate = useNavigate();
  const store = useUserStore();
  const link = useLink();
  const shopName = useShopName();
  const { profile } = useStoreProfile();
  const me = store.currentUser;
  const mayChange = store.isOpenMode || me?.role === 'manager';
  // A mirror's shop settings are the PC's: the next copy of the shop would
  // undo a change made here, so they are changed on the PC.
  const onPc = !!link?.mirror;
  const maySetShop = mayChange && !onPc;
  const ready = Object.keys(identityErrors(profile.legalIdentity as unknown as Record<string, string>)).length === 0;
  const [prefs, setPrefs] = useState<PhonePrefs>(readPrefs);
  const options = useLoaded(async () => readPosOptions(await callCore('pos_options_get')), [], 'the sales options');
  const [opts, setOpts] = useState<PosOptions | undefined>();
  const mode = useLoaded(async () => readCashControlMode(await callCore('settings_get', { key: CASH_CONTROL_KEY })), [], 'the cash control');
  const [cash, setCash] = useState<CashControlMode | undefined>();
  const fingerprint = useLoaded(async () => {
    const s = await callCore<{ available?: boolean; enabled?: boolean } | null>('phone_fingerprint_status');
    return { available: s?.available !== false, enabled: s?.enabled === true };
  }, [], 'the fingerprint');
  const [fingerOn, setFingerOn] = useState<boolean | undefined>();
  const cache = useLoaded(async () => {
    const v = await callCore<number | { bytes?: number }>('phone_cache_size');
    return typeof v === 'number' ? v : Number(v?.bytes ?? 0);
  }, [], 'the cache size');
  const version = useLoaded(async () => (await callCore<{ version?: string }>('app_get_info'))?.version ?? '', [], 'the version');
  const [codeSheet, setCodeSheet] = useState<'change' | 'fingerprint' | null>(null);
  const [problem, setProblem] = useState<Record<string, string>>({});

  useEffect(() => setOpts(options.data), [options.data]);
  useEffect(() => setCash(mode.data), [mode.data]);
  useEffect(() => setFingerOn(fingerprint.data?.enabled), [fingerprint.data]);

  const tell = (section: string, text: string | undefined) => setProblem((p) => ({ ...p, [section]: text ?? '' }));
  const setPref = (change: Partial<PhonePrefs>) => setPrefs(changePrefs(change));

  const saveOption = async (key: keyof PosOptions, value: boolean) => {
    if (onPc) return tell('sale', t(ON_PC_KEY));
    if (!mayChange) return tell('sale', t('pset.managerOnly'));
    tell('sale', undefined);
    try {
      setOpts(await savePosOption(callCore, key, value));
      toast({ title: t('pset.setting.saved') });
    } catch (error) {
      logEntry('warn', '[phone] a sales option could not be saved', { error: String(error) });
      tell('sale', t(settingFailure(error)));
    }
  };

  const saveMode = async (next: CashControlMode) => {
    if (onPc) return tell('sale', t(ON_PC_KEY));
    if (!mayChange) return tell('sale', t('pset.managerOnly'));
    tell('sale', undefined);
    try {
      await callCore('settings_save', { key: CASH_CONTROL_KEY, value: next });
      setCash(next);
      toast({ title: t('pset.setting.saved') });
    } catch (error) {
      logEntry('warn', '[phone] the cash control could not be saved', { error: String(error) });
      tell('sale', t(settingFailure(error)));
    }
  };

  const askCode = async (on: boolean) => {
    if (!mayChange) return tell('security', t('pset.managerOnly'));
    tell('security', undefined);
    try {
      await store.setAuthMode(on ? 'required' : 'open');
      if (!on) {
        await callCore('phone_fingerprint_disable').catch(() => undefined);
        setFingerOn(false);
      }
      toast({ title: t('pset.setting.saved') });
    } catch (error) {
      logEntry('warn', '[phone] the sign-in mode could not be saved', { error: String(error) });
      tell('security', t(settingFailure(error)));
    }
  };

  const fingerprintOff = async () => {
    await callCore('phone_fingerprint_disable').catch((error: unknown) => logEntry('warn', '[phone] the fingerprint could not be turned off', { error: String(error) }));
    setFingerOn(false);
  };

  const morning = async (on: boolean) => {
    tell('notice', undefined);
    if (!on) {
      setPref({ morningNotice: false });
      await callCore('phone_notice_cancel').catch((error: unknown) => logEntry('warn', '[phone] the morning reminder could not be cancelled', { error: String(error) }));
      return;
    }
    let allowed = false;
    try {
      const answer = await callCore<unknown>('phone_notice_allow');
      allowed = answer === true || (!!answer && typeof answer === 'object' && (answer as { granted?: unknown }).granted === true);
    } catch (error) {
      logEntry('warn', '[phone] notices are not allowed', { error: String(error) });
    }
    if (allowed) setPref({ morningNotice: true });
    else tell('notice', t('pset.notice.refused'));
  };

  const backup = async () => {
    tell('backup', undefined);
    try {
      await invokeAsSignedIn('phone_backup_share', { title: 'Sauvegarde KR' });
    } catch (error) {
      logEntry('warn', '[phone] the backup could not be shared', { error: String(error) });
      tell('backup', t('pset.backup.failed'));
    }
  };

  const clearCache = async () => {
    tell('cache', undefined);
    try {
      await callCore('phone_cache_clear');
      toast({ title: t('pset.cache.cleared') });
      cache.reload();
    } catch (error) {
      logEntry('warn', '[phone] the cache could not be emptied', { error: String(error) });
      tell('cache', t('pset.cache.failed'));
    }
  };

  const alert = (section: string) =>
    problem[section] ? (
      <p className="ps-error" role="alert">
        {problem[section]}
      </p>
    ) : null;
  const size = cache.data === undefined ? undefined : cacheSize(cache.data);

  return (
    <PhonePage title={t('phone.more.settings')} parent="/m/plus" testId="settings-page">
      <Section title={t('pset.shop')} testId="settings-shop">
        <Row label={t('pset.shop.name')}>{shopName}</Row>
        <LinkRow onClick={() => navigate('/m/plus/parametres/identite')}>
          <span>
            {t('pset.identity')}
            <small className="muted" style={{ display: 'block' }}>
              {t(ready ? 'pset.identity.ready' : 'pset.identity.todo')}
            </small>
          </span>
        </LinkRow>
      </Section>

      <Section title={t('pset.sale')} testId="settings-sale">
        {onPc ? <p className="ps-note">{t(ON_PC_KEY)}</p> : !mayChange && <p className="muted">{t('pset.managerOnly')}</p>}
        {OPTIONS.map((o) => (
          <Switch
            key={o.key}
            label={t(o.label)}
            hint={t(o.hint)}
            checked={opts?.[o.key] ?? false}
            disabled={!opts || !maySetShop}
            onChange={(on) => void saveOption(o.key, on)}
          />
        ))}
        <h3>{t('pset.cashControl')}</h3>
        <div role="radiogroup" aria-label={t('pset.cashControl')} className="ps-sheet-form">
          {MODES.map((m) => (
            <button key={m} type="button" role="radio" aria-checked={cash === m} disabled={!maySetShop || cash === undefined} className={cash === m ? 'primary' : ''} onClick={() => cash !== m && void saveMode(m)}>
              <strong>{t(`pset.cash.${m}`)}</strong>
              <small style={{ display: 'block' }}>{t(`settings.till.cc.${m}.detail`)}</small>
            </button>
          ))}
        </div>
        {alert('sale')}
      </Section>

      <Section title={t('pset.security')} testId="settings-security">
        <Switch label={t('pset.askCode')} hint={t('pset.askCode.hint')} checked={store.authMode === 'required'} disabled={!mayChange} onChange={(on) => void askCode(on)} />
        {me && (
          <button type="button" onClick={() => setCodeSheet('change')}>
            {t('pset.changeCode')}
          </button>
        )}
        {me && fingerprint.data?.available && (
          <Switch
            label={t('pset.fingerprint')}
            hint={t('pset.fingerprint.hint')}
            checked={fingerOn === true}
            onChange={(on) => (on ? setCodeSheet('fingerprint') : void fingerprintOff())}
          />
        )}
        {alert('security')}
      </Section>

      <Section title={t('pset.scanning')}>
        <Switch label={t('pset.continuousScan')} checked={prefs.continuousScan} onChange={(on) => setPref({ continuousScan: on })} />
        <Switch label={t('pset.liveScanner')} checked={prefs.liveScanner} onChange={(on) => setPref({ liveScanner: on })} />
      </Section>

      <Section title={t('pset.reminders')} testId="settings-reminders">
        <Switch label={t('pset.morning')} hint={t('pset.morning.hint')} checked={prefs.morningNotice} onChange={(on) => void morning(on)} />
        {alert('notice')}
      </Section>

      <Section title={t('pset.backup')}>
        <p className="muted">{t('pset.backup.hint')}</p>
        <button type="button" onClick={() => void backup()}>
          {t('pset.backup.share')}
        </button>
        {alert('backup')}
      </Section>

      <Section title={t('pset.cache')} testId="settings-cache">
        <Row label={t('pset.cache.size')}>{size ? <Whole>{t(size.key, { n: size.n })}</Whole> : '—'}</Row>
        <p className="muted">{t('pset.cache.hint')}</p>
        <button type="button" onClick={() => void clearCache()}>
          {t('pset.cache.clear')}
        </button>
        {alert('cache')}
      </Section>

      <Section title={t('pset.language')}>
        <LanguageSwitch />
      </Section>

      <Section title={t('pset.about')}>
        <Row label={t('pset.version')}>
          <Whole>{version.data ?? ''}</Whole>
        </Row>
      </Section>

      {codeSheet && me && (
        <CodeSheet
          purpose={codeSheet}
          onClose={() => setCodeSheet(null)}
          onDone={(text) => {
            setCodeSheet(null);
            if (codeSheet === 'fingerprint') setFingerOn(true);
            else if (fingerOn) setFingerOn(false);
            toast({ title: text });
          }}
          linked={link}
        />
      )}
    </PhonePage>
  );
}

/**
 * A code typed for one's own account: a new code (which turns the
 * fingerprint off, since it held the old one), or the code to store behind
 * the fingerprint.
 */
function CodeSheet({ purpose, onClose, onDone, linked }: { purpose: 'change' | 'fingerprint'; onClose: () => void; onDone: (text: string) => void; linked: ReturnType<typeof useLink> }) {
  const { t } = useT();
  const store = useUserStore();
  const me = store.currentUser!;
  const [code, setCode] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const save = async () => {
    const typed = code.trim();
    if (typed.length < 4 || typed.length > 64) return setProblem(t('pset.users.shortCode'));
    setBusy(true);
    setProblem(undefined);
    try {
      if (purpose === 'fingerprint') {
        try {
          await invokeAsSignedIn('phone_fingerprint_enable', { code: typed, title: t('pset.fingerprint.place'), subtitle: me.name, cancel: t('ps.cancel') });
          onDone(t('pset.fingerprint.on'));
        } catch (error) {
          const message = String(error instanceof Error ? error.message : error);
          logEntry('warn', '[phone] the fingerprint could not be turned on', { error: message });
          setProblem(t(message.includes('wrong-code') ? 'pset.fingerprint.wrongCode' : 'pset.fingerprint.failed'));
        }
        return;
      }
      const failure = await writeAccount({ kind: 'update', id: me.id, patch: { passkey: typed } }, { store, link: linked });
      if (failure) return setProblem(t(failure));
      await callCore('phone_fingerprint_disable').catch(() => undefined);
      onDone(t('pset.codeChanged'));
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog title={t(purpose === 'change' ? 'pset.changeCode' : 'pset.fingerprint.ask')} className="phone-sheet" onClose={onClose} testId="code-sheet">
      <div className="ps-sheet-form">
        <Field label={t(purpose === 'change' ? 'pset.newCode' : 'pset.fingerprint.ask')} error={problem}>
          <input type="password" inputMode="numeric" autoComplete="new-password" value={code} onChange={(e) => setCode(e.target.value)} />
        </Field>
        <div className="dialog-buttons">
          <button type="button" onClick={onClose}>
            {t('ps.cancel')}
          </button>
          <button type="button" className="primary" disabled={busy} onClick={() => void save()}>
            {t('ps.save')}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}
