import { describe, expect, it, vi } from 'vitest';
import { translate } from '../../i18n/translate';
import { readSettings } from '../settings_doc';
import { detect, diagnose, loadProfiles, printTest, testJob, type Invoke } from './device_calls';
import { EMPTY_IDENTITY } from '../../receipts/identity';
import { testSale } from '../../receipts/print_receipt';
import { buildReceiptBytes } from '../../receipts/receipt_bytes';
import { readPrintSettings } from '../../receipts/receipt_settings';
import { deviceStates, filledOnDetection, labelCutterMm, newSerialProfile, queueView, shownProfiles, type SerialProfile } from './hardware_rules';

const t = (key: string, values?: Record<string, string | number>) => translate(key, values, 'fr');
const hw = (hardware: unknown) => readSettings({ hardware }).hardware;
const missing = (name: string) => new Error(`Command ${name} not found`);

/** A fake core: each command answers its value, or fails with its error. */
function fakeInvoke(answers: Record<string, unknown>): Invoke & { mock: { calls: unknown[][] } } {
  return vi.fn(async (name: string) => {
    if (!(name in answers)) throw missing(name);
    const a = answers[name];
    if (a instanceof Error) throw a;
    return typeof a === 'function' ? (a as () => unknown)() : a;
  }) as unknown as Invoke & { mock: { calls: unknown[][] } };
}

describe('detection', () => {
  it.each([
    ['nothing found', {}, []],
    ['one serial port', { list_serial_ports: ['COM3'] }, ['COM3']],
    [
      'ports, USB and system printers; a repeat once',
      {
        list_serial_ports: ['COM3'],
        list_usb_printers: [{ destination: 'usb:VID_0471&PID_0055', name: 'POS-80' }, { destination: 'COM3', name: 'x' }],
        list_system_printers: ['EPSON TM'],
      },
      ['COM3', 'usb:VID_0471&PID_0055', 'EPSON TM'],
    ],
    ['the system printers failing count as none', { list_serial_ports: ['COM1'], list_system_printers: new Error('PowerShell error: x') }, ['COM1']],
  ])('%s', async (_name, answers, destinations) => {
    const found = await detect(fakeInvoke(answers));
    expect(found.map((d) => d.destination)).toEqual(destinations);
    // Exactly one is filled in at once; several are offered to choose from.
    expect(filledOnDetection(found)).toBe(destinations.length === 1 ? destinations[0] : undefined);
  });

  it('labels show the name and the destination', async () => {
    const found = await detect(fakeInvoke({ list_usb_printers: [{ destination: 'usb:VID_1', name: 'POS-80' }], list_system_printers: ['EPSON'] }));
    expect(found.map((d) => d.label)).toEqual(['POS-80 (usb:VID_1)', 'EPSON (EPSON)']);
  });
});

describe('print tests', () => {
  const deps = (invoke: Invoke) => ({ invoke, id: 'u1', t, language: 'fr' as const });

  it.each([
    ['a receipt printer gets the reset command', 'printer', { printer: { port: 'COM3' } }, [27, 64]],
    ['a destination naming a label printer gets the label test', 'printer', { printer: { port: 'XPrinter-365B' } }, 'TSPL'],
    ['the label printer falls back to the receipt printer', 'labelPrinter', { printer: { port: 'COM3' } }, 'TSPL'],
  ] as const)('%s', (_name, which, hardware, expected) => {
    const job = testJob(which, hw(hardware), {});
    if (expected === 'TSPL') {
      const text = new TextDecoder().decode(job.bytes);
      expect(text).toBe('SIZE 40 mm, 20 mm\r\nGAP 2 mm, 0\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nSET TEAR ON\r\nCLS\r\nTEXT 20,30,"2",0,1,1,"TEST OK"\r\nPRINT 1,1\r\n');
    } else expect(Array.from(job.bytes)).toEqual(expected);
  });

  it('an ESC/POS label test is a raster of the layout\'s size ending with a cut', () => {
    const bytes = testJob('labelPrinter', hw({ labelPrinter: { port: 'COM4', language: 'escpos' } }), { width: 50, height: 30 }).bytes;
    expect(Array.from(bytes.slice(0, 2))).toEqual([27, 64]);
    expect(Array.from(bytes.slice(-4))).toEqual([0x1d, 0x56, 0x41, 0]);
    expect(bytes.length).toBeGreaterThan((50 * 8 * 30 * 8) / 8);
  });

  it.each([
    ['no destination', 'printer', {}, {}, 'Port ou adresse IP manquant|Configurez d’abord la destination.'],
    ['sent', 'printer', { printer: { port: 'COM3' } }, { print_job_submit: { status: 'sent' } }, 'Données envoyées à l’imprimante; vérifiez la sortie papier.'],
    ['failed with its error', 'printer', { printer: { port: 'COM3' } }, { print_job_submit: { status: 'failed', lastError: 'Port busy' } }, 'Impression à vérifier|Port busy'],
    ['uncertain without error', 'labelPrinter', { labelPrinter: { port: 'COM3' } }, { print_job_submit: { status: 'uncertain' } }, 'Impression à vérifier|État uncertain dans la file d’impression.'],
    ['the queue missing', 'printer', { printer: { port: 'COM3' } }, {}, 'Erreur de connexion|Les appareils et la file d’impression ne sont pas encore disponibles dans cette version.'],
  ] as const)('%s', async (_name, which, hardware, answers, shown) => {
    const n = await printTest(which, hw(hardware), {}, deps(fakeInvoke(answers)));
    expect([n.title, n.text].filter(Boolean).join('|')).toBe(shown);
  });

  it('a receipt printer prints the test sale\'s receipt; a label destination keeps the label test', async () => {
    const testReceipt = () =>
      buildReceiptBytes(
        {
          sale: testSale('2026-03-02T09:00:00.000Z'),
          identity: { ...EMPTY_IDENTITY, tradeName: 'Épicerie Amel' },
          settings: readPrintSettings({ receipt: { design: 'classic' } }),
          tillLanguage: 'fr',
          currency: 'DA',
        },
        { rasteriser: null },
      );
    const invoke = fakeInvoke({ print_job_submit: { status: 'sent' } });
    await printTest('printer', hw({ printer: { port: 'COM3' } }), {}, { ...deps(invoke), testReceipt });
    const sent = new Uint8Array((invoke.mock.calls[0][1] as { data: number[] }).data);
    const text = new TextDecoder('latin1').decode(sent);
    expect(text).toContain('TEST PRINT');
    expect(sent.length).toBeGreaterThan(2);

    const label = fakeInvoke({ print_job_submit: { status: 'sent' } });
    await printTest('printer', hw({ printer: { port: 'XPrinter-365B' } }), {}, { ...deps(label), testReceipt });
    expect(new TextDecoder().decode(new Uint8Array((label.mock.calls[0][1] as { data: number[] }).data))).toContain('TEST OK');
  });

  it('the job carries the test kind, a request key of its printer and the same id as document', async () => {
    const invoke = fakeInvoke({ print_job_submit: { status: 'sent' } });
    await printTest('labelPrinter', hw({ labelPrinter: { port: 'COM9' } }), {}, deps(invoke));
    expect(invoke.mock.calls[0][1]).toMatchObject({ requestKey: 'test-label-printer:u1', kind: 'test', documentId: 'u1', printerDestination: 'COM9' });
  });

  it.each([
    [{ labelPrinter: { port: 'usb:VID_0471&PID_0055' } }, 10],
    [{ printer: { port: 'usb:vid_0471&pid_0055#A1' } }, 10], // through the receipt printer's destination
    [{ labelPrinter: { port: 'usb:VID_0471&PID_0055', cutterMm: 4 } }, 4],
    [{ labelPrinter: { port: 'COM3' } }, 0],
  ])('label printer %j cuts at %i mm', (hardware, mm) => {
    expect(labelCutterMm(hw(hardware))).toBe(mm);
  });
});

