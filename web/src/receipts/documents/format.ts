// Amounts and dates as the A4 documents write them.
import { escapeHtml } from '../../data/html';
import { receiptMoney, receiptQuantity } from '../money_text';

// The documents' texts are French, and so are their numbers: "1 234,50 DA".

/** 2 decimals in the French form and the currency, escaped. */
export function docMoney(value: number, currency: string): string {
  return escapeHtml(`${receiptMoney(value, 'fr')} ${currency}`);
}

/** A sale as its customer knows it: the ticket number of the receipt (the id's last 6 characters). */
export function saleTicketNumber(saleId: string): string {
  return saleId.slice(-6);
}

const pad = (n: number) => String(n).padStart(2, '0');

/** "dd/mm/yyyy hh:mm" of a timestamp, "dd/mm/yyyy" of a date, else the text. */
export function docDate(text: string | null | undefined, withTime = true): string {
  if (!text) return '';
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (day) return `${day[3]}/${day[2]}/${day[1]}`;
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  const date = `${pad(d.getDate())}/${pad(d.getMonth() + 1)}/${d.getFullYear()}`;
  return withTime ? `${date} ${pad(d.getHours())}:${pad(d.getMinutes())}` : date;
}

/** A quantity without needless decimals, with the French decimal comma. */
export function docQuantity(q: number): string {
  const r = Math.round((Number.isFinite(q) ? q : 0) * 1000) / 1000;
  return Number.isInteger(r) ? String(r) : receiptQuantity(r, 'fr').replace(/0+$/, '');
}

export function paymentLabel(method: string | null | undefined): string {
  switch (method) {
    case 'cash':
      return 'Espèces';
    case 'card':
      return 'Carte';
    case 'credit':
      return 'À crédit';
    case 'bank':
      return 'Banque';
    default:
      return method ?? '';
  }
}

/** Only an http(s) or "data:image/" address may become a picture. */
export function safeImageUrl(url: string | null | undefined): string | null {
  if (!url) return null;
  const u = url.trim();
  return /^https?:\/\//i.test(u) || u.startsWith('data:image/') ? u : null;
}
