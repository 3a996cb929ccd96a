// The classic receipt: a fixed layout of 24, 32 or 48 columns.
import type { Sale } from '../data/sales_types';
import type { Language } from '../i18n/texts';
import { ByteWriter, CUT, INIT, receiptBarcodeBytes } from './escpos';
import type { ShopIdentity } from './identity';
import { receiptCode } from './receipt_code';
import type { Rasteriser } from './scene';

export type ClassicStyle = 'classic' | 'modern' | 'compact';

export interface ClassicOptions {
  paper?: 58 | 80;
  details?: {
    clientName?: string | null;
    discount?: number;
    discountType?: string | null;
    subtotal?: number;
    paymentMethod?: string | null;
  };
  phone?: string;
  footer?: string;
  feed?: number;
  drawAccents?: boolean;
  creditUsed?: number;
  paidNow?: number;
}

export function classicReceiptBytes(
  sale: Sale,
  _identity: ShopIdentity,
  _style: ClassicStyle | string,
  _language: Language,
  _currency: string,
  _options: ClassicOptions,
  _rasteriser: Rasteriser | null,
): Uint8Array {
  return new ByteWriter().push(...INIT).bytes(receiptBarcodeBytes(receiptCode(sale.id))).push(...CUT).toBytes();
}
