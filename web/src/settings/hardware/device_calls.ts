// The device centre's calls to the core, with what each tells the user.
// Every call goes through the `invoke` it is given, so that a missing or
// failing command can be shown without the core.
import { convertMissingCommand } from '../../data/missing_command';
import { failureMessage } from '../../data/refusal';
import type { Language } from '../../i18n/texts';
import { escposTickets, type Finish } from '../../labels/price_tickets';
import { submitPrintJob, type PrintJob } from '../../receipts/print_jobs';
import type { Hardware } from '../settings_doc';
import {
  PRINTER_RESET,
  detectedDestinations,
  labelCutterMm,
  labelDestination,
  receiptTestIsLabel,
  testOutcome,
  tsplTestLabel,
  type Destination,
  type SerialProfile,
} from './hardware_rules';

export type Invoke = <T>(name: string, args?: Record<string, unknown>) => Promise<T>;
export type Translate = (key: string, values?: Record<string, string | number>) => string;
export interface Notice {
  title: string;
  text?: string;
  bad?: boolean;
}

/** The text of a failure; a command this core does not have yet reads as its area's sentence. */
export const failureText = (e: unknown, language: Language) => failureMessage(convertMissingCommand(e, language));

const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** Serial ports, USB printers and system printers together; a list that fails counts as none. */
export async function detect(invoke: Invoke): Promise<Destination[]> {
  const [serial, usb, system] = await Promise.all(
    ['list_serial_ports', 'list_usb_printers', 'list_system_printers'].map((name) => invoke<unknown>(name).then(list, () => [])),
  );
  return detectedDestinations(serial, usb, system);
}

/** A blank label of the layout's size, as ESC/POS raster with the printer's finish, cutter and gap. */
export function escposTestLabel(hw: Hardware, layout: Record<string, unknown>): Uint8Array {
  const mm = (v: unknown, d: number) => (typeof v === 'number' && v > 0 ? v : d);
  const width = Math.round(mm(layout.width, 40) * 8);
  const height = Math.round(mm(layout.height, 20) * 8);
  const data = new Uint8ClampedArray(width * height * 4).fill(255);
  return escposTickets([{ image: { width, height, data }, copies: 1 }], hw.labelPrinter.finish as Finish, labelCutterMm(hw), mm(layout.gap, 2));
}

/** The bytes and destination of a printer's test. */
export function testJob(which: 'printer' | 'labelPrinter', hw: Hardware, layout: Record<string, unknown>): { destination: string; bytes: Uint8Array } {
  const destination = which === 'printer' ? hw.printer.port.trim() : labelDestination(hw);
  const asLabel = which === 'labelPrinter' || receiptTestIsLabel(destination);
  const bytes = !asLabel ? PRINTER_RESET : hw.labelPrinter.language === 'escpos' ? escposTestLabel(hw, layout) : tsplTestLabel();
  return { destination, bytes };
}

/**
 * Sends a printer's test through the print queue and says how it went. A
 * receipt printer prints the test sale's receipt when `testReceipt` can make
 * it (a reset alone leaves the paper blank, which tells the shop nothing).
 */
export async function printTest(
  which: 'printer' | 'labelPrinter',
  hw: Hardware,
  layout: Record<string, unknown>,
  deps: { invoke: Invoke; id: string; t: Translate; language: Language; testReceipt?: () => Promise<Uint8Array> },
): Promise<Notice> {
  const { t } = deps;
  const job0 = testJob(which, hw, layout);
  const { destination } = job0;
  if (destination === '') return { title: t('settings.hw.missingPort'), text: t('settings.hw.missingPortText'), bad: true };
  const prefix = which === 'printer' ? 'test-printer:' : 'test-label-printer:';
  try {
    const asReceipt = which === 'printer' && !receiptTestIsLabel(destination) && deps.testReceipt;
    const bytes = asReceipt ? await asReceipt() : job0.bytes;
    const job: PrintJob = await submitPrintJob({ requestKey: prefix + deps.id, kind: 'test', documentId: deps.id }, destination, bytes, deps.invoke);
    const outcome = testOutcome(job);
    if (outcome.kind === 'sent') return { title: t('settings.hw.sent') };
    return { title: t('settings.hw.check'), text: outcome.detail || t('settings.hw.status', { status: outcome.status }), bad: true };
  } catch (e) {
    return { title: t('settings.hw.connectionError'), text: failureText(e, deps.language), bad: true };
  }
}

interface Diagnosis {
  ok?: boolean;
  message?: string;
  parsedValue?: string | null;
}

/** A serial device's test in one line: "✓" or "✕", the message and the value read. */
export async function diagnose(invoke: Invoke, id: string, language: Language): Promise<string> {
  try {
    const d = await invoke<Diagnosis>('serial_device_diagnose', { id });
    const value = typeof d?.parsedValue === 'string' && d.parsedValue !== '' ? ` · ${d.parsedValue}` : '';
    return `${d?.ok ? '✓' : '✕'} ${d?.message ?? ''}${value}`;
  } catch (e) {
    return `✕ ${failureText(e, language)}`;
  }
}

export async function loadProfiles(invoke: Invoke, language: Language): Promise<{ profiles: SerialProfile[]; error?: string }> {
  try {
    const answer = await invoke<unknown>('serial_device_profiles_list');
    return { profiles: list(answer).filter((p): p is SerialProfile => !!p && typeof p === 'object' && typeof (p as SerialProfile).id === 'string') };
  } catch (e) {
    return { profiles: [], error: failureText(e, language) };
  }
}
