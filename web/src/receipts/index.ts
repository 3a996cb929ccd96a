// Receipts and printed documents: what the till, the sales journal and the
// settings screen call to turn sales into printer bytes and A4 pages.
//
// How the till prints a sale (after `sales_finalize_register_checkout`
// answered the recorded sale):
//   const settings = readPrintSettings(readSettingsDoc());   // "kr-settings"
//   if (shouldPrintReceipt(settings.printer, printMode)) {
//     const result = await printSaleReceipt({
//       sale, identity: readShopIdentity(), settings, tillLanguage, currency,
//       customerName,                      // the recorded sale keeps only the id
//       cash: { given, change },           // cash covering the total, rounded to cents
//       paidNow, creditUsed,               // credit sales
//       units,                             // product id → unit, for weighed goods
//     });
//     if (result.notice) showToast(result.notice.title, result.notice.message);
//   }
// `printSaleReceipt` never throws: a job not sent ("Impression en échec —
// ticket conservé" / "Impression à vérifier — ticket conservé"), a missing
// or refused `print_job_submit` ("Erreur d'impression" with the error text)
// or a drawing failure comes back as `notice`; the sale stays recorded. The
// same sale printed again reuses its request key ("receipt:" / "return:" + id),
// so the queue makes one job of a repeated print. A refund (total below 0)
// prints as a return ("RETOUR", "REMBOURSÉ", no payment rows).
//
// The printer test: `printTestReceipt(jobWithoutSale)` ("Imprimante non
// configurée" when no printer is enabled with a port).
//
// A4 documents: `invoiceHtml`, `deliveryNoteHtml`, `exchangeVoucherHtml`,
// `salesDocumentHtml` build a whole page (every value escaped) for a
// `documentContext(settings, kind, identity, language, currency)`;
// `printDocument(html)` prints it through the system print dialog.
//
// Settings screen: `normalizeReceiptSettings`, `defaultReceiptBlocks`,
// `receiptPreview` (the picture the printer would get), `shrinkPicture`
// (uploaded logos and images).
//
// Scanning: `readReceiptCode(text)` gives the "R" + 10 digits code of a typed
// or scanned text (or null); `sale_find` {receipt} finds the sale.

export type { Sale, SaleItem } from '../data/sales_types';
export { receiptCode, readReceiptCode, matchesReceiptCode } from './receipt_code';
export { amountInWords, integerInWords } from './amount_words';
export {
  normalizeReceiptSettings,
  normalizeReceiptBlocks,
  defaultReceiptBlocks,
  effectiveBlocks,
  normalizeDocumentTemplates,
  normalizeDocumentQr,
  normalizePrinterSettings,
  readPrintSettings,
  DEFAULT_RECEIPT_SETTINGS,
  DEFAULT_DOCUMENT_TEMPLATES,
  FIXED_BLOCK_KINDS,
  FREE_BLOCK_KINDS,
} from './receipt_settings';
export type {
  ReceiptSettings,
  ReceiptBlock,
  ReceiptDesign,
  BlockKind,
  DocumentTemplates,
  DocumentTemplate,
  DocumentKind,
  DocumentQr,
  ReceiptPrinterSettings,
  PrintSettings,
} from './receipt_settings';
export { normalizeShopIdentity, readShopIdentity, EMPTY_IDENTITY } from './identity';
export type { ShopIdentity } from './identity';
export { receiptBarcodeBytes, rasterImageBytes, finishStream, BARCODE_TOO_LONG, MAX_BAND_ROWS } from './escpos';
export type { RgbaImage } from './raster_image';
export type { Rasteriser, Scene, SceneOp, FontSpec } from './scene';
export { canvasRasteriser, decodePicture, shrinkPicture } from './canvas_rasteriser';
export type { ReceiptJob, ReceiptDeps } from './receipt_job';
export { buildReceiptBytes } from './receipt_bytes';
export { classicReceiptBytes } from './classic_receipt';
export type { ClassicOptions, ClassicStyle } from './classic_receipt';
export {
  salePrintRequest,
  testPrintRequest,
  repairPrintRequest,
  submitPrintJob,
  jobFailureNotice,
  printErrorNotice,
  printErrorText,
  TEST_SALE_ID,
} from './print_jobs';
export type { PrintJob, PrintRequest, PrintNotice, PrintJobKind, InvokeSigned } from './print_jobs';
export { printSaleReceipt, printTestReceipt, shouldPrintReceipt, testSale } from './print_receipt';
export type { PrintResult, PrintMode } from './print_receipt';
export {
  documentContext,
  wrapDocument,
  invoiceHtml,
  deliveryNoteHtml,
  deliveryPricing,
  identityBlock,
  exchangeVoucherHtml,
  salesDocumentHtml,
  printDocument,
  saleTicketHtml,
  returnVoucherHtml,
} from './documents';
export type {
  DocumentContext,
  FiscalDocument,
  FiscalDocumentLine,
  FiscalDocumentPrint,
  DeliveryNote,
  DeliveryNoteLine,
  SalesDocumentForPrint,
  SalesDocumentLine,
  WrapOptions,
} from './documents';
export { receiptBarcodeSvg, qrSvg } from './codes';
export { receiptMoney, receiptCurrency } from './money_text';
export { buildReceiptModel, paymentRows, saleUnits } from './receipt_model';
export type { ReceiptModel, ReceiptLine, PaymentRow } from './receipt_model';
export { receiptLanguage, receiptPreview } from './receipt_bytes';
export { PictureCache, sharedPictures } from './pictures';
