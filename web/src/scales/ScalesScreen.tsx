// "Balances": the shop's label scales, the checks that must pass before the
// catalogue goes to them, the keypad's keys, a label read as the till reads
// it, and sending by hand.
import { useEffect, useMemo, useRef, useState } from 'react';
import { ModalDialog } from '../components/ModalDialog';
import { callCore } from '../data/commands';
import { useT } from '../i18n/LanguageProvider';
import type { TextKey } from '../i18n/texts';
import { errorText } from '../products/catalogue_writes';
import { useCatalogue } from '../products/use_catalogue';
import { scalePort } from '../shell/background';
import { blocksSending, scaleChecks } from '../shell/scales/scale_checks';
import { isScaleArticle, labelLayout, pluRecords, readDevices, scaleKey, type ScaleDevice } from '../shell/scales/scale_file';
import { failureReason, sendToDevice, succeeded } from '../shell/scales/scale_send';
import { useUserStore } from '../signin/UserStoreProvider';
import { useMoney } from '../shell/money';
import { useStoreProfile } from '../shell/StoreProfileProvider';
import { useToast } from '../shell/Toasts';
import { readScaleLabel } from '../till/input/scale_label';
import { saveEach } from '../products/catalogue_writes';
import { ScaleNetworkPanel, type Reach } from './ScaleNetworkPanel';
import { KeypadTab } from './KeypadTab';
import { deviceComplete, newDevice, readKeypad, withDevice, type KeypadSize } from './scale_screen_rules';
import { Link } from 'react-router-dom';
import type { Product } from '../data/catalog_types';
// The tabs, the sorting headers and the screen's frame are the articles'
// styles: this screen is often opened before the articles ever were.
import '../products/products.css';
import '../stock/stock.css';

async function storeDevice(device: ScaleDevice | null, removeId?: string): Promise<ScaleDevice[]> {
  // Re-read so that another till's edits of other devices are kept.
  const next = withDevice(readDevices(await callCore('settings_get', { key: 'scale.devices' })), device, removeId);
  await callCore('settings_save', { key: 'scale.devices', value: next });
  return next;
}

function DeviceForm({ device, onClose, onSaved }: { device: ScaleDevice; onClose: () => void; onSaved: (list: ScaleDevice[]) => void }) {
  const { t } = useT();
  const [d, setD] = useState(device);
  const [problem, setProblem] = useState<string | null>(null);
  const save = async () => {
    if (!deviceComplete(d)) return setProblem(t('scales.device.required'));
    try {
      onSaved(await storeDevice({ ...d, name: d.name.trim(), ip: d.ip.trim() }));
    } catch (e) {
      setProblem(`${t('scales.saveFailed')} ${errorText(e)}`);
    }
  };
  const num = (v: string, dflt: number) => (Number.isFinite(Number(v)) && v.trim() !== '' ? Number(v) : dflt);
  return (
    <ModalDialog title={t('scales.device.title')} className="stock-dialog" onClose={onClose}>
      <label className="field"><span>{t('scales.device.name')}</span><input value={d.name} onChange={(e) => setD({ ...d, name: e.target.value })} /></label>
      <label className="field"><span>{t('scales.device.ip')}</span><input value={d.ip} placeholder="192.168.1.50" onChange={(e) => setD({ ...d, ip: e.target.value })} /></label>
      <label className="field"><span>{t('scales.device.port')}</span><input type="number" value={d.port} onChange={(e) => setD({ ...d, port: num(e.target.value, 5002) })} /></label>
      <label className="field">
        <span>{t('scales.device.department')}</span>
        <input type="number" value={d.departmentId} onChange={(e) => setD({ ...d, departmentId: num(e.target.value, d.departmentId) })} />
        <small className="muted">{t('scales.device.departmentHint')}</small>
      </label>
      <label className="switch"><input type="checkbox" checked={d.enabled} onChange={(e) => setD({ ...d, enabled: e.target.checked })} />{t('scales.device.active')}</label>
      {problem && <p className="error" role="alert">{problem}</p>}
      <div className="dialog-buttons">
        <button type="button" onClick={onClose}>{t('common.cancel')}</button>
        <button type="button" className="primary" onClick={() => void save()}>{t('stock.adjust.save')}</button>
      </div>
    </ModalDialog>
  );
}

