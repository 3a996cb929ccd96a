// "Plusieurs postes": this PC alone, hosting the shop's shared database, or
// a member of another PC's shop.
import { useCallback, useEffect, useState } from 'react';
import { callCore } from '../../data/commands';
import { unavailableSentence } from '../../data/missing_command';
import { failureMessage } from '../../data/refusal';
import { formatDate } from '../../i18n/formats';
import { useT } from '../../i18n/LanguageProvider';
import type { TextKey } from '../../i18n/texts';
import { openLink } from '../../data/open_link';
import { useQuestions } from '../../shell/QuestionDialog';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { showToast } from '../../shell/Toasts';
import { Choices } from '../controls';
import { SettingsCard } from '../SectionFrame';
import { minutesLeft } from './phone_rules';
import {
  cutByRestart,
  formatJoinCode,
  isTailscaleAddress,
  joinCodeComplete,
  joinCodeInput,
  keyExpiry,
  readShopError,
  shownAddress,
  startupSwitchOn,
  tailscaleStateText,
  waitForProgram,
} from './shop_link_rules';
import { joinShop } from './system_actions';
import { appFacts } from '../../data/app_info';

interface ShopLinkStatus {
  role: 'alone' | 'host' | 'member';
  address?: string | null;
  lanPort?: number;
  canHost?: boolean;
  blocked?: string | null;
  restartNeeded?: boolean;
  nextRole?: 'alone' | 'host' | 'member';
  pairing?: { code: string; expiresAt: string } | null;
}

interface Tailscale {
  state?: string;
  name?: string;
  address?: string;
  tailnet?: string;
  keyExpires?: string | null;
  keyExpiresInDays?: number | null;
}

interface ShopNetwork {
  addresses?: { kind: string; address: string }[];
  firewall?: 'ok' | 'missing' | 'unknown';
  /** The commands a manager types to let the other PCs and the phones in (the program never changes the firewall itself). */
  firewallCommands?: string[];
  /** Of the addresses, those the PC's server answers at: the other PCs join through it. */
  listenedOn?: string[];
  /** The server listens on this machine only. */
  loopbackOnly?: boolean;
  tailscale?: Tailscale;
}

interface FoundShop {
  name: string;
  address: string;
  port: number;
  via?: string;
  pcName?: string;
  joining?: boolean;
}

const PAIRING_REFRESH_MS = 5_000;
const TAILSCALE_MACHINES = 'https://login.tailscale.com/admin/machines';
const TAILSCALE_DOWNLOAD = 'https://tailscale.com/download';

function ShopError({ error }: { error: string }) {
  const { t } = useT();
  const { code, detail } = readShopError(error);
  return (
    <div className="settings-message bad" role="alert" data-testid="shop-error">
      <strong>{t(`shop.err.${code}` as TextKey)}</strong>
      {detail && <p>{detail}</p>}
    </div>
  );
}

function TailscaleCard({ tailscale }: { tailscale: Tailscale | undefined }) {
  const { t, language } = useT();
  const [error, setError] = useState<string | undefined>();
  if (!tailscale) return null;
  if (tailscale.state === 'running') {
    const expiry = keyExpiry(tailscale.keyExpiresInDays);
    const date = tailscale.keyExpires ? formatDate(new Date(tailscale.keyExpires), language, { dateStyle: 'long' }) : '';
    return (
      <div className="settings-message">
        <strong>{t('system.tailscale.title')}</strong>
        <p>{t('system.tailscale.running', { name: tailscale.name ?? '', address: tailscale.address ?? '', tailnet: tailscale.tailnet ?? '' })}</p>
        {expiry && (
          <p className={expiry.warn ? 'error-text' : 'muted'}>
            {expiry.warn ? t('system.tailscale.expiresSoon', { days: expiry.days, count: expiry.days, date }) : t('system.tailscale.expires', { date })}
          </p>
        )}
        <button type="button" onClick={() => void openLink(TAILSCALE_MACHINES)}>
          {t('system.tailscale.machines')}
        </button>
      </div>
    );
  }
  const open = async () => {
    try {
      await callCore('shop_tailscale_open');
    } catch {
      setError(t('system.tailscale.missing'));
    }
  };
  return (
    <div className="settings-message">
      <strong>{t('system.tailscale.title')}</strong>
      <p data-testid="tailscale-state">{t('system.tailscale.state', { state: tailscaleStateText(tailscale.state, t) })}</p>
      {tailscale.state === 'missing' ? (
        <>
          <p className="muted">{t('system.tailscale.install')}</p>
          <button type="button" onClick={() => void openLink(TAILSCALE_DOWNLOAD)}>
            {t('system.tailscale.download')}
          </button>
        </>
      ) : (
        <button type="button" onClick={() => void open()}>
          {t('system.tailscale.open')}
        </button>
      )}
      {error && <p className="error-text">{error}</p>}
    </div>
  );
}


