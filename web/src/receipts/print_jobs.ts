// Handing receipt bytes to the program's print queue, and what the cashier is
// told when a job is not sent. The queue only sends the bytes; the request
// key makes a repeated submission of the same document one job.
import { invokeAsSignedIn } from '../data/commands';
import { splitPrintStream } from './escpos';
import { translate } from '../i18n/translate';
import type { Language } from '../i18n/texts';

export type PrintJobKind = 'receipt' | 'return' | 'test' | 'repair' | 'label';

/** The print job as the queue answers it. */
export interface PrintJob {
  id?: string;
  requestKey?: string;
  kind?: string;
  documentId?: string;
  /** "sent", "failed", "uncertain", … */
  status: string;
  lastError?: string | null;
  [extra: string]: unknown;
}

export interface PrintRequest {
  requestKey: string;
  kind: PrintJobKind;
  documentId: string;
}

/**
 * The request of a sale's receipt: "receipt:" + id (kind "receipt"), or
 * "return:" + id (kind "return") for a sale of negative total. The same sale
 * printed again reuses its key.
 */
export function salePrintRequest(sale: { id: string; total: number }): PrintRequest {
  const refund = sale.total < 0;
  return {
    requestKey: (refund ? 'return:' : 'receipt:') + sale.id,
    kind: refund ? 'return' : 'receipt',
    documentId: sale.id,
  };
}

export const TEST_SALE_ID = 'TEST-000';

/** A printer test: "test:TEST-000:" + the time in milliseconds. */
export function testPrintRequest(nowMs: number = Date.now()): PrintRequest {
  return { requestKey: `test:${TEST_SALE_ID}:${nowMs}`, kind: 'test', documentId: TEST_SALE_ID };
}

/**
 * A ticket printed again from the journal: "reprint:" + sale id + ":" + the
 * request's own id. Each request of the cashier prints once; the same
 * request sent twice (a retried call) still prints once.
 */
export function reprintRequest(sale: { id: string; total: number }, requestId: string): PrintRequest {
  return { requestKey: `reprint:${sale.id}:${requestId}`, kind: sale.total < 0 ? 'return' : 'receipt', documentId: sale.id };
}

/** A repair ticket: "repair:" + ticket id + ":" + the time in milliseconds. */
export function repairPrintRequest(ticketId: string, nowMs: number = Date.now()): PrintRequest {
  return { requestKey: `repair:${ticketId}:${nowMs}`, kind: 'repair', documentId: ticketId };
}

/** The most bytes the print queue takes in one job. */
export const MAX_PRINT_JOB_BYTES = 1_048_576;

export type InvokeSigned = <T>(name: string, args: Record<string, unknown>) => Promise<T>;

/**
 * `print_job_submit` with the bytes as a list of byte values, through the
 * signed-in command wrapper (which adds `authToken`). Fails as the command
 * fails; the answer is the job, whatever its status.
 */
export async function submitPrintJob(
  request: PrintRequest,
  printerDestination: string,
  data: Uint8Array,
  invoke: InvokeSigned = invokeAsSignedIn,
): Promise<PrintJob> {
  const job = await invoke<PrintJob | null>('print_job_submit', {
    requestKey: request.requestKey,
    kind: request.kind,
    documentId: request.documentId,
    printerDestination,
    data: Array.from(data),
  });
  if (!job || typeof job !== 'object') return { status: 'uncertain', lastError: null };
  return job;
}

/**
 * The bytes submitted as one job, or, when larger than a job the queue
 * takes, as several cut between raster bands, each under the request's key
 * and its position (":1", ":2"…), in order. Answers the first job that is
 * not sent, else the last.
 */
export async function submitPrintParts(
  request: PrintRequest,
  printerDestination: string,
  data: Uint8Array,
  invoke: InvokeSigned = invokeAsSignedIn,
): Promise<PrintJob> {
  const parts = splitPrintStream(data, MAX_PRINT_JOB_BYTES);
  let job: PrintJob = { status: 'uncertain', lastError: null };
  for (let i = 0; i < parts.length; i++) {
    const requestKey = parts.length === 1 ? request.requestKey : `${request.requestKey}:${i + 1}`;
    job = await submitPrintJob({ ...request, requestKey }, printerDestination, parts[i], invoke);
    if (job.status !== 'sent') return job;
  }
  return job;
}

/** A notice for the cashier: a title and its text. */
export interface PrintNotice {
  title: string;
  message: string;
}

const PRINTER_MISSING = 'printer:not-found:';

/** An error text of the queue as the cashier reads it: a missing printer named, others trimmed. */
export function printErrorText(error: string, language: Language): string {
  const at = error.indexOf(PRINTER_MISSING);
  if (at >= 0) {
    const name = error.slice(at + PRINTER_MISSING.length).trim();
    return translate('print.printerMissing', { name }, language);
  }
  return error.trim();
}

/** The notice for a job not sent, or null when it was sent. */
export function jobFailureNotice(job: PrintJob, language: Language): PrintNotice | null {
  if (job.status === 'sent') return null;
  const title = translate(job.status === 'failed' ? 'print.failed' : 'print.uncertain', undefined, language);
  const error = typeof job.lastError === 'string' ? printErrorText(job.lastError, language) : '';
  return { title, message: error !== '' ? error : translate('print.checkQueue', undefined, language) };
}

/** The notice for an exception while building or submitting ("Erreur d'impression"). */
export function printErrorNotice(error: unknown, language: Language): PrintNotice {
  const text = error instanceof Error ? error.message : String(error);
  return { title: translate('print.error', undefined, language), message: printErrorText(text, language) };
}
