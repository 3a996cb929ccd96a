// "Téléphone": the pairing code, the linked phones and the network check.
import { useCallback, useEffect, useRef, useState } from 'react';
import { QrCode } from '../../components/QrCode';
import { callCore, getRuntimeAuthToken } from '../../data/commands';
import { formatDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import type { TextKey } from '../../i18n/texts';
import { useQuestions } from '../../shell/QuestionDialog';
import { showToast } from '../../shell/Toasts';
import { SettingsCard } from '../SectionFrame';
import { mayRemove, minutesLeft, newPhones, pairingPayload, type LinkedPhone, type PhoneLinkStatus } from './phone_rules';
import { phoneFailure, phoneServerUp } from './system_actions';

const REFRESH_MS = 3_000;

type Verdict = 'open' | 'no-rule' | 'public-network' | 'blocked-by-rule' | 'unknown';

export function PhonesBlock({ manager }: { manager: boolean }) {
  const { t, language } = useT();
  const questions = useQuestions();
  const [status, setStatus] = useState<PhoneLinkStatus | undefined>();
  const [failure, setFailure] = useState<string | undefined>();
  const [now, setNow] = useState(() => Date.now());
  const [network, setNetwork] = useState<{ checking: boolean; up?: boolean; verdict?: Verdict; name?: string; category?: string; rule?: string; command?: string }>({ checking: false });
  const seen = useRef<LinkedPhone[] | undefined>();

  // The phone commands take the window's token when there is one (open mode has none).
  const call = useCallback(<T,>(name: string, args: Record<string, unknown> = {}) =>
    callCore<T>(name, { ...args, authToken: getRuntimeAuthToken() ?? '' }), []);

  const showFailure = (e: unknown) => {
    const f = phoneFailure(e);
    setFailure(f.key === 'system.phones.notYours' ? t(f.key) : t(f.key, { detail: f.detail }));
  };

  const read = useCallback(async () => {
    try {
      const s = await call<PhoneLinkStatus>('phone_link_status');
      for (const d of newPhones(seen.current, s.devices ?? [])) showToast({ title: t('system.phones.newPhone', { name: d.name }) });
      seen.current = s.devices ?? [];
      setStatus(s);
      setNow(Date.now());
    } catch (e) {
      showFailure(e);
    }
  }, [call]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    void read();
  }, [read]);

  const left = status?.pairing ? minutesLeft(status.pairing.expiresAt, now) : undefined;
  useEffect(() => {
    if (left === undefined) return;
    const every = setInterval(() => void read(), REFRESH_MS);
    return () => clearInterval(every);
  }, [left !== undefined, read]); // eslint-disable-line react-hooks/exhaustive-deps

  const act = async (name: string, args: Record<string, unknown> = {}) => {
    setFailure(undefined);
    try {
      await call(name, args);
      await read();
      return true;
    } catch (e) {
      showFailure(e);
      return false;
    }
  };

  const remove = async (d: LinkedPhone) => {
    const ok = await questions.confirm({ title: t('system.phones.removeQuestion', { name: d.name }), description: t('system.phones.removeText'), destructive: true });
    if (ok && (await act('phone_device_remove', { id: d.id }))) showToast({ title: t('system.phones.removed', { name: d.name }) });
  };

  const check = async () => {
    setNetwork({ checking: true });
    const [up, lan] = await Promise.all([
      status ? phoneServerUp(fetch, status.port) : Promise.resolve(undefined),
      call<{ verdict?: Verdict; network?: string; category?: string; rule?: string; command?: string | null }>('phone_lan_check').catch(() => undefined),
    ]);
    setNetwork({ checking: false, up, verdict: lan?.verdict ?? 'unknown', name: lan?.network, category: lan?.category, rule: lan?.rule, command: lan?.command ?? undefined });
  };

  const allowFirewall = async () => {
    try {
      await call('phone_firewall_allow');
      await check();
    } catch {
      setFailure(t('system.phones.firewallRefused'));
    }
  };

  const checkedOnce = useRef(false);
  useEffect(() => {
    if (!status || checkedOnce.current) return;
    checkedOnce.current = true;
    void check();
  }, [status]); // eslint-disable-line react-hooks/exhaustive-deps

  const day = (iso?: string | null) => (iso ? formatDate(new Date(iso), language, { dateStyle: 'medium' }) : '');
  // A code opened by someone else is not shown to a cashier (its phone would act for that person).
  const code = status?.pairing?.code;
  const pairing = status?.pairing && code && left !== undefined ? { ...status.pairing, code } : undefined;
  return (
    <SettingsCard title={t('system.phones.title')} tour="settings-phones">
      <p className="muted">{t('system.phones.lead')}</p>
      <h4>{t('system.phones.link')}</h4>
      {pairing && status && status.addresses.length === 0 ? (
        <div className="phone-pairing" data-testid="phone-pairing">
          <p role="alert">{t('system.phones.noAddress')}</p>
          <button type="button" onClick={() => void act('phone_pairing_close')}>
            {t('system.phones.closeCode')}
          </button>
        </div>
      ) : pairing && status ? (
        <div className="phone-pairing" data-testid="phone-pairing">
          <QrCode text={pairingPayload(status, pairing.code)} size={240} margin={1} dark="#111111" light="#ffffff" />
          <p>
            <strong className="pairing-code">{pairing.code}</strong> · {status.addresses[0]}:{status.port}
          </p>
          {status.addresses.length > 1 && <p className="muted">{t('system.phones.otherAddresses', { list: status.addresses.slice(1).join(', ') })}</p>}
          {status.loopbackOnly && (
            <p role="alert" data-testid="phones-loopback">
              {t('system.phones.loopbackOnly')}
            </p>
          )}
          <p className="muted">{t('system.phones.validFor', { n: left, name: pairing.openedBy ?? '' })}</p>
          <ol>
            <li>{t('system.phones.step1')}</li>
            <li>{t('system.phones.step2')}</li>
            <li>{t('system.phones.step3')}</li>
          </ol>
          <button type="button" onClick={() => void act('phone_pairing_close')}>
            {t('system.phones.closeCode')}
          </button>
        </div>
      ) : (
        <div>
          <p className="muted">{t('system.phones.codeHint')}</p>
          <button type="button" onClick={() => void act('phone_pairing_open')}>
            {t('system.phones.showCode')}
          </button>
        </div>
      )}
      <h4>{t('system.phones.linked')}</h4>
      {status && status.devices.length === 0 && <p className="muted">{t('system.phones.none')}</p>}
      <ul className="settings-list">
        {status?.devices.map((d) => (
          <li key={d.id}>
            <strong>{d.name}</strong> · {t('system.phones.linkedBy', { name: d.userName ?? '' })} · {t('system.phones.linkedOn', { date: day(d.linkedAt) })} ·{' '}
            {d.lastSeenAt ? t('system.phones.seenOn', { date: day(d.lastSeenAt) }) : t('system.phones.neverSeen')}
            {mayRemove(status, d) && (
              <button type="button" onClick={() => void remove(d)}>
                {t('system.phones.remove')}
              </button>
            )}
          </li>
        ))}
      </ul>
      <h4>{t('system.phones.network')}</h4>
      {network.checking ? (
        <p className="muted">{t('system.phones.checking')}</p>
      ) : network.verdict ? (
        <div className="settings-message">
          {network.up === false && <p>{t('system.phones.serverDown', { port: status?.port ?? '' })}</p>}
          <p data-testid="phones-verdict">{t(`system.phones.verdict.${network.verdict}` as TextKey, { network: network.name ?? '', category: network.category ?? '', rule: network.rule ?? '' })}</p>
          {/* The program never changes this PC's firewall: a manager types the command. */}
          {network.command && (
            <p>
              {t('system.phones.command')} <code dir="ltr" data-testid="phones-firewall-command">{network.command}</code>
            </p>
          )}
        </div>
      ) : null}
      <div className="settings-row">
        <button type="button" disabled={network.checking} onClick={() => void check()}>
          {t('system.phones.checkAgain')}
        </button>
        {manager && network.verdict && ['no-rule', 'public-network', 'unknown'].includes(network.verdict) && (
          <button type="button" onClick={() => void allowFirewall()}>
            {t('system.phones.allowFirewall')}
          </button>
        )}
      </div>
      {failure && (
        <p className="settings-message bad" role="alert" data-testid="phones-failure">
          {failure}
        </p>
      )}
    </SettingsCard>
  );
}
