// What the phone does with a recorded sale's receipt: print it on the
// phone's own printer (by hand, or once per sale by itself when automatic
// printing is on), send it as a message, as a picture, or as a page the
// phone's print service keeps as a PDF.
import { callCore } from '../../data/commands';
import { logEntry } from '../../data/log';
import { randomUuid } from '../../data/new_id';
import { readSettingsDoc } from '../../data/runtime';
import type { Sale } from '../../data/sales_types';
import type { Language } from '../../i18n/texts';
import { canvasRasteriser, classicReceiptBytes, documentContext, readPrintSettings, readShopIdentity, receiptPreview, saleTicketHtml, saleUnits, type RgbaImage } from '../../receipts';
import { openLink } from '../../data/open_link';
import { whatsappLink } from '../contacts/contact_phone_rules';
import { readPrefs } from '../kit/prefs';
import { printHtmlOnPhone } from '../native';
import { splitPrintStream } from '../../receipts/escpos';
import { MAX_PRINT_JOB_BYTES } from '../../receipts/print_jobs';
import { receiptCurrency } from '../../receipts/money_text';
import { printJobs, type PrintFailure } from '../settings/printer_rules';
import { documentRef, saleShareText } from './sell_documents';

type T = (key: string, values?: Record<string, unknown>) => string;

/** Sends a receipt's jobs to the phone's printer under the print's key. */
export type SendReceipt = (kind: 'receipt', documentId: string, destination: string, jobs: readonly Uint8Array[]) => Promise<PrintFailure | undefined>;

const underKey =
  (key: string): SendReceipt =>
  (kind, documentId, destination, jobs) =>
    printJobs(key, kind, documentId, destination, jobs);

/**
 * Prints the receipt on the chosen printer; answers the text to tell, none
 * when it printed. `send` holds the print's key: the sale-done sheet keeps
 * one while a press's answer was lost, so pressing again prints it once.
 * `deposit` is what the customer paid at once on a sale put on account.
 */
export async function printReceiptOnPhone(
  sale: Sale,
  language: Language,
  currency: string,
  t: T,
  send: SendReceipt = underKey(`receipt:${sale.id}:${randomUuid()}`),
  deposit = 0,
): Promise<string | undefined> {
  const prefs = readPrefs();
  if (!prefs.printer) return t('phone.done.noPrinter');
  try {
    // The currency as the language writes it, as the PC's receipts print it ("دج" in Arabic).
    const bytes = classicReceiptBytes(sale, readShopIdentity(), 'classic', language, receiptCurrency(currency ?? '', language), {
      paper: prefs.paper,
      feed: 3,
      drawAccents: true,
      // The deposit taken with a sale on account, and what stays owed, as the PC's receipt prints them.
      ...(sale.paymentMethod === 'credit' && deposit > 0 ? { paidNow: deposit } : {}),
    }, canvasRasteriser());
    // A receipt larger than one job of the queue goes in several.
    const failure = await send('receipt', sale.id, prefs.printer.destination, splitPrintStream(bytes, MAX_PRINT_JOB_BYTES));
    return failure ? t(`pset.print.${failure}`) : undefined;
  } catch (error) {
    logEntry('warn', '[phone] the receipt could not be printed', { error: String(error) });
    return t('phone.done.printFailed');
  }
}

/** Printing by itself, once per sale: the same sale's key prints nothing twice. */
export async function autoPrintReceipt(sale: Sale, language: Language, currency: string, t: T, deposit = 0): Promise<string | undefined> {
  const prefs = readPrefs();
  if (!prefs.autoPrint || !prefs.printer) return undefined;
  return printReceiptOnPhone(sale, language, currency, t, underKey(`receipt:${sale.id}:auto`), deposit);
}

export async function sendReceiptMessage(sale: Sale, shop: string, money: (n: number) => string, t: T): Promise<string | undefined> {
  try {
    await openLink(whatsappLink('', saleShareText(sale, shop, { ticket: t('phone.done.ticketWord'), total: t('psell.docs.total'), money })));
    return undefined;
  } catch (error) {
    logEntry('warn', '[phone] the receipt could not be shared', { error: String(error) });
    return t('phone.done.shareFailed');
  }
}

async function pngOf(image: RgbaImage): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = image.width;
  canvas.height = image.height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no drawing surface');
  ctx.putImageData(new ImageData(new Uint8ClampedArray(image.data), image.width, image.height), 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('no picture');
  return blob;
}

/**
 * The units of the sale's articles as the phone's catalogue holds them; none
 * when it cannot be read (the picture then shows plain quantities).
 */
async function unitsOf(sale: Sale): Promise<Record<string, string>> {
  const ids = [...new Set((sale.items ?? []).map((i) => i.id))];
  if (ids.length === 0) return {};
  try {
    const found = await callCore<({ id: string; unit?: string } | null)[]>('products_by_ids', { ids });
    const unitOf = new Map((Array.isArray(found) ? found : []).flatMap((p) => (p ? [[p.id, p.unit] as const] : [])));
    return saleUnits(sale.items, (id) => unitOf.get(id));
  } catch {
    return {};
  }
}

/**
 * The receipt as the printer would draw it, handed to the phone's share sheet
 * (downloaded where there is none). Weighed goods keep their unit, as on the
 * receipts the PC prints.
 */
export async function shareReceiptImage(sale: Sale, language: Language, currency: string, t: T): Promise<string | undefined> {
  try {
    const units = await unitsOf(sale);
    const image = await receiptPreview({ sale, identity: readShopIdentity(), settings: readPrintSettings(readSettingsDoc()), tillLanguage: language, currency: currency || 'DA', units });
    if (!image) throw new Error('no drawing surface');
    const png = await pngOf(image);
    const bytes = new Uint8Array(await png.arrayBuffer());
    const name = `ticket-${documentRef(sale.id)}.png`;
    try {
      await callCore('phone_share_file', { name, mime: 'image/png', title: t('phone.done.ticket', { ref: documentRef(sale.id) }), contents: Array.from(bytes) });
    } catch (error) {
      if (!/phone:unavailable/.test(String(error))) throw error;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(png);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
    }
    return undefined;
  } catch (error) {
    logEntry('warn', '[phone] the receipt picture could not be shared', { error: String(error) });
    return t('phone.done.shareFailed');
  }
}

/** The ticket as a page for the phone's print service, which keeps it as a PDF. */
export async function receiptPdf(sale: Sale, customer: string | null, language: Language, currency: string, t: T): Promise<string | undefined> {
  const ctx = documentContext(readPrintSettings(readSettingsDoc()), 'receipt', readShopIdentity(), language, currency || 'DA');
  const html = saleTicketHtml(sale, { cashier: sale.cashierName ?? '', customer }, ctx);
  const printed = await printHtmlOnPhone(`ticket-${documentRef(sale.id)}`, html);
  return printed === 'failed' ? t('phone.done.printFailed') : undefined;
}