describe('device overview and queue', () => {
  it.each([
    [{}, { printer: 'disabled', labelPrinter: 'portRequired', scanner: 'disabled' }],
    [{ printer: { enabled: true } }, { printer: 'portRequired', labelPrinter: 'portRequired', scanner: 'disabled' }],
    [{ printer: { enabled: true, port: 'COM3' }, scanner: { enabled: true } }, { printer: 'ready', labelPrinter: 'ready', scanner: 'ready' }],
  ])('%j → %j', (hardware, states) => {
    expect(deviceStates(hw(hardware))).toEqual(states);
  });

  it('jobs to check are the failed, uncertain and queued ones; the last 5 sent are listed', () => {
    const jobs = ['sent', 'failed', 'sent', 'uncertain', 'sent', 'queued', 'sent', 'sent', 'sent'].map((status, i) => ({ id: `j${i}`, status }));
    const { attention, lastSent } = queueView(jobs);
    expect(attention.map((j) => j.id)).toEqual(['j1', 'j3', 'j5']);
    expect(lastSent.map((j) => j.id)).toEqual(['j0', 'j2', 'j4', 'j6', 'j7']);
  });
});

describe('serial devices on a fake core', () => {
  const scale: SerialProfile = { ...newSerialProfile(true, 's1'), name: 'Balance', port: 'COM2' };
  const scanner: SerialProfile = { ...newSerialProfile(false, 's2'), name: 'Douchette', port: 'COM5' };

  it('a new profile gets its protocol by kind and the line defaults', () => {
    expect(newSerialProfile(true, 'a')).toMatchObject({ deviceType: 'scale', protocol: 'cas-scale', baudRate: 9600, dataBits: 8, parity: 'none', readTimeoutMs: 1000, enabled: true });
    expect(newSerialProfile(false, 'b')).toMatchObject({ deviceType: 'scanner', protocol: 'scanner-line' });
  });

  it('scales are listed only when weighed goods are used', () => {
    expect(shownProfiles([scale, scanner], false)).toEqual([scanner]);
    expect(shownProfiles([scale, scanner], true)).toHaveLength(2);
  });

  it.each([
    ['listed', { serial_device_profiles_list: [scale, { name: 'no id' }] }, { count: 1, error: undefined }],
    ['a command this core lacks', {}, { count: 0, error: 'Les appareils et la file d’impression ne sont pas encore disponibles dans cette version.' }],
    ['a failure of the core', { serial_device_profiles_list: new Error('database is locked') }, { count: 0, error: 'database is locked' }],
  ])('profiles %s', async (_name, answers, expected) => {
    const r = await loadProfiles(fakeInvoke(answers), 'fr');
    expect({ count: r.profiles.length, error: r.error }).toEqual(expected);
  });

  it.each([
    ['a weight read', { ok: true, message: 'Poids lu', parsedValue: '1.250' }, '✓ Poids lu · 1.250'],
    ['a port that does not open', { ok: false, message: "Impossible d'ouvrir COM2: busy", parsedValue: null }, "✕ Impossible d'ouvrir COM2: busy"],
    ['the command missing', undefined, '✕ Les appareils et la file d’impression ne sont pas encore disponibles dans cette version.'],
  ])('a test: %s', async (_name, answer, line) => {
    const invoke = fakeInvoke(answer === undefined ? {} : { serial_device_diagnose: answer });
    expect(await diagnose(invoke, 's1', 'fr')).toBe(line);
  });
});