export function ShopLinkBlock() {
  const { t } = useT();
  const questions = useQuestions();
  const { profile } = useStoreProfile();
  // The name a joining PC is told: the shop's trade name, else its legal one.
  const storeName = profile.legalIdentity.tradeName || profile.legalIdentity.legalName;
  const [status, setStatus] = useState<ShopLinkStatus | undefined>();
  const [network, setNetwork] = useState<ShopNetwork | undefined>();
  const [unavailable, setUnavailable] = useState<string | undefined>();
  const [error, setError] = useState<string | undefined>();
  const [notice, setNotice] = useState<string | undefined>();
  const [mode, setMode] = useState<'alone' | 'host' | 'join'>('alone');
  const [found, setFound] = useState<{ searching: boolean; shops: FoundShop[]; tailscale?: Tailscale }>({ searching: false, shops: [] });
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [restarting, setRestarting] = useState(false);
  const [now, setNow] = useState(() => Date.now());

  const read = useCallback(async () => {
    try {
      const s = await callCore<ShopLinkStatus>('shop_link_status');
      setStatus(s);
      setNow(Date.now());
      if (s.role === 'host' || (s.role === 'member' && isTailscaleAddress((s.address ?? '').replace(/^https?:\/\//, '').split(':')[0]))) {
        setNetwork(await callCore<ShopNetwork>('shop_network').catch(() => undefined));
      }
    } catch (e) {
      const sentence = unavailableSentence(e);
      if (sentence) setUnavailable(sentence);
      else setError(failureMessage(e));
    }
  }, []);

  useEffect(() => {
    void read();
  }, [read]);

  const pairingLeft = status?.pairing ? minutesLeft(status.pairing.expiresAt, now) : undefined;
  useEffect(() => {
    if (status?.role !== 'host' || !status.pairing) return;
    const every = setInterval(() => void read(), PAIRING_REFRESH_MS);
    return () => clearInterval(every);
  }, [status?.role, !!status?.pairing, read]); // eslint-disable-line react-hooks/exhaustive-deps

  const run = async (name: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    setBusy(true);
    setError(undefined);
    try {
      const answer = await callCore(name, args);
      await read();
      return answer ?? true;
    } catch (e) {
      setError(failureMessage(e));
      return undefined;
    } finally {
      setBusy(false);
    }
  };

  const search = async () => {
    setFound((f) => ({ ...f, searching: true }));
    try {
      const answer = await callCore<{ shops?: FoundShop[]; tailscale?: Tailscale }>('shop_find');
      const shops = answer?.shops ?? [];
      setFound({ searching: false, shops, tailscale: answer?.tailscale });
      const open = shops.filter((s) => s.joining);
      if (open.length === 1) setAddress(shownAddress(open[0].address, open[0].port));
    } catch (e) {
      setFound({ searching: false, shops: [] });
      setError(failureMessage(e));
    }
  };

  const host = async () => {
    const ok = await questions.confirm({ title: t('system.shop.hostQuestion'), description: t('system.shop.hostText') });
    if (!ok) return;
    setNotice(t('system.shop.hostWorking'));
    const moved = (await run('shop_host')) as { rows?: number; tables?: number } | undefined;
    setNotice(undefined);
    if (!moved) return;
    let text = t('system.shop.hosted', { rows: moved.rows ?? 0, tables: moved.tables ?? 0 });
    try {
      await callCore('shop_firewall_allow');
    } catch {
      text += ' ' + t('system.shop.firewallLater');
    }
    setNotice(text);
  };

  const join = async () => {
    setBusy(true);
    setError(undefined);
    setNotice(t('system.shop.joining'));
    const r = await joinShop(callCore, address, joinCodeInput(code));
    setBusy(false);
    setNotice(undefined);
    if (r.ok) {
      showToast({ title: t('system.shop.joined') });
      setNotice(r.storeName ? t('system.shop.joinedAs', { name: r.storeName }) : t('system.shop.joined'));
      await read();
    } else setError(r.detail ? `shop:${r.code}: ${r.detail}` : `shop:${r.code}`);
  };

  const restart = async () => {
    setBusy(true);
    setError(undefined);
    try {
      await callCore('shop_restart');
    } catch (e) {
      const text = failureMessage(e);
      if (!cutByRestart(text)) {
        setBusy(false);
        setError(text);
        return;
      }
    }
    // This process has ended; the new one answers once it has started.
    setRestarting(true);
    await waitForProgram(() => callCore('app_get_info'));
    window.location.reload();
  };

  const leave = async () => {
    const ok = await questions.confirm({ title: t('system.shop.leaveQuestion'), description: t('system.shop.leaveText'), destructive: true });
    if (ok) await run('shop_leave');
  };

  const startupSwitch = <StartupSwitch role={status?.role} />;
  // A program without the shop link: its sentence once, and nothing to press.
  if (unavailable)
    return (
      <SettingsCard title={t('system.shop.title')} tour="settings-shop">
        <p className="muted" data-testid="shop-unavailable">
          {unavailable}
        </p>
      </SettingsCard>
    );
  return (
    <SettingsCard title={t('system.shop.title')} tour="settings-shop">
      {restarting ? (
        <div className="settings-message" role="status" data-testid="shop-restarting">
          <p>{t('system.shop.restarting')}</p>
        </div>
      ) : (
        status?.restartNeeded && (
          <div className="settings-message">
            <p>{t('system.shop.restartNeeded', { role: t(`system.shop.role.${status.nextRole ?? 'alone'}` as TextKey) })}</p>
            <button type="button" className="primary" disabled={busy} onClick={() => void restart()}>
              {t('system.shop.restart')}
            </button>
          </div>
        )
      )}
      {status?.role === 'alone' && !status.restartNeeded && (
        <>
          <Choices
            label={t('system.shop.title')}
            value={mode}
            options={(['alone', 'host', 'join'] as const).map((m) => ({
              value: m,
              label: t(m === 'alone' ? 'system.shop.alone' : m === 'host' ? 'system.shop.host' : 'system.shop.join'),
              disabled: m !== 'alone' && (!!status.blocked || (m === 'host' && status.canHost === false)),
            }))}
            onChange={(m) => {
              setMode(m);
              if (m === 'join') void search();
            }}
          />
          {status.blocked ? (
            <p className="muted" data-testid="shop-blocked">
              {t(status.blocked === 'environment' ? 'system.shop.blocked.environment' : 'system.shop.blocked.postgres')}
            </p>
          ) : (
            status.canHost === false && <p className="muted">{t('system.shop.cannotHost')}</p>
          )}
          {mode === 'host' && (
            <button type="button" className="primary" disabled={busy} onClick={() => void host()}>
              {t('system.shop.hostAction')}
            </button>
          )}
          {mode === 'join' && (
            <div>
              <h4>{t('system.shop.found')}</h4>
              {found.searching ? (
                <p className="muted">{t('system.shop.searching')}</p>
              ) : found.shops.length === 0 ? (
                <p className="muted">{t('system.shop.noneFound')}</p>
              ) : (
                <ul className="settings-list">
                  {found.shops.map((s) => (
                    <li key={`${s.address}:${s.port}`}>
                      <button type="button" onClick={() => setAddress(shownAddress(s.address, s.port))}>
                        {s.name} · {s.via ?? ''} · {s.pcName ?? ''} · {shownAddress(s.address, s.port)}
                      </button>
                      {s.joining && <span className="muted"> {t('system.shop.accepts')}</span>}
                    </li>
                  ))}
                </ul>
              )}
              <button type="button" disabled={found.searching} onClick={() => void search()}>
                {t('system.shop.searchAgain')}
              </button>
              {(found.shops.length === 0 || (found.tailscale && found.tailscale.state !== 'running')) && (
                <TailscaleCard tailscale={found.tailscale} />
              )}
              <div className="settings-row">
                <label htmlFor="shop-address">{t('system.shop.address')}</label>
                <input id="shop-address" value={address} placeholder="192.168.1.10" onChange={(e) => setAddress(e.target.value)} />
              </div>
              <div className="settings-row">
                <label htmlFor="shop-code">{t('system.shop.code')}</label>
                <input
                  id="shop-code"
                  value={formatJoinCode(code)}
                  placeholder="XXXX-XXXX-XXXX-XXXX"
                  autoComplete="off"
                  onChange={(e) => setCode(joinCodeInput(e.target.value))}
                />
              </div>
              <button type="button" className="primary" disabled={busy || address.trim() === '' || !joinCodeComplete(code)} onClick={() => void join()}>
                {t('system.shop.joinAction')}
              </button>
            </div>
          )}
        </>
      )}
      {status?.role === 'host' && (
        <div>
          <strong>{t('system.shop.isHost')}</strong>
          <ul className="settings-list">
            {network?.addresses?.map((a) => {
              const deaf = network.listenedOn !== undefined && !network.listenedOn.includes(a.address);
              return (
                <li key={a.address} data-testid="host-address">
                  {shownAddress(a.address, status.lanPort)} · {a.kind}
                  {deaf && <span className="muted"> · {t('system.shop.notListenedHere')}</span>}
                </li>
              );
            })}
          </ul>
          {network?.loopbackOnly ? (
            <p role="alert" data-testid="host-loopback">
              {t('system.shop.loopbackOnly')}
            </p>
          ) : (
            network?.listenedOn !== undefined &&
            (network.addresses ?? []).some((a) => !network.listenedOn!.includes(a.address)) && (
              <p role="alert" data-testid="host-not-listened">
                {t('system.shop.notListened')}
              </p>
            )
          )}
          {status.pairing && pairingLeft !== undefined ? (
            <div className="settings-message">
              <strong className="pairing-code">{formatJoinCode(status.pairing.code)}</strong>
              <p className="muted">{t('system.shop.codeLeft', { n: pairingLeft })}</p>
              <button type="button" onClick={() => void run('shop_pairing_open', { storeName })}>
                {t('system.shop.newCode')}
              </button>
              <button type="button" onClick={() => void run('shop_pairing_close')}>
                {t('system.shop.stopPairing')}
              </button>
            </div>
          ) : (
            <button type="button" onClick={() => void run('shop_pairing_open', { storeName })}>
              {t('system.shop.addPc')}
            </button>
          )}
          {startupSwitch}
          <TailscaleCard tailscale={network?.tailscale} />
          {network?.firewall === 'missing' && (
            <div className="settings-row">
              <span>{t('system.shop.firewallMissing')}</span>
              <button type="button" onClick={() => void run('shop_firewall_allow')}>
                {t('system.shop.allowFirewall')}
              </button>
            </div>
          )}
          {network?.firewall !== 'ok' && (network?.firewallCommands?.length ?? 0) > 0 && (
            <div data-testid="shop-firewall-commands">
              <p>{t('system.shop.firewallCommands')}</p>
              {network?.firewallCommands?.map((c) => (
                <p key={c}>
                  <code dir="ltr">{c}</code>
                </p>
              ))}
            </div>
          )}
        </div>
      )}
      {status?.role === 'member' && (
        <div>
          <p>{t('system.shop.member', { address: status.address ?? '' })}</p>
          <TailscaleCard tailscale={network?.tailscale} />
          {startupSwitch}
          <button type="button" className="destructive" disabled={busy} onClick={() => void leave()}>
            {t('system.shop.leave')}
          </button>
        </div>
      )}
      {notice && <p className="settings-message">{notice}</p>}
      {error && <ShopError error={error} />}
    </SettingsCard>
  );
}

function StartupSwitch({ role }: { role: ShopLinkStatus['role'] | undefined }) {
  const { t } = useT();
  const [on, setOn] = useState<boolean | undefined>();
  const [error, setError] = useState<string | undefined>();
  useEffect(() => {
    callCore<unknown>('shop_startup_get')
      .then((a) => setOn(startupSwitchOn(a, role)))
      .catch(() => setOn(undefined));
  }, [role]);
  if (on === undefined) return null;
  const change = async (next: boolean) => {
    setError(undefined);
    try {
      setOn(startupSwitchOn(await callCore<unknown>('shop_startup_set', { on: next }), role) ?? next);
    } catch (e) {
      setError(failureMessage(e));
    }
  };
  return (
    <div className="settings-row">
      <input id="shop-startup" type="checkbox" role="switch" checked={on} onChange={(e) => void change(e.target.checked)} />
      {/* Windows starts the program with the system; elsewhere it starts with the user's session. */}
      <label htmlFor="shop-startup">{t(appFacts().platform === 'windows' ? 'system.shop.startup' : 'system.shop.startup.session')}</label>
      {error && <ShopError error={error} />}
    </div>
  );
}
