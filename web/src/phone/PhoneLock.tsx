// The lock screen: a person's code opens the phone. On a phone that follows
// a PC the code is the PC's (checked there, or here from an earlier
// sign-in while the PC is out of reach); else the phone's own accounts.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { useUserStore } from '../signin/UserStoreProvider';
import { LinkStatus } from './LinkStatus';
import { forgetPc } from './pairing';
import { signInLinked } from './signin';
import { CODE_MAX } from './PhoneSetup';
import type { PcLink } from './link';
import { readStoreInfo } from './kit/shop';
import { disableFingerprint, fingerprintRefusalKey, fingerprintStatus, fingerprintUnlock, offersFingerprint } from './native';

export const WRONG_BEFORE_PAUSE = 5;
export const PAUSE_SECONDS = 30;

/** Counted attempts: the fifth wrong one pauses the screen; a pause's end starts again from 0. */
export function afterAttempt(count: number, counts: boolean): { count: number; pause: boolean } {
  if (!counts) return { count, pause: false };
  const next = count + 1;
  return next >= WRONG_BEFORE_PAUSE ? { count: 0, pause: true } : { count: next, pause: false };
}

export function PhoneLock({ link, onLinkPc }: { link: PcLink | undefined; onLinkPc: () => void }) {
  const { t } = useT();
  const store = useUserStore();
  const questions = useQuestions();
  const [code, setCode] = useState('');
  const [shown, setShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<string | undefined>();
  const [count, setCount] = useState(0);
  const [until, setUntil] = useState(0);
  const [now, setNow] = useState(Date.now());
  const left = Math.max(0, Math.ceil((until - now) / 1000));
  // The finger gives back the stored code, which then signs in as if typed.
  const [finger, setFinger] = useState(false);
  const prompted = useRef(false);

  useEffect(() => {
    if (until <= Date.now()) return;
    const timer = setInterval(() => setNow(Date.now()), 500);
    return () => clearInterval(timer);
  }, [until]);

  const pause = (seconds: number) => {
    setUntil(Date.now() + seconds * 1000);
    setNow(Date.now());
  };

  const settle = (text: string | undefined, counts: boolean) => {
    setCode('');
    setMessage(text);
    const next = afterAttempt(count, counts);
    setCount(next.count);
    if (next.pause) pause(PAUSE_SECONDS);
  };

  // A stored code the accounts refuse has changed since: the finger is turned off.
  const wrong = (text: string, byFinger: boolean) => {
    if (!byFinger) return settle(text, true);
    void disableFingerprint();
    setFinger(false);
    settle(t('phone.finger.changed'), true);
  };

  const submit = async (given?: string) => {
    const byFinger = given !== undefined;
    const typed = (given ?? code).trim();
    if (typed.length < 4 || busy || left > 0) return;
    setBusy(true);
    try {
      if (!link) {
        const account = await store.login(typed).catch(() => undefined);
        if (account && !account.mustChangePasskey) return;
        wrong(t('phone.lock.wrong'), byFinger);
        return;
      }
      const result = await signInLinked(typed);
      switch (result.kind) {
        case 'ok':
          store.adoptSession(
            {
              ...result.session,
              permissions: result.session.permissions ?? undefined,
              active: true,
              createdAt: new Date().toISOString(),
              updatedAt: new Date().toISOString(),
            },
            result.session.token,
          );
          window.location.assign('/m');
          return;
        case 'wrong':
          return wrong(t('phone.lock.wrong'), byFinger);
        case 'offline-unknown':
          return settle(t('phone.lock.offlineUnknown'), true);
        case 'paused':
          setCode('');
          return pause(result.seconds);
        case 'ended':
          setCode('');
          return;
        case 'failed':
          return settle(t('phone.lock.failed'), false);
      }
    } finally {
      setBusy(false);
    }
  };

  const byFinger = async () => {
    if (busy || left > 0) return;
    const info = await readStoreInfo().catch(() => ({}) as { name?: string });
    const shop = link?.storeName || (typeof info.name === 'string' && info.name.trim()) || 'KR';
    const r = await fingerprintUnlock({ title: t('phone.finger.title'), subtitle: shop, cancel: t('phone.finger.cancel') });
    if (r.ok) return submit(r.code);
    if (r.reason === 'invalidated') setFinger(false);
    const key = fingerprintRefusalKey(r.reason);
    setMessage(key ? t(key) : undefined);
  };

  useEffect(() => {
    let live = true;
    void fingerprintStatus().then((s) => {
      if (!live || !offersFingerprint(s)) return;
      setFinger(true);
      // The prompt opens once by itself.
      if (!prompted.current) {
        prompted.current = true;
        void byFinger();
      }
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const useAlone = async () => {
    if (!(await questions.confirm({ title: t('phone.forget.mirror'), confirmLabel: t('phone.forget.confirm'), destructive: true }))) return;
    await forgetPc();
    window.location.assign('/m');
  };

  return (
    <main className="phone-lock">
      <header>
        <strong>{link?.storeName ?? ''}</strong>
      </header>
      <h1>{t('phone.lock.title')}</h1>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <div className="phone-code">
          <input
            type={shown ? 'text' : 'password'}
            value={code}
            maxLength={CODE_MAX}
            aria-label={t('phone.lock.title')}
            autoComplete="off"
            inputMode="numeric"
            disabled={left > 0}
            onChange={(e) => setCode(e.target.value)}
            autoFocus
          />
          <button type="button" className="ghost" onClick={() => setShown((v) => !v)}>
            {shown ? t('phone.lock.hide') : t('phone.lock.show')}
          </button>
        </div>
        <button type="submit" className="primary" disabled={code.trim().length < 4 || busy || left > 0}>
          {t('phone.lock.validate')}
        </button>
        {finger && (
          <button type="button" disabled={busy || left > 0} onClick={() => void byFinger()}>
            {t('phone.finger.button')}
          </button>
        )}
      </form>
      {left > 0 ? (
        <p className="error" role="alert">
          {t('phone.lock.tooMany', { s: left })}
        </p>
      ) : (
        message && (
          <p className="error" role="alert">
            {message}
          </p>
        )
      )}
      {link && (
        <section className="phone-lock-link">
          <LinkStatus link={link} onLockScreen />
          <p className="muted">{t('phone.lock.ownCode')}</p>
          <button type="button" onClick={() => void useAlone()}>
            {t('phone.lock.alone')}
          </button>
          <button type="button" onClick={onLinkPc}>
            {t('phone.lock.otherPc')}
          </button>
        </section>
      )}
    </main>
  );
}
