// The lock screen: a person's code opens the phone. On a phone that follows
// a PC the code is the PC's (checked there, or here from an earlier
// sign-in while the PC is out of reach); else the phone's own accounts.
import { useEffect, useState } from 'react';
import { useT } from '../i18n/LanguageProvider';
import { useQuestions } from '../shell/QuestionDialog';
import { useUserStore } from '../signin/UserStoreProvider';
import { LinkStatus } from './LinkStatus';
import { forgetPc } from './pairing';
import { signInLinked } from './signin';
import { CODE_MAX } from './PhoneSetup';
import type { PcLink } from './link';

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

  const submit = async () => {
    const typed = code.trim();
    if (typed.length < 4 || busy || left > 0) return;
    setBusy(true);
    try {
      if (!link) {
        const account = await store.login(typed).catch(() => undefined);
        if (account && !account.mustChangePasskey) return;
        settle(t('phone.lock.wrong'), true);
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
          return settle(t('phone.lock.wrong'), true);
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
