// What the journal prints and exports, dressed with this PC's print
// settings and the shop's identity: tickets, delivery notes, invoices and
// credit notes, return vouchers and the return spreadsheet.
import { readSettingsDoc } from '../../data/runtime';
import type { CustomerReturn, Sale } from '../../data/sales_types';
import { saveWorkbook } from '../../data/xlsx';
import type { TextKey } from '../../i18n/texts';
import type { Language } from '../../i18n/texts';
import {
  deliveryNoteHtml,
  documentContext,
  invoiceHtml,
  printDocument,
  printSaleReceipt,
  readPrintSettings,
  readShopIdentity,
  returnVoucherHtml,
  saleTicketHtml,
  saleUnits,
  type DeliveryNote,
  type DocumentKind,
  type FiscalDocumentPrint,
} from '../../receipts';
import type { PrintDeps } from '../../receipts/print_receipt';
import { reprintRequest, type PrintNotice } from '../../receipts/print_jobs';
import { catalogueCache } from '../../products/catalogue_cache';
import { displayCashierName } from '../../signin/user_store';
import { exportFileName, isVoid, returnSheet, type FiscalDoc } from './document_rules';

export interface PrintCtx {
  language: Language;
  currency: string;
}
type Translate = (key: TextKey, values?: Record<string, string | number>) => string;

const contextFor = (kind: DocumentKind, p: PrintCtx) =>
  documentContext(readPrintSettings(readSettingsDoc()), kind, readShopIdentity(), p.language, p.currency);

export function printTicket(sale: Sale, customer: string | null, p: PrintCtx, standardName: string): void {
  const cashier = displayCashierName({ id: sale.cashierId, name: sale.cashierName }, standardName);
  printDocument(saleTicketHtml(sale, { cashier, customer }, contextFor('receipt', p)));
}

export interface ReprintDeps extends PrintDeps {
  /** The articles' units; the window's catalogue by default. */
  products?: readonly { id: string; unit?: string }[];
}

/**
 * A ticket printed again: to the receipt printer through the print queue,
 * one job per request, when a receipt printer has a destination; else
 * through the system print dialog. Answers the notice of a job not sent.
 * Weighed goods keep their unit, as on the ticket printed at the sale.
 */
export async function reprintTicket(
  sale: Sale,
  customer: string | null,
  p: PrintCtx,
  standardName: string,
  requestId: string,
  deps: ReprintDeps = {},
): Promise<PrintNotice | null> {
  const settings = readPrintSettings(readSettingsDoc());
  if (settings.printer.port === '') {
    printTicket(sale, customer, p, standardName);
    return null;
  }
  const { products = catalogueCache().products, ...printDeps } = deps;
  const unitOf = new Map(products.map((x) => [x.id, x.unit]));
  const result = await printSaleReceipt(
    {
      sale,
      identity: readShopIdentity(),
      settings,
      tillLanguage: p.language,
      currency: p.currency,
      customerName: customer,
      units: saleUnits(sale.items, (id) => unitOf.get(id)),
    },
    { ...printDeps, request: reprintRequest(sale, requestId) },
  );
  return result.notice;
}

/**
 * A delivery note as recorded, completed from the journal's list: a note of
 * an invoiced sale names its invoice (the core's record of the note carries
 * no invoice), as the invoice names the sale's notes.
 */
export function deliveryNoteForPrint(note: DeliveryNote, fiscal: readonly FiscalDoc[]): DeliveryNote {
  if (note.invoiceNumber) return note;
  const invoice = fiscal.find((f) => f.sourceSaleId === note.sourceSaleId && f.kind === 'invoice' && !isVoid(f.status));
  return invoice ? { ...note, invoiceNumber: invoice.number } : note;
}

export function printDeliveryNote(note: DeliveryNote, sale: Sale, p: PrintCtx, fiscal: readonly FiscalDoc[] = []): void {
  printDocument(deliveryNoteHtml(deliveryNoteForPrint(note, fiscal), sale, contextFor('deliveryNote', p)));
}

/** The customer as the contacts list holds it: where an invoice is addressed. */
export interface InvoicedCustomer {
  id: string;
  address?: string;
  phone?: string;
}

/**
 * An invoice or credit note as recorded, completed from the journal's lists:
 * a credit note names its original invoice, both list the sale's delivery
 * notes still standing and carry the customer's address and phone.
 */
export function fiscalForPrint(
  print: FiscalDocumentPrint,
  all: readonly FiscalDoc[],
  notes: readonly DeliveryNote[],
  customers: readonly InvoicedCustomer[] = [],
): FiscalDocumentPrint {
  const d = print.document as FiscalDocumentPrint['document'] & { originalInvoiceId?: string | null };
  const original = d.originalInvoiceId ? all.find((f) => f.id === d.originalInvoiceId)?.number : undefined;
  const customer = d.customerId ? customers.find((c) => c.id === d.customerId) : undefined;
  return {
    ...print,
    document: {
      ...d,
      originalInvoiceNumber: d.originalInvoiceNumber ?? original ?? null,
      deliveryNoteNumbers: d.deliveryNoteNumbers ?? notes.filter((n) => n.status === 'issued').map((n) => n.number),
      customerAddress: d.customerAddress ?? customer?.address ?? null,
      customerPhone: d.customerPhone ?? customer?.phone ?? null,
    },
  };
}

export function printFiscal(
  print: FiscalDocumentPrint,
  all: readonly FiscalDoc[],
  notes: readonly DeliveryNote[],
  customers: readonly InvoicedCustomer[],
  p: PrintCtx,
): void {
  printDocument(invoiceHtml(fiscalForPrint(print, all, notes, customers), contextFor('invoice', p)));
}

const effectLabels = (t: Translate) => ({ applied: t('journal.return.applied'), notApplied: t('journal.return.notApplied') });

export function printReturn(doc: CustomerReturn, sale: Sale | null, p: PrintCtx, t: Translate): void {
  printDocument(returnVoucherHtml(doc, sale, contextFor('customerReturn', p), effectLabels(t)));
}

export async function exportReturn(doc: CustomerReturn, t: Translate): Promise<void> {
  const sheet = returnSheet(doc, effectLabels(t));
  await saveWorkbook(exportFileName(doc.number), { title: sheet.title, sheets: [sheet] });
}
