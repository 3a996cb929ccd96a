// Choosing how a sale's receipt is printed and building its bytes.
import { classicReceiptBytes } from './classic_receipt';
import type { ReceiptDeps, ReceiptJob } from './receipt_job';

/** The exact bytes for the receipt printer (temporary: classic text until the designs land). */
export async function buildReceiptBytes(job: ReceiptJob, deps: ReceiptDeps = {}): Promise<Uint8Array> {
  return classicReceiptBytes(job.sale, job.identity, job.settings.documentTemplates.receipt, job.tillLanguage, job.currency, {
    creditUsed: job.creditUsed ?? undefined,
    paidNow: job.paidNow ?? undefined,
  }, deps.rasteriser ?? null);
}
