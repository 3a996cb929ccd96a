// "Imprimante de tickets": this phone's own receipt printer, chosen among
// the phone's paired Bluetooth devices or typed as a Wi-Fi address, its
// paper, printing after each sale, a test receipt through the print queue
// (sent again after a lost answer, it prints once) and its removal.
import { useRef, useState } from 'react';
import { randomUuid } from '../../data/new_id';
import { logEntry } from '../../data/log';
import { callCore } from '../../data/commands';
import { useT } from '../../i18n/LanguageProvider';
import { canvasRasteriser } from '../../receipts/canvas_rasteriser';
import { classicReceiptBytes } from '../../receipts/classic_receipt';
import { readShopIdentity } from '../../receipts/identity';
import { receiptCurrency } from '../../receipts/money_text';
import { testSale } from '../../receipts/print_receipt';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { useToast } from '../../shell/Toasts';
import { changePrefs, readPrefs, type PhonePrefs } from '../kit/prefs';
import { Chips, Field, PhonePage, Row, Switch, Whole, useLoaded, useWindowEvents } from '../kit/ui';
import { parsePrinterAddress, printFailureOf, printJobs, sortDevices, type BluetoothDevice } from './printer_rules';

type Choosing = null | 'menu' | 'bluetooth' | 'wifi';

interface Devices {
  enabled: boolean;
  devices: BluetoothDevice[];
}

/** The test receipt: one line "Ticket d'essai", total 0, paid in cash, under "TEST-" and six digits of the time. */
export function testReceipt(label: string, nowMs: number) {
  const sale = testSale(new Date(nowMs).toISOString());
  return { ...sale, id: `TEST-${String(nowMs).slice(-6)}`, items: [{ ...sale.items[0], name: label }] };
}

