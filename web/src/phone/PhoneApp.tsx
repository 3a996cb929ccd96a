// The phone face: what a phone shows from its start (the shop's set-up, the
// lock, the sign-in of the PC's staff, an ended link), then its application.
import { useCallback, useEffect, useState } from 'react';
import { callCore } from '../data/commands';
import { logEntry } from '../data/log';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { installBackButton } from './back_button';
import { linkEnded } from './link';
import { useLink } from './link_state';
import { PhoneEnded, PhonePairing } from './PhonePairing';
import { PhoneLock } from './PhoneLock';
import { PhoneSetup, SETUP_KEY } from './PhoneSetup';
import { PhoneShell } from './PhoneShell';
import './phone.css';

type SetupRecord = { completedAt?: string; mode?: string } | null;

interface Start {
  setup: SetupRecord;
  newInstallation: boolean;
  mirror: boolean;
}

export default function PhoneApp() {
  const { t, dir } = useT();
  const store = useUserStore();
  const link = useLink();
  const [start, setStart] = useState<Start | undefined>();
  const [failed, setFailed] = useState(false);
  const [pairing, setPairing] = useState(false);
  const [saving, setSaving] = useState(false);
  useEffect(() => installBackButton(), []);

  const load = useCallback(async () => {
    setFailed(false);
    try {
      const [setup, newInstallation, mirror] = await Promise.all([
        callCore<SetupRecord>('settings_get', { key: SETUP_KEY }),
        callCore<boolean>('auth_is_new_installation').catch(() => false),
        callCore<boolean>('phone_mirror_state').catch(() => false),
      ]);
      // A phone that already has its own staff has nothing to set up.
      if (!mirror && !setup && !newInstallation) {
        void callCore('settings_save', { key: SETUP_KEY, value: { completedAt: new Date().toISOString(), mode: 'standalone' } }).catch(
          (error: unknown) => logEntry('warn', '[phone] the set-up could not be recorded', { error: String(error) }),
        );
      }
      setStart({ setup, newInstallation, mirror });
    } catch {
      setFailed(true);
    }
  }, []);

  useEffect(() => {
    void load();
    // Read once per start; the steps below reload the page when they change it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const body = (() => {
    if (failed) {
      return (
        <main className="phone-center" role="alert">
          <p>{t('phone.loadError')}</p>
          <button type="button" className="primary" onClick={() => void load()}>
            {t('phone.retry')}
          </button>
        </main>
      );
    }
    if (!store.isHydrated || !start) {
      return (
        <main className="phone-center phone-splash" aria-busy="true">
          <strong>KR</strong>
        </main>
      );
    }
    const signedIn = !!store.currentUser;
    if (pairing && !signedIn) return <PhonePairing onBack={() => setPairing(false)} />;
    if (!start.mirror && (start.newInstallation || saving)) {
      return <PhoneSetup onLinkPc={() => setPairing(true)} onSaving={setSaving} />;
    }
    if (start.mirror && link && linkEnded(link) && !signedIn) return <PhoneEnded link={link} onPairAgain={() => setPairing(true)} />;
    if (store.authMode !== 'open' && !signedIn) {
      return <PhoneLock link={start.mirror ? link : undefined} onLinkPc={() => setPairing(true)} />;
    }
    return <PhoneShell />;
  })();

  return (
    <div className="phone" dir={dir}>
      {body}
    </div>
  );
}
