// What the till hands over to print one sale's receipt.
import type { Sale } from '../data/sales_types';
import type { Language } from '../i18n/texts';
import type { ShopIdentity } from './identity';
import type { RgbaImage } from './raster_image';
import type { PrintSettings } from './receipt_settings';
import type { Rasteriser } from './scene';

export interface ReceiptJob {
  /** The sale as the core recorded it (a refund has a total below 0). */
  sale: Sale;
  identity: ShopIdentity;
  /** From `readPrintSettings(settings document)`. */
  settings: PrintSettings;
  /** The till's current language (used when the receipt's language is "till"). */
  tillLanguage: Language;
  /** The shop's currency code ("DA" by default). */
  currency: string;
  /** The customer's name (the recorded sale keeps only the customer's id). */
  customerName?: string | null;
  /** Cash given and change, when paid in cash and the amount received covered the total. */
  cash?: { given: number; change: number } | null;
  /** A credit sale's collected deposit. */
  paidNow?: number | null;
  /** Customer credit used on a credit sale. */
  creditUsed?: number | null;
  /** Product id → the product's unit ("kg", "g", "l", "ml", "pcs"…), for weighed goods. */
  units?: Record<string, string>;
}

/** Where raster receipts are drawn and pictures come from; the web view's by default. */
export interface ReceiptDeps {
  /** null: no drawing possible (text output only). */
  rasteriser?: Rasteriser | null;
  /** Decoded pictures by data URL (logo, image blocks); missing ones are left out. */
  loadPicture?: (url: string) => Promise<RgbaImage>;
}