export default function PrinterPage() {
  const { t, language } = useT();
  const toast = useToast();
  const { profile } = useStoreProfile();
  const [prefs, setPrefs] = useState<PhonePrefs>(readPrefs);
  const [choosing, setChoosing] = useState<Choosing>(null);
  const [address, setAddress] = useState('');
  const [problem, setProblem] = useState<string | undefined>();
  const [busy, setBusy] = useState(false);
  const key = useRef(`test:${randomUuid()}`);
  const devices = useLoaded(async () => {
    const v = await callCore<{ enabled?: boolean; devices?: BluetoothDevice[] }>('phone_bluetooth_devices');
    return { enabled: v?.enabled !== false, devices: sortDevices(Array.isArray(v?.devices) ? v.devices : []) } as Devices;
  }, [choosing === 'bluetooth'], 'the Bluetooth devices');
  // Back from the phone's Bluetooth settings, the list is read again.
  useWindowEvents(['visibilitychange'], () => {
    if (document.visibilityState === 'visible' && choosing === 'bluetooth') devices.reload();
  });

  const set = (change: Partial<PhonePrefs>) => setPrefs(changePrefs(change));
  const choose = (destination: string, name: string) => {
    set({ printer: { destination, name } });
    setChoosing(null);
    setProblem(undefined);
  };

  const saveAddress = () => {
    const parsed = parsePrinterAddress(address);
    if (!parsed) return setProblem(t('pset.printer.badAddress'));
    choose(parsed, parsed);
  };

  const testPrint = async () => {
    if (!prefs.printer) return;
    setProblem(undefined);
    const r = canvasRasteriser();
    setBusy(true);
    try {
      const now = Date.now();
      const sale = testReceipt(t('pset.printer.testLine'), now);
      const bytes = classicReceiptBytes(sale, readShopIdentity(), 'classic', language, receiptCurrency(profile.defaults.currency ?? '', language), { paper: prefs.paper, feed: 3, drawAccents: true }, r);
      const failure = await printJobs(key.current, 'test', sale.id, prefs.printer.destination, [bytes]);
      if (failure) setProblem(t(`pset.print.${failure}`));
      else {
        key.current = `test:${randomUuid()}`;
        toast({ title: t('pset.printer.testSent') });
      }
    } catch (error) {
      logEntry('warn', '[phone] the test receipt could not be printed', { error: String(error) });
      setProblem(t(`pset.print.${printFailureOf(String(error))}`));
    } finally {
      setBusy(false);
    }
  };

  const bluetoothProblem = (() => {
    if (choosing !== 'bluetooth') return undefined;
    if (devices.failed) return t('pset.print.no-bluetooth');
    if (!devices.data) return undefined;
    if (!devices.data.enabled) return t('pset.printer.btOff');
    if (devices.data.devices.length === 0) return t('pset.printer.btNone');
    return undefined;
  })();

  return (
    <PhonePage title={t('pset.printer')} parent="/m/plus" testId="printer-page">
      <p className="muted">{t('pset.printer.onlyHere')}</p>
      {!prefs.printer && choosing === null && (
        <section className="phone-card ps-sheet-form">
          <strong>{t('pset.printer.none')}</strong>
          <p className="muted">{t('pset.printer.noneHint')}</p>
          <button type="button" className="primary" onClick={() => setChoosing('menu')}>
            {t('pset.printer.choose')}
          </button>
        </section>
      )}
      {choosing === 'menu' && (
        <section className="phone-card ps-sheet-form">
          <button type="button" onClick={() => setChoosing('bluetooth')}>
            {t('pset.printer.bluetooth')}
          </button>
          <button type="button" onClick={() => setChoosing('wifi')}>
            {t('pset.printer.wifi')}
          </button>
          <button type="button" className="ghost" onClick={() => setChoosing(null)}>
            {t('ps.cancel')}
          </button>
        </section>
      )}
      {choosing === 'bluetooth' && (
        <section className="phone-card ps-sheet-form" data-testid="bluetooth-choice">
          <h2>{t('pset.printer.bluetooth')}</h2>
          {bluetoothProblem && (
            <p className="ps-error" role="alert">
              {bluetoothProblem}
            </p>
          )}
          {devices.data && devices.data.devices.length > 0 && (
            <ul className="ps-list">
              {devices.data.devices.map((d) => (
                <li key={d.address}>
                  <button type="button" onClick={() => choose(`bt:${d.address}`, d.name)}>
                    <strong>{d.name}</strong>
                    <small>
                      <Whole>{d.address}</Whole>
                    </small>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <p className="muted">{t('pset.printer.pairFirst')}</p>
          <button type="button" onClick={() => void callCore('phone_bluetooth_settings').catch(() => setProblem(t('pset.print.no-bluetooth')))}>
            {t('pset.printer.btSettings')}
          </button>
          <button type="button" className="ghost" onClick={() => setChoosing(null)}>
            {t('ps.cancel')}
          </button>
        </section>
      )}
      {choosing === 'wifi' && (
        <section className="phone-card ps-sheet-form" data-testid="wifi-choice">
          <Field label={t('pset.printer.address')} hint={t('pset.printer.addressHint')} error={problem}>
            <input inputMode="decimal" value={address} onChange={(e) => { setAddress(e.target.value); setProblem(undefined); }} />
          </Field>
          <button type="button" className="primary" onClick={saveAddress}>
            {t('ps.save')}
          </button>
          <button type="button" className="ghost" onClick={() => setChoosing(null)}>
            {t('ps.cancel')}
          </button>
        </section>
      )}
      {prefs.printer && choosing === null && (
        <section className="phone-card ps-sheet-form" data-testid="printer-chosen">
          <Row label={t('pset.printer.name')}>
            <Whole>{prefs.printer.name}</Whole>
          </Row>
          <Chips
            label={t('pset.printer.paper')}
            value={String(prefs.paper) as '58' | '80'}
            onChange={(p) => set({ paper: p === '80' ? 80 : 58 })}
            chips={[{ key: '58', label: '58 mm' }, { key: '80', label: '80 mm' }]}
          />
          <Switch label={t('pset.printer.auto')} hint={t('pset.printer.autoHint')} checked={prefs.autoPrint} onChange={(on) => set({ autoPrint: on })} />
          {problem && (
            <p className="ps-error" role="alert">
              {problem}
            </p>
          )}
          <button type="button" disabled={busy} onClick={() => void testPrint()}>
            {t('pset.printer.test')}
          </button>
          <button
            type="button"
            className="ghost"
            onClick={() => {
              set({ printer: null });
              setProblem(undefined);
              toast({ title: t('pset.printer.removed') });
            }}
          >
            {t('pset.printer.remove')}
          </button>
        </section>
      )}
    </PhonePage>
  );
}
