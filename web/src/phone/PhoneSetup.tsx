// The phone's first set-up in three steps: how the phone is used, the shop,
// and the manager's own access. The installation's default manager signs in
// with its original code, which only lets it choose its own: the wizard
// does that with the code asked, names the manager, removes the default
// cashier and sets the sign-in mode with the manager's session.
import { useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import { LanguageSwitch } from '../shell/LanguageSwitch';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useUserStore } from '../signin/UserStoreProvider';

/** The installation's default manager and cashier, as the seed list has them. */
export const DEFAULT_MANAGER = { id: 'manager-1', code: '6829' };
export const DEFAULT_CASHIER_ID = 'cashier-1';
export const STORE_INFO_KEY = 'kr-store-info';
/** The phone's set-up record; its absence means that set-up has not been done. */
export const SETUP_KEY = 'kr-phone-setup';

export const CODE_MIN = 4;
export const CODE_MAX = 64;

export function codeProblem(code: string, again: string): string | undefined {
  const a = code.trim();
  if (a.length < CODE_MIN) return 'phone.setup.codeShort';
  if (a !== again.trim()) return 'phone.setup.codeMismatch';
  return undefined;
}

/** The set-up's failure as the person reads it. */
export function setupFailureText(error: unknown): string {
  const text = error instanceof Error ? error.message : String(error);
  return /passkey|already|déjà|utilis/i.test(text) ? 'phone.setup.codeTaken' : 'phone.setup.failed';
}

export function PhoneSetup({ onLinkPc, onSaving }: { onLinkPc: () => void; onSaving: (on: boolean) => void }) {
  const { t } = useT();
  const store = useUserStore();
  const { profile } = useStoreProfile();
  const [step, setStep] = useState(1);
  const [use, setUse] = useState<'alone' | 'pc'>('alone');
  const [shop, setShop] = useState('');
  const [phone, setPhone] = useState('');
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const [again, setAgain] = useState('');
  const [lock, setLock] = useState(true);
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  // Steps already done survive a retry after a later step failed.
  const done = useRef({ manager: false, cashier: false });
  const currency = profile.defaults.currency || 'DZD';

  const next = () => {
    setProblem(undefined);
    if (step === 1) {
      if (use === 'pc') onLinkPc();
      else setStep(2);
    } else if (step === 2) {
      if (shop.trim() === '') setProblem('phone.setup.shopRequired');
      else setStep(3);
    }
  };

  const finish = async () => {
    setProblem(undefined);
    if (name.trim() === '') return setProblem('phone.setup.nameRequired');
    const wrong = codeProblem(code, again);
    if (wrong) return setProblem(wrong);
    setBusy(true);
    onSaving(true);
    try {
      if (!done.current.manager) {
        const first = await store.login(DEFAULT_MANAGER.code);
        if (!first) throw new Error('setup: the default manager did not open');
        if (first.mustChangePasskey) await store.chooseOwnPasskey(code.trim());
        await store.updateProfile(first.id, { name: name.trim() });
        done.current.manager = true;
      }
      if (!done.current.cashier) {
        await callCore('users_delete', { id: DEFAULT_CASHIER_ID }).catch((error: unknown) => {
          if (!/introuvable|not found/i.test(String(error))) throw error;
        });
        done.current.cashier = true;
      }
      const info = ((await callCore<Record<string, unknown> | null>('settings_get', { key: STORE_INFO_KEY })) ?? {}) as Record<string, unknown>;
      await callCore('settings_save', {
        key: STORE_INFO_KEY,
        value: { ...info, name: shop.trim(), ...(phone.trim() ? { phone: phone.trim() } : {}), currency },
      });
      await store.setAuthMode(lock ? 'required' : 'open');
      await callCore('settings_save', { key: SETUP_KEY, value: { completedAt: new Date().toISOString(), mode: 'standalone' } });
      // The start reads everything again: the manager's session, or the open mode's.
      window.location.assign('/m');
    } catch (error) {
      setProblem(setupFailureText(error));
      onSaving(false);
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="phone-setup">
      <header className="phone-setup-head">
        {step > 1 && (
          <button type="button" className="ghost" onClick={() => setStep((s) => s - 1)}>
            {t('phone.back')}
          </button>
        )}
        <small data-testid="setup-step">{t('phone.setup.step', { n: step })}</small>
        <LanguageSwitch compact />
      </header>
      {step === 1 && (
        <section>
          <h1>{t('phone.setup.welcome')}</h1>
          <p>{t('phone.setup.how')}</p>
          <div className="phone-choices" role="radiogroup">
            {(['alone', 'pc'] as const).map((c) => (
              <button key={c} type="button" role="radio" aria-checked={use === c} className={use === c ? 'on' : ''} onClick={() => setUse(c)}>
                <strong>{t(`phone.setup.${c}`)}</strong>
                <small>{t(`phone.setup.${c}Text`)}</small>
              </button>
            ))}
          </div>
        </section>
      )}
      {step === 2 && (
        <section>
          <h1>{t('phone.setup.shop')}</h1>
          <p>{t('phone.setup.shopText')}</p>
          <label>
            {t('phone.setup.shopName')}
            <input value={shop} maxLength={80} onChange={(e) => setShop(e.target.value)} autoFocus />
          </label>
          <label>
            {t('phone.setup.shopPhone')}
            <input value={phone} maxLength={30} inputMode="tel" onChange={(e) => setPhone(e.target.value)} />
          </label>
          <label>
            {t('phone.setup.currency')}
            <input value={currency} readOnly />
          </label>
        </section>
      )}
      {step === 3 && (
        <section>
          <h1>{t('phone.setup.access')}</h1>
          <p>{t('phone.setup.accessText')}</p>
          <label>
            {t('phone.setup.name')}
            <input value={name} maxLength={60} onChange={(e) => setName(e.target.value)} autoFocus />
          </label>
          <label>
            {t('phone.setup.code')}
            <input type="password" value={code} maxLength={CODE_MAX} autoComplete="new-password" onChange={(e) => setCode(e.target.value)} />
          </label>
          <label>
            {t('phone.setup.codeAgain')}
            <input type="password" value={again} maxLength={CODE_MAX} autoComplete="new-password" onChange={(e) => setAgain(e.target.value)} />
          </label>
          <label className="phone-switch">
            <input type="checkbox" checked={lock} onChange={(e) => setLock(e.target.checked)} />
            <span>
              {t('phone.setup.lock')}
              <small>{t('phone.setup.lockText')}</small>
            </span>
          </label>
        </section>
      )}
      {problem && (
        <p className="error" role="alert">
          {t(problem)}
        </p>
      )}
      <footer>
        {step < 3 ? (
          <button type="button" className="primary" onClick={next}>
            {step === 1 && use === 'pc' ? t('phone.setup.linkMine') : t('phone.next')}
          </button>
        ) : (
          <button type="button" className="primary" disabled={busy} onClick={() => void finish()}>
            {t('phone.setup.finish')}
          </button>
        )}
      </footer>
    </main>
  );
}
