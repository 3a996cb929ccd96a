// What every receipt design prints, computed once from the recorded sale:
// names, lines with their shown quantities and promotions, totals, payment
// rows and the closing texts, all in the receipt's language.
import { bookCents } from '../data/book_cents';
import type { Sale, SaleItem } from '../data/sales_types';
import type { Language } from '../i18n/texts';
import { translate } from '../i18n/translate';
import { displayCashierName } from '../signin/user_store';
import { shopDisplayName, type ShopIdentity } from './identity';
import { isWeighedUnit, receiptCurrency, receiptMoney, receiptQuantity, unitLabel } from './money_text';
import { receiptCode } from './receipt_code';

export interface ReceiptLine {
  name: string;
  /** As shown: "2", "-1", "0,450 kg". */
  quantityText: string;
  amount: number;
  /** "12,50" or "250,00/kg". */
  unitPriceText: string;
  /** Print the quantity and unit price under the name. */
  detail: boolean;
  promo: { label: string; amount: number } | null;
  code: string;
  serials: string[];
  warranty: string;
}

export interface PaymentRow {
  /** The label's text key (for the bilingual design). */
  key: string;
  label: string;
  value: string;
  bold: boolean;
}

export interface ReceiptModel {
  language: Language;
  /** The printed currency ("DA", "دج"). */
  currency: string;
  /** The shop's currency code as configured ("DA" by default). */
  currencyCode: string;
  name: string;
  legalName: string;
  nameAr: string;
  phone: string;
  address: string;
  ticketNumber: string;
  date: string;
  day: string;
  cashier: string;
  customer: string;
  refund: boolean;
  lines: ReceiptLine[];
  count: number;
  subtotal: number;
  promotions: number;
  stamp: number;
  total: number;
  discount: number;
  /** The ticket discount in percent, when it was given as a percentage. */
  discountPercent: number | null;
  saved: number;
  paymentMethod: string;
  cash: { given: number; change: number } | null;
  creditUsed: number | null;
  paidNow: number | null;
  balanceDue: number | null;
  ids: { label: string; value: string }[];
  thanks: string;
  note: string;
  qrLink: string;
  qrCaption: string;
  receiptCode: string;
}

export interface ReceiptModelInput {
  sale: Sale;
  identity: ShopIdentity;
  language: Language;
  currency: string;
  settings: { nameAr: string; phone: string; thanks: string; note: string; qrLink: string; qrCaption: string };
  /** The lines block's "promotions" option. */
  showPromotions: boolean;
  customerName?: string | null;
  cash?: { given: number; change: number } | null;
  paidNow?: number | null;
  creditUsed?: number | null;
  units?: Record<string, string>;
}

/**
 * Product id → unit of the sale's articles, as the catalogue holds them: a
 * receipt prints weighed goods by their unit ("0,450 kg") and counts each
 * weighed line as one article.
 */
