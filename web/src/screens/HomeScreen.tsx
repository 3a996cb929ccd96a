// "/": the product's name, then the key field (or, in open mode, the way
// into the till and the management area).
import { MANAGEMENT_HOME } from '../shell/existing_paths';
import { Icon } from '../components/Icon';
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { appFacts } from '../data/app_info';
import { callCore } from '../data/commands';
import { failureMessage } from '../data/refusal';
import { preferences } from '../data/runtime';
import { SIGN_IN_WAIT_MS, atMost, readPolicy } from '../data/preferences';
import { formatTime } from '../i18n/formats';
import { useT } from '../i18n/LanguageProvider';
import { useUserStore } from '../signin/UserStoreProvider';
import { startScreen } from '../shell/guards';
import type { Account } from '../shell/permissions';
import { RestoreDialog, type RestoreResult } from '../shell/restore/RestoreDialog';
import { dismissToast, useToast } from '../shell/Toasts';

export const KEY_MAX = 32;

interface ClockState {
  name: string;
  state: string;
  since?: string;
  lateMinutes?: number;
}

export default function HomeScreen() {
  const store = useUserStore();
  const navigate = useNavigate();
  const toast = useToast();
  const { t, dir, language } = useT();
  const [key, setKey] = useState('');
  const [shaking, setShaking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [canClock, setCanClock] = useState(false);
  const [clock, setClock] = useState<ClockState | undefined>();
  const [clockBusy, setClockBusy] = useState(false);
  const [newInstall, setNewInstall] = useState(false);
  // The first sign-in with the installation's original key: a key of one's
  // own is chosen before anything else.
  const [newKey, setNewKey] = useState<{ first: string; second: string } | undefined>();
  const [newKeyError, setNewKeyError] = useState<string | undefined>();
  const [recoverOpen, setRecoverOpen] = useState(false);
  const [moved, setMoved] = useState<RestoreResult | undefined>();
  const [version, setVersion] = useState<string | undefined>(() => appFacts().version);
  const field = useRef<HTMLInputElement>(null);
  const open = store.isOpenMode;

  // Focused as the field is drawn, not a frame later: a key typed at once lands.
  useLayoutEffect(() => {
    if (store.isHydrated && !open) field.current?.focus();
  }, [store.isHydrated, open]);

  useEffect(() => {
    if (version !== undefined) return; // learnt before the first screen
    callCore<{ version?: string }>('app_get_info').then(
      (info) => setVersion(typeof info?.version === 'string' ? info.version : undefined),
      () => setVersion(undefined),
    );
  }, []);

  useEffect(() => {
    callCore<boolean>('attendance_self_clock_available').then(
      (v) => setCanClock(v === true),
      () => setCanClock(false),
    );
  }, []);

  useEffect(() => {
    if (!store.isHydrated || open) return;
    callCore<boolean>('auth_is_new_installation').then(
      (v) => setNewInstall(v === true),
      () => setNewInstall(false),
    );
  }, [store.isHydrated, open]);

  const resetField = () => {
    setKey('');
    field.current?.focus();
  };

  const invalid = () => {
    setShaking(false);
    requestAnimationFrame(() => setShaking(true));
    toast({ title: t('home.invalidKey'), description: t('home.tryAgain'), variant: 'destructive' });
    resetField();
  };

  const refused = (failure: unknown) => {
    const text = failureMessage(failure);
    const paused = /sign-in:paused:(\d+)/.exec(text);
    toast({
      title: paused ? t('home.signInPaused', { seconds: paused[1] }) : t('home.signInRefused'),
      description: paused ? undefined : text,
      variant: 'destructive',
    });
    resetField();
  };

  const signIn = async () => {
    if (key.trim() === '' || busy) return;
    setBusy(true);
    let account: Awaited<ReturnType<typeof store.login>>;
    try {
      account = await store.login(key);
    } catch (failure) {
      setBusy(false);
      return refused(failure);
    }
    setBusy(false);
    if (!account) return invalid();
    dismissToast();
    if (account.mustChangePasskey) {
      setKey('');
      setNewKey({ first: '', second: '' });
      return;
    }
    await enter(account);
  };

  const enter = async (account: Account) => {
    await atMost(preferences.switchAccount({ id: account.id, role: account.role }), SIGN_IN_WAIT_MS);
    navigate(
      startScreen({
        viewer: { openMode: false, account },
        own: preferences.read('me', 'startScreen'),
        shop: readPolicy().startScreen,
        lastPath: preferences.read('me', 'lastPath'),
      }),
    );
  };

  const saveNewKey = async () => {
    if (!newKey || busy) return;
    if (newKey.first.trim() !== newKey.second.trim()) {
      setNewKeyError(t('home.newKeyMismatch'));
      return;
    }
    setBusy(true);
    try {
      const account = await store.chooseOwnPasskey(newKey.first.trim());
      setNewKey(undefined);
      setNewKeyError(undefined);
      setBusy(false);
      await enter(account);
      if (account.role === 'manager') void tellCashierCodes();
    } catch (failure) {
      setBusy(false);
      // Codes found taken count as wrong tries: enough of them pause the choice.
      const text = failureMessage(failure);
      const paused = /sign-in:paused:(\d+)/.exec(text);
      setNewKeyError(paused ? t('home.signInPaused', { seconds: paused[1] }) : text);
    }
  };

  // The installation's first manager key is replaced: its original cashier
  // accounts still carry the original code, which only a manager can confirm
  // (the sign-in refuses it until then). Said once, with the way to "Équipe".
  const tellCashierCodes = async () => {
    const accounts = await callCore<Account[]>('users_list').catch(() => []);
    if (!(Array.isArray(accounts) ? accounts : []).some((a) => a.active && a.role !== 'manager')) return;
    toast({
      title: t('home.cashierCodeTitle'),
      description: t('home.cashierCodeText'),
      action: { label: t('home.cashierCodeOpen'), onClick: () => navigate('/management/users') },
    });
  };

  const timeOf = (iso?: string) => formatTime(iso ? new Date(iso) : new Date(), language, { hour: '2-digit', minute: '2-digit' });

  const clockPressed = async () => {
    if (clockBusy) return;
    if (key.trim() === '') {
      toast({ title: t('home.clockKeyFirst') });
      return;
    }
    setClockBusy(true);
    try {
      setClock(await callCore<ClockState>('attendance_self_clock', { passkey: key.trim() }));
    } catch (e) {
      clockFailed(e);
    } finally {
      setClockBusy(false);
    }
  };

  const clockFailed = (e: unknown) => {
    const text = failureMessage(e);
    if (text.includes('Invalid passkey')) return invalid();
    toast({ title: t('home.clockFailed'), description: text, variant: 'destructive' });
    resetField();
  };

  const clockConfirm = async () => {
    if (!clock || clockBusy) return;
    const action = clock.state === 'in' ? 'out' : 'in';
    setClockBusy(true);
    try {
      const answer = await callCore<ClockState>('attendance_self_clock', { passkey: key.trim(), action });
      const name = answer?.name ?? clock.name;
      if (action === 'out') toast({ title: t('home.clockedOut', { name, time: timeOf() }) });
      else
        toast({
          title: t('home.clockedIn', { name, time: timeOf(answer?.since) }),
          description: (answer?.lateMinutes ?? 0) > 0 ? t('home.clockLate', { minutes: answer.lateMinutes }) : undefined,
        });
      setClock(undefined);
      resetField();
    } catch (e) {
      setClock(undefined);
      clockFailed(e);
    } finally {
      setClockBusy(false);
    }
  };

  const showGear = open || store.currentUser?.role === 'manager';

  if (moved) {
    // The data of another PC now stands in this one's place: nothing more
    // can be done here before the program starts again.
    return (
      <main className="home" dir={dir}>
        <h1 className="brand">{t('app.name')}</h1>
        <div className="home-moved" data-testid="home-moved">
          <h2>{t('home.transferDone')}</h2>
          <p>{t('home.transferDoneText')}</p>
          {!!moved.salesNotRestored && <p>{t('restore.salesNotRestored', { count: moved.salesNotRestored })}</p>}
          {moved.safetyBackupPath && <p className="muted">{t('restore.safetyPath', { path: moved.safetyBackupPath })}</p>}
          <button type="button" className="primary" onClick={() => window.close()}>
            {t('home.quit')}
          </button>
        </div>
      </main>
    );
  }

  return (
    <main className="home" dir={dir}>
      {showGear && (
        <button type="button" className="home-gear" aria-label={t('home.settings')} title={t('home.settings')}
          onClick={() => navigate('/settings', { state: { from: '/' } })}>
          <Icon name="settings" />
        </button>
      )}
      <h1 className="brand">{t('app.name')}</h1>
      {!store.isHydrated ? (
        <div className="home-controls-placeholder" />
      ) : newKey ? (
        <form
          className="home-controls home-new-key"
          aria-labelledby="home-new-key-title"
          onSubmit={(e) => {
            e.preventDefault();
            void saveNewKey();
          }}
        >
          <h2 id="home-new-key-title">{t('home.newKeyTitle')}</h2>
          <p className="muted">{t('home.newKeyText')}</p>
          <input
            type="password"
            autoComplete="new-password"
            autoFocus
            maxLength={KEY_MAX}
            placeholder={t('home.newKey')}
            aria-label={t('home.newKey')}
            className="key-field"
            value={newKey.first}
            onChange={(e) => setNewKey({ ...newKey, first: e.target.value.slice(0, KEY_MAX) })}
          />
          <input
            type="password"
            autoComplete="new-password"
            maxLength={KEY_MAX}
            placeholder={t('home.newKeyAgain')}
            aria-label={t('home.newKeyAgain')}
            className="key-field"
            value={newKey.second}
            onChange={(e) => setNewKey({ ...newKey, second: e.target.value.slice(0, KEY_MAX) })}
          />
          {newKeyError && (
            <p role="alert" className="error">
              {newKeyError}
            </p>
          )}
          <button type="submit" className="primary" disabled={busy || newKey.first.trim() === ''}>
            {t('home.newKeySave')}
          </button>
          <button type="button" className="link quiet" onClick={() => { store.logout(); setNewKey(undefined); setNewKeyError(undefined); }}>
            {t('common.cancel')}
          </button>
        </form>
      ) : open ? (
        <div className="home-open">
          <button type="button" className="big-button" onClick={() => navigate('/register')}>
            {t('home.register')}
          </button>
          <button type="button" className="big-button" onClick={() => navigate(MANAGEMENT_HOME)}>
            {t('home.management')}
          </button>
        </div>
      ) : (
        <form
          className="home-controls"
          onSubmit={(e) => {
            e.preventDefault();
            void signIn();
          }}
        >
          <input
            ref={field}
            type="password"
            inputMode="numeric"
            autoComplete="off"
            maxLength={KEY_MAX}
            placeholder={t('home.keyPlaceholder')}
            aria-label={t('home.keyPlaceholder')}
            className={`key-field ${shaking ? 'shake' : ''}`}
            onAnimationEnd={() => setShaking(false)}
            value={key}
            onChange={(e) => setKey(e.target.value.slice(0, KEY_MAX))}
          />
          <button type="submit" className="primary" disabled={busy}>
            {t('home.signIn')}
          </button>
        </form>
      )}
      {store.isHydrated && canClock && (
        <div className="home-clock">
          <button type="button" onClick={() => void clockPressed()}>
            {t('home.clock')}
          </button>
          <small className="muted">{t('home.clockHint')}</small>
        </div>
      )}
      {store.isHydrated && !open && newInstall && (
        <button type="button" className="link quiet" onClick={() => setRecoverOpen(true)}>
          {t('home.recover')}
        </button>
      )}
      {version && (
        <small className="home-version muted">
          v<span id="kr-version">{version}</span>
        </small>
      )}
      {clock && (
        <div className="overlay">
          <div role="dialog" aria-modal="true" className="dialog" dir={dir}
            onKeyDown={(e) => e.key === 'Escape' && !clockBusy && (setClock(undefined), resetField())}>
            <h2>{clock.name}</h2>
            <p>{clock.state === 'in' ? t('home.clockInSince', { time: timeOf(clock.since) }) : t('home.clockNoArrival')}</p>
            <div className="dialog-buttons">
              <button type="button" disabled={clockBusy} onClick={() => { setClock(undefined); resetField(); }}>
                {t('common.cancel')}
              </button>
              <button type="button" className="primary" disabled={clockBusy} onClick={() => void clockConfirm()}>
                {clock.state === 'in' ? t('home.clockOutAction') : t('home.clockInAction')}
              </button>
            </div>
          </div>
        </div>
      )}
      {recoverOpen && (
        <RestoreDialog form="move" onClose={() => setRecoverOpen(false)} onRestored={(r) => setMoved(r)} />
      )}
    </main>
  );
}
