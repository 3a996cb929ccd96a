export type {
  DocumentContext,
  FiscalDocument,
  FiscalDocumentLine,
  FiscalDocumentPrint,
  DeliveryNote,
  DeliveryNoteLine,
  SalesDocumentForPrint,
  SalesDocumentLine,
} from './document_types';
export { documentContext, wrapDocument, printDocument, identityBlock } from './wrapper';
export type { WrapOptions } from './wrapper';
export { invoiceHtml } from './invoice';
export { deliveryNoteHtml, deliveryPricing } from './delivery_note';
export { exchangeVoucherHtml } from './exchange_voucher';
export { salesDocumentHtml } from './sales_document';
export { saleTicketHtml, returnVoucherHtml } from './journal_prints';
export type { TicketNames, ReturnPrintLabels } from './journal_prints';