export default function ScalesScreen() {
  const { t, dir, formats } = useT();
  const { money } = useMoney();
  const toast = useToast();
  const { profile } = useStoreProfile();
  const layout = labelLayout(profile.modules['weighted-goods']);
  const catalogue = useCatalogue();
  const [devices, setDevices] = useState<ScaleDevice[]>([]);
  const [keypad, setKeypad] = useState(readKeypad(null));
  // The size as the core holds it: what a failed save goes back to.
  const keypadStored = useRef<KeypadSize | null>(null);
  const [tab, setTab] = useState<'config' | 'keypad'>('config');
  const [editing, setEditing] = useState<ScaleDevice | null>(null);
  const [label, setLabel] = useState('');
  const [busy, setBusy] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [reach, setReach] = useState<Record<string, Reach>>({});
  const { currentUser } = useUserStore();
  const actor = currentUser ? { id: currentUser.id, name: currentUser.name } : undefined;
  useEffect(() => {
    callCore('settings_get', { key: 'scale.devices' })
      .then((v) => setDevices(readDevices(v)), () => setDevices([]))
      .finally(() => setLoaded(true));
    callCore('settings_get', { key: 'scale.keypad' }).then(
      (v) => {
        keypadStored.current = readKeypad(v);
        setKeypad(keypadStored.current);
      },
      () => undefined,
    );
  }, []);
  const products = catalogue.products;
  const checks = useMemo(() => scaleChecks(devices, products, layout), [devices, products, layout]);
  const errors = checks.filter((c) => c.severity === 'error').length;
  const articles = products.filter(isScaleArticle);
  const ready = articles.filter((p) => scaleKey(p) !== undefined).length;
  const read = label.trim() === '' ? null : readScaleLabel(label.trim(), layout);
  const readArticle = read ? articles.find((p) => scaleKey(p) === Number(read.plu)) : undefined;

  const addDevices = async (list: ScaleDevice[]) => {
    let stored = devices;
    for (const d of list) stored = await storeDevice(d);
    setDevices(stored);
  };
  const onReach = (ip: string, r: Reach) => setReach((m) => ({ ...m, [ip]: r }));

  const testDevice = async (d: ScaleDevice) => {
    try {
      const answer = await callCore<string>('scale_probe', { ip: d.ip.trim(), port: d.port });
      onReach(d.ip.trim(), 'reachable');
      toast({ title: t('scalesNet.connected'), description: String(answer) });
    } catch (e) {
      onReach(d.ip.trim(), 'unreachable');
      toast({ title: t('scalesNet.unreachable'), description: errorText(e), variant: 'destructive' });
    }
  };

  const sendOne = async (d: ScaleDevice) => {
    setBusy(true);
    const r = await sendToDevice(scalePort, d, products);
    setBusy(false);
    if (succeeded(r)) return toast({ title: t('scales.sent'), description: d.name });
    const why = failureReason(r);
    toast({
      title: why.kind === 'keys' ? t('scalesNet.keysFailed') : t('scales.sendFailed'),
      description: r.message,
      variant: 'destructive',
    });
  };

  // Every change of keys saves the articles it moved, one by one: an import
  // would rewrite their stock as well.
  const saveKeys = async (changed: Product[], placed: boolean): Promise<boolean> => {
    if (changed.length === 0) return true;
    const { failure } = await saveEach(changed, actor);
    if (failure) {
      toast({ title: t('scales.saveFailed'), description: errorText(failure), variant: 'destructive' });
      return false;
    }
    if (placed) toast({ title: t('scalesNet.placed', { count: changed.length }) });
    return true;
  };
  // The grid's size is the shop's: saved at once, back to the size last
  // stored when the save fails. One save at a time, in the order the sizes
  // were chosen, a size already overtaken by another left unsent: saves
  // side by side could reach the core out of order and keep an earlier size
  // than the one shown.
  const keypadSaves = useRef<Promise<void>>(Promise.resolve());
  const keypadWanted = useRef<KeypadSize | null>(null);
  const resizeKeypad = (next: KeypadSize) => {
    const before = keypad;
    keypadWanted.current = next;
    setKeypad(next);
    keypadSaves.current = keypadSaves.current.then(async () => {
      if (keypadWanted.current !== next) return;
      try {
        await callCore('settings_save', { key: 'scale.keypad', value: next });
        keypadStored.current = next;
      } catch (e) {
        // A size chosen since is saved in its turn.
        if (keypadWanted.current === next) setKeypad(keypadStored.current ?? before);
        toast({ title: t('scales.saveFailed'), description: errorText(e), variant: 'destructive' });
      }
    });
  };
  const previewDevice = devices.find((d) => d.enabled);
  const preview = useMemo(() => pluRecords(products), [products]);

  const sendAll = async () => {
    setBusy(true);
    const enabled = devices.filter((d) => d.enabled);
    const failed: string[] = [];
    let ok = 0;
    for (const d of enabled) {
      const r = await sendToDevice(scalePort, d, products);
      if (succeeded(r)) ok += 1;
      else failed.push(`${d.name} (${r.message})`);
    }
    setBusy(false);
    if (failed.length === 0) toast({ title: t('scales.sent'), description: t('scales.sentText', { ok, total: enabled.length }) });
    else toast({ title: t('scales.sendFailed'), description: `${ok}/${enabled.length} · ${failed.join(', ')}`, variant: 'destructive' });
  };

  return (
    <section className="screen products-screen" dir={dir} data-screen="scales">
      <header className="products-header">
        <div>
          <h2>{t('dock.scales')}</h2>
          <p className="muted small">{t('scales.subtitle')}</p>
        </div>
        <span className="grow" />
        <span data-testid="scales-ready">{t('scales.ready', { count: ready })}</span>
        {articles.length > ready && <span className="muted">{t('scales.withoutKey', { count: articles.length - ready })}</span>}
        <Link to="/settings?section=hardware" className="quiet">
          {t('scales.hardwareLink')}
        </Link>
        <button type="button" className="primary" disabled={busy || blocksSending(checks) || devices.length === 0} onClick={() => void sendAll()}>
          {t('scales.sendAll')}
        </button>
      </header>
      <div className="tabs" role="tablist">
        <button type="button" role="tab" aria-selected={tab === 'config'} onClick={() => setTab('config')}>
          {t('scales.tab.config')}{errors > 0 ? ` (${errors})` : ''}
        </button>
        <button type="button" role="tab" aria-selected={tab === 'keypad'} onClick={() => setTab('keypad')}>{t('scales.tab.keypad')}</button>
      </div>
      {tab === 'config' && (
        <div className="stock-panel">
          <section className="scale-howto" data-testid="scale-howto">
            <h3>{t('scales.howto.title')}</h3>
            <ol>
              <li>{t('scales.howto.connect')}</li>
              <li>{t('scales.howto.department', { prefix: layout.prefix })}</li>
              <li>{t('scales.howto.articles')}</li>
              <li>{t('scales.howto.keys')}</li>
              <li>{t('scales.howto.send')}</li>
            </ol>
          </section>
          <h3>{t('scales.checks')}</h3>
          <p className="muted small">{t('scales.checksIntro')}</p>
          {checks.length === 0 ? (
            <p>{t('scales.noProblem')}</p>
          ) : (
            <ul data-testid="scale-checks">
              {checks.map((c) => (
                <li key={c.code} className={c.severity === 'error' ? 'error' : 'muted'}>
                  {t(`scales.check.${c.code}` as TextKey)}
                  {c.items.length > 0 && <span className="small"> — {c.items.join(' · ')}</span>}
                </li>
              ))}
            </ul>
          )}
          <ScaleNetworkPanel devices={devices} loaded={loaded} prefix={layout.prefix} addDevices={addDevices} onReach={onReach} />
          <div className="stock-row">
            <h3 className="grow">{t('dock.scales')}</h3>
            <button type="button" onClick={() => setEditing(newDevice(devices, layout.prefix))}>{t('scales.device.add')}</button>
          </div>
          <table className="stock-table" data-testid="scale-devices">
            <thead><tr><th>{t('scales.device.name')}</th><th>{t('scales.device.address')}</th><th>{t('scales.device.department')}</th><th>{t('scales.device.state')}</th><th /></tr></thead>
            <tbody>
              {devices.map((d) => (
                <tr key={d.id}>
                  <td>{d.name}</td>
                  <td className="num">{d.ip}:{d.port}</td>
                  <td className="num">{d.departmentId}</td>
                  <td data-testid="scale-state">
                    {reach[d.ip.trim()] === 'reachable'
                      ? t('scalesNet.reachable')
                      : reach[d.ip.trim()] === 'unreachable'
                        ? t('scalesNet.unreachable')
                        : d.enabled
                          ? t('scales.device.active')
                          : '—'}
                  </td>
                  <td>
                    <button type="button" className="quiet" onClick={() => void testDevice(d)}>{t('scalesNet.test')}</button>
                    <button type="button" className="quiet" disabled={busy || blocksSending(checks)} onClick={() => void sendOne(d)}>{t('scalesNet.send')}</button>
                    <button type="button" className="quiet" onClick={() => setEditing(d)}>{t('analysis.edit')}</button>
                    <button type="button" className="quiet" onClick={() => void storeDevice(null, d.id).then(setDevices, (e) => toast({ title: t('scales.saveFailed'), description: errorText(e), variant: 'destructive' }))}>{t('scales.device.delete')}</button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          <h3>{t('scalesNet.preview')}</h3>
          <p className="muted small">{t('scalesNet.previewHelp')}</p>
          {!previewDevice || preview.length === 0 ? (
            <p>{t('scalesNet.previewEmpty')}</p>
          ) : (
            <table className="stock-table" data-testid="scale-preview">
              <thead><tr><th>{t('scalesNet.key')}</th><th>{t('scalesNet.sentName')}</th><th>{t('scalesNet.price')}</th><th>{t('scalesNet.tare')}</th></tr></thead>
              <tbody>
                {preview.map((r) => (
                  <tr key={r.key}><td className="num">{r.key}</td><td dir="ltr">{r.name}</td><td className="num">{r.price}</td><td className="num">{r.tareGrams}</td></tr>
                ))}
              </tbody>
            </table>
          )}
          <h3>{t('scales.label.title')}</h3>
          <input aria-label={t('scales.label.title')} placeholder="2000123007503" value={label} onChange={(e) => setLabel(e.target.value)} />
          {label.trim() !== '' && (
            <p data-testid="label-read">
              {read
                ? read.valueKind === 'weight'
                  ? t('scales.label.weight', { weight: formats.quantity(read.value), plu: read.plu, name: readArticle?.name ?? '—' })
                  : t('scales.label.price', { price: money(read.value), plu: read.plu, name: readArticle?.name ?? '—' })
                : t('scales.label.notScale')}
            </p>
          )}
        </div>
      )}
      {tab === 'keypad' && (
        <KeypadTab products={products} size={keypad} onResize={resizeKeypad} save={saveKeys} notify={(text) => toast({ title: text })} />
      )}
      {editing && (
        <DeviceForm
          device={editing}
          onClose={() => setEditing(null)}
          onSaved={(list) => {
            setDevices(list);
            setEditing(null);
            toast({ title: t('scales.device.saved') });
          }}
        />
      )}
    </section>
  );
}
