// Printing a sale's receipt from the till: build the bytes, submit them under
// the sale's request key, and turn anything but "sent" into a notice.
import type { Sale } from '../data/sales_types';
import { translate } from '../i18n/translate';
import {
  jobFailureNotice,
  printErrorNotice,
  salePrintRequest,
  submitPrintParts,
  testPrintRequest,
  TEST_SALE_ID,
  type InvokeSigned,
  type PrintJob,
  type PrintNotice,
  type PrintRequest,
} from './print_jobs';
import { buildReceiptBytes } from './receipt_bytes';
import type { ReceiptDeps, ReceiptJob } from './receipt_job';
import type { ReceiptPrinterSettings } from './receipt_settings';

export type PrintMode = 'auto' | 'print' | 'skip';

export interface PrintResult {
  /** True when the queue answered "sent". */
  sent: boolean;
  job: PrintJob | null;
  /** What to tell the cashier; null when the receipt was sent. */
  notice: PrintNotice | null;
}

/** "print" with a port set, or "auto" with the printer enabled, automatic receipts and a port. */
export function shouldPrintReceipt(printer: ReceiptPrinterSettings, mode: PrintMode): boolean {
  if (printer.port === '') return false;
  if (mode === 'print') return true;
  return mode === 'auto' && printer.enabled && printer.autoPrintReceipts;
}

export interface PrintDeps extends ReceiptDeps {
  invoke?: InvokeSigned;
  request?: PrintRequest;
}

/** Builds and submits one receipt; never throws. */
export async function printSaleReceipt(job: ReceiptJob, deps: PrintDeps = {}): Promise<PrintResult> {
  const language = job.tillLanguage;
  try {
    const data = await buildReceiptBytes(job, deps);
    const request = deps.request ?? salePrintRequest(job.sale);
    const answer = await submitPrintParts(request, job.settings.printer.port, data, deps.invoke);
    const notice = jobFailureNotice(answer, language);
    return { sent: notice === null, job: answer, notice };
  } catch (error) {
    return { sent: false, job: null, notice: printErrorNotice(error, language) };
  }
}

/** The sale of a printer test: one "TEST PRINT" line at 0. */
export function testSale(nowIso: string = new Date().toISOString()): Sale {
  return {
    id: TEST_SALE_ID,
    timestamp: nowIso,
    items: [{ id: 'TEST', name: 'TEST PRINT', quantity: 1, price: 0, cost: 0, vatRate: 0 }],
    subtotal: 0,
    discount: 0,
    discountType: 'fixed',
    total: 0,
    paymentMethod: 'cash',
    clientNumber: 1,
    cashierName: '',
    cashierId: '',
  };
}

/** A test receipt, or "Imprimante non configurée" without an enabled printer and port. */
export async function printTestReceipt(
  base: Omit<ReceiptJob, 'sale'>,
  deps: PrintDeps = {},
  nowMs: number = Date.now(),
): Promise<PrintResult> {
  if (!base.settings.printer.enabled || base.settings.printer.port === '') {
    return {
      sent: false,
      job: null,
      notice: { title: translate('print.notConfigured', undefined, base.tillLanguage), message: '' },
    };
  }
  return printSaleReceipt({ ...base, sale: testSale(new Date(nowMs).toISOString()) }, { ...deps, request: testPrintRequest(nowMs) });
}
