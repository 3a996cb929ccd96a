// The records the A4 documents are printed from, as the core answers them.
import type { Language } from '../../i18n/texts';
import type { ShopIdentity } from '../identity';
import type { DocumentQr, DocumentTemplate } from '../receipt_settings';

/** How every A4 document is dressed. */
export interface DocumentContext {
  identity: ShopIdentity;
  /** The template chosen for this kind of document. */
  template: DocumentTemplate;
  documentQr: DocumentQr;
  /** The till's language; the documents' own texts are French. */
  language: Language;
  /** The seller's currency ("DA" by default). */
  currency: string;
}

export interface FiscalDocumentLine {
  description: string;
  quantity: number;
  unitPriceTtc: number;
  vatRate: number;
  subtotalHt: number;
  taxAmount: number;
  totalTtc: number;
}

/** An invoice or credit note as `fiscal_document_record_print` answers it. */
export interface FiscalDocument {
  /** "invoice" or "credit_note". */
  kind: string;
  number: string;
  /** "issued", "voided"… */
  status: string;
  voidReason?: string | null;
  customerName?: string | null;
  customerId?: string | null;
  /** The customer's address and phone as the contact holds them (the core freezes only the name). */
  customerAddress?: string | null;
  customerPhone?: string | null;
  issuedAt: string;
  paymentMethod?: string | null;
  paymentDate?: string | null;
  sourceSaleId?: string | null;
  originalInvoiceId?: string | null;
  originalInvoiceNumber?: string | null;
  issuedByName?: string | null;
  deliveryNoteNumbers?: string[] | null;
  /** The seller's identity frozen on the document; the shop's current one when absent. */
  seller?: Partial<ShopIdentity> | null;
  lines: FiscalDocumentLine[];
  subtotalHt: number;
  taxTotal: number;
  stampDuty: number;
  totalTtc: number;
}

export interface FiscalDocumentPrint {
  document: FiscalDocument;
  printNumber: number;
  isCopy: boolean;
}

export interface DeliveryNoteLine {
  lineNo: number;
  /** Position of the sale item it delivers, from 1. */
  sourceLineNo?: number | null;
  description: string;
  quantity: number;
  unit?: string | null;
}

/** A delivery note as `delivery_note_issue` answers it. */
export interface DeliveryNote {
  id?: string;
  number: string;
  issuedAt: string;
  customerName?: string | null;
  sourceSaleId: string;
  invoiceNumber?: string | null;
  lines: DeliveryNoteLine[];
  seller?: Partial<ShopIdentity> | null;
  driver?: string | null;
  vehicle?: string | null;
  note?: string | null;
  /** "issued" or "cancelled". */
  status: string;
  cancelReason?: string | null;
  /** The core's name of the reason. */
  cancellationReason?: string | null;
}

export interface SalesDocumentLine {
  name: string;
  quantity: number;
  price: number;
}

/** A proforma (kind "quote") or a customer order (kind "salesOrder"). */
export interface SalesDocumentForPrint {
  id: string;
  kind: 'quote' | 'salesOrder';
  customerName?: string | null;
  lines: SalesDocumentLine[];
  total: number;
  validUntil?: string | null;
  note?: string | null;
}