export function saleUnits(
  items: readonly { id: string }[],
  unitOf: (productId: string) => string | undefined,
): Record<string, string> {
  const units: Record<string, string> = {};
  for (const item of items) {
    const unit = unitOf(item.id);
    if (unit) units[item.id] = unit;
  }
  return units;
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** Day and time of a timestamp in the shop's local time: "dd/mm/yyyy" and "dd/mm/yyyy hh:mm". */
export function receiptDates(timestamp: string): { date: string; day: string } {
  const d = new Date(timestamp);
  if (Number.isNaN(d.getTime())) return { date: timestamp, day: timestamp.slice(0, 10) };
  const day = `${pad2(d.getDate())}/${pad2(d.getMonth() + 1)}/${d.getFullYear()}`;
  return { day, date: `${day} ${pad2(d.getHours())}:${pad2(d.getMinutes())}` };
}

/** "dd/mm/yyyy" of a "YYYY-MM-DD" date, other texts unchanged. */
export function receiptDay(text: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  return m ? `${m[3]}/${m[2]}/${m[1]}` : text;
}

function printedLine(item: SaleItem, input: ReceiptModelInput): ReceiptLine {
  const { language } = input;
  const unit = input.units?.[item.id];
  const weighed = isWeighedUnit(unit);
  const fractional = !Number.isInteger(item.quantity);
  const packCount = typeof item.packCount === 'number' && item.packCount > 0 ? item.packCount : null;
  const promoAmount = item.quantity * (item.promotionSavings ?? 0);
  const showPromo = input.showPromotions && promoAmount > 0.004;
  const amount = item.quantity * item.price + (showPromo ? promoAmount : 0);
  let quantityText: string;
  let shownQuantity: number;
  let unitPriceText: string;
  if (packCount !== null && !weighed) {
    shownQuantity = item.quantity < 0 ? -packCount : packCount;
    quantityText = String(receiptQuantity(shownQuantity, language));
    unitPriceText = receiptMoney(amount / shownQuantity, language);
  } else if (weighed || fractional) {
    shownQuantity = item.quantity;
    const u = unit && unit.trim() !== '' ? ' ' + unitLabel(unit, language) : '';
    quantityText = receiptQuantity(item.quantity, language) + u;
    const per = item.quantity !== 0 ? amount / item.quantity : item.price;
    unitPriceText = weighed ? `${receiptMoney(per, language)}/${unitLabel(unit ?? '', language)}` : receiptMoney(per, language);
  } else {
    shownQuantity = item.quantity;
    quantityText = String(item.quantity);
    unitPriceText = receiptMoney(item.quantity !== 0 ? amount / item.quantity : item.price, language);
  }
  const promoLabel =
    nonEmpty(item.promotionCampaignName) ?? nonEmpty(item.promotionRuleName) ?? translate('receipt.promotion', undefined, language);
  return {
    name: item.name,
    quantityText,
    amount,
    unitPriceText,
    detail: weighed || Math.abs(shownQuantity) !== 1,
    promo: showPromo ? { label: promoLabel, amount: promoAmount } : null,
    code: item.barcode ?? '',
    serials: (item.serials ?? []).map((s) => `SN: ${s}`),
    warranty: item.warrantyUntil ? translate('receipt.warranty', { date: receiptDay(item.warrantyUntil) }, language) : '',
  };
}

function nonEmpty(v: string | null | undefined): string | null {
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

export function buildReceiptModel(input: ReceiptModelInput): ReceiptModel {
  const { sale, identity, language } = input;
  const tr = (key: string, values?: Record<string, unknown>) => translate(key, values, language);
  const trade = identity.tradeName.trim();
  const legal = identity.legalName.trim();
  const lines = sale.items.map((item) => printedLine(item, input));
  const weighedIds = new Set(sale.items.filter((i) => isWeighedUnit(input.units?.[i.id])).map((i) => i.id));
  const count = sale.items.reduce((sum, i) => sum + (weighedIds.has(i.id) ? Math.sign(i.quantity) : i.quantity), 0);
  const subtotal = lines.reduce((s, l) => s + l.amount, 0);
  const promotions = lines.reduce((s, l) => s + (l.promo ? l.promo.amount : 0), 0);
  const allPromotions = sale.items.reduce((s, i) => s + Math.max(0, i.quantity * (i.promotionSavings ?? 0)), 0);
  const stamp = sale.stampDuty ?? 0;
  const total = sale.total;
  // Worked out from the amounts as printed, so that they add up on paper: a
  // total kept unrounded (1.215) prints as its cent (1,22), and the discount
  // is what takes the printed subtotal down to it.
  const discount =
    total > 0 ? Math.max(0, bookCents(subtotal) - bookCents(promotions) - (bookCents(total) - bookCents(stamp))) : 0;
  const refund = total < 0;
  const creditUsed = input.creditUsed !== undefined && input.creditUsed !== null && input.creditUsed > 0 ? input.creditUsed : null;
  const paidNow =
    input.paidNow !== undefined && input.paidNow !== null && input.paidNow > 0 && input.paidNow < total - 0.005 ? input.paidNow : null;
  const balanceDue = creditUsed !== null || paidNow !== null ? Math.max(0, total - (creditUsed ?? 0) - (paidNow ?? 0)) : null;
  const cash = input.cash && input.cash.given > 0 && total > 0 ? input.cash : null;
  const dates = receiptDates(sale.timestamp);
  const ids = (
    [
      ['NIF', identity.nif],
      ['RC', identity.rc],
      ['NIS', identity.nis],
      ['AI', identity.ai],
    ] as const
  )
    .filter(([, v]) => v.trim() !== '')
    .map(([label, value]) => ({ label, value: value.trim() }));
  return {
    language,
    currency: receiptCurrency(input.currency, language),
    currencyCode: input.currency.trim() === '' ? 'DA' : input.currency.trim(),
    name: shopDisplayName(identity),
    legalName: trade !== '' && legal !== '' && trade !== legal ? legal : '',
    nameAr: input.settings.nameAr.trim(),
    phone: input.settings.phone.trim() !== '' ? input.settings.phone.trim() : identity.phone.trim(),
    address: [identity.address, identity.city].map((s) => s.trim()).filter((s) => s !== '').join(', '),
    ticketNumber: sale.id.slice(-6),
    date: dates.date,
    day: dates.day,
    cashier:
      sale.cashierName.trim() === '' && sale.cashierId === ''
        ? ''
        : displayCashierName({ id: sale.cashierId, name: sale.cashierName }, tr('cashier.standard')),
    customer: (input.customerName ?? sale.clientName ?? '').trim(),
    refund,
    lines,
    count,
    subtotal,
    promotions,
    stamp,
    total,
    discount,
    discountPercent: sale.discountType !== 'fixed' && sale.discount > 0 ? sale.discount : null,
    saved: allPromotions + discount,
    paymentMethod: sale.paymentMethod,
    cash,
    creditUsed,
    paidNow,
    balanceDue,
    ids,
    thanks: input.settings.thanks.trim() !== '' ? input.settings.thanks.trim() : tr('receipt.thanks'),
    note: input.settings.note.trim(),
    qrLink: input.settings.qrLink.trim(),
    qrCaption: input.settings.qrCaption.trim() !== '' ? input.settings.qrCaption.trim() : tr('receipt.qrCaption'),
    receiptCode: receiptCode(sale.id),
  };
}

/** The payment rows (labels in `language`, the receipt's by default); none on a refund. */
export function paymentRows(model: ReceiptModel, language: Language = model.language): PaymentRow[] {
  if (model.refund) return [];
  const tr = (key: string) => translate(key, undefined, language);
  const money = (v: number) => `${receiptMoney(v, model.language)} ${model.currency}`;
  const rows: PaymentRow[] = [];
  if (model.cash) {
    rows.push({ key: 'receipt.cashGiven', label: tr('receipt.cashGiven'), value: money(model.cash.given), bold: false });
    rows.push({ key: 'receipt.change', label: tr('receipt.change'), value: money(model.cash.change), bold: true });
  } else {
    const method = ['card', 'bank', 'credit'].includes(model.paymentMethod) ? `receipt.method.${model.paymentMethod}` : 'receipt.method.cash';
    rows.push({ key: 'receipt.payment', label: tr('receipt.payment'), value: tr(method), bold: false });
  }
  if (model.creditUsed !== null) rows.push({ key: 'receipt.creditUsed', label: tr('receipt.creditUsed'), value: money(model.creditUsed), bold: false });
  if (model.paidNow !== null) rows.push({ key: 'receipt.paidNow', label: tr('receipt.paidNow'), value: money(model.paidNow), bold: false });
  if (model.balanceDue !== null && model.balanceDue > 0.004)
    rows.push({ key: 'receipt.balanceDue', label: tr('receipt.balanceDue'), value: money(model.balanceDue), bold: true });
  return rows;
}
