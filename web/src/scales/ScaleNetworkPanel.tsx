// The network search of the scales screen: scales found on this PC's
// networks are added (when none is set up yet) or offered, scales on another
// network get the address to give them, and every other enabled device is
// probed.
import { useEffect, useRef, useState } from 'react';
import { callCore } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import type { ScaleDevice } from '../shell/scales/scale_file';
import { readDiscovery, searchOutcome, type FoundScale, type SearchOutcome } from './scale_network_rules';
import { newDevice } from './scale_screen_rules';

export type Reach = 'reachable' | 'unreachable';

interface Props {
  devices: ScaleDevice[];
  loaded: boolean;
  prefix: string;
  /** Adds devices to the stored list; answers the list as stored. */
  addDevices: (list: ScaleDevice[]) => Promise<void>;
  onReach: (ip: string, reach: Reach) => void;
}

export function ScaleNetworkPanel({ devices, loaded, prefix, addDevices, onReach }: Props) {
  const { t } = useT();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<(SearchOutcome & { locals: string[]; addedCount: number }) | null>(null);
  const started = useRef(false);
  const devicesRef = useRef(devices);
  devicesRef.current = devices;

  const search = async () => {
    setBusy(true);
    let discovery = { found: [] as FoundScale[], localAddresses: [] as string[] };
    try {
      discovery = readDiscovery(await callCore('scale_discover', { port: 5002 }));
    } catch {
      // A failed search only means nothing was found.
    }
    const current = devicesRef.current;
    const r = searchOutcome(current, discovery, prefix);
    if (r.added.length > 0) await addDevices(r.added).catch(() => undefined);
    setOutcome({ ...r, locals: discovery.localAddresses, addedCount: r.added.length });
    for (const ip of r.reachable) onReach(ip, 'reachable');
    setBusy(false);
    const probed = current.filter((d) => d.enabled && !r.reachable.has(d.ip.trim()));
    await Promise.all(
      probed.map((d) =>
        callCore('scale_probe', { ip: d.ip.trim(), port: d.port }).then(
          () => onReach(d.ip.trim(), 'reachable'),
          () => onReach(d.ip.trim(), 'unreachable'),
        ),
      ),
    );
  };

  useEffect(() => {
    if (!loaded || started.current) return;
    started.current = true;
    void search();
  }, [loaded]);

  return (
    <div data-testid="scale-network">
      <div className="stock-row">
        <h3 className="grow">{t('scalesNet.title')}</h3>
        <button type="button" disabled={busy} onClick={() => void search()}>{t('scalesNet.search')}</button>
      </div>
      {busy && <p className="muted">{t('scalesNet.searching')}</p>}
      {!busy && outcome && (
        <>
          {outcome.addedCount > 0 && (
            <p data-testid="scales-added">
              {t('scalesNet.added', { count: outcome.addedCount })} — {outcome.added.map((d) => `${d.name} ${d.ip}`).join(' · ')}
            </p>
          )}
          {outcome.offered.filter((f) => !devices.some((d) => d.ip.trim() === f.ip)).map((f) => (
            <p key={f.ip}>
              {t('scalesNet.offered', { ip: f.ip })}{' '}
              <button type="button" onClick={() => void addDevices([{ ...newDevice(devices, prefix), ip: f.ip, port: f.port }])}>
                {t('scalesNet.add')}
              </button>
            </p>
          ))}
          {outcome.elsewhere.map((e) => (
            <div key={e.ip} className="error">
              <p>{t('scalesNet.elsewhere', { ip: e.ip })}</p>
              <p className="small">{t('scalesNet.elsewhereHelp', { prefix: e.prefix, suggested: e.suggested })}</p>
            </div>
          ))}
          {outcome.addedCount === 0 && outcome.offered.length === 0 && outcome.elsewhere.length === 0 && outcome.reachable.size === 0 && (
            <div>
              <p>{t('scalesNet.none')}</p>
              <p className="muted small">{t('scalesNet.noneHelp', { address: outcome.locals.join(' ou ') })}</p>
            </div>
          )}
        </>
      )}
    </div>
  );
}
