// This phone's receipt printer: the Wi-Fi address a person types, the order
// of Bluetooth devices, and how a print's failure is told. Every print goes
// through the program's print queue, under a key of its own, so a retried
// print never comes out twice.
import { randomUuid } from '../../data/new_id';
import { submitPrintJob, type PrintJob, type PrintRequest } from '../../receipts/print_jobs';

/** "192,168,1,50" reads as "192.168.1.50"; four numbers up to 255 and an optional port of 1 to 65535. */
export function parsePrinterAddress(text: string): string | undefined {
  const t = text.trim().replace(/,/g, '.');
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})(?::(\d{1,5}))?$/.exec(t);
  if (!m) return undefined;
  if (m.slice(1, 5).some((n) => Number(n) > 255)) return undefined;
  if (m[5] !== undefined && (Number(m[5]) < 1 || Number(m[5]) > 65535)) return undefined;
  return t;
}

export interface BluetoothDevice {
  address: string;
  name: string;
  printer?: boolean;
}

/** Printers first, then by name. */
export function sortDevices(devices: readonly BluetoothDevice[]): BluetoothDevice[] {
  return [...devices].sort((a, b) => Number(!!b.printer) - Number(!!a.printer) || a.name.localeCompare(b.name));
}

export const PRINT_FAILURES = ['permission', 'bluetooth-off', 'no-bluetooth', 'unreachable', 'write', 'unavailable'] as const;
export type PrintFailure = (typeof PRINT_FAILURES)[number];

/** The failure a printer's error text names: the word after "phone:", a write or flush failure, else unreachable. */
export function printFailureOf(text: string): PrintFailure {
  const word = /phone:([a-z-]+)/.exec(text)?.[1];
  if (word && (PRINT_FAILURES as readonly string[]).includes(word)) return word as PrintFailure;
  if (/Write failed|Flush failed/.test(text)) return 'write';
  return 'unreachable';
}

/** What a job that was not sent tells: an uncertain one was interrupted (look before printing again). */
export function jobFailure(job: PrintJob): PrintFailure | undefined {
  if (job.status === 'sent') return undefined;
  if (job.status === 'uncertain') return 'write';
  return printFailureOf(typeof job.lastError === 'string' ? job.lastError : '');
}

export type Submit = (request: PrintRequest, destination: string, data: Uint8Array) => Promise<PrintJob>;

/** What one try of a print came to: its failure, and whether the queue answered it. */
interface Sent {
  failure?: PrintFailure;
  /** The queue answered every job tried (sent, failed or uncertain); false when a call's answer never came. */
  answered: boolean;
}

/** The core's refusal of a key it already holds under other content. */
const KEY_REUSED = 'Cette impression possède déjà une autre destination ou un autre contenu';

async function sendJobs(key: string, kind: PrintRequest['kind'], documentId: string, destination: string, jobs: readonly Uint8Array[], submit: Submit): Promise<Sent> {
  for (let i = 0; i < jobs.length; i += 1) {
    let job: PrintJob;
    try {
      job = await submit({ requestKey: jobs.length === 1 ? key : `${key}:${i + 1}`, kind, documentId }, destination, jobs[i]);
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      // No answer: the job may be in the queue already, printed or printing.
      return { failure: printFailureOf(text), answered: text.includes(KEY_REUSED) };
    }
    const failure = jobFailure(job);
    if (failure) return { failure, answered: true };
  }
  return { answered: true };
}

/**
 * Sends the jobs in order, each under `key` + ":" + its position; stops at
 * the first that is not sent and answers its failure. The same key sent
 * again (a retry after a lost answer) prints nothing twice.
 */
export async function printJobs(
  key: string,
  kind: PrintRequest['kind'],
  documentId: string,
  destination: string,
  jobs: readonly Uint8Array[],
  submit: Submit = submitPrintJob,
): Promise<PrintFailure | undefined> {
  return (await sendJobs(key, kind, documentId, destination, jobs, submit)).failure;
}

const sameBytes = (a: readonly Uint8Array[], b: readonly Uint8Array[]) =>
  a.length === b.length && a.every((x, i) => x.length === b[i].length && x.every((v, j) => v === b[i][j]));

/**
 * The prints asked from one sheet, each under a key of its own. A try whose
 * answer was lost keeps its key while the same bytes go to the same printer
 * again, so the queue answers the job it already holds and nothing comes out
 * twice; a try the queue answered (sent, failed or interrupted), or other
 * bytes, takes a new key: pressing again then prints again.
 */
export function printsOfOneSheet(prefix: string, newKey: () => string = randomUuid) {
  let held: { key: string; kind: string; documentId: string; destination: string; jobs: readonly Uint8Array[] } | undefined;
  return async (
    kind: PrintRequest['kind'],
    documentId: string,
    destination: string,
    jobs: readonly Uint8Array[],
    submit: Submit = submitPrintJob,
  ): Promise<PrintFailure | undefined> => {
    if (!held || held.kind !== kind || held.documentId !== documentId || held.destination !== destination || !sameBytes(held.jobs, jobs)) {
      held = { key: `${prefix}:${newKey()}`, kind, documentId, destination, jobs };
    }
    const sent = await sendJobs(held.key, kind, documentId, destination, jobs, submit);
    if (sent.answered) held = undefined;
    return sent.failure;
  };
}
