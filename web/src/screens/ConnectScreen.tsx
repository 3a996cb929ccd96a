// "/management/connect": how a phone reaches this PC.
import { useCallback, useEffect, useState } from 'react';
import { lanClient } from '../data/runtime';
import { useT } from '../i18n/LanguageProvider';
import { useConnectionStatus } from '../signin/useLanSession';
import { QrCode } from '../components/QrCode';

interface ServerInfo {
  protocol: string;
  lan_ip: string;
  port: number;
  store_name: string;
}

export function phoneAddress(info: ServerInfo | undefined, origin: string): string {
  return info ? `${info.protocol}://${info.lan_ip}:${info.port}/m` : `${origin}/m`;
}

/**
 * Whether a phone on the shop's network can open `address`: an http(s)
 * address whose host is not this PC's own loopback name (127.x, ::1,
 * localhost) nor an unspecified one. A QR code for any other address would
 * lead the phone nowhere.
 */
export function phoneCanReach(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address.trim());
  } catch {
    return false;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return false;
  const host = url.hostname.replace(/^\[|\]$/g, '').toLowerCase();
  if (host === '' || host === 'localhost' || host.endsWith('.localhost')) return false;
  if (/^127\./.test(host) || host === '0.0.0.0' || host === '::1' || host === '::') return false;
  return true;
}

export default function ConnectScreen() {
  const { t, dir } = useT();
  const status = useConnectionStatus();
  const [info, setInfo] = useState<ServerInfo | undefined>();
  const [address, setAddress] = useState(() => phoneAddress(undefined, window.location.origin));
  const [copied, setCopied] = useState<string | undefined>();

  const load = useCallback(async () => {
    try {
      const answer = await lanClient.get<ServerInfo>('/server/info');
      setInfo(answer);
      setAddress(phoneAddress(answer, window.location.origin));
    } catch {
      // without the description the page's own origin is shown
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(address);
      setCopied(t('connect.copied'));
    } catch {
      setCopied(t('connect.copyFailed'));
    }
  };

  return (
    <section className="screen connect" dir={dir}>
      <h1>{t('connect.title')}</h1>
      <p>{t('connect.text')}</p>
      <div className="row">
        <input value={address} onChange={(e) => setAddress(e.target.value)} aria-label={t('connect.title')} />
        <button type="button" onClick={() => void copy()}>{t('common.copy')}</button>
        <button type="button" onClick={() => void load()}>{t('common.reload')}</button>
      </div>
      {copied && <small>{copied}</small>}
      {phoneCanReach(address) ? (
        <QrCode text={address} size={280} margin={1} dark="#1c1410" light="#ffffff" />
      ) : (
        <p className="connect-no-server" role="status" data-testid="connect-no-server">
          {info ? t('connect.notReachable') : t('connect.noServer')}
        </p>
      )}
      <span className={`pill pill-${status}`}>{status === 'online' ? t('connect.serverActive') : t('connect.serverWaiting')}</span>
      <h2>{t('connect.how')}</h2>
      <ol>
        <li>{t('connect.step1')}</li>
        <li>{t('connect.step2')}</li>
        <li>{t('connect.step3')}</li>
        <li>{t('connect.step4')}</li>
      </ol>
      {info && (
        <dl>
          <h2>{t('connect.serverInfo')}</h2>
          <dt>{t('connect.ip')}</dt>
          <dd>{info.lan_ip}</dd>
          <dt>{t('connect.port')}</dt>
          <dd>{info.port}</dd>
          <dt>{t('connect.store')}</dt>
          <dd>{info.store_name}</dd>
        </dl>
      )}
    </section>
  );
}
