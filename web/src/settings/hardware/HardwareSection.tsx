// "Matériel" — the device centre of this PC: receipt printer, label printer,
// barcode scanner, serial devices, and the print jobs to check.
import { useCallback, useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { callCore, hasDesktopRuntime } from '../../data/commands';
import { newId } from '../../data/new_id';
import { useT } from '../../i18n/LanguageProvider';
import type { PrintJob } from '../../receipts/print_jobs';
import { readSettingsDoc } from '../../data/runtime';
import { readShopIdentity } from '../../receipts/identity';
import { testSale } from '../../receipts/print_receipt';
import { buildReceiptBytes } from '../../receipts/receipt_bytes';
import { normalizePrinterSettings, readPrintSettings } from '../../receipts/receipt_settings';
import { useStoreProfile } from '../../shell/StoreProfileProvider';
import { SettingsCard } from '../SectionFrame';
import { Choices, Message, Switch, TextRow } from '../controls';
import { useSettings } from '../useSettings';
import { detect, failureText, printTest, type Notice } from './device_calls';
import { canRetry, deviceStates, filledOnDetection, labelDestination, queueView, type Destination } from './hardware_rules';
import { SerialDevices } from './SerialDevices';

function Detection({ onPick }: { onPick: (destination: string) => void }) {
  const { t } = useT();
  const [found, setFound] = useState<Destination[] | null>(null);
  const [busy, setBusy] = useState(false);
  const run = async () => {
    setBusy(true);
    try {
      const list = await detect(callCore);
      setFound(list);
      const only = filledOnDetection(list);
      if (only !== undefined) onPick(only);
    } finally {
      setBusy(false);
    }
  };
  return (
    <>
      <button type="button" disabled={busy} onClick={() => void run()}>
        {t('settings.hw.detect')}
      </button>
      {found && found.length === 0 && <Message title={t('settings.hw.noPort')} text={t('settings.hw.noPortText')} bad />}
      {found && found.length > 0 && (
        <div className="settings-message" role="status">
          <strong>{t('settings.hw.detected')}</strong>
          <div className="settings-row">
            {found.map((d) =>
              found.length > 1 ? (
                <button key={d.destination} type="button" onClick={() => onPick(d.destination)}>
                  {d.label}
                </button>
              ) : (
                <span key={d.destination}>{d.label}</span>
              ),
            )}
          </div>
        </div>
      )}
    </>
  );
}

function PrintQueue() {
  const { t, language } = useT();
  const [jobs, setJobs] = useState<PrintJob[]>([]);
  const [error, setError] = useState<string | null>(null);
  const load = useCallback(async () => {
    try {
      const list = await callCore<PrintJob[]>('print_jobs_list');
      setJobs(Array.isArray(list) ? list : []);
      setError(null);
    } catch (e) {
      setError(failureText(e, language));
    }
  }, []);
  useEffect(() => {
    void load();
  }, [load]);
  const { attention, lastSent } = queueView(jobs);
  const retry = async (job: PrintJob) => {
    try {
      await callCore('print_job_retry', { jobId: job.id });
    } catch (e) {
      setError(failureText(e, language));
    }
    void load();
  };
  return (
    <SettingsCard title={t('settings.hw.queue', { count: attention.length })}>
      {error && <Message title={t('settings.actionImpossible')} text={error} bad />}
      {attention.map((j) => (
        <div key={j.id ?? j.requestKey} className="settings-row">
          <span>
            {j.kind} · {j.documentId} · {String(j.printerDestination ?? '')} · {j.status}
            {j.lastError ? ` · ${j.lastError}` : ''}
          </span>
          {canRetry(j) && (
            <button type="button" onClick={() => void retry(j)}>
              {t('settings.hw.retry')}
            </button>
          )}
        </div>
      ))}
      {lastSent.length > 0 && (
        <p className="muted">{t('settings.hw.lastSent', { jobs: lastSent.map((j) => `${j.kind} ${j.documentId}`).join(', ') })}</p>
      )}
      <button type="button" onClick={() => void load()}>
        {t('settings.hw.refresh')}
      </button>
    </SettingsCard>
  );
}

export default function HardwareSection() {
  const { t, language } = useT();
  const navigate = useNavigate();
  const { settings, updateHardware } = useSettings();
  const { profile } = useStoreProfile();
  const weighed = profile.modules['weighted-goods']?.enabled !== false;
  const hw = settings.hardware;
  const states = deviceStates(hw);
  const [notice, setNotice] = useState<Record<string, Notice | null>>({});
  const [scanTest, setScanTest] = useState('');
  const desktop = hasDesktopRuntime();

  const sendTest = async (which: 'printer' | 'labelPrinter') => {
    const testReceipt = () =>
      buildReceiptBytes({
        sale: testSale(),
        identity: readShopIdentity(),
        settings: { ...readPrintSettings(readSettingsDoc()), printer: normalizePrinterSettings(hw.printer) },
        tillLanguage: language,
        currency: profile.defaults.currency,
      });
    const n = await printTest(which, hw, settings.labelLayout, { invoke: callCore, id: newId('test'), t, language, testReceipt });
    setNotice((all) => ({ ...all, [which]: n }));
  };

  const stateText = (s: string) => t(`settings.hw.state.${s}`);

  return (
    <>
      <div className="settings-grid" data-tour="settings-devices">
        <div className="settings-card" data-device="printer">
          <h3>{t('settings.hw.printer')}</h3>
          <div>{stateText(states.printer)}</div>
          <div className="muted">{hw.printer.port || '—'}</div>
        </div>
        <div className="settings-card" data-device="labelPrinter">
          <h3>{t('settings.hw.labelPrinter')}</h3>
          <div>{stateText(states.labelPrinter)}</div>
          <div className="muted">
            {labelDestination(hw) || '—'} · {hw.labelPrinter.language === 'escpos' ? 'ESC/POS' : 'TSPL'}
          </div>
        </div>
        <div className="settings-card" data-device="scanner">
          <h3>{t('settings.hw.scanner')}</h3>
          <div>{stateText(states.scanner === 'ready' ? 'readyToTest' : 'disabled')}</div>
          <div className="muted">{hw.scanner.port || t(`settings.hw.conn.${hw.scanner.type}`)}</div>
        </div>
        <div className="settings-card" data-device="scale">
          <h3>{t('settings.hw.checkoutScale')}</h3>
          <div className="muted">{t('settings.hw.serialCas')}</div>
        </div>
        <div className="settings-card" data-device="labelScales">
          <h3>{t('settings.hw.labelScales')}</h3>
          <button type="button" onClick={() => navigate('/management/scales')}>
            {t('settings.hw.openScales')}
          </button>
        </div>
      </div>
      <p className="muted">{t('settings.hw.scaleNote')}</p>

      <SettingsCard title={t('settings.hw.printer')} tour="settings-printer">
        <Switch label={t('settings.hw.enabled')} checked={hw.printer.enabled} onChange={(enabled) => void updateHardware('printer', { enabled })} />
        <Switch
          label={t('settings.hw.autoPrint')}
          checked={hw.printer.autoPrintReceipts}
          onChange={(autoPrintReceipts) => void updateHardware('printer', { autoPrintReceipts })}
        />
        <Choices
          label={t('settings.hw.type')}
          value={hw.printer.type}
          options={[
            { value: 'thermal', label: t('settings.hw.thermal') },
            { value: 'dotmatrix', label: t('settings.hw.dotmatrix') },
          ]}
          onChange={(type) => void updateHardware('printer', { type })}
        />
        <TextRow
          label={t('settings.hw.destination')}
          testId="printer-port"
          value={hw.printer.port}
          placeholder="COM3 · 192.168.1.50 · usb:…"
          onChange={(port) => void updateHardware('printer', { port })}
        />
        <div className="settings-row">
          <Detection onPick={(port) => void updateHardware('printer', { port })} />
          <button type="button" onClick={() => void sendTest('printer')}>
            {t('settings.hw.testPrint')}
          </button>
        </div>
        {notice.printer && <Message {...notice.printer} />}
      </SettingsCard>

      <SettingsCard title={t('settings.hw.labelPrinter')}>
        <Choices
          label={t('settings.hw.language')}
          value={hw.labelPrinter.language}
          options={[
            { value: 'tspl', label: 'TSPL' },
            { value: 'escpos', label: 'ESC/POS' },
          ]}
          onChange={(language) => void updateHardware('labelPrinter', { language })}
        />
        <TextRow
          label={t('settings.hw.destination')}
          testId="label-printer-port"
          value={hw.labelPrinter.port}
          placeholder={hw.printer.port || t('settings.hw.sameAsReceipt')}
          onChange={(port) => void updateHardware('labelPrinter', { port })}
        />
        <div className="settings-row">
          <Detection onPick={(port) => void updateHardware('labelPrinter', { port })} />
          <button type="button" onClick={() => void sendTest('labelPrinter')}>
            {t('settings.hw.testLabel')}
          </button>
        </div>
        {notice.labelPrinter && <Message {...notice.labelPrinter} />}
      </SettingsCard>

      {desktop && <PrintQueue />}

      <SettingsCard title={t('settings.hw.scanner')}>
        <Switch label={t('settings.hw.enabled')} checked={hw.scanner.enabled} onChange={(enabled) => void updateHardware('scanner', { enabled })} />
        <Choices
          label={t('settings.hw.connection')}
          value={hw.scanner.type}
          options={[
            { value: 'usb', label: t('settings.hw.conn.usb') },
            { value: 'bluetooth', label: t('settings.hw.conn.bluetooth') },
            { value: 'serial', label: t('settings.hw.conn.serial') },
          ]}
          onChange={(type) => void updateHardware('scanner', { type })}
        />
        <TextRow
          label={t('settings.hw.portOptional')}
          value={hw.scanner.port}
          placeholder={hw.scanner.type === 'serial' ? 'Ex: COM4' : ''}
          onChange={(port) => void updateHardware('scanner', { port })}
        />
        <div className="settings-row">
          <label htmlFor="scan-test">{t('settings.hw.scanTest')}</label>
          <input
            id="scan-test"
            value={scanTest}
            onChange={(e) => setScanTest(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') e.preventDefault();
            }}
          />
          <button type="button" onClick={() => setNotice((all) => ({ ...all, scanner: { title: t('settings.hw.scanHint') } }))}>
            {t('settings.hw.test')}
          </button>
        </div>
        <p className="muted" data-testid="scan-count">
          {scanTest.length > 0 ? t('settings.hw.scanReceived', { count: scanTest.length }) : t('settings.hw.scanNothing')}
        </p>
        {notice.scanner && <Message {...notice.scanner} />}
      </SettingsCard>

      <SerialDevices weighed={weighed} />
    </>
  );
}
