// The rules of the device centre: what detection offers, the bytes of the
// print tests, what a test's job tells the user, and the print queue's
// jobs to look at.
import { cutterDistance } from '../../labels/price_tickets';
import type { PrintJob } from '../../receipts/print_jobs';
import type { Hardware } from '../settings_doc';

export interface Destination {
  destination: string;
  label: string;
}

/**
 * The destinations found: the serial ports, the USB printers and the
 * system printers (shown as their name and, in parentheses, their
 * destination). Repeats are offered once.
 */
export function detectedDestinations(
  serialPorts: readonly unknown[],
  usbPrinters: readonly unknown[],
  systemPrinters: readonly unknown[],
): Destination[] {
  const out: Destination[] = [];
  const add = (destination: string, label: string) => {
    if (destination.trim() !== '' && !out.some((d) => d.destination === destination)) out.push({ destination, label });
  };
  for (const p of serialPorts) if (typeof p === 'string') add(p, p);
  for (const u of usbPrinters) {
    if (!u || typeof u !== 'object') continue;
    const { destination, name } = u as { destination?: unknown; name?: unknown };
    if (typeof destination === 'string') add(destination, typeof name === 'string' && name !== '' ? `${name} (${destination})` : destination);
  }
  for (const s of systemPrinters) if (typeof s === 'string') add(s, `${s} (${s})`);
  return out;
}

/** With exactly one device found its destination is filled in; with several the user picks. */
export const filledOnDetection = (found: readonly Destination[]): string | undefined => (found.length === 1 ? found[0].destination : undefined);

/** The label printer's destination: its own, else the receipt printer's. */
export function labelDestination(hw: Hardware): string {
  return hw.labelPrinter.port.trim() !== '' ? hw.labelPrinter.port.trim() : hw.printer.port.trim();
}

/** The label printer's cutter: its own width, else 10 mm on the roll printer known to need it. */
export function labelCutterMm(hw: Hardware): number {
  return cutterDistance({ cutterMm: hw.labelPrinter.cutterMm, port: labelDestination(hw) });
}

const CRLF = '\r\n';

/** The TSPL test label: a 40 × 20 mm label that prints "TEST OK". */
export function tsplTestLabel(): Uint8Array {
  const lines = ['SIZE 40 mm, 20 mm', 'GAP 2 mm, 0', 'DIRECTION 1', 'REFERENCE 0,0', 'SET TEAR ON', 'CLS', 'TEXT 20,30,"2",0,1,1,"TEST OK"', 'PRINT 1,1', ''];
  return new TextEncoder().encode(lines.join(CRLF));
}

/** The receipt printer's test: a printer reset, unless the destination names a label printer. */
export function receiptTestIsLabel(destination: string): boolean {
  const d = destination.toLowerCase();
  return d.includes('xprinter') || d.includes('label');
}

export const PRINTER_RESET = new Uint8Array([27, 64]);

export type TestOutcome = { kind: 'sent' } | { kind: 'check'; detail: string; status: string };

/** "sent" is the only job status that needs nothing more from the user. */
export function testOutcome(job: PrintJob): TestOutcome {
  if (job.status === 'sent') return { kind: 'sent' };
  return { kind: 'check', detail: typeof job.lastError === 'string' ? job.lastError.trim() : '', status: job.status };
}

/** The jobs to look at (failed, uncertain, queued) and the last 5 sent. */
export function queueView(jobs: readonly PrintJob[]): { attention: PrintJob[]; lastSent: PrintJob[] } {
  return {
    attention: jobs.filter((j) => j.status === 'failed' || j.status === 'uncertain' || j.status === 'queued'),
    lastSent: jobs.filter((j) => j.status === 'sent').slice(0, 5),
  };
}

export const canRetry = (job: PrintJob) => job.status === 'failed' || job.status === 'queued';

// ---- Serial device profiles ---------------------------------------------------------

export type SerialDeviceType = 'scale' | 'scanner' | 'display';

export interface SerialProfile {
  id: string;
  name: string;
  deviceType: SerialDeviceType | string;
  port: string;
  baudRate: number;
  dataBits: number;
  stopBits: number;
  parity: string;
  flowControl: string;
  protocol: string;
  lineEnding: string;
  readTimeoutMs: number;
  reconnectMs: number;
  enabled: boolean;
  lastSuccessAt?: string | null;
  lastError?: string | null;
  updatedAt?: string;
}

export const PROTOCOL_OF: Record<SerialDeviceType, string> = { scale: 'cas-scale', scanner: 'scanner-line', display: 'display-text' };

/** A new profile: a scale when the shop sells weighed goods, else a scanner. */
export function newSerialProfile(weighedGoods: boolean, id: string): SerialProfile {
  const deviceType: SerialDeviceType = weighedGoods ? 'scale' : 'scanner';
  return {
    id,
    name: '',
    deviceType,
    port: '',
    baudRate: 9600,
    dataBits: 8,
    stopBits: 1,
    parity: 'none',
    flowControl: 'none',
    protocol: PROTOCOL_OF[deviceType],
    lineEnding: 'crlf',
    readTimeoutMs: 1000,
    reconnectMs: 2000,
    enabled: true,
  };
}

/** A typed read time-out, in whole milliseconds from 100 to 60000; nothing readable is the default 1000. */
export const boundedTimeout = (text: string): number => Math.min(60000, Math.max(100, Math.round(Number(text) || 1000)));

/** The profiles shown: scales only when the shop uses weighed goods. */
export function shownProfiles(list: readonly SerialProfile[], weighedGoods: boolean): SerialProfile[] {
  return list.filter((p) => weighedGoods || p.deviceType !== 'scale');
}

export type CardState = 'ready' | 'portRequired' | 'disabled';

/** The state of the overview's cards. */
export function deviceStates(hw: Hardware): { printer: CardState; labelPrinter: CardState; scanner: CardState } {
  return {
    printer: !hw.printer.enabled ? 'disabled' : hw.printer.port.trim() === '' ? 'portRequired' : 'ready',
    labelPrinter: labelDestination(hw) === '' ? 'portRequired' : 'ready',
    scanner: hw.scanner.enabled ? 'ready' : 'disabled',
  };
}
