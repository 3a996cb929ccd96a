// Printing after a recorded sale or return: the receipt goes to the
// receipt printer when the print mode and the settings ask for it. A print
// that fails never undoes the sale; it only yields a notice.
import { readSettingsDoc } from '../data/runtime';
import type { Sale } from '../data/sales_types';
import type { Language } from '../i18n/texts';
import {
  deliveryNoteHtml,
  documentContext,
  printDocument,
  printSaleReceipt,
  readPrintSettings,
  readShopIdentity,
  shouldPrintReceipt,
  type DeliveryNote,
  type PrintMode,
} from '../receipts';
import { deliveryNoteLines } from './till_layout';

export interface PrintOutcome {
  notice?: { title: string; message: string; destructive: boolean };
}

export interface ReceiptExtras {
  customerName?: string | null;
  cash?: { given: number; change: number } | null;
  paidNow?: number | null;
  creditUsed?: number | null;
  units?: Record<string, string>;
}

export async function printAfterSale(
  sale: Sale,
  mode: PrintMode,
  language: Language,
  currency: string,
  extras: ReceiptExtras,
  noPrinterText: string,
): Promise<PrintOutcome> {
  const settings = readPrintSettings(readSettingsDoc());
  if (mode === 'skip') return {};
  if (!shouldPrintReceipt(settings.printer, mode)) {
    return mode === 'print' ? { notice: { title: noPrinterText, message: '', destructive: false } } : {};
  }
  const result = await printSaleReceipt({
    sale,
    identity: readShopIdentity(),
    settings,
    tillLanguage: language,
    currency,
    ...extras,
  });
  return result.notice ? { notice: { ...result.notice, destructive: true } } : {};
}

/**
 * On a layout with a catalogue pane the printout of a sale is a delivery
 * note: issued by the core for every item of positive quantity, then
 * printed through the system print dialog. A failure never undoes the sale;
 * it answers the error text for the till's notice.
 */
export async function printDeliveryNoteAfterSale(
  sale: Sale,
  language: Language,
  currency: string,
  issue: (args: Record<string, unknown>) => Promise<unknown>,
  print: (html: string) => void = printDocument,
): Promise<{ failure?: unknown }> {
  try {
    const note = (await issue({
      saleId: sale.id,
      lines: deliveryNoteLines(sale.items ?? []),
      note: '',
      driver: null,
      vehicle: null,
    })) as DeliveryNote | null;
    if (!note || typeof note !== 'object') throw new Error('delivery note missing from the reply');
    const ctx = documentContext(readPrintSettings(readSettingsDoc()), 'deliveryNote', readShopIdentity(), language, currency);
    print(deliveryNoteHtml(note, sale, ctx));
    return {};
  } catch (failure) {
    return { failure };
  }
}
