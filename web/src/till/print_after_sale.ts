// Printing after a recorded sale or return: the receipt goes to the
// receipt printer when the print mode and the settings ask for it. A print
// that fails never undoes the sale; it only yields a notice.
import { readSettingsDoc } from '../data/runtime';
import type { Sale } from '../data/sales_types';
import type { Language } from '../i18n/texts';
import { printSaleReceipt, readPrintSettings, readShopIdentity, shouldPrintReceipt, type PrintMode } from '../receipts';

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
