// "/login" and "/m/login": the key pad that signs in against the LAN server.
import { Icon } from '../components/Icon';
import { useEffect, useState } from 'react';
import { lanClient } from '../data/runtime';
import { useLocation, useNavigate } from 'react-router-dom';
import { useT } from '../i18n/LanguageProvider';
import { useToast } from '../shell/Toasts';
import { useConnectionStatus, useLanSession } from '../signin/useLanSession';

export const PAD_MAX = 32;

/** The number of dots: the greater of 4 and the digits typed. */
export const dotCount = (typed: number) => Math.max(4, typed);

export default function KeyPadScreen({ phone = false }: { phone?: boolean }) {
  const { t, dir } = useT();
  const session = useLanSession();
  const status = useConnectionStatus();
  const navigate = useNavigate();
  const location = useLocation();
  const toast = useToast();
  const [digits, setDigits] = useState('');
  const busy = session.loading;

  const press = (d: string) => setDigits((v) => (v.length < PAD_MAX ? v + d : v));
  const validate = async () => {
    if (digits === '' || busy) return;
    try {
      const user = await session.login(digits);
      toast({ title: t('keypad.welcome', { name: user?.name ?? '' }) });
      const from = (location.state as { from?: string } | null)?.from;
      navigate(phone ? '/m' : (from ?? '/'), { replace: true });
    } catch {
      toast({ title: t('keypad.invalid'), variant: 'destructive' });
      setDigits('');
    }
  };
  // Before a sign-in the live line is not open yet, so its "offline" says
  // nothing about the PC: the PC's answer to a plain request does.
  const [answers, setAnswers] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    if (status !== 'offline') return;
    let live = true;
    lanClient.get('/server/health').then(
      () => live && setAnswers(true),
      () => live && setAnswers(false),
    );
    return () => {
      live = false;
    };
  }, [status]);
  const shown = status === 'offline' && answers ? 'online' : status;
  const pill = { online: t('keypad.online'), connecting: t('keypad.connecting'), offline: t('keypad.offline') }[shown];

  return (
    <main className="keypad" dir={dir}>
      <h1>{t('keypad.title')}</h1>
      <p className="muted">{t('keypad.subtitle')}</p>
      <span className={`pill pill-${shown}`} data-testid="keypad-line">{pill}</span>
      <div className="dots" data-testid="keypad-dots">
        {Array.from({ length: dotCount(digits.length) }, (_, i) => (
          <span key={i} className={i < digits.length ? 'dot filled' : 'dot'} />
        ))}
      </div>
      <div className="pad">
        {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => (
          <button key={d} type="button" disabled={busy} onClick={() => press(d)}>
            {d}
          </button>
        ))}
        <button type="button" disabled={busy} aria-label={t('keypad.erase')} onClick={() => setDigits((v) => v.slice(0, -1))}>
          ⌫
        </button>
        <button type="button" disabled={busy} onClick={() => press('0')}>
          0
        </button>
        <button type="button" disabled={busy} aria-label={t('keypad.validate')} onClick={() => void validate()}>
          <Icon name="check" />
        </button>
      </div>
      <small className="muted">{phone ? t('keypad.phoneFootnote') : t('keypad.desktopFootnote')}</small>
    </main>
  );
}
